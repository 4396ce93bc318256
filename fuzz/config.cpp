// The configuration reader: the input is the "@config" file (with any further
// files after "\n@@ <name>\n" lines, which the bike graphics lists may find).
// Every line is offered to the setup reader first, then to the key table;
// afterwards every slider must still lie inside its range and every choice
// on one of its options.

#include "fuzz_support.h"
#include "game/game.h"
#include "ui/ui.h"

#include <cmath>
#include <cstdlib>

namespace {

void check_settings()
{
    for (int i = 0; i < settings_table_count; i++) {
        const setting_entry& e = settings_table[i];
        if (e.kind == setting_kind_slider) {
            const slider_widget* s = static_cast<const slider_widget*>(e.record);
            if (!(s->value >= s->minimum && s->value <= s->maximum))
                abort();
        } else if (e.kind == setting_kind_choice) {
            const choice_widget* c = static_cast<const choice_widget*>(e.record);
            if (c->option_count && (c->current < 0 || c->current >= c->option_count))
                abort();
        }
    }
    if (!(map_scale >= 0.125f && map_scale <= 8.0f))
        abort();
    if (!data_name_is_safe(configured_track))
        abort();
    for (const binding_setting* b : binding_table)
        if (b->axis_name && !(std::isfinite(b->axis_low) && std::isfinite(b->axis_high)))
            abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "config");
    fuzz::register_parts(parts);
    read_config();
    check_settings();
    // The per-user folder does not exist here, so this only walks every
    // setting through the writer's formats.
    write_config();
    return 0;
}
