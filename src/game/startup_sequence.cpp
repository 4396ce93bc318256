// Start-up, from the compiled-in tables to the first race, and shutdown in
// the reverse order of what start-up made.

#include "game/game.h"

#include "ai/ai.h"
#include "files/files.h"
#include "net/net.h"
#include "render/render.h"
#include "track/track.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstring>

namespace {

terrain game_terrain;

// A start-up that cannot go on says why on standard error and in the log.
void fatal_startup_message(const char* text)
{
    fputs(text, stderr);
    tovl_log("%s", text);
}

// Opens the window in the configured video mode; null when it cannot open.
tovl_window* open_game_window()
{
    video_mode_index = setting_video_mode.current;
    int width = windowed_size.width, height = windowed_size.height;
    uint32_t flags = uint32_t(run.colour_bits);
    if (video_mode_index != 1) {
        width = height = 0;
        if (video_mode_sizes && video_mode_index >= 0 && video_mode_index < setting_video_mode.option_count) {
            width = video_mode_sizes[video_mode_index].width;
            height = video_mode_sizes[video_mode_index].height;
        }
        flags |= 0x200;
    }
    return tovl_gl_window_open("Brakmoor", width, height, flags, 0, run.depth_bits, 0, 0);
}

void log_gl_strings()
{
    auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return s ? reinterpret_cast<const char*>(s) : "";
    };
    tovl_log("GL_VENDOR: %s\n", text(GL_VENDOR));
    tovl_log("GL_RENDERER: %s\n", text(GL_RENDERER));
    tovl_log("GL_VERSION: %s\n", text(GL_VERSION));
    tovl_log("GL_EXTENSIONS: %s\n", text(GL_EXTENSIONS));
}

void set_up_gl()
{
    gl_init_extensions();
    log_gl_strings();
    if (setting_enable_ground_mipmaps.current == 0)
        ground_mipmaps = 0;
    shaders_supported = gl_caps.has_fragment_shader && gl_caps.texture_units >= 4;
    shaders_active = setting_use_shader_programs.current == 1 && shaders_supported;
    if (shaders_active)
        shaders_active = shaders_init();
    const char* method = choice_text(&setting_terrain_rendering_method);
    terrain_normal_maps = (!strcmp(method, "Shaders/Copy") || !strcmp(method, "Shaders/Direct")) ? shaders_active : 0;
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (fugly_mode)
        glShadeModel(GL_FLAT);
}

// Makes the wanted track the current "Track" choice; false when no listed
// track has that folder (the choice is then left as it was).
bool select_starting_track()
{
    const char* wanted = track_name ? track_name : configured_track;
    for (int i = 0; i < track_count && wanted; i++) {
        if (!strcmp(track_folders[i], wanted)) {
            choice_set_by_name(&setting_track, track_display_names[i]);
            return true;
        }
    }
    return false;
}

// Set when the start failed after the window opened: the shutdown that
// follows keeps the configuration file as it was.
bool startup_failed;

// A termination signal before the window opened: nothing is open that a
// shutdown would have to close, and nothing was changed that the
// configuration would have to keep.
int startup_interrupted()
{
    tovl_log("Ended by a termination signal during the start\n");
    tovl_log(nullptr);
    return 0;
}

// A track that was asked for and could not be loaded: the loader's own
// reasons (its console lines since `ring_head`) follow the message.
void report_unloaded_track(const char* folder, int ring_head)
{
    char text[300];
    snprintf(text, sizeof text, "Can't load track '%.200s'\n", folder);
    fatal_startup_message(text);
    for (int k = ring_head; k != message_ring.head; k = (k + 1) % message_ring_size)
        if (message_ring.lines[k][0])
            fprintf(stderr, "%s\n", message_ring.lines[k]);
}

} // namespace

