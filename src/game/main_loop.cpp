// The main loop: one drawn frame, the engine sounds, the frame's step of
// real time and the ticks it makes due.

#include "game/game.h"

#include "editor/editor.h"
#include "files/files.h"
#include "net/net.h"
#include "render/render.h"
#include "track/track.h"
#include "ui/ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int quit_requested;
int paused;
int view_mode;
int frame_step_histogram[8];
double frame_step_min = 1.0;
double frame_step_max = 0.0;
int view_width, view_height;
int cursor_x, cursor_y;
stream* audio_capture_stream;
tovl_axis* cursor_axes[2];
void (*frame_drawn_hook)();
int main_loop_waits = 1;

void editor_view_update()
{
    editor_view.width = view_width;
    editor_view.height = view_height;
    editor_view.cursor_x = cursor_x;
    editor_view.cursor_y = cursor_y;
}

void frame_age_messages()
{
    if (game_clock > message_ring.deadline && message_ring.visible > 0) {
        message_ring.visible--;
        message_ring.deadline = game_clock + 5.0;
    }
}

// ---------------------------------------------------------------------------
// Frame timing
// ---------------------------------------------------------------------------

int frame_histogram_bucket(double dt)
{
    for (int k = 0; k < 7; k++)
        if (tick_length * double(1 << k) > dt)
            return k;
    return 7;
}

double frame_step_seconds(double dt, int online, float lock_fps, int warp, double* sleep_for)
{
    *sleep_for = 0.0;
    if (!online && lock_fps > 0.0f) {
        // Held to 1 .. 1000 frames a second: a far higher rate gives steps too
        // small to move the clock (no tick, and so no input, would ever run),
        // a far lower one sleeps for minutes.
        double period = 1.0 / std::clamp(double(lock_fps), lock_fps_min, lock_fps_max);
        if (period > dt)
            *sleep_for = period - dt;
        return period;
    }
    if (!online && warp)
        return 100 * tick_length;
    if (dt >= tick_length)
        return std::min(dt, 0.125);
    *sleep_for = tick_length - dt;
    return 0.0;
}

double online_step_scale(int behind, int before_start)
{
    float n = float(behind * tick_length);
    if (n < 0)
        return 0.5 + 0.5 * std::clamp(double(n) + 1.0, 0.0, 1.0);
    if (before_start)
        return 1.0 + 3.0 * std::clamp(double(n), 0.0, 1.0);
    return 1.0 + 0.125 * std::clamp(8.0 * n, 0.0, 1.0);
}

