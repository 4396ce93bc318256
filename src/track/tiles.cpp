// Tile types: the statements of tileinfo files, the lines of texturelist
// files, roost types and the transition words that pick blend tiles.

#include "track/track_local.h"

#include "files/files.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

// Turns the text of two tile file formats into the terrain's tile tables, one index per tile type.
// Lines of a tileinfo file gather settings in a builder that an addtile line stores and resets,
// while a texturelist line fills and stores a builder of its own. Both ways end in tile_store,
// which writes at tile_count and counts it up, so its callers check tile_type_limit first. A scan
// clears the tables before reading and computes the transition words last, because a blend's name
// may refer to a tile listed after it. Malformed values lead to a warning or a default and do not
// end the scan.
const char* const roost_default_texture = "@roost.png";

namespace {

// Parallel to erosion_keys: index k of both, and of a builder's erosion array, is the same
// setting, so a change of order must be made in all of them. Index 4, for example, is erode_radius
// with a default of 4.
constexpr float erosion_defaults[tile_erosion_values] = {1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f};
constexpr const char* erosion_keys[tile_erosion_values] = {"erode_depth", "erode_lower", "erode_upper",
    "erode_displacement", "erode_radius", "erode_max_slope", "erode_off_speed", "erode_on_speed"};

// The smallest key a curve point may have: a key of 0 ends a curve.
constexpr float curve_key_min = 1.0f / 1048576.0f;

// max(v, low) where a value that is not a number also gives low.
float at_least(float v, float low)
{
    return v >= low ? v : low;
}

// The largest values the wheel forces take from a tile: far beyond any
// ground (the shipped tiles grip at about 1 and roll at 4 to 20), and still
// forces the physics can step. Curve keys are speeds in ft/s.
constexpr float friction_max = 100.0f;
constexpr float roll_resist_max = 10000.0f;
constexpr float curve_key_max = 100000.0f;
// Erosion values and roost numbers: finite, and no further from 0 than
// this; a rut's radius no wider than this many feet.
constexpr float tile_value_limit = 1000000.0f;
constexpr float erode_radius_max = 64.0f;

// True for a value between -limit and limit. A value that is not a number compares false and an
// infinity exceeds the limit, so both are refused without a test of their own.
bool within(float v, float limit)
{
    return std::fabs(v) <= limit;
}

// The low 8 bits of the number truncated to an integer.
uint8_t low_byte(double v)
{
    // Converting an infinity or a NaN to an integer is undefined, so these give 0.
    if (!std::isfinite(v))
        return 0;
    // The remainder is taken while still a double, so a huge value cannot overflow the int
    // conversion. fmod keeps the sign: 300 gives 44, and -2 gives -2, which the next step lifts to
    // 254; cast to int8_t that is -2 again, which is how the fade fields get negative values.
    double m = std::fmod(std::trunc(v), 256.0);
    if (m < 0)
        m += 256.0;
    return uint8_t(int(m));
}

// Sorts the given points of a curve by ascending key; equal keys keep their
// order. The points are few, so an exchange sort does.
template <int Width> void sort_curve(float (&values)[tile_curve_points][Width], float (&keys)[tile_curve_points], int count)
{
    // After each pass the largest remaining key sits at the end, so the inner loop stops one
    // earlier every time. Only a strictly greater key is exchanged, which keeps equal keys in file
    // order.
    for (int pass = 0; pass < count; pass++) {
        for (int k = 0; k + 1 < count - pass; k++) {
            if (keys[k] > keys[k + 1]) {
                std::swap(keys[k], keys[k + 1]);
                // The values travel with their key, Width of them per point: one for friction, two
                // for rolling resistance.
                for (int c = 0; c < Width; c++)
                    std::swap(values[k][c], values[k + 1][c]);
            }
        }
    }
}

// Line ends count as blank, so a keyword standing alone on its line ends before the newline and
// still compares equal.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Writes a finished tile type into the table at index tile_count.
void tile_store(terrain* t, tile_pictures* pictures, const tile_builder* b)
{
    // There is no bounds check here: the caller must have made sure that tile_count is below
    // tile_type_limit.
    int index = t->tile_count;

    // Friction: the given points sorted, or the one default point.
    float friction[tile_curve_points][1];
    float friction_keys[tile_curve_points];
    // The builder keeps friction as a plain array; copying it into rows of width 1 lets sort_curve
    // serve both curves.
    for (int k = 0; k < tile_curve_points; k++) {
        friction[k][0] = b->friction[k];
        friction_keys[k] = b->friction_keys[k];
    }
    // Only the given points are sorted. The unused ones have key 0, which ends the curve, and
    // sorting them too would bring that end to the front. With no points given, the first default
    // value gets key 1 so that the curve is not empty.
    if (b->friction_count == 0)
        friction_keys[0] = 1.0f;
    else
        sort_curve(friction, friction_keys, b->friction_count);
    // Unused points are copied as well, so their zero keys mark the end of the curve in the table.
    for (int k = 0; k < tile_curve_points; k++) {
        t->tile_friction[index][k] = friction[k][0];
        t->tile_friction_keys[index][k] = friction_keys[k];
    }

    float roll[tile_curve_points][2];
    float roll_keys[tile_curve_points];
    memcpy(roll, b->roll_resist, sizeof roll);
    memcpy(roll_keys, b->roll_resist_keys, sizeof roll_keys);
    // Same rule as for friction: without given points the builder's first default pair stands at
    // key 1.
    if (b->roll_resist_count == 0)
        roll_keys[0] = 1.0f;
    else
        sort_curve(roll, roll_keys, b->roll_resist_count);
    memcpy(t->tile_roll_resist[index], roll, sizeof roll);
    memcpy(t->tile_roll_resist_keys[index], roll_keys, sizeof roll_keys);

    // The number of roost types is not stored. Slots the tile did not fill are copied as zeros and
    // so have mode 0, while a filled slot has mode 1 or 2.
    for (int k = 0; k < tile_roost_types; k++) {
        t->tile_roost[index][k] = b->roost[k];
        pictures->roost_texture[index][k] = b->roost_texture[k];
    }
    memcpy(t->tile_erosion[index], b->erosion, sizeof b->erosion);
    pictures->texture[index] = b->texture;
    t->tile_textures[index] = b->picture;
    t->tile_pixels[index] = b->pixels;
    t->tile_widths[index] = b->pixels_width;
    t->tile_heights[index] = b->pixels_height;
    // Counted up last, after the whole row is written.
    t->tile_count = index + 1;
}

// Index of the first name whose text up to a '.' is the given text.
int find_name(std::string_view text, const char* const* names, int count)
{
    // The '.' must follow the text directly, so "grass" finds "grass.png" but neither
    // "grassland.png" nor "grass-dirt-0011.png". Null entries, tiles without a picture name, are
    // passed over.
    for (int k = 0; k < count; k++) {
        const char* entry = names[k];
        if (entry && strncmp(entry, text.data(), text.size()) == 0 && entry[text.size()] == '.')
            return k;
    }
    return -1;
}

// The next token of a roost line: separated by blanks, form feeds, line
// ends, tabs and backspaces; double quotes enclose a run that may hold
// separators and are dropped. False at the end of the line.
bool next_token(const char*& p, char* token, size_t size)
{
    auto separator = [](char c) {
        return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\b';
    };
    while (*p && separator(*p))
        p++;
    if (!*p)
        return false;
    size_t n = 0;
    bool quoted = false;
    // Quotes may open in the middle of a token, so texture="my dust.png" is one token, texture=my
    // dust.png without its quotes. An unclosed quote runs to the end of the line.
    for (; *p && (quoted || !separator(*p)); p++) {
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        // A token too long for the buffer is cut, but its remaining characters are still consumed
        // and do not turn up as a token of their own.
        if (n + 1 < size)
            token[n++] = *p;
    }
    token[n] = 0;
    return true;
}

} // namespace

