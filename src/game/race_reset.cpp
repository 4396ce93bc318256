// Race set-up: tearing the last race down, loading the track when it must,
// filling the rider slots from the slot kinds, the starting grid, and the
// restart of a time-trial attempt.

#include "game/game.h"

#include "ai/ai.h"
#include "files/files.h"
#include "net/net.h"
#include "render/render.h"
#include "track/track.h"
#include "ui/ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

int slot_kind[rider_slot_count];
int start_order[80];
int start_order_cursor;
int forcereload;

namespace {
// The client sets up the race it joined through this.
void start_joined_race(const int* kinds, int time_limit, int laps)
{
    reset_race(kinds, 0, setting_record_demo.current, time_limit, laps, 0);
}
const bool client_race_filled = (client_steps.start_race = start_joined_race, true);

// The menus start their races through this.
int start_requested_race(const race_start_request* request)
{
    // The race set-up opens the demo to play through demo_play_path; the
    // path is the menu's own buffer, so it is let go again at once.
    if (request->demo_path)
        demo_play_path = request->demo_path;
    reset_race(request->slot_kind, request->play, request->record, request->time_limit, request->laps,
        request->robot_skill);
    if (request->demo_path)
        demo_play_path = nullptr;
    return track_loaded();
}
const bool menu_race_filled = [] {
    menu_game_steps.start_race = start_requested_race;
    menu_game_steps.slot_kind = slot_kind;
    return true;
}();
} // namespace

namespace {

void loading_step(const char* text)
{
    if (!game_window)
        return;
    if (tovl_surface* surface = tovl_frame_begin(game_window)) {
        set_projection(surface->width, surface->height, float(setting_field_of_view.value));
        draw_loading_view(text);
        tovl_frame_end(game_window);
    }
}

void free_riders()
{
    tovl_log("Deallocating bikes\n");
    for (int slot = 0; slot < rider_slot_count; slot++) {
        free_engine_sound(&slot_engine_sound[slot]);
        if (slot_bike[slot]) {
            bike_free(slot_bike[slot]);
            slot_bike[slot] = nullptr;
        }
    }
    lineup_count = 0;
    tovl_log("Finished deallocating bikes\n");
}

// Set while reset_race builds a server's race: the slot kinds are the
// client's, and the riders' descriptions came from the server.
bool server_race;
int remote_riders_made;

// The rider's textures from its description: names mapped onto the local
// option lists, so a remote rider can only wear what this game offers.
void described_textures(const rider_description& info, const char* model, const char* textures[4])
{
    textures[0] = appearance_path_named(&setting_riding_gear, info.riding_gear);
    textures[1] = appearance_path_named(&setting_helmet, info.helmet);
    textures[2] = bike_graphics_path_named(model, info.bike_graphics);
    textures[3] = appearance_path_named(&setting_wheel_graphics, info.wheels);
}

// The grid place of a slot in a server's race: the local rider at the start
// position the server gave (the first one while warming up), the others from
// the second row on, around it.
void server_grid_position(int m, int kind, float* x, float* z, float* a)
{
    int n = start_gate_piece_count;
    int p;
    if (kind == 1) {
        p = race_slot == rider_slot_count ? 0 : race_slot;
    } else {
        p = n + remote_riders_made;
        if (n <= race_slot && p >= race_slot && race_slot != rider_slot_count)
            p++;
    }
    (void)m;
    grid_position(p, n, x, z, a);
}

// Drops the bike onto the ground at (x, z) facing a, from the sample height
// under it.
void drop_onto_grid(bike* b, float x, float z, float a)
{
    const terrain* t = the_terrain;
    float h = 0.0f;
    if (t && t->heights && t->spacing > 0) {
        // The cell is held inside the grid before it becomes a whole number:
        // a gate far off the field (or one that is no number) stands on the
        // nearest border sample.
        int n = t->grid_size;
        float last = float(n - 1);
        int i = int(std::fmin(std::fmax(x / t->spacing, 0.0f), last));
        int j = int(std::fmin(std::fmax(z / t->spacing, 0.0f), last));
        h = t->heights[size_t(j) * size_t(n) + size_t(i)];
    }
    bike_drop_from(b, x, h, z, a);
}

const char* current_option_path(const choice_widget* c)
{
    return appearance_texture_path(c);
}

// Swaps the first row from the end of the start order that matches into
// the cursor's place.
template <typename Match> void bring_forward(Match match)
{
    for (int k = 79; k > start_order_cursor; k--) {
        if (match(robot_roster[start_order[k]])) {
            std::swap(start_order[k], start_order[start_order_cursor]);
            return;
        }
    }
}

// Stops the recording and the playback of the race before: the next race
// starts with neither, and with no demo rider.
void end_demos()
{
    demo_record_stop();
    demo_playback_close();
    demo_rider_count = 0;
}

// The demo's track, when it is a folder of the track list (the demo is
// outside input and may name any folder); null otherwise.
const char* listed_track(const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < track_count; i++)
        if (track_folders[i] && !strcmp(track_folders[i], name))
            return track_folders[i];
    return nullptr;
}