int game_startup(int argc, char** argv)
{
    // --help and --version answer before anything starts or is looked for.
    int answer = command_line_answer(argc, argv);
    if (answer >= 0)
        return answer;
    tovl_catch_termination();
    startup_failed = false;
    control_bindings_reset();
    run_options_reset();
    message_ring_clear();
    // Standard output is already binary here: video frames go to it as they are.

    // Without an accepted main archive and models archive there is no game.
    if (!startup_find_game_data() || !startup_find_models()) {
        tovl_message_box("Problem starting Brakmoor", "Can't find game data\n");
        return 1;
    }
    tovl_log("Brakmoor starting\n");
    if (tovl_termination_requested())
        return startup_interrupted();
    check_generic_shapes();
    for (char* entry : server_history)
        entry[0] = 0;
    for (int& k : knockout_table)
        k = 0;
    build_video_mode_list();
    cpu_check_mmx();
    if (!mmx_available)
        tovl_log("This CPU does not have MMX!\n");
    apply_stability_preset(int(setting_stability.value));
    apply_graphics_preset(0);
    list_appearance_variants();
    read_config();
    if (tovl_termination_requested())
        return startup_interrupted();

    track_name = nullptr;
    for (engine_sound& s : slot_engine_sound)
        s.voice = nullptr;
    for (demo_rider& d : demo_rider_info)
        d.model = nullptr;
    derive_render_parameters();

    int status = read_command_line(argc, argv);
    if (status >= 0)
        return status;
    if (server_name)
        track_name = nullptr;
    const char* track_asked = track_name; // by --track

    if (build_track_list(data_file_list()) == 0) {
        fatal_startup_message("No tracks found\n");
        return 1;
    }
    build_demo_list(data_file_list());
    load_series_files();
    if (!select_starting_track() && track_name) {
        char text[300];
        snprintf(text, sizeof text, "Can't find track '%.200s'\n", track_name);
        fatal_startup_message(text);
        return 1;
    }
    if (tovl_termination_requested())
        return startup_interrupted();

    game_window = open_game_window();
    if (!game_window) {
        if (tovl_termination_requested())
            return startup_interrupted();
        fatal_startup_message("Can't open the window\n");
        return 1;
    }
    if (tovl_termination_requested()) {
        tovl_gl_window_close(game_window);
        game_window = nullptr;
        return startup_interrupted();
    }

    if (run.record_audio_path) {
        // A capture that cannot be written is an error of the command line,
        // not a silent run that records nothing.
        // Written as it goes, so that the capture can be read while it grows.
        audio_capture_stream = stream_open_live(run.record_audio_path);
        if (!audio_capture_stream) {
            fprintf(stderr, "Can't create the audio capture file %s\n", run.record_audio_path);
            tovl_gl_window_close(game_window);
            game_window = nullptr;
            return 1;
        }
        game_audio = tovl_audio_open_readback(game_window, 88320, run.audio_frames_per_tick);
    } else if (!run.no_sound) {
        game_audio = tovl_audio_open(game_window);
        if (!game_audio) {
            fprintf(stderr, "No sound device: the game runs without sound\n");
            tovl_log("No sound device: the game runs without sound\n");
        }
    }

    int tries = 0;
    while (!tovl_frame_begin(game_window)) {
        // From here on a termination request ends the run in order.
        if (tovl_termination_requested())
            return -2;
        if (++tries >= 162) {
            startup_failed = true;
            fatal_startup_message("The window never became drawable\n");
            return -3; // shut down in order, then fail
        }
        tovl_sleep(0, 62500);
    }
    set_up_gl();
    load_fonts();
    hud_info.tach_texture = texture_load("!@tach.png");
    hud_info.shifter_texture = texture_load("!@shifter.png");
    hud_info.pitboard_texture = texture_load("!@pitboard.png");
    texture_load("!@title.png");
    if (!tovl_frame_end(game_window)) {
        startup_failed = true;
        fatal_startup_message("The window could not show its first frame\n");
        return -3;
    }

    cursor_axes[0] = tovl_axis_open(game_window, "cursor-x");
    cursor_axes[1] = tovl_axis_open(game_window, "cursor-y");
    resolve_bindings(game_window);

    grow_array_init(&object_grid_scratch[0], sizeof(int));
    grow_array_init(&object_grid_scratch[1], sizeof(int));
    grow_array_init(&keyframe_list, sizeof(keyframe));
    grow_array_init(&camera_list, sizeof(track_camera));
    the_terrain = &game_terrain;
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);

    // A demo named on the command line chooses the track: its header is
    // read here and the race set-up opens it again to play it. One that
    // cannot be read starts the game as if none had been named.
    bool demo_named = false;
    if (demo_play_path) {
        demo_named = demo_play_start(demo_play_path) != 0;
        if (!demo_named) {
            tovl_log("Can't play the demo %.200s\n", demo_play_path);
            demo_play_path = nullptr;
        }
    }

    for (int slot = 0; slot < rider_slot_count; slot++) {
        slot_bike[slot] = nullptr;
        slot_control[slot] = 1;
        slot_kind[slot] = 0;
    }
    lineup_count = 0;
    // Behind the main menu an auto pilot rider rides the track.
    if (!demo_named)
        slot_kind[0] = 2;
    demo_playback_stream = nullptr;
    demo_rider_count = 0;

    if (track_name) {
        track_name = nullptr;
        int ring_head = message_ring.head;
        reset_race(slot_kind, demo_named, 0, 0, 1000, setting_robot_skill.current);
        // The track --track asked for must load: a start on a broken track
        // says why and fails, as a start on a missing one does.
        if (!track_loaded() && track_asked && !demo_named) {
            report_unloaded_track(track_asked, ring_head);
            startup_failed = true;
            return -3;
        }
    }
    demo_play_path = nullptr;
    menu_screen = server_name ? int(screen_none) : int(screen_main);
    menu_selection = 0;
    return -1;
}

