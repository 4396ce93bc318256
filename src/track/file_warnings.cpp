// Warnings about the lines of a track file, capped per file.

#include "track/track_local.h"

#include "files/files.h"

#include <cstdarg>
#include <cstdio>

namespace {
file_warnings* reading; // the innermost file being read, null for none
} // namespace

file_warnings::file_warnings(const char* prefix) : prefix(prefix), outer(reading)
{
    reading = this;
}

file_warnings::~file_warnings()
{
    reading = outer;
    if (dropped > 0)
        console_printf("%s... %d more", prefix, dropped);
}

void file_warning(const char* format, ...)
{
    if (reading && reading->given >= file_warning_cap) {
        reading->dropped++;
        return;
    }
    if (reading)
        reading->given++;
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    console_print(line);
}