void create_rider(int m, int kind)
{
    float x, z, a;
    if (server_race)
        server_grid_position(m, kind, &x, &z, &a);
    else
        grid_position(m, start_gate_piece_count, &x, &z, &a);
    const char* model = "ew125";
    const char* number = "";
    const char* textures[4] = {nullptr, nullptr, nullptr, nullptr};
    const char* personality = nullptr;
    char number_text[16];
    if (kind == 1 && server_race) {
        slot_control[m] = 0;
        const rider_description& info = slot_rider_info[m];
        model = info.model ? info.model : choice_text(&setting_bike);
        number = info.number ? info.number : setting_number.text;
        described_textures(info, model, textures);
        if (!info.name)
            slot_rider_info[m].name = intern_string(setting_name.text);
    } else if (kind == 5) {
        slot_control[m] = 1;
        const rider_description& info = slot_rider_info[m];
        model = info.model ? info.model : "ew125";
        number = info.number ? info.number : "";
        described_textures(info, model, textures);
        remote_riders_made++;
    } else if (kind == 1) {
        slot_control[m] = 0;
        model = choice_text(&setting_bike);
        number = setting_number.text;
        textures[0] = current_option_path(&setting_riding_gear);
        textures[1] = current_option_path(&setting_helmet);
        textures[2] = current_option_path(&setting_bike_graphics);
        textures[3] = current_option_path(&setting_wheel_graphics);
        slot_rider_info[m].name = intern_string(setting_name.text);
    } else if ((kind >= 2 && kind <= 4) || kind >= 1000) {
        slot_control[m] = 2;
        if (start_order_cursor >= 80)
            start_order_cursor = 79; // more auto pilot riders than rows: the last row rides again
        if (kind == 3 || kind == 4) {
            const char* wanted = kind == 3 ? "125" : "250";
            bring_forward([&](const robot_roster_row& r) { return strstr(r.model, wanted) != nullptr; });
        } else if (kind >= 1000) {
            snprintf(number_text, sizeof number_text, "%d", kind - 1000);
            bring_forward([&](const robot_roster_row& r) { return !strcmp(r.number, number_text); });
        }
        const robot_roster_row& r = robot_roster[start_order[start_order_cursor]];
        model = r.model;
        number = kind >= 1000 ? number_text : r.number;
        textures[0] = r.body_texture;
        textures[1] = r.head_texture;
        textures[2] = r.bike_texture;
        textures[3] = r.wheels_texture;
        personality = r.personality;
    } else {
        // Remote and demo riders are driven from the state history; an
        // empty slot takes the next demo rider while any is left.
        slot_control[m] = 1;
        int ordinal = demo_rider_take_slot(m);
        if (ordinal < 0)
            return;
        remote_riders_made++;
        const demo_rider& r = demo_rider_info[ordinal];
        model = demo_rider_model(&r);
        number = r.number ? r.number : "";
        textures[0] = r.riding_gear;
        textures[1] = r.helmet;
        textures[2] = r.bike_graphics;
        textures[3] = r.wheels;
        slot_rider_info[m].name = r.name;
    }
    model = current_model_name(model);
    bike* b = bike_create(model, m, number, textures[0], textures[1], textures[2], textures[3]);
    slot_bike[m] = b;
    if (slot_control[m] == 2)
        slot_rider_info[m].name = "Roborider";
    slot_rider_info[m].model = intern_string(bike_model_name(b));
    slot_rider_info[m].number = intern_string(number);
    load_engine_sound(&slot_engine_sound[m], bike_class_name(b), bike_texture_name(b), textures[2]);
    drop_onto_grid(b, x, z, a);
    if (slot_control[m] == 0) {
        const dReal* p = dBodyGetPosition(bike_frame_body(b));
        for (int k = 0; k < 3; k++)
            start_spot[k] = float(p[k]);
        false_start_hold = 0;
        bike_wake(b);
    } else if (slot_control[m] == 1) {
        // Placed from the demo every tick: asleep, and steered gently
        // should a collision wake it.
        bike_sleep(b);
        bike_set_roll_damping(b, 100.0f);
        bike_set_full_lock_speed(b, 5.0f);
        bike_set_restricted_lock_speed(b, 50.0f);
        bike_set_restricted_lock_angle(b, 0.04363323f);
    } else {
        bike_wake(b);
        bike_set_autopilot_personality(b, practice_mode ? "tester" : personality);
        start_order_cursor++;
    }
}

} // namespace

