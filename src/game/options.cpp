// The command line: options, "--" and at most one demo file.
//
// The parser is our own rather than getopt: an option that takes a value
// takes the next argument whatever it looks like ("--track -odd" names the
// folder "-odd"), "--opt=value" works for every value option, and a lone
// "--" ends the options so that a demo file may begin with '-'.

#include "game/game.h"

#include "files/files.h"
#include "platform/platform.h"
#include "render/render.h"
#include "ui/ui.h"
#include "ai/ai.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef BRAKMOOR_VERSION
#error "the build gives the game's version"
#endif

// Values the options set.
int practice_mode;
// The New Race screen reads this through the pointer set below, so a value given on the command
// line reaches it without a call.
int rotate_lineup;
int accurate_skip;
int print_orientation;
// Points at the argument itself and stays null when no demo file is named.
const char* demo_play_path;

run_options run;

namespace {
// The New Race screen moves its gates by --rotate-lineup after each start.
const bool menu_rotate_filled = (menu_game_steps.rotate_lineup = &rotate_lineup, true);
} // namespace

// Clears every option and then sets the defaults that are not zero. It has to run before
// read_command_line, since a later call would wipe the options already read into run.
void run_options_reset()
{
    run = run_options{};
    run.pause_text_shown = 1;
    run.hud_shown = 1;
    run.colour_bits = 16;
    run.depth_bits = 16;
    run.chase_centre[0] = 0.0f;
    run.chase_centre[1] = 2.52f;
    run.chase_centre[2] = 0.52f;
    run.orbit_yaw = 0.0f;
    run.orbit_distance = 10.0f;
    run.orbit_height = 5.0f;
    // Derived from the tick, so a different tick length changes it. The main loop writes twice
    // this number when it captures a tick's sound.
    run.audio_frames_per_tick = int(tick_length * 88320); // 690
}

// Tries one option at the cursor. A match returns 1 and steps over the option and its value;
// otherwise the cursor stays put, except at a lone "--". A null `value` pointer asks for the flag
// form. The text handed back is part of the argument itself, not a copy.
int match_option(command_line_cursor* cursor, const char* name, const char** value)
{
    // Once the options have ended nothing matches again, so whatever follows is left to be taken
    // as a file.
    if (cursor->left <= 0 || cursor->ended)
        return 0;
    const char* argument = *cursor->next;
    if (argument[0] != '-' || argument[1] != '-')
        return 0;
    const char* rest = argument + 2;
    size_t length = strlen(name);
    if (!value) {
        // A flag must match exactly, so "--warp=1" is not taken as --warp and ends up reported as
        // a bad option.
        if (strcmp(rest, name) != 0)
            return 0;
        cursor->next++;
        cursor->left--;
        return 1;
    }
    if (rest[0] == 0) {
        // A lone "--": only the value form notices it.
        cursor->ended = 1;
        // The "--" is stepped over although the answer is 0. The caller's cursor may now be past
        // the last argument, so it must check `left` before it reads `next` again.
        cursor->next++;
        cursor->left--;
        return 0;
    }
    // This compares only the start; the character after the name decides. For the name "track",
    // "--tracks" gets past this test, but its next character is 's', neither the end nor '=', so
    // the function returns 0.
    if (strncmp(rest, name, length) != 0)
        return 0;
    if (rest[length] == 0) {
        cursor->next++;
        cursor->left--;
        // With nothing left, the option still matches and its value is null. Each caller decides
        // whether that is an error or is ignored, so a value must be tested before use.
        if (cursor->left > 0) {
            *value = *cursor->next;
            cursor->next++;
            cursor->left--;
        } else {
            *value = nullptr;
        }
        return 1;
    }
    // "--track=" gives an empty string here, not null, so callers that test only for null accept
    // it as a value.
    if (rest[length] == '=') {
        *value = rest + length + 1;
        cursor->next++;
        cursor->left--;
        return 1;
    }
    return 0;
}

