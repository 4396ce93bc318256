// The race's shared state and the off-course rule.

#include "game/game.h"

#include "files/files.h"
#include "net/net.h"

#include <cstring>

int editor_enabled;



int demo_rider_count;
demo_rider demo_rider_info[rider_slot_count];

const model_alias old_model_alias[4] = {
    {"vrf250", "vrf250(2008)"},
    {"zk250f", "zk250f(2008)"},
    {"ewz250", "ewz250(2008)"},
    {"jy250f", "jy250f(2008)"},
};

const char* current_model_name(const char* model)
{
    for (const model_alias& alias : old_model_alias)
        if (!strcmp(model, alias.old_name))
            return alias.current_name;
    return model;
}

engine_sound slot_engine_sound[rider_slot_count];