// The state of a roost type before its line is parsed; a parameter the line leaves out keeps the
// value given here.
roost_type roost_type_default()
{
    roost_type r = {};
    r.mode = 1;
    r.count = 10.0f;
    r.dig = 1.0f;
    r.slip_threshold = 4.0f;
    // A quarter turn in radians; fast_angle below is a sixteenth of a half turn.
    r.slow_angle = 1.5707964f;
    r.fast_angle = 0.19634955f;
    r.slow_speed = 0.0f;
    r.fast_speed = 64.0f;
    r.size = 0.25f;
    r.grow = 4.0f;
    r.drag = 0.5f;
    r.vscale = 1.0f;
    r.randomize = 15.0f;
    r.r = r.g = r.b = r.a = 255;
    // The fade fields hold amounts already multiplied by tick_length, unlike the numbers in the
    // file, which roost_parse scales when it reads them.
    r.fade_r = r.fade_g = r.fade_b = 0;
    r.fade_a = -2;
    return r;
}

// Gives the builder default values but no points: the counts and all curve keys are 0, and
// tile_store supplies the key of the default point if no line adds one.
void tile_builder_reset(tile_builder* b)
{
    *b = {};
    for (int k = 0; k < tile_curve_points; k++) {
        b->friction[k] = 1.0f;
        b->roll_resist[k][0] = 5.0f;
        b->roll_resist[k][1] = 15.0f;
    }
    memcpy(b->erosion, erosion_defaults, sizeof b->erosion);
}

