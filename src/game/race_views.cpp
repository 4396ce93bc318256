// The views a frame is drawn through: the first-person view fixed to a body,
// view mode 4's trackside or free camera with its running-order ticker and
// lap box.

#include "game/game.h"

#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"
#include "ui/ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

float view_velocity[3];

void keep_eye_above_ground(float eye[3])
{
    if (!the_terrain || !the_terrain->heights || !(the_terrain->spacing > 0))
        return;
    eye[1] = std::max(eye[1], terrain_height_at(the_terrain, eye[0], eye[2]) + camera_ground_clearance);
}

void rider_view_eye(dxBody* body, float eye[3])
{
    // The eye between the low and the high first-person position.
    float t = float(setting_first_person_height.value);
    const float A[3] = {0, 0.5f, -0.4f}, B[3] = {0, 1.0583830f, -1.1933695f};
    float offset[3];
    for (int k = 0; k < 3; k++)
        offset[k] = A[k] + t * (B[k] - A[k]);
    dVector3 e;
    dBodyGetRelPointPos(body, offset[0], offset[1], offset[2], e);
    for (int k = 0; k < 3; k++)
        eye[k] = float(e[k]);
    // A rider rolling over in a crash would put the eye into the ground.
    keep_eye_above_ground(eye);
}

void draw_rider_view(dxBody* body, int own_slot)
{
    float eye[3];
    rider_view_eye(body, eye);
    const dReal* r = dBodyGetRotation(body);
    float R[9];
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            R[row * 3 + col] = float(r[row * 4 + col]);
    if (print_orientation) {
        // The eye and the body's first and third axes, one line a frame. With
        // the video on standard output the lines go to the log instead.
        char line[320];
        snprintf(line, sizeof line, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n",
            race_clock * tick_length, double(eye[0]), double(eye[1]), double(eye[2]), double(R[0]), double(R[3]),
            double(R[6]), double(R[2]), double(R[5]), double(R[8]));
        if (run.record_video)
            tovl_log("%s", line);
        else
            fputs(line, stdout);
    }
    float alpha = float(setting_first_person_angle.value * M_PI / 180.0);
    float ca = std::cos(alpha), sa = std::sin(alpha);
    for (int row = 0; row < 3; row++) {
        float r1 = R[row * 3 + 1], r2 = R[row * 3 + 2];
        R[row * 3 + 1] = r1 * ca - r2 * sa;
        R[row * 3 + 2] = r1 * sa + r2 * ca;
    }
    const dReal* v = dBodyGetLinearVel(body);
    for (int k = 0; k < 3; k++)
        view_velocity[k] = float(v[k]);
    draw_scene(eye, R, float(setting_field_of_view.value), own_slot);
}