namespace {

// The value read as "%d"; false after the option's message when it is
// missing or does not read.
bool int_value(const char* value, const char* message, int* out)
{
    // "%d" stops at the first character that does not fit, so "12abc" reads as 12 while "abc"
    // fails. The message needs its own newline, as fputs adds none.
    if (!value || sscanf(value, "%d", out) != 1) {
        fputs(message, stderr);
        return false;
    }
    return true;
}

bool float_value(const char* value, const char* message, float* out)
{
    // Like int_value, this accepts a number followed by other text. "%f" also reads "inf" and
    // "nan", so a caller that needs a bounded number goes through float_value_in.
    if (!value || sscanf(value, "%f", out) != 1) {
        fputs(message, stderr);
        return false;
    }
    return true;
}

// A float_value that must also lie in low..high; a value outside it (or not
// a number) gets the option's message too.
bool float_value_in(const char* value, const char* message, float low, float high, float* out)
{
    if (!float_value(value, message, out))
        return false;
    // The test is written as "not inside" because a NaN fails both comparisons; asking whether it
    // is below low or above high would let it through.
    if (!(*out >= low && *out <= high)) {
        fputs(message, stderr);
        return false;
    }
    return true;
}

// The terrain detail the Ground Geometric Detail slider gives (0.125 / its
// value, 1 to 100), and the model distance bias Model Geometric Detail gives
// (model_detail_lod over 0 to 100).
constexpr float terrain_detail_min = 0.125f / 100.0f, terrain_detail_max = 0.125f;
constexpr float lod_bias_min = 0.0f, lod_bias_max = 50.0f;

// Options whose value keeps the old setting when it does not read.
void int_value_or_keep(const char* value, int* out)
{
    int v;
    // Reading into a local and storing only on success means "--width abc" leaves the width as it
    // was, with no message.
    if (value && sscanf(value, "%d", &v) == 1)
        *out = v;
}

void integer_text(const char* value, int* out)
{
    // Unlike int_value_or_keep, text that is not a number becomes 0 here, as atoi gives:
    // "--draw-fps yes" turns the display off. Only a missing value keeps the old setting.
    if (value)
        *out = atoi(value);
}

} // namespace

// Every option with its value and a few words, as --help prints them.
const command_option command_options[] = {
    {"help", nullptr, "print these options and quit (also -h)"},
    {"version", nullptr, "print the game's version and quit"},
    {"track", "folder", "race on the track in this folder at start-up"},
    {"connect", "server", "join a race server (host[:port], \"brakmoor:\" may lead)"},
    {"password", "text", "the race server's password (or $BRAKMOOR_PASSWORD)"},
    {"nosound", nullptr, "run without sound"},
    {"width", "n", "window width in pixels"},
    {"height", "n", "window height in pixels"},
    {"depth", "bits", "colour bits of the window"},
    {"zdepth", "bits", "depth-buffer bits of the window"},
    {"lock-fps", "rate", "draw at most this many frames a second (0: off)"},
    {"physics-threads", "n", "step the physics on n threads"},
    {"practice", nullptr, "practice races"},
    {"editor", nullptr, "turn the track editor on"},
    {"warp", nullptr, "run 100 ticks a frame, restarting finished races"},
    {"fugly", nullptr, "plain sky and flat shading"},
    {"novertexarrays", nullptr, "draw the ground without vertex arrays"},
    {"nommx", nullptr, "don't use MMX"},
    {"texture-detail", "n", "drop n levels of every texture (0-4)"},
    {"ground-texture-detail", "n", "drop n levels of the ground texture (0-4)"},
    {"roostfrequency", "n", "dirt thrown by the wheels (0-1000)"},
    {"erode", "amount", "how deep the wheels dig ruts (0-100)"},
    {"detail", "d", "ground geometric detail"},
    {"max-detail-distance", "ft", "accepted and ignored"},
    {"lod-scale", "s", "model level-of-detail scale"},
    {"lod-bias", "b", "model level-of-detail bias"},
    {"learn", nullptr, "the robots learn the lines of this run"},
    {"nolearn", nullptr, "the robots don't learn"},
    {"rotate-lineup", "n", "rotate the New Race line-up"},
    {"fake-lag", "ms", "hold back received packets this long"},
    {"fake-loss", "percent", "drop this share of received packets"},
    {"record-audio", "file", "write the mixed sound to a file"},
    {"record-video", nullptr, "write every frame to standard output"},
    {"hidden-pause", nullptr, "don't show \"Paused\""},
    {"hidden-hud", nullptr, "don't show the HUD"},
    {"draw-fps", "0|1", "show the frame rate"},
    {"draw-time", "0|1", "show the clock"},
    {"draw-ping", "0|1", "show the ping online"},
    {"draw-render-stats", "0|1", "show drawing statistics"},
    {"accurate-skip", nullptr, "seek in demos tick by tick"},
    {"chase-center", "x,y,z", "the chase camera's centre on the bike"},
    {"print-orientation", nullptr, "log the rider view's orientation"},
    {"glfinish", nullptr, "wait for the card before each swap"},
    {"debug", nullptr, "more lines in the log"},
    {"super-debug", nullptr, "even more lines in the log"},
    {"bikes", "any", "no longer does anything"},
    {"open-home", nullptr, "open the folder of the log and settings, then quit"},
};
// Taken from the table's size, so a new row is counted by itself. The table drives the help text
// and the value skipping in command_line_answer, but not the parsing: a new option also needs its
// branch in read_command_line.
const int command_option_count = int(sizeof command_options / sizeof command_options[0]);