// Returns the tables to the state before the first tile. All rows are cleared, not just those in
// use, so nothing of an earlier track shows beyond the new tile_count.
void tile_table_clear(terrain* t, tile_pictures* pictures)
{
    t->tile_count = 0;
    memset(t->tile_friction, 0, sizeof t->tile_friction);
    memset(t->tile_friction_keys, 0, sizeof t->tile_friction_keys);
    memset(t->tile_roll_resist, 0, sizeof t->tile_roll_resist);
    memset(t->tile_roll_resist_keys, 0, sizeof t->tile_roll_resist_keys);
    memset(t->tile_roost, 0, sizeof t->tile_roost);
    memset(t->tile_erosion, 0, sizeof t->tile_erosion);
    memset(t->tile_textures, 0, sizeof t->tile_textures);
    memset(t->tile_pixels, 0, sizeof t->tile_pixels);
    memset(t->tile_widths, 0, sizeof t->tile_widths);
    memset(t->tile_heights, 0, sizeof t->tile_heights);
    memset(t->tile_transitions, 0, sizeof t->tile_transitions);
    *pictures = {};
}

// Applies the parameters of one roost line on top of what *r already holds, so the caller sets the
// defaults first. Only the texture's name is set here; loading it is left to the caller. When a
// key is repeated, the later one is applied over the earlier.
void roost_parse(roost_type* r, const char** texture, const char* value)
{
    // Number fields in the order their keys are tried, after texture= and splash=.
    struct number_key {
        const char* prefix;
        float roost_type::*field;
    };
    // Each prefix includes its '=', so no key can be mistaken for the start of another, such as
    // "r=" for "randomize=".
    static constexpr number_key float_keys[] = {
        {"count=", &roost_type::count},
        {"dig=", &roost_type::dig},
        {"slip_threshold=", &roost_type::slip_threshold},
        {"slow_angle=", &roost_type::slow_angle},
        {"fast_angle=", &roost_type::fast_angle},
        {"slow_speed=", &roost_type::slow_speed},
        {"fast_speed=", &roost_type::fast_speed},
        {"size=", &roost_type::size},
        {"grow=", &roost_type::grow},
        {"drag=", &roost_type::drag},
        {"vscale=", &roost_type::vscale},
        {"randomize=", &roost_type::randomize},
    };
    struct byte_key {
        const char* prefix;
        uint8_t* colour; // one of these two is set
        int8_t* fade;
    };
    const byte_key byte_keys[] = {
        {"r=", &r->r, nullptr},
        {"g=", &r->g, nullptr},
        {"b=", &r->b, nullptr},
        {"a=", &r->a, nullptr},
        {"fade_r=", nullptr, &r->fade_r},
        {"fade_g=", nullptr, &r->fade_g},
        {"fade_b=", nullptr, &r->fade_b},
        {"fade_a=", nullptr, &r->fade_a},
    };

    char token[tile_line_size];
    const char* p = value;
    while (next_token(p, token, sizeof token)) {
        std::string_view tv(token);
        // Reads the number after a prefix; false (and 0) when there is none.
        auto number = [&](size_t prefix_length, double* v) {
            // Text after the number is ignored: "count=12x" reads as 12.
            const char* start = token + prefix_length;
            char* end = nullptr;
            *v = strtod(start, &end);
            if (end == start) {
                *v = 0.0;
                return false;
            }
            return true;
        };
        // The warning names the key without its '='.
        auto bad = [&](const char* prefix) {
            file_warning("tileinfo warning: bad %.*s\n", int(strlen(prefix) - 1), prefix);
        };

        // The name is interned because token is overwritten by the next round and gone after the
        // return.
        if (tv.starts_with("texture=")) {
            *texture = intern_string(token + 8);
            continue;
        }
        if (tv.starts_with("splash=")) {
            double v;
            // A missing number reads as 0, so it leaves the mode alone. splash=0 does not set the
            // mode back to 1 either.
            number(7, &v);
            if (v != 0.0)
                r->mode = 2;
            continue;
        }
        bool matched = false;
        for (const number_key& key : float_keys) {
            if (tv.starts_with(key.prefix)) {
                double v;
                // The two failures differ: a missing number sets the field to 0, while one out of
                // range, infinite or not a number leaves the field unchanged.
                if (!number(strlen(key.prefix), &v)) {
                    bad(key.prefix);
                    r->*key.field = 0.0f;
                } else if (!within(float(v), tile_value_limit)) {
                    bad(key.prefix); // keeps the value before it
                } else {
                    r->*key.field = float(v);
                }
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        for (const byte_key& key : byte_keys) {
            if (tv.starts_with(key.prefix)) {
                double v;
                // The warning does not skip the store: v is 0 then, and the field becomes 0.
                if (!number(strlen(key.prefix), &v))
                    bad(key.prefix);
                // Colours wrap rather than saturate, so r=256 gives 0. Fades are scaled by
                // tick_length first and then wrapped into the signed range -128 to 127.
                if (key.colour)
                    *key.colour = low_byte(v);
                else
                    *key.fade = int8_t(low_byte(v * tick_length));
                matched = true;
                break;
            }
        }
        if (!matched)
            file_warning("tileinfo warning: unknown roost parameter '%.40s'\n", token);
    }
}

// Handles one line of a tileinfo file. Returns 0 once the table is full, which ends the scan, and
// otherwise 1, also for blank, malformed or unknown lines. Settings collect in b until addtile, so
// those after the last addtile never become a tile.
int tileinfo_statement(terrain* t, tile_pictures* pictures, tile_builder* b, const char* line)
{
    if (t->tile_count >= tile_type_limit)
        return 0;
    while (is_blank(*line))
        line++;
    if (!*line)
        return 1;

    const char* keyword_end = line;
    while (*keyword_end && !is_blank(*keyword_end))
        keyword_end++;
    std::string_view keyword(line, size_t(keyword_end - line));

    char value[tile_line_size];
    const char* v = keyword_end;
    // Stops at a line end, so a keyword without a value gets the empty string.
    while (*v == ' ' || *v == '\t')
        v++;
    size_t n = 0;
    // The value is the rest of the line with its inner and trailing blanks; only the line end is
    // left off. Picture names may therefore contain spaces.
    while (v[n] && v[n] != '\r' && v[n] != '\n' && n + 1 < sizeof value) {
        value[n] = v[n];
        n++;
    }
    value[n] = 0;

    if (keyword == "addtile") {
        tile_store(t, pictures, b);
        tile_builder_reset(b);
        // Reports a full table at once, so that the scan does not read another line.
        return t->tile_count < tile_type_limit;
    }
    if (keyword == "texture") {
        b->texture = value[0] ? intern_string(value) : nullptr;
        tile_picture_load(t, b, b->texture);
        return 1;
    }
    if (keyword == "friction") {
        float f, key;
        // The order of the tests matters: a free slot first, then the parse, because f and key
        // have no value until sscanf has read both.
        if (b->friction_count >= tile_curve_points)
            file_warning("tileinfo warning: too many friction points\n");
        else if (sscanf(value, "%f %f", &f, &key) != 2)
            file_warning("tileinfo warning: bad friction parameters\n");
        else if (!(at_least(f, 0.0f) <= friction_max) || !(at_least(key, curve_key_min) <= curve_key_max))
            file_warning("tileinfo warning: friction point out of range (%g %g); skipped", double(f), double(key));
        else {
            // Negative values are raised to the lower bound rather than refused: "friction -1 0"
            // is stored as value 0 at curve_key_min, so the key cannot end the curve early. Only
            // values above the upper bounds are skipped.
            b->friction[b->friction_count] = at_least(f, 0.0f);
            b->friction_keys[b->friction_count] = at_least(key, curve_key_min);
            b->friction_count++;
        }
        return 1;
    }
    if (keyword == "roll_resist") {
        float ra, rb, key;
        if (b->roll_resist_count >= tile_curve_points)
            file_warning("tileinfo warning: too many roll_resist points\n");
        else if (sscanf(value, "%f %f %f", &ra, &rb, &key) != 3)
            file_warning("tileinfo warning: bad roll_resist parameters\n");
        else if (!(at_least(ra, 0.0f) <= roll_resist_max) || !(at_least(rb, 0.0f) <= roll_resist_max) ||
            !(at_least(key, curve_key_min) <= curve_key_max))
            file_warning("tileinfo warning: roll_resist point out of range (%g %g %g); skipped", double(ra), double(rb),
                double(key));
        else {
            // Both resistances share one key and are raised to 0 separately, by the same rule as a
            // friction point.
            b->roll_resist[b->roll_resist_count][0] = at_least(ra, 0.0f);
            b->roll_resist[b->roll_resist_count][1] = at_least(rb, 0.0f);
            b->roll_resist_keys[b->roll_resist_count] = at_least(key, curve_key_min);
            b->roll_resist_count++;
        }
        return 1;
    }
    if (keyword == "roost") {
        if (b->roost_count >= tile_roost_types) {
            file_warning("tileinfo warning: too many roost types\n");
            return 1;
        }
        roost_type* r = &b->roost[b->roost_count];
        const char** texture = &b->roost_texture[b->roost_count];
        // The slot is taken before the parameters are read, so a line with bad ones still counts
        // as a roost type.
        b->roost_count++;
        *r = roost_type_default();
        *texture = roost_default_texture;
        // Loaded before parsing, so a line without texture= already has its picture. The pointer
        // comparison below notices that the line named one, and only then is a second picture
        // loaded.
        r->texture = roost_picture_load(t, roost_default_texture);
        roost_parse(r, texture, value);
        if (*texture != roost_default_texture)
            r->texture = roost_picture_load(t, *texture);
        return 1;
    }
    // The remaining keywords are the erosion settings, found by their position in erosion_keys. A
    // bad value keeps the default or the value of an earlier line.
    for (int k = 0; k < tile_erosion_values; k++) {
        if (keyword == erosion_keys[k]) {
            float e;
            if (sscanf(value, "%f", &e) != 1 || !within(e, k == erode_radius ? erode_radius_max : tile_value_limit))
                file_warning("tileinfo warning: bad %s\n", erosion_keys[k]);
            else
                b->erosion[k] = e;
            return 1;
        }
    }
    // An unknown keyword is only reported. The view into the line has no terminating zero, hence
    // the temporary string, which lives until the call returns.
    file_warning(
        "tileinfo warning: Unknown identifier '%.*s'\n", track_message_path_max, std::string(keyword).c_str());
    return 1;
}

// Makes one complete tile from one line: optionally three numbers, then a picture name. Returns 1
// when a tile was stored and 0 for a blank line or a full table.
int texturelist_line(terrain* t, tile_pictures* pictures, const char* line)
{
    if (t->tile_count >= tile_type_limit)
        return 0;
    while (isspace((unsigned char)*line))
        line++;
    if (!*line)
        return 0;

    float friction = 1.0f, roll_a = 5.0f, roll_b = 15.0f;
    int name_start = -1;
    const char* name = line;
    // %n is not counted in sscanf's result and gives the offset of the name. For "0.9 4 12
    // dirt.png" the result is 3 and the offset 9, so the picture becomes "@dirt.png". Without
    // three leading numbers the whole line is the name.
    if (sscanf(line, "%f %f %f %n", &friction, &roll_a, &roll_b, &name_start) == 3 && name_start >= 0) {
        name += name_start;
        // One bad number discards all three. Unlike in tileinfo files, a negative value is out of
        // range here and not raised to 0; the tests are written so that a NaN fails them too.
        if (!(friction >= 0.0f && friction <= friction_max) || !(roll_a >= 0.0f && roll_a <= roll_resist_max) ||
            !(roll_b >= 0.0f && roll_b <= roll_resist_max)) {
            file_warning("texturelist warning: grip or rolling resistance out of range (%g %g %g); defaults used",
                double(friction), double(roll_a), double(roll_b));
            friction = 1.0f;
            roll_a = 5.0f;
            roll_b = 15.0f;
        }
    } else {
        // A failed scan may have stored some numbers already: the name "80 grit.png" leaves 80 in
        // friction. The defaults are therefore set again.
        friction = 1.0f;
        roll_a = 5.0f;
        roll_b = 15.0f;
    }

    // "@" + the name without its line end: a data-file name.
    char picture[tile_line_size + 1];
    // The buffer is one longer than a line to make room for the '@'. The loop below keeps at least
    // that character.
    snprintf(picture, sizeof picture, "@%s", name);
    size_t length = strlen(picture);
    while (length > 1 && (picture[length - 1] == '\n' || picture[length - 1] == '\r'))
        picture[--length] = 0;

    // A fresh builder for each line, so nothing carries over from one tile to the next. Each curve
    // gets a single point at key 1, and the tile a single default roost type.
    tile_builder b;
    tile_builder_reset(&b);
    b.friction[0] = friction;
    b.friction_keys[0] = 1.0f;
    b.friction_count = 1;
    b.roll_resist[0][0] = roll_a;
    b.roll_resist[0][1] = roll_b;
    b.roll_resist_keys[0] = 1.0f;
    b.roll_resist_count = 1;
    b.texture = intern_string(picture);
    tile_picture_load(t, &b, b.texture);
    b.roost[0] = roost_type_default();
    b.roost_texture[0] = roost_default_texture;
    b.roost[0].texture = roost_picture_load(t, roost_default_texture);
    b.roost_count = 1;
    tile_store(t, pictures, &b);
    return 1;
}

// The part of a picture name that tiles are matched by. The result points into the given string,
// so it lives only as long as that.
const char* tile_match_name(const char* picture)
{
    if (picture[0] == '@')
        picture++;
    const char* slash = strrchr(picture, '/');
    return slash ? slash : picture;
}

// Reads base, blend and corner mask from a name and packs them as base * 65536 + blend * 256 +
// mask. With grass.png at 0 and dirt.png at 1, "grass-dirt-0011.png" gives 0 + 256 + 3 = 259. A
// negative result means no transition: -1 without a dash or a known base, -256 when the base is
// known but the blend is not.
int tile_name_match(const char* name, const char* const* names, int count)
{
    const char* first_dash = strchr(name, '-');
    if (!first_dash)
        return -1;
    int base = find_name(std::string_view(name, size_t(first_dash - name)), names, count);
    if (base < 0)
        return -1;

    // A variant of the base tile (grass-alt2.png) is the base tile itself.
    const char* other = first_dash + 1;
    // A digit must follow "alt", so a blend tile whose name merely begins with these letters is
    // still looked up below.
    if (strncmp(other, "alt", 3) == 0 && isdigit((unsigned char)other[3]))
        return base * 65536 + base * 256;

    const char* second_dash = strchr(other, '-');
    if (!second_dash)
        return -256;
    int blend = find_name(std::string_view(other, size_t(second_dash - other)), names, count);
    if (blend < 0)
        return -256;

    // Four binary digits give the corner mask (first digit most significant).
    int mask = 0;
    // A name that ends early fails the digit test at its terminating zero, so nothing beyond it is
    // read. Fewer than four digits give mask 0.
    for (int k = 0; k < 4; k++) {
        char c = second_dash[1 + k];
        if (c != '0' && c != '1')
            return base * 65536 + blend * 256;
        mask = mask * 2 + (c - '0');
    }
    return base * 65536 + blend * 256 + mask;
}

void tile_transitions_compute(terrain* t, const tile_pictures* pictures)
{
    const char* names[tile_type_limit] = {};
    // All names are collected before the first match, since a base or blend tile may have a higher
    // index than the tile naming it.
    for (int k = 0; k < t->tile_count; k++)
        names[k] = pictures->texture[k] ? tile_match_name(pictures->texture[k]) : nullptr;
    for (int k = 0; k < t->tile_count; k++) {
        int word = names[k] ? tile_name_match(names[k], names, t->tile_count) : -1;
        // No match, or a blend name whose other tile is missing: the tile
        // stands for itself (no transition).
        t->tile_transitions[k] = word >= 0 ? word : k * 65536 + k * 256;
    }
}

// ---------------------------------------------------------------------------
// Whole files
// ---------------------------------------------------------------------------

int tileinfo_scan(terrain* t, stream* s, tile_pictures* pictures)
{
    tile_table_clear(t, pictures);
    // One builder serves the whole file, because a tile's settings are spread over several lines.
    tile_builder builder;
    tile_builder_reset(&builder);
    file_warnings warnings("tileinfo warning: ");
    char line[tile_line_size];
    while (stream_gets(s, line, sizeof line))
        if (!tileinfo_statement(t, pictures, &builder, line))
            break;
    tile_transitions_compute(t, pictures);
    // Fails when no tile was stored, for instance when the file has settings but no addtile line.
    return t->tile_count > 0;
}

int texturelist_scan(terrain* t, stream* s, tile_pictures* pictures)
{
    tile_table_clear(t, pictures);
    file_warnings warnings("texturelist warning: ");
    char line[tile_line_size];
    // The line's result is ignored on purpose of the loop condition: a blank line also returns 0
    // and must not end the list, so the full table is tested here.
    while (t->tile_count < tile_type_limit && stream_gets(s, line, sizeof line))
        texturelist_line(t, pictures, line);
    tile_transitions_compute(t, pictures);
    return t->tile_count > 0;
}