namespace {

double now_seconds()
{
    int s, us;
    tovl_time_now(&s, &us);
    return s + us * 1e-6;
}

void sleep_seconds(double t)
{
    if (t <= 0)
        return;
    int s = int(t);
    tovl_sleep(s, int((t - s) * 1e6));
}

double last_frame_time;
double simulated_time;
double target_time;

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

// Lines of the 30-line space: the middle, and line 28 from the top (the
// line the HUD gives a watched rider's name), near the foot of the view.
constexpr float middle_line = 15.0f;
constexpr float name_line = 30.0f - 29.0f;

// Text in a space 30 lines high, centred across the view, its baseline
// `baseline` lines above the bottom. The projection is put back afterwards
// for the layers drawn over it.
void draw_centred_line(const char* text, float baseline)
{
    if (view_height <= 0)
        return;
    float width = 30.0f * view_width / view_height;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, 0, 30, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, baseline, 0);
    draw_text_centered_shadowed(1, 1, 1, 1, 0, width, text);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// The HUD, the overlay and the menus draw flat over the scene, in the
// view's own projection, with no depth, lighting, fog or culling.
void begin_flat_layer()
{
    set_projection(view_width, view_height, float(setting_field_of_view.value));
    if (shaders_active)
        shader_use(shader_fixed);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
}

void end_flat_layer()
{
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
}

// What the HUD reads of the race, gathered once a frame.
void fill_hud_info()
{
    static const char* names[rider_slot_count];
    for (int slot = 0; slot < rider_slot_count; slot++)
        names[slot] = slot_rider_info[slot].name;
    hud_info.map_texture = map_texture;
    hud_info.track_title = track_loaded() ? track_display_name : nullptr;
    hud_info.event_title = series_pending_event_name();
    hud_info.race_time_limit = race_time_limit;
    hud_info.race_laps = race_laps;
    hud_info.race_over = race_over;
    hud_info.final_rows = final_classification;
    hud_info.final_count = lineup_count;
    hud_info.sit_dab_latched = setting_sticky_sit_dab.current == 1 && sticky_sit_dab_state;
    hud_info.rider_names = names;
    hud_info.ping_ticks = udp_socket != -1 && client_slot >= 0 && client_slot < rider_slot_count ? slot_ping[client_slot] : 0;
    hud_info.server_tick_offset = udp_socket != -1 ? server_tick_estimate - race_clock : 0;
    hud_info.ground_polygons = the_terrain ? terrain_ground_polygons(the_terrain) : 0;
    // The ground texture's tiles and decals rendered into blocks this frame.
    hud_info.decals = the_terrain ? terrain_blocks_rendered(the_terrain) : 0;
}

void fill_menu_view()
{
    menu_view.width = view_width;
    menu_view.height = view_height;
    menu_view.extent_x = view_extents.horizontal;
    menu_view.extent_y = view_extents.vertical;
    menu_view.mouse_x = cursor_x;
    menu_view.mouse_y = cursor_y;
}

void draw_view()
{
    bike* b = viewed_slot >= 0 && viewed_slot < rider_slot_count ? slot_bike[viewed_slot] : nullptr;
    scene_width = view_width;
    scene_height = view_height;
    switch (view_mode) {
    case 0:
        // The rider's own eyes.
        if (b)
            draw_rider_view(bike_rider_body(b), viewed_slot);
        begin_flat_layer();
        if (run.hud_shown)
            draw_hud(viewed_slot);
        break;
    case 3:
        // Behind a bike ridden here, around any other.
        if (b)
            draw_chase_view(b, slot_control[viewed_slot] == 0);
        begin_flat_layer();
        if (run.hud_shown)
            draw_hud(viewed_slot);
        break;
    case 2:
        editor_view_update();
        editor_draw();
        begin_flat_layer();
        break;
    case 4:
        draw_camera_view();
        begin_flat_layer();
        if (run.hud_shown && camera_follow && b && slot_control[viewed_slot] == 1 &&
            slot_rider_info[viewed_slot].name)
            draw_centred_line(slot_rider_info[viewed_slot].name, name_line);
        break;
    default:
        draw_loading_view(nullptr);
        begin_flat_layer();
        break;
    }
    if (run.hud_shown && view_mode != 5)
        draw_overlay(viewed_slot);
}

void capture_video_frame()
{
    std::vector<uint8_t> pixels;
    size_t row = size_t(view_width) * 3;
    pixels.resize(row * view_height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, view_width, view_height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    printf("P6\n%d %d\n255\n", view_width, view_height);
    for (int y = view_height - 1; y >= 0; y--)
        fwrite(pixels.data() + row * y, 1, row, stdout);
    fflush(stdout);
}

// Settles the view mode before drawing.
void settle_view_mode()
{
    if (track_loaded() && view_mode == 5)
        view_mode = 0;
    if (viewed_slot >= 0 && viewed_slot < rider_slot_count && slot_control[viewed_slot] == 0 && view_mode != 2 &&
        view_mode != 0 && view_mode != 3)
        view_mode = 0;
    if (viewed_slot < 0 || viewed_slot >= rider_slot_count || !slot_bike[viewed_slot])
        view_mode = 4;
    if (!track_loaded())
        view_mode = 5;
}

// Returns 0 when the buffer swap failed.
int draw_frame()
{
    tovl_surface* surface = tovl_frame_begin(game_window);
    if (!surface)
        return 1;
    view_width = surface->width;
    view_height = surface->height;
    if (video_mode_index == 1) {
        windowed_size.width = view_width;
        windowed_size.height = view_height;
    }
    set_projection(view_width, view_height, float(setting_field_of_view.value));
    fill_menu_view();
    fill_hud_info();
    draw_view();
    if (run.record_video && !paused && view_mode != 5)
        capture_video_frame();
    if (paused && run.pause_text_shown)
        draw_centred_line("Paused", middle_line + 1.0f);
    if (viewed_slot >= 0 && viewed_slot < rider_slot_count && slot_control[viewed_slot] == 0 &&
        udp_socket != -1 && race_slot == rider_slot_count)
        draw_centred_line("Warmup mode - collisions disabled", name_line);
    draw_menu();
    if (frame_drawn_hook)
        frame_drawn_hook();
    end_flat_layer();
    if (run.glfinish)
        glFinish();
    return tovl_frame_end(game_window);
}

void engine_sounds()
{
    if (!game_audio)
        return;
    float factor = (paused || view_mode == 2) ? 0.0f : 1.0f;
    if (menu_screen >= 0 && factor > 0)
        factor = slot_control[viewed_slot] == 0 ? 0.0f : 0.25f;
    float base = factor * float(setting_volume.value) * 0.1f;
    engine_sound_listener listener{};
    for (int k = 0; k < 3; k++)
        listener.eye[k] = view_camera.eye[k];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            listener.rotation[r][c] = view_camera.rotation[3 * r + c];
    // The view just drawn left its own velocity: a chase camera moves with
    // its bike, a fixed camera stands still.
    for (int k = 0; k < 3; k++)
        listener.velocity[k] = view_velocity[k];
    for (int slot = 0; slot < rider_slot_count; slot++) {
        bike* b = slot_bike[slot];
        if (!b || !slot_engine_sound[slot].voice)
            continue;
        float volume = rider_is_ghost(slot) ? 0.0f
                       : slot == viewed_slot ? base
                                             : base * float(setting_competitor_volume.value) * 0.1f;
        engine_sound_source source{};
        source.rpm = bike_engine_rpm(b);
        // The load the engine pulls (or holds back under a closed throttle)
        // picks the sound table's column.
        source.torque = bike_engine_torque(b);
        const dReal* p = dBodyGetPosition(b->frame);
        const dReal* v = dBodyGetLinearVel(b->frame);
        for (int k = 0; k < 3; k++) {
            source.position[k] = float(p[k]);
            source.velocity[k] = float(v[k]);
        }
        synthesize_engine_sound(&slot_engine_sound[slot], &source, &listener, volume);
    }
    tovl_audio_update(game_audio);
}

// Measures the frame's step; sleeps as lock-fps or the tick floor ask.
double measure_step(double* now)
{
    bool first = true;
    for (;;) {
        *now = now_seconds();
        double dt = *now - last_frame_time;
        if (first)
            frame_step_histogram[frame_histogram_bucket(dt)]++;
        first = false;
        double wait;
        double step = frame_step_seconds(dt, udp_socket != -1, run.lock_fps, run.warp, &wait);
        if (step > 0) {
            if (wait > 0 && main_loop_waits) {
                sleep_seconds(wait);
                *now = now_seconds();
            }
            return step;
        }
        sleep_seconds(wait);
    }
}

// Hands one event to the input where the pointer was when it came: the
// cursor read at the frame's start is older than the events the frame
// takes, so a press right after a move would otherwise act where the
// pointer was a frame before.
void dispatch_event(tovl_event_code code, int pressed)
{
    if (cursor_axes[0] && cursor_axes[1]) {
        int32_t x = 0, y = 0;
        tovl_event_position(game_window, &x, &y);
        cursor_x = x;
        cursor_y = y;
    }
    input_dispatch(code, pressed);
}

// Hands the window's waiting events to the input.
void dispatch_waiting_events()
{
    tovl_event_code code;
    int pressed;
    while (tovl_event_get(game_window, &code, &pressed))
        dispatch_event(code, pressed);
}

void run_due_ticks(double now)
{
    if (!(simulated_time < target_time)) {
        // A frame too short to make a tick due still reads the window: the
        // close box or a termination signal ends the loop now, and the keys
        // it holds wait for the next frame's first tick.
        dispatch_waiting_events();
        return;
    }
    while (simulated_time < target_time) {
        simulated_time += tick_length;
        double moment = now - (target_time - simulated_time);
        for (float& c : control_channels)
            c = 0.0f;
        // A loop that doesn't wait out its frames runs them faster than the
        // clock: its input belongs to the frame's first tick.
        if (moment >= now || !main_loop_waits) {
            dispatch_waiting_events();
        } else {
            tovl_event_code code;
            int pressed;
            int s = int(moment), us = int((moment - s) * 1e6);
            while (tovl_event_get_until(game_window, &code, &pressed, s, us))
                dispatch_event(code, pressed);
        }
        input_complete();
        input_drive_controls();
        if (quit_requested)
            return;
        bool local = viewed_slot >= 0 && viewed_slot < rider_slot_count && slot_control[viewed_slot] == 0;
        if (local && menu_screen >= 0 && !server_name)
            continue;
        if (view_mode == 2) {
            editor_view_update();
            editor_tick();
            if (!server_name)
                continue; // offline the race does not run in the editor
        }
        if (server_name)
            paused = 0;
        client_network_update();
        if (!track_loaded())
            view_mode = 5;
        if (!paused && view_mode != 5 && (udp_socket == -1 || server_tick_estimate > 0)) {
            race_tick();
            if (audio_capture_stream && game_audio) {
                const uint8_t* block = tovl_audio_readback(game_audio);
                if (block)
                    stream_write(audio_capture_stream, block, run.audio_frames_per_tick * 2);
            }
        }
    }
}

int leader_laps()
{
    if (lineup_count <= 0 || !gate_records || gate_count <= 0)
        return 0;
    int g = lineup[0].gates_passed;
    if (g < first_lap_length || normal_lap_length <= 0)
        return 0;
    return (g - first_lap_length) / normal_lap_length + 1;
}

} // namespace

int warp_restart_due()
{
    // A race with neither laps nor a time limit has no end to restart at.
    if (!run.warp || view_mode == 5 || (race_laps <= 0 && race_time_limit <= 0))
        return 0;
    return leader_laps() >= race_final_laps;
}

void draw_loading_view(const char* text)
{
    glClear(GL_DEPTH_BUFFER_BIT);
    // The loading screen centres the message itself.
    draw_loading_screen(text ? text : "");
}

void main_loop_begin()
{
    last_frame_time = now_seconds();
}

int main_loop_pass()
{
    if (quit_requested)
        return 0;
    settle_view_mode();
    if (!draw_frame())
        return 0;
    engine_sounds();
    double now;
    double step = measure_step(&now);
    frame_step_min = std::min(frame_step_min, step);
    frame_step_max = std::max(frame_step_max, step);
    frame_time_min = std::min(frame_time_min, step); // the overlay's own span, reset as it shows it
    frame_time_max = std::max(frame_time_max, step);
    if (client_server_clock_live())
        step *= online_step_scale(int(server_tick_estimate - uint32_t(race_clock) - 1u),
            tick_difference(race_clock, race_start_tick) < 0);
    last_frame_time = now;
    target_time += step;
    game_clock += step;
    for (int k = 0; k < 2; k++)
        if (cursor_axes[k])
            (k ? cursor_y : cursor_x) = tovl_axis_read(cursor_axes[k]);
    input_menu_mouse();
    menu_screen_changed = 0;
    // Lines typed on the terminal go out with this frame's ticks.
    console_terminal_poll();
    run_due_ticks(now);
    if (warp_restart_due()) {
        int last = slot_kind[rider_slot_count - 1];
        for (int i = rider_slot_count - 1; i > 0; i--)
            slot_kind[i] = slot_kind[i - 1];
        slot_kind[0] = last;
        reset_race(slot_kind, 0, setting_record_demo.current, int(setting_minutes.value * 60 / tick_length),
            int(setting_laps.value), setting_robot_skill.current);
    }
    if (view_mode == 5)
        return !quit_requested;
    if (the_terrain && the_terrain->render_method != 0)
        terrain_lod_step(the_terrain);
    frame_age_messages();
    return !quit_requested;
}

void main_loop_run()
{
    main_loop_begin();
    while (main_loop_pass()) {
    }
}

namespace {
// The console's fpshist command shows and clears the frame-step counts.
const bool console_histogram_filled = (console_game_steps.frame_step_histogram = frame_step_histogram, true);
// The Quit screen ends the program.
const bool menu_quit_filled = (menu_game_steps.quit_requested = &quit_requested, true);
} // namespace