void print_command_help(FILE* out)
{
    fputs("Usage: brakmoor [options] [demo file]\n"
          "Options take a value as \"--name value\" or \"--name=value\"; \"--\" ends them.\n",
        out);
    for (const command_option& o : command_options) {
        char left[48];
        // An option with a value shows its word after a space, such as "--track folder", and a
        // flag shows its name alone. snprintf cuts a row too long for the buffer instead of
        // overrunning it.
        snprintf(left, sizeof left, "--%s%s%s", o.name, o.value ? " " : "", o.value ? o.value : "");
        // The left column is padded to 28 characters; a longer entry pushes its words to the right
        // and is not cut.
        fprintf(out, "  %-28s %s\n", left, o.words);
    }
}

void print_command_version(FILE* out)
{
    // The version is joined to the text at compile time, so the build must define it as a quoted
    // string literal.
    fputs("Brakmoor " BRAKMOOR_VERSION "\n", out);
}

// Looks ahead for a request for help or the version without setting any option. It returns 0 once
// it has printed an answer and -1 when there is none. Because it checks nothing else, "--erode x
// --help" prints the help here although x is not a valid amount.
int command_line_answer(int argc, char** argv)
{
    // The arguments as the reader takes them: a value option's value is
    // not an option, and a lone "--" ends the options.
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (!strcmp(a, "--"))
            return -1;
        if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
            print_command_help(stdout);
            return 0;
        }
        if (!strcmp(a, "--version")) {
            print_command_version(stdout);
            return 0;
        }
        // In "--track --help" the second word is the folder's name, so it must not count as a
        // request for help. The "--track=folder" form does not equal the table's name, so nothing
        // is skipped after it, which is right as the value is in the same argument.
        if (a[0] == '-' && a[1] == '-')
            for (const command_option& o : command_options)
                if (o.value && !strcmp(a + 2, o.name)) {
                    i++; // its value
                    break;
                }
    }
    return -1;
}

