// The game's own formatted reader over a stream. It looks at the input one
// byte at a time through the stream's pushback slot, so a conversion can see
// the byte after its text without consuming it. It differs from the C
// library's scanf on purpose (a literal that does not match returns -1, %x
// takes no "0x", integers wrap in 32 bits, numbers are read in extended
// precision by the conversion itself), and every data file is read with it.

#include "files/files.h"
#include "files/stream_local.h"

#include <cstdarg>
#include <climits>
#include <cstring>

namespace {

constexpr int no_width = 1000000;

// Size flags of a conversion.
constexpr int size_short = 1;
constexpr int size_long = 2;      // 'l'
constexpr int size_long_long = 4; // 'll', 'L', 'q'

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Bytes this stream has consumed; a byte waiting in the pushback slot is not.
uint32_t consumed(const stream* s)
{
    return s->position - (s->pushback >= 0 ? 1 : 0);
}

void consume(stream* s)
{
    s->pushback = -1;
}

void skip_space(stream* s)
{
    while (is_space(stream_peekc(s)))
        consume(s);
}

int digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// An optional '+' or '-' while the width lasts, consumed and counted toward
// it. True after a '-'.
bool scan_sign(stream* s, int* width)
{
    int c = *width > 0 ? stream_peekc(s) : -1;
    if (c != '+' && c != '-')
        return false;
    consume(s);
    (*width)--;
    return c == '-';
}

void store_int(void* target, int flags, uint32_t value)
{
    if (flags & size_short)
        *static_cast<short*>(target) = short(uint16_t(value));
    else
        *static_cast<int*>(target) = int(value);
}

// One integer in the given base (0: from its prefix). -1 when the input has
// ended before its first byte, 0 when no digit was read, 1 when converted
// (and stored, unless target is null).
int stream_scan_int(stream* s, int base, int width, int flags, void* target)
{
    if (width <= 0)
        width = no_width;
    if (stream_peekc(s) < 0)
        return -1;
    bool negative = scan_sign(s, &width);
    int digits = 0;
    if (base == 0) {
        int c = width > 0 ? stream_peekc(s) : -1;
        if (c == '0') {
            consume(s);
            width--;
            digits = 1;
            c = width > 0 ? stream_peekc(s) : -1;
            if (c == 'x' || c == 'X') {
                consume(s);
                width--;
                digits = 0;
                base = 16;
            } else {
                base = 8;
            }
        } else {
            base = 10;
        }
    }
    uint32_t value = 0;
    while (width > 0) {
        int d = digit_value(stream_peekc(s));
        if (d >= base)
            break;
        value = value * uint32_t(base) + uint32_t(d);
        consume(s);
        width--;
        digits++;
    }
    if (digits == 0)
        return 0;
    if (negative)
        value = 0u - value;
    if (target)
        store_int(target, flags, value);
    return 1;
}

// 10^(2^k) for k = 0..11, and the step used for every 4096 above 4095.
constexpr long double powers_of_ten[12] = {1e1L, 1e2L, 1e4L, 1e8L, 1e16L, 1e32L,
                                           1e64L, 1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L};
constexpr long double ten_to_4096 = 1e4096L;

// One decimal floating-point number, accumulated in extended precision and
// scaled by the table of powers. Results as for stream_scan_int.
int stream_scan_float(stream* s, int width, int flags, void* target)
{
    if (width <= 0)
        width = no_width;
    if (stream_peekc(s) < 0)
        return -1;
    bool negative = scan_sign(s, &width);

    int c;
    long double mantissa = 0;
    long exponent = 0;
    bool seen = false, dot = false;
    while (width > 0) {
        c = stream_peekc(s);
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + (c - '0');
            if (dot)
                exponent--;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
        seen = true;
        consume(s);
        width--;
    }

    if (width > 0 && (stream_peekc(s) == 'e' || stream_peekc(s) == 'E')) {
        consume(s);
        width--;
        bool negative_exponent = scan_sign(s, &width);
        long written = 0;
        while (width > 0) {
            c = stream_peekc(s);
            if (c < '0' || c > '9')
                break;
            if (written < 100000) // far past any finite extended value
                written = written * 10 + (c - '0');
            consume(s);
            width--;
        }
        exponent += negative_exponent ? -written : written;
    }
    if (!seen)
        return 0;

    long double value = mantissa;
    if (mantissa != 0 && exponent != 0) {
        long magnitude = exponent < 0 ? -exponent : exponent;
        long double power = 1;
        while (magnitude > 4095) {
            power *= ten_to_4096;
            magnitude -= 4096;
        }
        for (int k = 0; k < 12; k++)
            if (magnitude & (1L << k))
                power *= powers_of_ten[k];
        value = exponent > 0 ? mantissa * power : mantissa * (1 / power);
    }
    if (negative)
        value = -value;

    if (target) {
        if (flags & size_long_long)
            *static_cast<long double*>(target) = value;
        else if (flags & size_long)
            *static_cast<double*>(target) = double(value);
        else
            *static_cast<float*>(target) = float(value);
    }
    return 1;
}

// The scan set of a '[' conversion; format points just after the '['.
// Returns the format position after the closing ']', or null when the set is
// never closed.
const char* parse_scan_set(const char* format, bool member[256])
{
    bool negate = false;
    if (*format == '^') {
        negate = true;
        format++;
    }
    bool in_set[256] = {};
    const char* p = format;
    if (*p == ']') {
        in_set[uint8_t(']')] = true;
        p++;
    }
    for (; *p && *p != ']'; p++) {
        if (p[1] == '-' && p[2] && p[2] != ']') {
            // A range, in signed byte order.
            int low = static_cast<signed char>(p[0]);
            int high = static_cast<signed char>(p[2]);
            for (int c = low; c <= high; c++)
                in_set[uint8_t(c)] = true;
            p += 2;
        } else {
            in_set[uint8_t(*p)] = true;
        }
    }
    if (*p != ']')
        return nullptr;
    for (int c = 0; c < 256; c++)
        member[c] = in_set[c] != negate;
    return p + 1;
}

} // namespace