int game_shutdown()
{
    client_leave_server();
    series_record_event();
    if (lines_loaded_skill >= 0 && lines_loaded_skill < robot_skill_count)
        lines_write_file(lines_file_names[lines_loaded_skill]);
    line_store_clear();
    // The recording ends while the riders are still on their bikes, so that
    // its last snapshots go in with it.
    demo_record_stop();
    if (contact_group)
        dJointGroupDestroy(contact_group);
    contact_group = nullptr;
    tovl_log("Deallocating bikes\n");
    for (int slot = 0; slot < rider_slot_count; slot++) {
        free_engine_sound(&slot_engine_sound[slot]);
        if (slot_bike[slot])
            bike_free(slot_bike[slot]);
        slot_bike[slot] = nullptr;
    }
    lineup_count = 0;
    tovl_log("Finished deallocating bikes\n");
    demo_playback_close();
    demo_rider_count = 0;
    if (track_loaded())
        free_track();
    if (ode_world) {
        world_threads_stop();
        dWorldDestroy(ode_world);
        ode_world = nullptr;
        dCloseODE();
    }
    grow_array_free(&object_grid_scratch[0]);
    grow_array_free(&object_grid_scratch[1]);
    grow_array_free(&keyframe_list);
    grow_array_free(&camera_list);
    for (tovl_axis*& axis : cursor_axes) {
        if (axis)
            tovl_axis_close(axis);
        axis = nullptr;
    }
    for (binding_setting* b : binding_table) {
        if (b->axis)
            tovl_axis_close(b->axis);
        b->axis = nullptr;
    }
    if (game_audio)
        tovl_audio_close(game_audio);
    game_audio = nullptr;
    if (audio_capture_stream)
        stream_close(audio_capture_stream);
    audio_capture_stream = nullptr;
    if (game_window)
        tovl_gl_window_close(game_window);
    game_window = nullptr;
    engine_sound_tables_free();
    if (!startup_failed)
        write_config();
    tovl_log(nullptr);
    net_cleanup();
    return 0;
}