namespace {

// A space `lines` text lines high over the view at z = -1: x from 0 at the
// left edge, y upward from the baseline of the top line, one unit per line.
void line_projection(float lines)
{
    float hw = view_extents.horizontal, hv = view_extents.vertical;
    glLoadIdentity();
    // As the menus' line layer: line 0 fills the top line, so its baseline
    // is one line below the top (at the top itself the ticker's first line
    // of text was drawn above the screen).
    float s = 2 * hv / lines;
    glTranslatef(-hw, hv - s, -1);
    glScalef(s, s, 1);
}

void box(float x0, float y0, float x1, float y1, float r, float g, float b)
{
    glDisable(GL_TEXTURE_2D);
    glColor4f(r, g, b, 1);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

void text_at(float x0, float x1, float y, float r, float g, float b, const char* text)
{
    glPushMatrix();
    glTranslatef(0, y, 0);
    draw_text_centered(r, g, b, 1, x0, x1, text);
    glPopMatrix();
}

constexpr float entry_width = 21.5f;

const bike* slot_bike_at(int slot)
{
    return slot >= 0 && slot < rider_slot_count ? slot_bike[slot] : nullptr;
}

} // namespace

// The ticker's layout: which entries (index into the list, or -1 for the
// empty slot after the last) start at which x, up to the width W.
int ticker_layout(int entries, double clock, float width, int* indices, float* xs, int limit)
{
    double s = 0.5 * clock;
    double whole = std::floor(s);
    float x = float((whole - s) * entry_width);
    int cycle = entries + 1;
    int index = int(std::fmod(whole, double(cycle)));
    if (index < 0)
        index += cycle;
    int n = 0;
    while (x <= width && n < limit) {
        indices[n] = index < entries ? index : -1;
        xs[n] = x;
        n++;
        x += entry_width;
        index = (index + 1) % cycle;
    }
    return n;
}

// The gap text of a rider behind the leader, "%7.3f" seconds; 0 when none is shown.
int ticker_gap_text(const bike* leader, const bike* rider, char* out, size_t size)
{
    int gl = bike_gates_passed(leader), gr = bike_gates_passed(rider);
    int g = gl == gr ? gl - 1 : std::min(gl, gr) - 1;
    int tl = bike_gate_time(leader, g), tr = bike_gate_time(rider, g);
    int gap = tick_difference(tl, tr);
    // A tick above 0, or online any passage: a server's clock may stand
    // past 2^31, where its ticks read negative.
    bool timed = (tl > 0 || bike_gate_passed(leader, g)) && (tr > 0 || bike_gate_passed(rider, g));
    if (!timed || gap >= 0)
        return 0;
    snprintf(out, size, "%7.3f", -gap * tick_length);
    return 1;
}

int ticker_slots(int slots[rider_slot_count])
{
    // The running order, or once the race is over its final classification.
    const lineup_row* rows = race_over ? final_classification : lineup;
    int count = 0;
    for (int i = 0; i < lineup_count && count < rider_slot_count; i++)
        slots[count++] = rows[i].slot;
    return count;
}

void draw_running_order(const int* slots, int count, double clock)
{
    float W = 40 * view_extents.horizontal / view_extents.vertical;
    line_projection(40);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    int indices[64];
    float xs[64];
    int n = ticker_layout(count, clock, W, indices, xs, 64);
    glPushMatrix();
    glTranslatef(0, -0.25f, 0);
    for (int e = 0; e < n; e++) {
        float x = xs[e];
        box(x, 2, x + entry_width, -1, 0, 0, 0);
        int i = indices[e];
        const bike* b = i >= 0 ? slot_bike_at(slots[i]) : nullptr;
        if (!b)
            continue;
        char text[32];
        snprintf(text, sizeof text, "%d", i + 1);
        text_at(x, x + 3, 0, 1, 1, 1, text);
        box(x + 3, 0, x + 6, 1, 1, 1, 1);
        snprintf(text, sizeof text, "%3s", bike_number(b));
        text_at(x + 3, x + 6, 0, 0, 0, 0, text);
        box(x + 6.5f, 0, x + entry_width, 1, 1, 1, 1);
        if (const char* name = slots[i] >= 0 && slots[i] < rider_slot_count ? slot_rider_info[slots[i]].name : nullptr)
            text_at(x + 6.5f, x + entry_width, 0, 0, 0, 0, name);
        const bike* leader = slot_bike_at(slots[0]);
        if (i > 0 && leader && ticker_gap_text(leader, b, text, sizeof text))
            text_at(x, x + 6, -1, 1, 1, 1, text);
    }
    glPopMatrix();

    // The lap box at the right end.
    line_projection(40);
    glTranslatef(W - 5, -1.25f, 0);
    const bike* first = count > 0 ? slot_bike_at(slots[0]) : nullptr;
    if (first && normal_lap_length > 0) {
        int g = bike_gates_passed(first);
        int laps = g < first_lap_length ? 0 : (g - first_lap_length) / normal_lap_length + 1;
        if (first->finished) {
            box(0, 0, 5, 1, 1, 1, 1);
            box(0, 0.5f, 1.25f, 1, 0, 0, 0);
            box(1.25f, 0, 2.5f, 0.5f, 0, 0, 0);
            box(2.5f, 0.5f, 3.75f, 1, 0, 0, 0);
            box(3.75f, 0, 5, 0.5f, 0, 0, 0);
        } else if (laps < race_final_laps) {
            int last = laps + 1 == race_final_laps;
            box(0, 0, 5, 1, last ? 1.0f : 0.0f, 1, last ? 1.0f : 0.0f);
            char text[32];
            snprintf(text, sizeof text, "Lap %d", laps + 1);
            text_at(0, 5, 0, 0, 0, 0, text);
        }
    }
    glEnable(GL_DEPTH_TEST);
}

// The view along the keyframe path at the race clock: the key before the
// first, the last after the end, else the two around it blended.
void keyframe_view(int clock, float position[3], float rotation[9], float* fov)
{
    const keyframe* keys = static_cast<const keyframe*>(keyframe_list.items);
    int count = keyframe_list.count;
    int i = 0;
    while (i < count && keys[i].tick <= clock)
        i++;
    float q[4];
    if (i == 0 || i == count) {
        const keyframe& k = keys[i == 0 ? 0 : count - 1];
        std::copy(k.position, k.position + 3, position);
        std::copy(k.orientation, k.orientation + 4, q);
        *fov = k.fov;
    } else {
        const keyframe& k0 = keys[i - 1];
        const keyframe& k1 = keys[i];
        float g = k1.tick == k0.tick ? 0 : std::clamp(float(clock - k0.tick) / float(k1.tick - k0.tick), 0.0f, 1.0f);
        for (int c = 0; c < 3; c++)
            position[c] = k0.position[c] + g * (k1.position[c] - k0.position[c]);
        *fov = k0.fov + g * (k1.fov - k0.fov);
        // The shorter way round: a quaternion and its negation are one orientation.
        float dot = 0;
        for (int c = 0; c < 4; c++)
            dot += k0.orientation[c] * k1.orientation[c];
        float sign = dot < 0 ? -1.0f : 1.0f;
        float length = 0;
        for (int c = 0; c < 4; c++) {
            q[c] = sign * k0.orientation[c] + g * (k1.orientation[c] - sign * k0.orientation[c]);
            length += q[c] * q[c];
        }
        length = std::sqrt(length);
        if (length > 0)
            for (float& c : q)
                c /= length;
    }
    rotation_from_quaternion(rotation, q[3], q[0], q[1], q[2]);
    // The first and third rows negated.
    for (int c = 0; c < 3; c++) {
        rotation[c] = -rotation[c];
        rotation[6 + c] = -rotation[6 + c];
    }
}

void draw_camera_view()
{
    if (keycam_mode && keyframe_list.count > 0) {
        float position[3], R[9], fov;
        keyframe_view(race_clock, position, R, &fov);
        draw_scene(position, R, fov, -1);
        return;
    }
    const camera_record* cam = selected_camera >= 0 && selected_camera < camera_list.count
        ? static_cast<const camera_record*>(camera_list.items) + selected_camera
        : &free_camera;
    float R[9];
    rotation_from_yaw_pitch(R, cam->pitch, cam->yaw);
    view_velocity[0] = view_velocity[1] = view_velocity[2] = 0;
    const float eye[3] = {cam->x, cam->y, cam->z};
    draw_scene(eye, R, cam->fov, -1);
    if (selected_camera >= 0 && selected_camera < camera_list.count) {
        int slots[rider_slot_count];
        int count = ticker_slots(slots);
        draw_running_order(slots, count, game_clock);
    }
}