static int stream_vscanf(stream* s, const char* format, va_list args)
{
    uint32_t start = consumed(s);
    int count = 0;
    // When the input ends where a conversion needs its first byte.
    auto ended = [&count] { return count ? count : -1; };

    for (const char* f = format; *f;) {
        if (is_space(uint8_t(*f))) {
            skip_space(s);
            f++;
            continue;
        }
        if (*f != '%') {
            int c = stream_peekc(s);
            if (c < 0 || c != uint8_t(*f))
                return -1;
            consume(s);
            f++;
            continue;
        }

        f++;
        int width = 0, flags = 0;
        bool suppress = false;
        for (;; f++) {
            if (*f >= '0' && *f <= '9') {
                if (width < no_width)
                    width = width * 10 + (*f - '0');
            } else if (*f == '*') {
                suppress = true;
            } else if (*f == 'h') {
                flags |= size_short;
            } else if (*f == 'l') {
                flags |= (flags & size_long) ? size_long_long : size_long;
            } else if (*f == 'L' || *f == 'q') {
                flags |= size_long_long;
            } else {
                break;
            }
        }
        char conversion = *f;
        if (!conversion)
            return count;
        f++;

        switch (conversion) {
        case '%': {
            if (stream_peekc(s) != '%')
                return -1;
            consume(s);
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X':
        case 'f': {
            skip_space(s);
            void* target = suppress ? nullptr : va_arg(args, void*);
            int result;
            if (conversion == 'f') {
                result = stream_scan_float(s, width, flags, target);
            } else {
                int base = conversion == 'd' ? 10 : conversion == 'i' ? 0 : conversion == 'o' ? 8 : 16;
                result = stream_scan_int(s, base, width, flags, target);
            }
            if (result < 0)
                return ended();
            if (result == 0)
                return count;
            if (!suppress)
                count++;
            break;
        }
        case 's': {
            skip_space(s);
            char* target = suppress ? nullptr : va_arg(args, char*);
            if (stream_peekc(s) < 0)
                return ended();
            int limit = width > 0 ? width : INT_MAX;
            int length = 0;
            for (int c; length < limit && (c = stream_peekc(s)) >= 0 && !is_space(c); length++) {
                if (target)
                    target[length] = char(c);
                consume(s);
            }
            if (target)
                target[length] = 0;
            if (!suppress)
                count++;
            break;
        }
        case 'c': {
            char* target = suppress ? nullptr : va_arg(args, char*);
            int length = width > 0 ? width : 1;
            for (int i = 0; i < length; i++) {
                int c = stream_getc(s);
                if (c < 0)
                    return ended();
                if (target)
                    target[i] = char(c);
            }
            if (!suppress)
                count++;
            break;
        }
        case '[': {
            bool member[256];
            f = parse_scan_set(f, member);
            if (!f)
                return count;
            char* target = suppress ? nullptr : va_arg(args, char*);
            int limit = width > 0 ? width : INT_MAX;
            int first = stream_peekc(s);
            if (first < 0)
                return ended();
            int length = 0;
            for (int c; length < limit && (c = stream_peekc(s)) >= 0 && member[c]; length++) {
                if (target)
                    target[length] = char(c);
                consume(s);
            }
            if (length == 0)
                return count;
            if (target)
                target[length] = 0;
            if (!suppress)
                count++;
            break;
        }
        case 'n': {
            if (!suppress)
                store_int(va_arg(args, void*), flags, consumed(s) - start);
            break;
        }
        default:
            return count;
        }
    }
    return count;
}

int stream_scanf(stream* s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = stream_vscanf(s, format, args);
    va_end(args);
    return result;
}

int stream_read_int(stream* s)
{
    int value = 0;
    if (stream_scanf(s, "%d", &value) == 1)
        return value;
    return INT_MIN;
}

int stream_skip_comments(stream* s)
{
    for (;;) {
        int noted = -1;
        stream_scanf(s, " #%*[^\n]%n", &noted);
        if (noted < 0)
            return 0;
    }
}