void bike_drop_from(bike* b, float x, float h, float z, float heading)
{
    // A bike that still touches 1000 ft up is on no ground we know: stop there.
    for (int tries = 0; tries < 4000; tries++) {
        bike_reset(b);
        bike_rotate(b, 0.0f, 1.0f, 0.0f, heading);
        bike_move(b, x, h, z);
        h += 0.25f;
        int touching = collide_bike_with_terrain(b);
        dJointGroupEmpty(contact_group);
        if (!touching)
            break;
    }
}

void make_start_order(uint32_t seed)
{
    for (int i = 0; i < 80; i++)
        start_order[i] = i;
    random_seed(seed);
    for (int i = 79; i >= 1; i--) {
        int j = int((random_next() >> 16) % uint32_t(i));
        std::swap(start_order[i], start_order[j]);
    }
    start_order_cursor = 0;
}

void grid_position(int m, int count, float* x, float* z, float* heading)
{
    if (count <= 0) {
        float side = the_terrain ? the_terrain->field_size : 0.0f;
        *x = side / 2 + m * 5.0f;
        *z = side / 2;
        *heading = 0.0f;
        return;
    }
    int row = m / count, column = m % count;
    const start_gate_piece& p = start_gate_pieces[column];
    float a = p.yaw;
    *heading = a;
    *x = p.pivot[0] + std::sin(a) * (row + 0.0625f) * 10.0f;
    *z = p.pivot[2] + std::cos(a) * (row + 0.0625f) * 10.0f;
}

