// Rider descriptions: the text that tells the server and the other players
// which bike, colours, number and name the local rider has, and its
// splitting into the per-slot tables.

#include "net/net.h"

#include "files/files.h"
#include "game/game.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstring>

namespace {

// The name of the choice's current entry; "" outside its list.
const char* option_name(const choice_widget* c)
{
    if (!c->options || c->current < 0 || c->current >= c->option_count || !c->options[c->current])
        return "";
    return c->options[c->current];
}

} // namespace

void build_rider_info(char* buffer, int size)
{
    if (size <= 0)
        return;
    const char* bike = choice_text(&setting_bike);
    const char* gear = option_name(&setting_riding_gear);
    const char* graphics = option_name(&setting_bike_graphics);
    const char* wheels = option_name(&setting_wheel_graphics);
    const char* helmet = option_name(&setting_helmet);
    const char* number = setting_number.text;
    const char* name = setting_name.text;
    size_t total = strlen(bike) + strlen(gear) + strlen(graphics) + strlen(wheels) + strlen(helmet) +
                   strlen(number) + strlen(name) + 6;
    if (total < size_t(size))
        snprintf(buffer, size_t(size), "%s|%s|%s|%s|%s\n%s\n%s", bike, gear, graphics, wheels, helmet, number,
            name);
    else
        snprintf(buffer, size_t(size), "%s\n%s\n%s", bike, number, name);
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
