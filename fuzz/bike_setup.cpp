// The bike setup reader, as the console's readsetup uses it on a named setup
// file: every "key=value" line goes to the setup keys (the Stability preset
// included). Afterwards every setup slider must lie inside its range and
// every choice on one of its options.

#include "fuzz_support.h"
#include "game/game.h"
#include "ui/ui.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "fuzz/bike_setup");
    fuzz::register_parts(parts);
    if (stream* s = stream_open("@fuzz/bike_setup", "rb")) {
        read_setup(s);
        stream_close(s);
    }
    for (const setup_key& k : setup_keys) {
        if (k.kind == setup_value_real) {
            const slider_widget* s = static_cast<const slider_widget*>(k.record);
            if (!(s->value >= s->minimum && s->value <= s->maximum))
                abort();
        } else if (k.kind == setup_value_choice) {
            const choice_widget* c = static_cast<const choice_widget*>(k.record);
            if (c->option_count && (c->current < 0 || c->current >= c->option_count))
                abort();
        } else {
            const text_field_widget* t = static_cast<const text_field_widget*>(k.record);
            if (t->text[t->max_length] != 0)
                abort();
        }
    }
    return 0;
}