// Applies the options from left to right and returns -1 to go on, 0 when the request is already
// dealt with, or 1 after an error message. Settings take effect as they are read, so a repeated
// option usually keeps its last value, and those before a bad option are already set.
int read_command_line(int argc, char** argv)
{
    // The count and the pointer both leave out argv[0], the program's name.
    command_line_cursor cursor{argc - 1, argv + 1, 0};
    int files = 0;
    const char* v = nullptr;
    int n;
    float f;
    while (cursor.left > 0) {
        // The short "-h" is compared separately because match_option only knows names after "--".
        // After a lone "--" it is an ordinary file name, hence the test of `ended`.
        if (match_option(&cursor, "help", nullptr) || (!cursor.ended && !strcmp(*cursor.next, "-h"))) {
            print_command_help(stdout);
            return 0;
        } else if (match_option(&cursor, "version", nullptr)) {
            print_command_version(stdout);
            return 0;
        } else if (match_option(&cursor, "fugly", nullptr)) {
            fugly_mode = 1;
        } else if (match_option(&cursor, "nosound", nullptr)) {
            run.no_sound = 1;
        } else if (match_option(&cursor, "novertexarrays", nullptr)) {
            no_vertex_arrays = 1;
        } else if (match_option(&cursor, "learn", nullptr)) {
            learn_lines = 1;
        } else if (match_option(&cursor, "nolearn", nullptr)) {
            learn_lines = 0;
        } else if (match_option(&cursor, "nommx", nullptr)) {
            if (mmx_available)
                tovl_log("Ignoring MMX\n");
            mmx_available = 0;
        } else if (match_option(&cursor, "debug", nullptr)) {
            debug_level = 1;
        } else if (match_option(&cursor, "super-debug", nullptr)) {
            debug_level = 2;
        } else if (match_option(&cursor, "practice", nullptr)) {
            practice_mode = 1;
        } else if (match_option(&cursor, "warp", nullptr)) {
            run.warp = 1;
        } else if (match_option(&cursor, "texture-detail", &v)) {
            if (!int_value(v, "Bad arg for --texture-detail\n", &n))
                return 1;
            // This sets the ground texture too, so order matters: "--texture-detail 3
            // --ground-texture-detail 1" ends with the ground at 1, while the reverse order ends
            // with it at 3.
            texture_detail = ground_texture_drop = std::clamp(n, 0, 4);
        } else if (match_option(&cursor, "ground-texture-detail", &v)) {
            if (!int_value(v, "Bad arg for --ground-texture-detail\n", &n))
                return 1;
            ground_texture_drop = std::clamp(n, 0, 4);
        } else if (match_option(&cursor, "roostfrequency", &v)) {
            if (!int_value(v, "Bad arg for --roostfrequency\n", &n))
                return 1;
            roost_density = std::clamp(n, 0, 1000);
        } else if (match_option(&cursor, "erode", &v)) {
            if (!float_value(v, "Bad arg for --erode\n", &f))
                return 1;
            erode_amount = std::clamp(f, 0.0f, 100.0f);
        } else if (match_option(&cursor, "detail", &v)) {
            // A detail outside 0.00125 to 0.125 is refused, where many other options pull the
            // number into range. A slider value of 50 corresponds to 0.125 / 50 = 0.0025.
            if (!float_value_in(v, "Bad arg for --detail\n", terrain_detail_min, terrain_detail_max, &f))
                return 1;
            terrain_lod_detail = f;
        } else if (match_option(&cursor, "max-detail-distance", &v)) {
            // The number is read and then dropped, but a missing or unreadable one still stops the
            // program like any other bad value.
            if (!float_value(v, "Bad arg for --max-detail-distance\n", &f))
                return 1;
        } else if (match_option(&cursor, "lod-scale", &v)) {
            if (!float_value(v, "Bad arg for --lod-scale\n", &f))
                return 1;
            // The lower bound keeps the scale above zero even when 0 or a negative number is
            // given.
            lod_scale = std::clamp(f, 0.000001f, 1000000.0f);
        } else if (match_option(&cursor, "lod-bias", &v)) {
            if (!float_value_in(v, "Bad arg for --lod-bias\n", lod_bias_min, lod_bias_max, &f))
                return 1;
            lod_bias = f;
        } else if (match_option(&cursor, "lock-fps", &v)) {
            if (!float_value(v, "Bad arg for --lock-fps\n", &f))
                return 1;
            // Zero and below become 0, which frame_step_seconds takes as no lock. Clamping them
            // with the rest would turn "off" into the slowest permitted rate.
            run.lock_fps = f > 0.0f ? float(std::clamp(double(f), lock_fps_min, lock_fps_max)) : 0.0f;
        } else if (match_option(&cursor, "physics-threads", &v)) {
            if (!int_value(v, "Bad arg for --physics-threads\n", &n))
                return 1;
            physics_threads = std::clamp(n, 0, 16);
        } else if (match_option(&cursor, "fake-lag", &v)) {
            if (!float_value(v, "Bad arg for --fake-lag\n", &f))
                return 1;
            // Given in milliseconds and kept in seconds: 250 becomes 0.25, and anything over 1000
            // is held at one second.
            fake_lag = std::clamp(double(f) * 0.001, 0.0, 1.0);
        } else if (match_option(&cursor, "fake-loss", &v)) {
            if (!int_value(v, "Bad arg for --fake-loss\n", &n))
                return 1;
            fake_loss = std::clamp(n, 0, 100);
        } else if (match_option(&cursor, "record-audio", &v)) {
            if (v)
                run.record_audio_path = v;
        } else if (match_option(&cursor, "record-video", nullptr)) {
            run.record_video = 1;
        } else if (match_option(&cursor, "rotate-lineup", &v)) {
            int_value_or_keep(v, &rotate_lineup);
        } else if (match_option(&cursor, "editor", nullptr)) {
            editor_enabled = 1;
        } else if (match_option(&cursor, "hidden-pause", nullptr)) {
            run.pause_text_shown = 0;
        } else if (match_option(&cursor, "hidden-hud", nullptr)) {
            run.hud_shown = 0;
        } else if (match_option(&cursor, "bikes", &v)) {
            // The option still takes a value, so that the word after it in an old command line is
            // not mistaken for the demo file.
            fputs("--bikes doesn't do anything anymore\n", stderr);
        } else if (match_option(&cursor, "width", &v)) {
            int_value_or_keep(v, &windowed_size.width);
        } else if (match_option(&cursor, "height", &v)) {
            int_value_or_keep(v, &windowed_size.height);
        } else if (match_option(&cursor, "depth", &v)) {
            integer_text(v, &run.colour_bits);
        } else if (match_option(&cursor, "zdepth", &v)) {
            integer_text(v, &run.depth_bits);
        } else if (match_option(&cursor, "draw-fps", &v)) {
            integer_text(v, &draw_fps);
        } else if (match_option(&cursor, "draw-time", &v)) {
            integer_text(v, &draw_time);
        } else if (match_option(&cursor, "draw-ping", &v)) {
            integer_text(v, &draw_ping);
        } else if (match_option(&cursor, "draw-render-stats", &v)) {
            integer_text(v, &draw_render_stats);
        } else if (match_option(&cursor, "accurate-skip", nullptr)) {
            accurate_skip = 1;
        } else if (match_option(&cursor, "track", &v)) {
            if (v)
                track_name = v;
        } else if (match_option(&cursor, "connect", &v)) {
            if (v) {
                // The prefix is 9 characters long with its colon, so "brakmoor:host:1234" leaves
                // "host:1234". The main loop treats a server name that is set as being online, so
                // a missing value leaves it alone.
                if (!strncmp(v, "brakmoor:", 9))
                    v += 9;
                server_name = v;
            }
        } else if (match_option(&cursor, "password", &v)) {
            if (v)
                server_password = v;
        } else if (match_option(&cursor, "chase-center", &v)) {
            float c[3];
            // All three numbers are read into a local array first, so "1,2" is refused without
            // changing part of the camera's centre.
            if (!v || sscanf(v, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) {
                fputs("Bad arg for --chase-center\n", stderr);
                return 1;
            }
            for (int k = 0; k < 3; k++)
                run.chase_centre[k] = c[k];
        } else if (match_option(&cursor, "open-home", nullptr)) {
            // This acts as soon as it is reached and ends the reading, so the arguments after it
            // are not looked at.
            open_user_folder();
            return 0;
        } else if (match_option(&cursor, "glfinish", nullptr)) {
            run.glfinish = 1;
        } else if (match_option(&cursor, "print-orientation", nullptr)) {
            print_orientation = 1;
        } else {
            // No option took it: a lone "--" may have been the last argument.
            if (cursor.left <= 0)
                break;
            const char* argument = *cursor.next;
            // Before "--", anything starting with '-' that no option took is an error, a single
            // "-" included. After it, the same text is a file name, so "-- -run.dem" names the
            // file "-run.dem".
            if (argument[0] == '-' && !cursor.ended) {
                fprintf(stderr, "bad option '%s' (--help lists the options)\n", argument);
                return 1;
            }
            // Files and options may be mixed in any order; the count is what limits the line to
            // one demo file.
            if (++files > 1) {
                fputs("Too many files!\n", stderr);
                return 1;
            }
            demo_play_path = argument;
            cursor.next++;
            cursor.left--;
        }
    }
    // The server's password can come from the environment instead, so that
    // it need not stand in the process list; it is never logged or shown.
    if (!server_password) {
        // The environment is read only after the whole line, so --password wins wherever it
        // stands. A variable that is set but empty counts as not given.
        const char* from_environment = getenv("BRAKMOOR_PASSWORD");
        if (from_environment && *from_environment)
            server_password = from_environment;
    }
    return -1;
}