void reset_race(const int* kinds, int play, int record, int time_limit, int laps, int skill)
{
    tovl_log("\x13" "FLUSH");
    series_record_event();
    loading_step("Resetting...");

    make_start_order(uint32_t(race_clock));

    loading_step("Remembering lines...");
    if (track_loaded()) {
        if (lines_loaded_skill >= 0 && lines_loaded_skill < robot_skill_count)
            lines_write_file(lines_file_names[lines_loaded_skill]);
        line_store_clear();
    }
    end_demos();

    loading_step("Cleaning up...");
    free_riders();

    race_clock = 0;
    race_time_limit = time_limit;
    race_laps = laps;
    start_countdown = 640;
    server_race = kinds == net_slot_kind;
    remote_riders_made = 0;
    if (server_race) {
        race_start_tick = server_start_tick;
    } else {
        double u = (random_next() & 0x7fffffff) * (1.0 / 2147483648.0);
        race_start_tick = int((13 + 2 * u) * 128);
    }
    time_trial_mode = kinds == nullptr;
    if (!server_race)
        client_clear_race_tables();

    const char* folder = track_count > 0 && setting_track.current >= 0 && setting_track.current < track_count
                             ? track_folders[setting_track.current]
                             : configured_track;
    if (server_race && server_track_name)
        folder = server_track_name;
    if (play && demo_playback_open()) {
        folder = listed_track(demo_play_track);
        if (!folder) {
            console_printf("Demo track %s is not installed\n", demo_play_track ? demo_play_track : "");
            end_demos();
            tovl_log("\x13" "NOFLUSH");
            return;
        }
    }
    // A server race is raced on the track as the server has it: one changed
    // in this run (by the editor) is loaded again.
    bool changed = server_race && track_loaded() && the_terrain->changes != 0;
    if (!track_loaded() || !track_name || strcmp(folder, track_name) != 0 || forcereload || changed) {
        forcereload = 0;
        if (track_loaded())
            free_track();
        texture_generation++;
        model_generation++;
        texture_memory_used = 0;
        track_name = folder;
        if (!load_track()) {
            track_name = nullptr;
            tovl_log("\x13" "NOFLUSH");
            return;
        }
    }

    // The editor cannot change the ground under a server's race; an offline
    // race leaves it free again.
    the_terrain->heights_locked = server_race ? 1 : 0;

    int working[rider_slot_count];
    if (time_trial_mode) {
        best_lap_ticks = last_lap_ticks = 0;
        for (int& k : working)
            k = 0;
        working[0] = 1;
        race_clock = int(300 / tick_length);
    } else {
        for (int i = 0; i < rider_slot_count; i++)
            working[i] = kinds[i];
    }

    int first = 0;
    while (first < rider_slot_count && working[first] == 0)
        first++;
    if (demo_rider_count > 0)
        viewed_slot = first == rider_slot_count ? 0 : first;
    else if (first == rider_slot_count)
        working[0] = 2; // never an empty race
    else
        viewed_slot = first;
    bool local_seen = false;
    for (int i = 0; i < rider_slot_count; i++) {
        if (working[i] != 1)
            continue;
        if (local_seen)
            working[i] = 0;
        else
            viewed_slot = i;
        local_seen = true;
    }

    lines_read_file(skill);
    loading_step("Analyzing lines...");
    lines_prune();
    auto_pilot_plan_all();

    loading_step("Loading bikes...");
    for (int m = 0; m < rider_slot_count; m++)
        create_rider(m, working[m]);
    // Room for the contacts of a bunched field (the wheels, and the sphere
    // pairs of bikes leaning on each other and on the gate) from the start.
    int riders = 0;
    for (bike* b : slot_bike)
        riders += b != nullptr;
    contact_group_reserve(64 * riders);

    state_history_clear_all();
    if (record)
        demo_record_start();
    roost_pool_reset();
    for (int index = 0; index < line_store_segments(); index++)
        for (int j = 0; j < line_slots_per_segment; j++)
            if (line_slot* ls = line_store_slot(index, j))
                ls->last_picked = -1000000;

    console_printf("%d MB texture memory used\n", int(texture_memory_used >> 20));
    textures_delete_unused();
    models_delete_unused();

    if (race_time_limit) {
        race_half_lap = race_final_laps = 1000000;
    } else {
        race_final_laps = race_laps;
        race_half_lap = (race_laps + 1) / 2;
    }
    for (int i = 0; i < rider_slot_count; i++)
        start_gate_tilt[i] = 1.0f;

    if (time_trial_mode)
        time_trial_reset();

    // The starting states go into the recording, and the first chunks of a
    // played demo into the histories, before the first tick.
    demo_record_write(1);
    demo_playback_read();

    race_over = 0;
    update_classification();
    if (viewed_slot < 0 || viewed_slot >= rider_slot_count || !slot_bike[viewed_slot])
        viewed_slot = lineup_count > 0 ? lineup[0].slot : 0;
    dJointGroupEmpty(contact_group);
    if (slot_bike[viewed_slot] && slot_control[viewed_slot] == 0)
        apply_bike_setup(slot_bike[viewed_slot]);
    if (slot_bike[viewed_slot])
        place_free_camera(slot_bike[viewed_slot]);
    working_set_tune();
    tovl_log("\x13" "NOFLUSH");
}

void time_trial_reset()
{
    // The attempt's recording ends here; a new one starts at the next lap.
    demo_playback_close();
    demo_record_write(1);
    demo_record_stop();
    demo_rider_count = 0;
    for (int slot = 1; slot < rider_slot_count; slot++) {
        free_engine_sound(&slot_engine_sound[slot]);
        if (slot_bike[slot]) {
            bike_free(slot_bike[slot]);
            slot_bike[slot] = nullptr;
        }
        slot_control[slot] = 1;
    }
    bike* b = slot_bike[0];
    if (!b || !gate_records || gate_count <= 0 || !gate_sequence)
        return;
    int g = std::max(first_lap_length - 2, 0);
    int gate = gate_sequence[g];
    if (gate >= gate_flag)
        gate -= gate_flag;
    if (gate < 0 || gate >= gate_count)
        return;
    const timing_gate& tg = gate_records[gate];
    drop_onto_grid(b, tg.x, tg.z, std::atan2(-tg.nx, -tg.nz));
    dJointGroupEmpty(contact_group);
    bike_set_gates_passed(b, g);
    last_lap_ticks = 0;
    update_classification();
}

int track_loaded()
{
    return track_name && the_terrain && the_terrain->heights;
}

namespace {
// The console's forcereload command asks race set-up to load the track again.
const bool console_reload_filled = (console_game_steps.forcereload = &forcereload, true);
} // namespace
