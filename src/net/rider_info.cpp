// Rider descriptions: the text that tells the server and the other players
// which bike, colours, number and name the local rider has, and its
// splitting into the per-slot tables.

#include "net/net.h"

#include "files/files.h"

#include <cstdio>
#include <cstring>

void build_rider_info(char* buffer, int size)
{
    if (size <= 0)
        return;
    if (client_steps.build_rider_info)
        client_steps.build_rider_info(buffer, size);
    else
        buffer[0] = 0;
}

void parse_rider_info(int slot, char* text)
{
    if (slot < 0 || slot >= rider_slot_count || !text)
        return;
    rider_description& info = slot_rider_info[slot];
    char* line2 = strchr(text, '\n');
    if (line2) {
        *line2++ = 0;
        char* line3 = strchr(line2, '\n');
        if (line3)
            *line3++ = 0;
        char number[4] = {};
        strncpy(number, line2, 3);
        info.number = intern_string(number);
        if (line3) {
            if (char* end = strchr(line3, '\n'))
                *end = 0;
            info.name = intern_string(line3);
        }
    }
    const char** fields[5] = {&info.model, &info.riding_gear, &info.bike_graphics, &info.wheels, &info.helmet};
    char* field = text;
    for (int i = 0; i < 5; i++) {
        char* bar = strchr(field, '|');
        if (bar)
            *bar = 0;
        *fields[i] = intern_string(field);
        if (!bar)
            break;
        field = bar + 1;
    }
}
