// The in-race HUD and overlay: the watched rider's instruments and pitboard,
// the track map, the title, and the text overlay (results, frame rate, race
// time, ping, render statistics and the message lines). Only reads the race.

#include "ui/ui.h"

#include "files/files.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Draws the race as seen from one slot in two separate passes: draw_hud puts up the instruments,
// pitboard, map and title, and draw_overlay stacks text lines from the results down to the
// messages. Bikes are looked up by slot through bike_of, which turns a bad or empty slot into null
// so that the parts needing a bike drop out. The derived values in the middle (laps, gaps, best
// laps, time text) serve both passes. Pictures, names and statistics come in through hud_info,
// which has to be filled beforehand; a picture whose texture is 0 is left out.
hud_race_info hud_info = {};
// The two start at opposite ends so that a first frame time between 0 and 1 s can replace both;
// draw_overlay puts these values back after reading the maximum.
double frame_time_min = 1.0, frame_time_max = 0.0;
render_stat_maxima render_stat_max = {};
int draw_fps = 0;
int draw_time = 0;
int draw_ping = 1;
int draw_render_stats;
float map_scale = 1.0f;

namespace {


bike* bike_of(int slot)
{
    return slot >= 0 && slot < rider_slot_count ? slot_bike[slot] : nullptr;
}

// A textured quad; (u0, v0) at the top-left corner (x0, y1).
void textured_quad(uint32_t texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // White under GL_MODULATE keeps the picture's own colours. Texturing is switched off at the
    // end but blending stays on, so code that draws solid shapes next has to disable it.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0);
    glVertex3f(x0, y1, 0);
    glTexCoord2f(u0, v1);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(u1, v1);
    glVertex3f(x1, y0, 0);
    glTexCoord2f(u1, v0);
    glVertex3f(x1, y1, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

// Only emits vertices: it has to be called between glBegin(GL_TRIANGLES) and glEnd.
void triangle(float x0, float y0, float x1, float y1, float x2, float y2)
{
    glVertex3f(x0, y0, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x2, y2, 0);
}

// Pushes the modelview matrix, so each call needs a matching glPopMatrix once the piece is drawn.
// Drawing then lies on the plane z = -1, where callers take the view extents h and v as the
// distances from the centre to the screen's edges.
void begin_view_space()
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
}

int slot_control_of(int slot)
{
    return slot >= 0 && slot < rider_slot_count ? slot_control[slot] : 0;
}

const char* rider_name_of(int slot)
{
    return hud_info.rider_names && slot >= 0 && slot < rider_slot_count ? hud_info.rider_names[slot] : nullptr;
}

void draw_instruments(bike* b, float h, float v)
{
    begin_view_space();
    // Starts from the bottom-right corner. The shift by (-1, 1) comes after the scaling, so the
    // dial, which spans -1 to 1, touches both edges at its scaled size.
    glTranslatef(h, -v, 0);
    float s = 0.23340251273656992f * v;
    glScalef(s, s, s);
    glTranslatef(-1, 1, 0);
    if (hud_info.tach_texture)
        textured_quad(hud_info.tach_texture, -1, -1, 1, 1, 0, 0, 1, 1);

    // The needle: -135 degrees at 0 rpm, +135 at 16000, turning clockwise.
    float rpm = float(b->engine_speed * 60.0 / (2 * M_PI));
    glPushMatrix();
    // 4.6875e-05 is 0.75 / 16000, the part of a turn for one rpm. 8000 rpm gives 0.375 - 0.375 =
    // 0, straight up; 16000 gives -0.375 * 360 = -135, which OpenGL turns clockwise. There is no
    // clamp, so a faster engine swings the needle further.
    glRotatef(-(rpm * 4.6875e-05f - 0.375f) * 360.0f, 0, 0, 1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(0.75f, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    triangle(0, 0.75f, -0.1f, 0.25f, 0.1f, 0.25f);
    glEnd();
    glPopMatrix();

    int g = bike_gear(b);
    // The picture is a 3 by 3 grid of gears, row 0 at texture v = 0: gear 4 gives column 1, row 1,
    // the middle cell. The last modulo wraps gear 9 back to the first cell instead of leaving the
    // picture.
    float col = float(g % 3), row = float((g / 3) % 3);
    if (hud_info.shifter_texture)
        textured_quad(hud_info.shifter_texture, -1.0f / 3, -1.0f / 3, 1.0f / 3, 1.0f / 3, col / 3, row / 3,
            (col + 1) / 3, (row + 1) / 3);
    glPopMatrix();
}

// Measures the lean against the ground under the bike, not against the world's vertical, so a bike
// square to a banked turn shows none. Without terrain heights there is nothing to measure against
// and nothing is drawn.
void draw_lean_indicator(bike* b, float v)
{
    if (!the_terrain || !the_terrain->heights)
        return;
    dBodyID body = bike_frame_body(b);
    const dReal* p = dBodyGetPosition(body);
    float n[3];
    terrain_normal_at(the_terrain, float(p[0]), float(p[2]), n);
    // The ground's up direction in the frame's own coordinates.
    dVector3 local;
    dBodyVectorFromWorld(body, n[0], n[1], n[2], local);
    // The angle between the frame's y axis and the ground's up direction, seen along the frame's z
    // axis: local (0, 1, 0) gives 0, and the sign tells the side.
    float lean = float(std::atan2(local[0], local[1]));
    begin_view_space();
    float s = 0.9336100509462797f * v;
    glScalef(s, s, s);
    // 0.628 radians is 36 degrees; past that to either side the arc turns from black to red. The
    // inner edge has alpha 0, so the arc fades out towards the centre.
    int warn = std::fabs(lean) > 0.6283185307179586f;
    rgba inner = {warn ? 1.0f : 0.0f, 0, 0, 0}, outer = {warn ? 1.0f : 0.0f, 0, 0, 0.25f};
    const float half_pi = float(M_PI / 2);
    // Angles run clockwise from straight up, so half_pi is the horizontal on the right. A lean of
    // -0.3 fills 0.3 radians upwards from there; +0.3 fills the same amount on the left.
    if (lean < 0)
        draw_arc_strip(half_pi, half_pi + lean, 0.5f, 1.0f, &inner, &outer);
    else
        draw_arc_strip(lean - half_pi, -half_pi, 0.5f, 1.0f, &inner, &outer);
    glPopMatrix();
}

void map_square(float x, float z, float half, float r, float g, float b)
{
    glColor4f(r, g, b, 1);
    glBegin(GL_QUADS);
    glVertex3f(x - half, z - half, 0);
    glVertex3f(x - half, z + half, 0);
    glVertex3f(x + half, z + half, 0);
    glVertex3f(x + half, z - half, 0);
    glEnd();
}

void draw_track_map(int viewed, float h, float v)
{
    if (!hud_info.map_texture || !the_terrain || the_terrain->field_size <= 0)
        return;
    float extent = the_terrain->field_size;
    // The mark sizes below are divided by scale, so a zoom of zero or less falls back to 1.
    float scale = map_scale > 0 ? map_scale : 1.0f;
    begin_view_space();
    glTranslatef(h, v, 0);
    float m = scale * v * 0.46680502547313985f;
    glScalef(m, m, m);
    // The map is one unit wide after the scaling, so this shift keeps its right edge on the
    // screen's right edge at any zoom.
    glTranslatef(-1, 0, 0);
    // World x to the right, world z downwards: the map covers (0..1, 0..-1).
    glScalef(1, -1, 1);
    // With y flipped, the image's top row (texture row 0) sits at z = 0,
    // where the riders' dots at the field's low z are drawn.
    textured_quad(hud_info.map_texture, 0, 1, 1, 0, 0, 0, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // Black squares of twice the size go down first for every bike, so the squares of the next
    // loop get a dark border. Dividing by scale keeps the marks the same size on screen when the
    // map is zoomed.
    for (int s = 0; s < rider_slot_count; s++)
        if (bike* b = slot_bike[s]) {
            const dReal* p = dBodyGetPosition(bike_frame_body(b));
            map_square(float(p[0]) / extent, float(p[2]) / extent, (1.0f / 64) / scale, 0, 0, 0);
        }
    // Runs from last place to first so that the leader's square is drawn over the others.
    for (int i = lineup_count - 1; i >= 0; i--) {
        bike* b = bike_of(lineup[i].slot);
        if (!b)
            continue;
        const dReal* p = dBodyGetPosition(bike_frame_body(b));
        // -1 stands for a bike still racing. Finished bikes are grey, even in first place, so
        // green means a leader still on the track.
        float grey = bike_check_finished(b) ? 0.25f : -1;
        if (grey >= 0)
            map_square(float(p[0]) / extent, float(p[2]) / extent, (1.0f / 128) / scale, grey, grey, grey);
        else if (i == 0)
            map_square(float(p[0]) / extent, float(p[2]) / extent, (1.0f / 128) / scale, 0, 1, 0);
        else
            map_square(float(p[0]) / extent, float(p[2]) / extent, (1.0f / 128) / scale, 1, 1, 1);
    }
    if (bike* b = bike_of(viewed)) {
        dBodyID body = bike_frame_body(b);
        const dReal* p = dBodyGetPosition(body);
        const dReal* r = dBodyGetRotation(body);
        // The body's z axis (third column), flattened onto the ground.
        float dx = float(r[2]), dz = float(r[10]);
        float len = std::sqrt(dx * dx + dz * dz);
        if (len > 0) {
            dx /= len;
            dz /= len;
        } else {
            // A z axis that points straight up or down has no direction on the ground; this picks
            // one that makes the arrow point up the map and avoids dividing by zero.
            dz = 1;
        }
        // a sizes the arrow and bb is the width of its black border, both divided by scale to hold
        // their size on screen.
        float a = (3.0f / 128) / scale, bb = (3.0f / 256) / scale;
        // Local z runs along (dx, dz), local x across it.
        float mat[16] = {dz, -dx, 0, 0, dx, dz, 0, 0, 0, 0, 1, 0,
            float(p[0]) / extent, float(p[2]) / extent, 0, 1};
        glPushMatrix();
        // OpenGL reads the matrix by columns: where local x goes, where local z goes, then the
        // map's own axis, then the bike's place as a fraction of the field.
        glMultMatrixf(mat);
        glColor4f(0, 0, 0, 1);
        glBegin(GL_TRIANGLES);
        // The wider black pair of triangles is drawn first and the red pair over it. The tips lie
        // at negative local z, so the arrow points against the body's z axis.
        triangle(0, -(a + bb), -(a + bb), a + bb, a + bb, a + bb);
        triangle(0, -(a + bb), -a / 2 - bb, 2 * a + bb, a / 2 + bb, 2 * a + bb);
        glColor4f(1, 0, 0, 1);
        triangle(0, -a, -a, a, a, a);
        triangle(0, -a, -a / 2, 2 * a, a / 2, 2 * a);
        glEnd();
        glPopMatrix();
    }
    glPopMatrix();
}

void draw_title()
{
    double t = race_clock * tick_length;
    if (t >= 3)
        return;
    // Full strength for the first 2 s, then a fade over the third: 2.5 s gives 0.5.
    float alpha = float(std::clamp(3 - t, 0.0, 1.0));
    begin_view_space();
    glScalef(0.1f, 0.1f, 0.1f);
    // An event title stands alone; the race length is shown only under the track's title.
    if (hud_info.event_title) {
        draw_text_centered_shadowed(1, 1, 1, alpha, -10, 10, hud_info.event_title);
    } else {
        draw_text_centered_shadowed(1, 1, 1, alpha, -10, 10, hud_info.track_title ? hud_info.track_title : "");
        char length[64];
        format_race_length(length, sizeof length);
        glTranslatef(0, -1, 0);
        draw_text_centered_shadowed(1, 1, 1, alpha, -10, 10, length);
    }
    glPopMatrix();
}

// Returns count when the slot has no row, so the result must be checked before it is used as an
// index.
int row_of_slot(const lineup_row* rows, int count, int slot)
{
    for (int i = 0; i < count; i++)
        if (rows[i].slot == slot)
            return i;
    return count;
}

} // namespace

// ---------------------------------------------------------------------------
// Derived values
// ---------------------------------------------------------------------------

int laps_of_gates(int gates)
{
    // The first lap may have a length of its own. With a first lap of 12 gates and normal laps of
    // 10, 11 gates give 0 laps, 12 to 21 give 1 and 22 give 2.
    int first = first_lap_length, normal = normal_lap_length;
    if (gates < first || normal <= 0)
        return 0;
    return (gates - first) / normal + 1;
}

// Compares two riders at the last gate both have passed. The leader is set against second place
// and gets a positive gap, the lead; the others are set against the row ahead and get a negative
// one. Fewer than two rows, a bad index or an untimed passage gives 0.
int lineup_gap_ticks(const lineup_row* rows, int count, int i)
{
    if (count < 2 || i < 0 || i >= count)
        return 0;
    const lineup_row& own = rows[i];
    const lineup_row& ahead = rows[i == 0 ? 1 : i - 1];
    int ta, to;
    if (ahead.gates_passed == own.gates_passed) {
        ta = ahead.last_gate_tick;
        to = own.last_gate_tick;
    } else {
        // The lower count names the last shared gate, and the -1 makes it an index: 14 and 12
        // gates passed are compared at index 11. With equal counts the rows' own last ticks
        // already belong to the same gate.
        int g = std::min(ahead.gates_passed, own.gates_passed) - 1;
        bike* ba = bike_of(ahead.slot);
        bike* bo = bike_of(own.slot);
        ta = ba && g >= 0 ? bike_gate_time(ba, g) : -1;
        to = bo && g >= 0 ? bike_gate_time(bo, g) : -1;
    }
    // A tick above 0, or online any passage: a server's clock may stand
    // past 2^31, where its ticks read negative.
    auto timed = [](const lineup_row& r, int g, int tick) {
        bike* b = bike_of(r.slot);
        return tick > 0 || (b && bike_gate_passed(b, g));
    };
    int g = ahead.gates_passed == own.gates_passed ? own.gates_passed - 1
                                                    : std::min(ahead.gates_passed, own.gates_passed) - 1;
    return timed(ahead, g, ta) && timed(own, g, to) ? tick_difference(ta, to) : 0;
}

// Returns the number of the fastest lap and puts its time in seconds. Both are 0 when the slot has
// no bike or no counted lap has a time.
int bike_best_lap(int slot, float* seconds)
{
    *seconds = 0;
    bike* b = bike_of(slot);
    if (!b)
        return 0;
    int laps = laps_of_gates(bike_gates_passed(b));
    int best = 0;
    // Laps count from 1, and lap 1 is left out because its length can differ from the rest. The
    // strict comparison keeps the earlier of two equal laps.
    for (int k = 2; k <= laps; k++) {
        float t = bike_lap_time(b, k);
        if (t > 0 && (best == 0 || t < *seconds)) {
            best = k;
            *seconds = t;
        }
    }
    return best;
}

// The format must take three ints: minutes, seconds, then thousandths when millis is set or tenths
// when it is not.
void format_lap_time(char* buffer, size_t size, const char* format, double seconds, int millis)
{
    // A time that is no number, or beyond any race, shows as 0 or as the
    // largest time the whole numbers hold rather than as garbage.
    double whole_ms = seconds * 1000;
    // A NaN fails the first comparison and becomes 0; the cap at 2000000000 still fits a 32-bit
    // int.
    int ms = whole_ms > 0 ? (whole_ms < 2e9 ? int(whole_ms) : 2000000000) : 0;
    int minutes = ms / 60000;
    // Cut, not rounded: 83456 ms gives 1, 23 and then 456, or 4 as tenths.
    snprintf(buffer, size, format, minutes, ms / 1000 - 60 * minutes, millis ? ms % 1000 : (ms % 1000) / 100);
}

void format_race_length(char* buffer, size_t size)
{
    if (hud_info.race_time_limit > 0) {
        // The limit is kept in ticks. Adding 0.5 rounds to the nearest minute, so a product just
        // under 20 does not print as 19.
        int minutes = int(hud_info.race_time_limit * tick_length / 60 + 0.5);
        if (hud_info.race_laps > 0)
            snprintf(buffer, size, "%d minutes + %d laps", minutes, hud_info.race_laps);
        else
            snprintf(buffer, size, "%d minutes", minutes);
    } else {
        snprintf(buffer, size, "%d laps", hud_info.race_laps);
    }
}

void console_print_race_length()
{
    // format_race_length reads hud_info, so the race's values are copied there first; the title
    // then shows the same length.
    hud_info.race_time_limit = race_time_limit;
    hud_info.race_laps = race_laps;
    char text[64];
    format_race_length(text, sizeof text);
    console_print(text);
}

namespace {
// The client prints the joined race's length through this.
const bool race_length_filled = (client_steps.print_race_length = console_print_race_length, true);
} // namespace

void draw_arc_strip(float from, float to, float inner, float outer, const rgba* ic, const rgba* oc)
{
    // A lean that is no number draws nothing; no arc passes a full turn.
    float span = std::fabs(from - to);
    // Written as a negated test because a comparison with NaN is false, so NaN returns here as
    // well.
    if (!(span <= float(2 * M_PI)))
        return;
    // About 62 pieces to a full turn. The loop emits n + 2 pairs of points, so a quarter turn has
    // n = 15 and 16 pieces, a span of 0 still has two pairs, and the last pair lands on the end
    // angle.
    int n = int(span * 62 / (2 * M_PI));
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < n + 2; i++) {
        float a = from + (to - from) * float(i) / float(n + 1);
        float s = std::sin(a), c = std::cos(a);
        glColor4f(ic->r, ic->g, ic->b, ic->a);
        glVertex3f(inner * s, inner * c, 0);
        glColor4f(oc->r, oc->g, oc->b, oc->a);
        glVertex3f(outer * s, outer * c, 0);
    }
    glEnd();
    glDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------
// The pitboard
// ---------------------------------------------------------------------------

void draw_rider_panel(int slot)
{
    bike* b = bike_of(slot);
    if (!b)
        return;
    float h = menu_view.extent_x, v = menu_view.extent_y;
    // A rider outside the lineup gets p = lineup_count: the board then shows the place after the
    // last row with a gap of 0.
    int p = row_of_slot(lineup, lineup_count, slot);
    int laps = laps_of_gates(bike_gates_passed(b));
    float best_time;
    bike_best_lap(slot, &best_time);

    begin_view_space();
    glTranslatef(-h, -v, 0);
    float s = 0.6227179039811686f * v;
    glScalef(s, s, s);
    if (hud_info.pitboard_texture)
        textured_quad(hud_info.pitboard_texture, 0, 0.125f, 1, 0.8125f, 0, 0.1875f, 1, 0.875f);

    glPushMatrix();
    glTranslatef(0.37109375f, 0.6796875f, 0);
    glScalef(0.0703125f, 0.0703125f, 0.0703125f);
    draw_text_color(0, 0, 0, 1, bike_number(b));
    glTranslatef(0, -2, 0);
    glScalef(1.25f, 1.25f, 1.25f);
    char text[128];
    if (time_trial_mode)
        snprintf(text, sizeof text, "P%d", p + 1);
    else
        snprintf(text, sizeof text, "L%d P%d", laps + 1, p + 1);
    draw_text_color(0, 0, 0, 1, text);
    glTranslatef(0, -1, 0);
    snprintf(text, sizeof text, "%+.1f ", lineup_gap_ticks(lineup, lineup_count, p) * tick_length);
    draw_text_color(0, 0, 0, 1, text);
    glTranslatef(-2, -1, 0);
    // A race needs two full laps before this line appears, so the first lap, with its own length,
    // is not shown as the last one.
    double last = time_trial_mode ? last_lap_ticks * tick_length : laps >= 2 ? bike_lap_time(b, laps) : 0;
    // The text only moves down after a line is printed, so a missing last lap leaves no hole above
    // the best lap.
    if (last > 0) {
        format_lap_time(text, sizeof text, "Last - %d:%02d.%d ", last, 0);
        draw_text_color(0, 0, 0, 1, text);
        glTranslatef(0, -1, 0);
    }
    double best = time_trial_mode ? best_lap_ticks * tick_length : best_time;
    if (best > 0) {
        format_lap_time(text, sizeof text, "Best - %d:%02d.%d", best, 0);
        draw_text_color(0, 0, 0, 1, text);
        glTranslatef(0, -1, 0);
    }
    glPopMatrix();
    glPopMatrix();

    // Riders about to lap the watched one, within 3 s behind.
    char lapping[1024] = "";
    int own_gates = bike_gates_passed(b);
    int own_tick = p < lineup_count ? lineup[p].last_gate_tick : -1;
    int first = first_lap_length, normal = normal_lap_length;
    if (lineup_count >= 2 && own_gates >= first && normal > 0) {
        for (int i = 0; i < p && i < lineup_count; i++) {
            const lineup_row& r = lineup[i];
            if (r.gates_passed <= own_gates)
                continue;
            int d = r.gates_passed - own_gates;
            // Steps the other rider's gate count back by whole laps until it is no more than the
            // watched rider's, giving the same place on the track. With laps of 10, counts of 33
            // and 25 give d = 8 and position 23: the other's gate 33 is compared with the watched
            // rider's gate 23.
            int position = r.gates_passed - normal * ((d - 1) / normal + 1);
            int t = position >= 1 ? bike_gate_time(b, position - 1) : -1;
            // Leaves out a gate the watched rider has not passed, a negative time between the two
            // passages, and a matching passage more than 15 s older than the watched rider's
            // latest gate.
            if (!bike_gate_passed(b, position - 1) || tick_difference(r.last_gate_tick, t) < 0 ||
                tick_difference(own_tick, t) * tick_length > 15)
                continue;
            double behind = tick_difference(r.last_gate_tick, t) * tick_length;
            bike* other = bike_of(r.slot);
            // An entry takes at most 13 characters, as the number is cut at five, so 40 spare
            // bytes mean that no entry is broken off.
            if (behind > 0 && behind <= 3.0 && other && strlen(lapping) + 40 < sizeof lapping) {
                size_t n = strlen(lapping);
                snprintf(lapping + n, sizeof lapping - n, " %.5s (%.1f) ", bike_number(other), behind);
            }
        }
    }
    if (lapping[0]) {
        begin_view_space();
        glTranslatef(-h, -v, 0);
        // One text line is a fifteenth of v, and 2 * h / ts is the full screen width in these
        // units, for both the bar and the centring.
        float ts = v / 15;
        glScalef(ts, ts, ts);
        draw_filled_rect(0, 0.5f, 1, 0.5f, 0, 1, 2 * h / ts, 0);
        draw_text_centered(1, 1, 1, 1, 0, 2 * h / ts, lapping);
        glPopMatrix();
    }
}

// ---------------------------------------------------------------------------
// The HUD
// ---------------------------------------------------------------------------

void draw_hud(int slot)
{
    float h = menu_view.extent_x, v = menu_view.extent_y;
    // Without a bike only the map and the title are drawn.
    if (bike* b = bike_of(slot)) {
        draw_instruments(b, h, v);
        draw_rider_panel(slot);
        const char* name = rider_name_of(slot);
        if (slot_control_of(slot) == 1 && name) {
            menu_begin_lines(30);
            glTranslatef(0, -28, 0);
            // 30 * h / v is the width that goes with a height of 30 lines, so the name is centred
            // across the screen.
            draw_text_centered_shadowed(1, 1, 1, 1, 0, 30 * h / v, name);
            menu_end();
        }
        if (setting_lean_indicator.current == 1)
            draw_lean_indicator(b, v);
    }
    draw_track_map(slot, h, v);
    draw_title();
}

// ---------------------------------------------------------------------------
// The overlay
// ---------------------------------------------------------------------------

namespace {

void right_text(float x, const char* text, float grey)
{
    draw_text_right_shadowed(grey, grey, grey, 1, x, text);
}

void draw_results(int slot)
{
    // The final rows are used only when the race is over and they have been supplied; otherwise
    // the live lineup stands in.
    const lineup_row* rows = hud_info.race_over && hud_info.final_rows ? hud_info.final_rows : lineup;
    int count = hud_info.race_over && hud_info.final_rows ? hud_info.final_count : lineup_count;
    if (count < 1)
        return;
    // The table stays hidden until the rider in the first row has finished.
    bike* leader = bike_of(rows[0].slot);
    if (!leader || !bike_check_finished(leader))
        return;
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0);
    draw_filled_rect(0, 0, 0, 0.25f, 0, 1, 19, -0.5f);
    draw_text_centered(1, 1, 1, 1, 0, 19, hud_info.race_over ? "Final Results" : "Unofficial Results");
    glTranslatef(0, -1, 0);
    glPushMatrix();
    // At half scale the heading columns, 0 to 38, cover the same 19 units as the rows below.
    glScalef(0.5f, 0.5f, 0.5f);
    const struct {
        const char* text;
        float x0, x1;
    } headings[] = {{"Pos.", 0, 4}, {"No.", 4, 8}, {"Lap", 8, 12.5f}, {"Gap", 12.5f, 23}, {"Best Time", 23, 33},
        {"BLap", 33, 38}};
    for (const auto& hd : headings)
        draw_text_centered(1, 1, 1, 1, hd.x0, hd.x1, hd.text);
    glPopMatrix();
    glTranslatef(0, -1, 0);
    int shown = 0;
    for (int i = 0; i < count; i++) {
        bike* b = bike_of(rows[i].slot);
        // During the race only finishers are listed, while the place printed is still the row's
        // index plus one.
        if (!b || (!hud_info.race_over && !bike_check_finished(b)))
            continue;
        float grey = rows[i].slot == slot ? 1.0f : 0.75f;
        // Counts the rows drawn, not the index, so the stripes alternate even when riders are
        // skipped.
        if (shown++ % 2 == 1)
            draw_filled_rect(1, 1, 1, 0.25f, 0, 1, 19, 0);
        char text[64];
        snprintf(text, sizeof text, "%d", i + 1);
        right_text(1.5f, text, grey);
        snprintf(text, sizeof text, "%3s", bike_number(b));
        right_text(4, text, grey);
        snprintf(text, sizeof text, "L%d", laps_of_gates(rows[i].gates_passed));
        right_text(6.25f, text, grey);
        int gap = lineup_gap_ticks(rows, count, i);
        // Gaps behind the row ahead are negative and are printed with the sign turned; the
        // leader's positive lead is printed as 0.000.
        snprintf(text, sizeof text, "%7.3f", gap > 0 ? 0.0 : -gap * tick_length);
        right_text(11, text, grey);
        float best_time;
        int best = bike_best_lap(rows[i].slot, &best_time);
        format_lap_time(text, sizeof text, "%d:%02d.%03d", best_time, 1);
        right_text(16.5f, text, grey);
        snprintf(text, sizeof text, "(%d)", best);
        right_text(19, text, grey);
        glTranslatef(0, -1, 0);
    }
    if (hud_info.race_over) {
        char text[160];
        format_lap_time(text, sizeof text, "Total Race Time: %d:%02d.%03d",
            tick_difference(rows[0].last_gate_tick, race_start_tick) * tick_length, 1);
        draw_text_color(0.75f, 0.75f, 0.75f, 1, text);
        glTranslatef(0, -2, 0);
        glPushMatrix();
        glScalef(0.5f, 0.5f, 0.5f);
        for (int i = 0; i < count; i++) {
            bike* b = bike_of(rows[i].slot);
            if (!b || bike_gates_passed(b) < 1)
                continue;
            // The bike's own time at its last gate. A row whose tick is later than this carries
            // added time, and the difference is what is printed as the penalty.
            int own = bike_gate_time(b, bike_gates_passed(b) - 1);
            if (tick_difference(rows[i].last_gate_tick, own) <= 0)
                continue;
            int n = snprintf(text, sizeof text, "%3s penalized ", bike_number(b));
            // Laps taken away: the bike's own count less the row's. 5 against 4 prints "1 lap",
            // and equal counts print only the seconds.
            int k = laps_of_gates(bike_gates_passed(b)) - laps_of_gates(rows[i].gates_passed);
            if (k > 0)
                n += snprintf(text + n, sizeof text - size_t(n), "%d %s ", k, k == 1 ? "lap" : "laps");
            snprintf(text + n, sizeof text - size_t(n), "%.2f seconds for cutting track",
                tick_difference(rows[i].last_gate_tick, own) * tick_length);
            draw_text_color(1, 0, 0, 1, text);
            glTranslatef(0, -1, 0);
        }
        glPopMatrix();
    }
    glPopMatrix();
    // Moves the lines that follow to the right of the table, which is 19 wide. The early returns
    // skip this, so without a table they start at the left; the caller's glPopMatrix undoes it.
    glTranslatef(19.5f, 0, 0);
}

// Moves down one line after printing, so the order of the calls is the order on screen and
// switched-off lines leave no gap.
void overlay_line(const char* text)
{
    draw_text_shadowed_grey(text);
    glTranslatef(0, -1, 0);
}

} // namespace

// The overlay's clock: the time since the gate dropped. A time trial has no
// gate drop (its clock starts at 300 s); its clock is the attempt's lap,
// from the viewed rider's crossing of the line that starts it, 0 before.
namespace {
double shown_race_time(int slot)
{
    int start = race_start_tick;
    if (time_trial_mode) {
        const bike* b = slot >= 0 && slot < rider_slot_count ? slot_bike[slot] : nullptr;
        // The gate that ends the first lap has index first_lap_length - 1, and its passage starts
        // the attempt.
        start = b && first_lap_length > 0 ? bike_gate_time(b, first_lap_length - 1) : -1;
        if (start < 0)
            return 0;
    }
    // A clock still before the start shows 0, not a negative time.
    return std::max(0, tick_difference(race_clock, start)) * tick_length;
}
} // namespace

void draw_overlay(int slot)
{
    menu_begin_lines(50);
    glPushMatrix();
    draw_results(slot);

    char text[160];
    // Uses the longest frame since the last overlay, so the figure is the worst rate and not the
    // average: 0.03 s gives 33. It must be read before the reset below, which happens even when
    // the line is hidden.
    int fps = frame_time_max > 0 ? int(1 / frame_time_max) : 0;
    frame_time_max = 0.0;
    frame_time_min = 1.0;
    if (draw_fps) {
        snprintf(text, sizeof text, "FPS - %d", fps);
        overlay_line(text);
    }
    if (draw_time) {
        double t = shown_race_time(slot);
        format_lap_time(text, sizeof text, "Time - %d:%02d.%d ", t, 0);
        overlay_line(text);
    }
    if (draw_ping && menu_client_connected() && client_slot >= 0 && client_slot < rider_slot_count) {
        snprintf(text, sizeof text, "Ping - %dms (%dms offset)", int(hud_info.ping_ticks * tick_length * 1000),
            int(hud_info.server_tick_offset * tick_length * 1000));
        overlay_line(text);
    }
    if (draw_render_stats) {
        // A reference, so the maxima last from frame to frame. They grow only while these lines
        // are shown, and the renderstats command clears them.
        render_stat_maxima& m = render_stat_max;
        m.ground_polygons = std::max(m.ground_polygons, hud_info.ground_polygons);
        m.model_polygons = std::max(m.model_polygons, render_stats.model_triangles);
        m.billboards = std::max(m.billboards, render_stats.billboards);
        m.decals = std::max(m.decals, hud_info.decals);
        m.texture_changes = std::max(m.texture_changes, render_stats.texture_changes);
        m.shader_changes = std::max(m.shader_changes, render_stats.shader_changes);
        const struct {
            const char* format;
            int now, max;
        } lines[] = {
            {"Ground polygons - %d max=%d", hud_info.ground_polygons, m.ground_polygons},
            {"Model polygons - %d max=%d", render_stats.model_triangles, m.model_polygons},
            {"Billboards - %d max=%d", render_stats.billboards, m.billboards},
            {"Decals - %d max=%d", hud_info.decals, m.decals},
            {"Texture Changes - %d max=%d", render_stats.texture_changes, m.texture_changes},
            {"Shader Changes - %d max=%d", render_stats.shader_changes, m.shader_changes},
        };
        for (const auto& l : lines) {
            snprintf(text, sizeof text, l.format, l.now, l.max);
            overlay_line(text);
        }
    }
    if (setting_sticky_sit_dab.current == 1 && hud_info.sit_dab_latched)
        overlay_line("Dabbing!");
    int c = std::clamp(message_ring.visible, 0, message_ring_size);
    for (int i = c; i >= 1; i--) {
        // Goes from the oldest visible message to the newest, just before head. The second modulo
        // keeps the index from going negative: in a ring of 100, head 1 and i 3 give -2, which
        // becomes 98.
        int k = ((message_ring.head - i) % message_ring_size + message_ring_size) % message_ring_size;
        overlay_line(message_ring.lines[k]);
    }
    glPopMatrix();
    menu_end();
}
