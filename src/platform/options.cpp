// Platform options: items "[name:value]" in the environment variable
// TOVL_OPTIONS. The text is fetched once; every query parses it again, so each
// part of the library reads its options when it opens.

#include "platform/platform.h"
#include "platform/platform_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* option_text;

const char* options()
{
    if (!option_text) {
        const char* env = getenv("TOVL_OPTIONS");
        option_text = env ? env : "";
    }
    return option_text;
}

// The value text right after "[name:", or null when the option is absent.
const char* option_value(const char* name)
{
    char key[64 + 4];
    snprintf(key, sizeof key, "[%.60s:", name);
    const char* hit = strstr(options(), key);
    return hit ? hit + strlen(key) : nullptr;
}

} // namespace

int tovl_option_bool(const char* name, int default_value)
{
    const char* value = option_value(name);
    if (!value)
        return default_value;
    if (!strncmp(value, "yes]", 4) || !strncmp(value, "on]", 3))
        return 1;
    if (!strncmp(value, "no]", 3) || !strncmp(value, "off]", 4))
        return 0;
    tovl_log("unrecognized setting for %s\n", name);
    return default_value;
}

int tovl_option_int(const char* name, int default_value)
{
    const char* value = option_value(name);
    if (!value)
        return default_value;

    // A decimal number with optional leading blanks and sign; the closing
    // bracket is not required. Out-of-range values wrap as a 32-bit number.
    const char* p = value;
    while (*p == ' ' || *p == '\t')
        p++;
    int negative = 0;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9') {
        tovl_log("unrecognized setting for %s\n", name);
        return default_value;
    }
    uint32_t magnitude = 0;
    while (*p >= '0' && *p <= '9')
        magnitude = magnitude * 10u + uint32_t(*p++ - '0');
    return int(negative ? 0u - magnitude : magnitude);
}
