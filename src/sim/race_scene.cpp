// What the scene draws of the race: the race-state boards and gate alerts of
// the frame, and the riders in view (opaque first, faded ghosts last).

#include "sim/sim.h"

#include "render/render.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>

namespace {
const char* const no_yes[] = {"No", "Yes"};
} // namespace
slider_widget setting_ghost_fade_distance = {"Ghost Fade Distance", 10, 1, 0, 40, {-1, -1, -1, -1}, 0, 0};
choice_widget setting_hide_first_person_rider = {"Hide 1st Person Rider", no_yes, 2, 0, {-1, -1, -1, -1}};

namespace {

namespace {

// A network rider whose newest state is a second old or more: its place on
// the track is a guess, so it raises no gate alert.
bool network_rider_stale(int slot)
{
    return udp_socket != -1 && slot_control[slot] == 1 && slot != client_slot &&
           tick_difference(race_clock, slot_state_tick[slot]) * tick_length >= 1.0;
}

} // namespace

// ---------------------------------------------------------------------------
// Race-state boards and gate alerts
// ---------------------------------------------------------------------------

billboard* billboard_row(int index)
{
    if (index < 0 || index >= billboard_list.count)
        return nullptr;
    return static_cast<billboard*>(billboard_list.items) + index;
}

void board_texture(billboard* row, texture_id id)
{
    if (!row || row->texture == id)
        return;
    texture_anim_stop(row->texture);
    texture_anim_start(id, race_clock);
    row->texture = id;
}

// The gate index at a position of the race's gate sequence, past the first
// lap wrapping round the normal lap; -1 when there is none.
int gate_at_position(int position)
{
    if (!gate_sequence || position < 0)
        return -1;
    int index = position;
    if (position >= first_lap_length) {
        if (normal_lap_length <= 0)
            return -1;
        index = first_lap_length + (position - first_lap_length) % normal_lap_length;
    }
    if (index >= first_lap_length + normal_lap_length)
        return -1;
    int gate = gate_sequence[index];
    if (gate >= gate_flag)
        gate -= gate_flag;
    return gate >= 0 && gate < gate_count ? gate : -1;
}

} // namespace

void update_race_boards()
{
    if (first_lap_length + normal_lap_length <= 0)
        return;
    if (billboard* row = billboard_row(start_flagger.billboard)) {
        float T = float(race_clock * tick_length);
        float F = std::floor(float(start_countdown * tick_length));
        float duration = start_flagger.duration;
        float u = duration > 0 ? std::clamp((T - (F + 1)) / duration, 0.0f, 1.0f) : (T >= F + 1 ? 1.0f : 0.0f);
        row->x = start_flagger.start[0] + u * (start_flagger.end[0] - start_flagger.start[0]);
        row->y = start_flagger.start[1] + u * (start_flagger.end[1] - start_flagger.start[1]);
        row->z = start_flagger.start[2] + u * (start_flagger.end[2] - start_flagger.start[2]);
        if (the_terrain && the_terrain->heights)
            row->y += terrain_height_at(the_terrain, row->x, row->z);
        int k = T < F + 0.1f ? 0 : T < F + 0.4f ? 1 : T < F + 1 ? 2 : T >= F + 1 + duration ? 4 : 3;
        board_texture(row, start_flagger.textures[k]);
    }
    if (billboard* row = billboard_row(lap_flagger.billboard); row && lineup_count > 0) {
        int gates = lineup[0].gates_passed;
        int laps = gates + 1 < first_lap_length || normal_lap_length <= 0
            ? 0
            : (gates + 1 - first_lap_length) / normal_lap_length + 1;
        int k = 3;
        if (laps < race_final_laps)
            k = laps + 1 == race_final_laps ? 2 : laps == race_half_lap ? 1 : 0;
        board_texture(row, lap_flagger.textures[k]);
    }
    for (int g = 0; g < gate_count; g++)
        gate_records[g].next_flag = 0;
    for (int i = 0; i < lineup_count; i++) {
        int slot = lineup[i].slot;
        const bike* b = slot >= 0 && slot < rider_slot_count ? slot_bike[slot] : nullptr;
        if (!b || network_rider_stale(slot) || !bike_is_racing(b))
            continue;
        int gate = gate_at_position(b->gates_passed);
        if (gate >= 0)
            gate_records[gate].next_flag = 1;
    }
    flagger* rows = static_cast<flagger*>(flagger_list.items);
    for (int i = 0; i < flagger_list.count; i++) {
        int alert = 0;
        for (int g : rows[i].gates)
            if (g >= 0 && g < gate_count && gate_records[g].next_flag)
                alert = 1;
        board_texture(billboard_row(rows[i].billboard), alert ? rows[i].texture_active : rows[i].texture_idle);
    }
}

namespace {

// ---------------------------------------------------------------------------
// Riders
// ---------------------------------------------------------------------------

float slot_fade(int slot, int local)
{
    float fade = 1;
    if (local >= 0 && slot != local && slot_control[slot] == 1 && udp_socket == -1) {
        // A ghost or demo rider fades out as it comes near the local rider;
        // online the history drives other players, who never fade.
        const dReal* a = dBodyGetPosition(slot_bike[local]->frame);
        const dReal* b = dBodyGetPosition(slot_bike[slot]->frame);
        float d = float(std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1])
            + (a[2] - b[2]) * (a[2] - b[2])));
        float G = float(setting_ghost_fade_distance.value);
        fade = G > 0 ? std::clamp((d - G / 2) / (G - G / 2), 0.0f, 1.0f) : 1.0f;
    } else if (rider_is_ghost(slot)) {
        fade = 0;
    }
    return fade;
}

// The frame and the rider's body: a mounted rider sits a few feet from the
// frame, a thrown one anywhere.
void bike_bounds(const bike* b, float centre[3], float* radius)
{
    const dReal* f = dBodyGetPosition(b->frame);
    const dReal* r = dBodyGetPosition(b->rider);
    float apart = 0;
    for (int k = 0; k < 3; k++) {
        centre[k] = float((f[k] + r[k]) * 0.5);
        apart += float((f[k] - r[k]) * (f[k] - r[k]));
    }
    *radius = 0.5f * std::sqrt(apart) + bike_view_radius;
}

int slot_mode(int slot, int own_slot)
{
    if (slot != own_slot)
        return 0;
    return setting_hide_first_person_rider.current == 1 ? 1 : 2;
}

// Kept from the opaque pass for the faded one of the same frame.
float fades[rider_slot_count];
bool seen[rider_slot_count];

} // namespace

void scene_draw_riders(const float eye[3], int own_slot, int faded)
{
    if (faded) {
        for (int s = 0; s < rider_slot_count; s++)
            if (slot_bike[s] && seen[s] && fades[s] < 1) {
                bike_fade_alpha = fades[s];
                draw_bike(slot_bike[s], slot_mode(s, own_slot), eye);
            }
        return;
    }
    int local = -1;
    for (int s = 0; s < rider_slot_count && local < 0; s++)
        if (slot_bike[s] && slot_control[s] == 0)
            local = s;
    for (int s = 0; s < rider_slot_count; s++) {
        fades[s] = 1;
        seen[s] = false;
        if (!slot_bike[s])
            continue;
        fades[s] = slot_fade(s, local);
        // A bike out of sight is drawn by neither pass.
        float centre[3], radius;
        bike_bounds(slot_bike[s], centre, &radius);
        seen[s] = sphere_in_view(centre, radius);
        if (seen[s] && fades[s] >= 1) {
            bike_fade_alpha = 1;
            draw_bike(slot_bike[s], slot_mode(s, own_slot), eye);
        }
    }
}
