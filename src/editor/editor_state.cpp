// The editor's shared state: set-up at track load, the undo ring, the Save
// step and the edinfo file that keeps the gradients, and release at track
// unload.

#include "editor/editor.h"

#include "files/files.h"
#include "render/render.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

editor_state_record editor_state = {};
editor_view_record editor_view = {640, 480, 320, 240};

namespace {

size_t grid_points(const terrain* t)
{
    return size_t(t->grid_size) * size_t(t->grid_size);
}

// What an edinfo file may hold: far more than any track needs, little enough
// that a hostile file cannot run the editor out of memory.
constexpr int edinfo_gradient_limit = 4096;
constexpr int edinfo_point_limit = 65536;

// The plain tiles at the start of the tile table: entry i shows tile i on
// every corner.
int plain_tile_count(const terrain* t)
{
    int n = 0;
    while (n < t->tile_count && n < tile_type_limit) {
        int word = t->tile_transitions[n];
        if (((word >> 8) & 255) != n || ((word >> 16) & 255) != n)
            break;
        n++;
    }
    return n;
}

// Positions, distances and heights beyond this many feet are no track's: a
// profile of such numbers overflows the curve arithmetic.
constexpr float edinfo_value_limit = 1.0e6f;

bool usable(float v)
{
    return std::isfinite(v) && std::fabs(v) <= edinfo_value_limit;
}

// Why a gradient read from a file cannot be used, or null when it can.
const char* gradient_fault(const gradient* g)
{
    const float ends[4] = {g->x0, g->z0, g->x1, g->z1};
    for (float v : ends)
        if (!usable(v))
            return "an end is not a usable number";
    if (std::hypot(g->x1 - g->x0, g->z1 - g->z0) < gradient_min_length)
        return "its ends meet";
    int n = gradient_point_count(g);
    if (n < 2)
        return "fewer than two points";
    for (int k = 0; k < n; k++) {
        if (!usable(gradient_distance(g, k)) || !usable(gradient_point_height(g, k)))
            return "a point is not a usable number";
        if (k > 0 && !(gradient_distance(g, k) > gradient_distance(g, k - 1)))
            return "its distances do not increase";
    }
    return nullptr;
}

void gradient_release(gradient* g)
{
    grow_array_free(&g->points);
    grow_array_free(&g->types);
}

} // namespace

void editor_commit()
{
    editor_state_record& e = editor_state;
    e.status = "OK";
    if (!e.dirty)
        return;
    const terrain* t = e.terrain;
    if (!t || !t->heights || !e.work_heights)
        return;
    e.dirty = 0;
    size_t n = grid_points(t);
    memcpy(e.work_heights, t->heights, n * sizeof(float));
    undo_entry& u = e.undo[e.undo_next];
    memcpy(u.heights, t->heights, n * sizeof(float));
    if (t->shading)
        memcpy(u.shading, t->shading, n * 3);
    if (u.normals && t->normal_map)
        memcpy(u.normals, t->normal_map, n * 3);
    e.undo_next = (e.undo_next + 1) % editor_undo_levels;
    if (e.undo_count < editor_undo_levels)
        e.undo_count++;
}

void editor_undo()
{
    editor_state_record& e = editor_state;
    editor_commit();
    terrain* t = e.terrain;
    if (e.undo_count <= 1 || !t || !t->heights) {
        e.status = "No more undo levels!";
        return;
    }
    e.undo_count--;
    e.undo_next = (e.undo_next + editor_undo_levels - 1) % editor_undo_levels;
    const undo_entry& u = e.undo[(e.undo_next + editor_undo_levels - 1) % editor_undo_levels];
    size_t n = grid_points(t);
    memcpy(e.work_heights, u.heights, n * sizeof(float));
    memcpy(t->heights, u.heights, n * sizeof(float));
    terrain_tops_build(t);
    if (t->shading)
        memcpy(t->shading, u.shading, n * 3);
    if (u.normals && t->normal_map)
        memcpy(t->normal_map, u.normals, n * 3);
    e.dirty = 0;
    // The ground in memory now differs from what was last saved (an undo
    // past a save, or back to the shipped ground that was never saved
    // here): the quit screen must warn.
    t->changes = 3;
    t->height_generation++;
    if (t->render_method != terrain_method_none)
        terrain_mark_region(t, 0, 0, t->grid_size, t->grid_size);
    e.status = "Undo!";
}

void editor_gradients_clear()
{
    grow_array& list = editor_state.gradients;
    for (int i = 0; i < list.count; i++)
        gradient_release(grow_array_at<gradient>(&list, i));
    list.count = 0;
    editor_state.selected_gradient = -1;
    editor_state.selected_point = -1;
}

int editor_write_edinfo(stream* s)
{
    const grow_array& list = editor_state.gradients;
    for (int i = 0; i < list.count; i++) {
        const gradient* g = grow_array_at<gradient>(&list, i);
        if (stream_printf(s, "add_gradient %f %f %f %f\n", double(g->x0), double(g->z0), double(g->x1),
                double(g->z1)) <= 0)
            return 0;
        for (int k = 0; k < gradient_point_count(g); k++)
            if (stream_printf(s, "add_point %d %f %f\n", gradient_type(g, k), double(gradient_distance(g, k)),
                    double(gradient_point_height(g, k))) <= 0)
                return 0;
    }
    return 1;
}

int editor_save_edinfo()
{
    content_save_file f;
    if (!content_save_open(&f, "edinfo"))
        return 0;
    return content_save_close(&f, editor_write_edinfo(f.s));
}

namespace {

// A line starts with the keyword followed by white space or its end; the
// text after the white space, or null.
const char* keyword_rest(const char* line, const char* keyword)
{
    size_t n = strlen(keyword);
    if (strncmp(line, keyword, n) != 0)
        return nullptr;
    const char* p = line + n;
    if (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
        return nullptr;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    return p;
}

} // namespace

int editor_read_edinfo(stream* s)
{
    editor_state_record& e = editor_state;
    editor_gradients_clear();
    terrain* t = e.terrain;
    // Reading the gradients back changes nothing on the track.
    int changes = t ? t->changes : 0;
    char line[1001];
    int refused = 0;
    int current = -1; // the gradient the points go to
    while (stream_gets(s, line, int(sizeof line))) {
        const char* p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            p++;
        if (const char* rest = keyword_rest(p, "add_gradient")) {
            float v[4];
            current = -1;
            if (sscanf(rest, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4)
                continue;
            if (e.gradients.count >= edinfo_gradient_limit) {
                refused++;
                continue;
            }
            int before = e.gradients.count;
            gradient_new();
            if (e.gradients.count == before)
                continue;
            gradient* g = editor_gradient(before);
            g->x0 = v[0];
            g->z0 = v[1];
            g->x1 = v[2];
            g->z1 = v[3];
            g->points.count = 0;
            g->types.count = 0;
            current = before;
        } else if (const char* rest = keyword_rest(p, "add_point")) {
            int type;
            float point[2];
            if (sscanf(rest, "%d %f %f", &type, &point[0], &point[1]) != 3)
                continue;
            gradient* g = editor_gradient(current);
            if (!g)
                continue;
            if (g->points.count >= edinfo_point_limit) {
                refused++;
                continue;
            }
            uint8_t byte = type == 1 ? 1 : 0;
            grow_array_append(&g->points, point);
            grow_array_append(&g->types, &byte);
            int shorter = std::min(g->points.count, g->types.count);
            g->points.count = g->types.count = shorter;
        }
    }
    if (refused)
        console_printf("edinfo: %d lines beyond the editor's limits ignored", refused);

    // Keep only the gradients every tool can work with.
    grow_array& list = e.gradients;
    int kept = 0;
    for (int i = 0; i < list.count; i++) {
        gradient* g = grow_array_at<gradient>(&list, i);
        if (const char* fault = gradient_fault(g)) {
            console_printf("edinfo: gradient %d dropped: %s", i + 1, fault);
            gradient_release(g);
            continue;
        }
        if (kept != i)
            *grow_array_at<gradient>(&list, kept) = *g;
        kept++;
    }
    list.count = kept;
    e.selected_gradient = kept > 0 ? kept - 1 : -1;
    e.selected_point = -1;
    if (t)
        t->changes = changes;
    e.status = "OK";
    return kept;
}

namespace {

// A save cut short (the game killed while writing) leaves its "<file>.saving"
// temporaries in the track's per-user folder; no reader looks at them, and
// the next start clears them away.
void remove_leftover_saves()
{
    const char* user = data_dir(0);
    if (!user || !track_name || !data_name_is_safe(track_name))
        return;
    char* folder = path_join(user, track_name[0] == '@' ? track_name + 1 : track_name);
    if (!folder)
        return;
    std::string path = folder;
    free(folder);
    DIR* d = opendir(path.c_str());
    if (!d)
        return;
    static constexpr char suffix[] = ".saving";
    constexpr size_t suffix_length = sizeof suffix - 1;
    std::vector<std::string> leftovers;
    while (const dirent* entry = readdir(d)) {
        size_t n = strlen(entry->d_name);
        if (n > suffix_length && strcmp(entry->d_name + n - suffix_length, suffix) == 0)
            leftovers.push_back(path + "/" + entry->d_name);
    }
    closedir(d);
    for (const std::string& file : leftovers)
        if (unlink(file.c_str()) == 0)
            console_printf("Removed '%s' left by a save cut short", file.c_str() + path.size() + 1);
}

} // namespace

void editor_init(tovl_window* window, terrain* t)
{
    editor_state_record& e = editor_state;
    // A vehicle left out on the track before works no other ground.
    editor_vehicle_remove();
    e.hover_widget = -1;
    e.hover_mouse_x = e.hover_mouse_y = -100000;
    e.left_button = 0;
    e.right_button = 0;
    e.tool_ticks = 0;
    e.window = window;
    e.terrain = t;
    e.ref_x = -1;
    e.ref_z = -1;
    e.view_x = e.view_z = t ? 0.5f * t->field_size : 0.0f;
    e.mode = mode_raise;
    e.selected_gate = -1;
    e.selected_gradient = -1;
    e.selected_point = -1;
    e.selected_billboard = 0;
    e.added_billboard = -1;
    e.selected_statue = 0;
    e.selected_decal = 0;
    e.drag_handle = 0;
    grow_array_init(&e.gradients, int(sizeof(gradient)));
    grow_array_init(&e.decal_selection, int(sizeof(int32_t)));

    e.undo_next = 0;
    e.undo_count = 0;
    if (t && t->heights) {
        size_t n = grid_points(t);
        for (undo_entry& u : e.undo) {
            u.shading = static_cast<uint8_t*>(checked_malloc(n * 3));
            u.normals = t->normal_map ? static_cast<uint8_t*>(checked_malloc(n * 3)) : nullptr;
            u.heights = static_cast<float*>(checked_malloc(n * sizeof(float)));
        }
        e.work_heights = static_cast<float*>(checked_malloc(n * sizeof(float)));
    }
    remove_leftover_saves();
    e.status = "OK";
    // The loaded terrain is the first snapshot.
    e.dirty = 1;
    editor_commit();

    editor_tile.maximum = t ? std::max(0, plain_tile_count(t) - 1) : 0;
    if (editor_tile.value > editor_tile.maximum)
        editor_tile.value = editor_tile.maximum;

    if (track_name && data_name_is_safe(track_name)) {
        std::string name = std::string(track_name[0] == '@' ? "" : "@") + track_name + "/edinfo";
        if (name.size() <= size_t(data_path_max))
            if (stream* s = stream_open(name.c_str(), "rb")) {
                editor_read_edinfo(s);
                stream_close(s);
            }
    }
    e.status = "OK";
}

void editor_free()
{
    editor_state_record& e = editor_state;
    editor_vehicle_remove();
    editor_draw_release();
    free(e.work_heights);
    e.work_heights = nullptr;
    for (undo_entry& u : e.undo) {
        free(u.shading);
        free(u.normals);
        free(u.heights);
        u = {};
    }
    e.undo_next = 0;
    e.undo_count = 0;
    if (e.gradients.items)
        editor_gradients_clear();
    grow_array_free(&e.gradients);
    grow_array_free(&e.decal_selection);
    e.terrain = nullptr;
}

char* editor_user_track_folder()
{
    // The track's folder in the per-user folder may not exist yet: a track
    // that came with the game is saved there for the first time.
    const char* user = data_dir(0);
    if (!user || !track_name || !data_name_is_safe(track_name))
        return nullptr;
    char* folder = path_join(user, track_name[0] == '@' ? track_name + 1 : track_name);
    if (!folder)
        return nullptr;
    std::string path = std::string(folder) + "/";
    if (path.size() > folder_path_max) {
        free(folder);
        return nullptr;
    }
    make_folders_along(path.c_str());
    return folder;
}

void editor_save()
{
    editor_state_record& e = editor_state;
    terrain* t = e.terrain;
    free(editor_user_track_folder());
    // One group of safe saves: the files are put in place together once
    // every one was written whole, so a save cut short (a kill, a full disk)
    // never leaves new billboards beside the old ground. Every writer runs
    // even when one before it failed, so that the status names them all.
    save_group_begin();
    struct step {
        const char* name;
        int ok;
    } steps[] = {
        {"billboards", save_billboards()},
        {"timing_gates", save_timing_gates()},
        {"terrain", t ? terrain_save(t) : 0},
        {"statues", save_statues()},
        {"edinfo", editor_save_edinfo()},
    };
    std::string failed;
    for (const step& s : steps)
        if (!s.ok)
            failed += std::string(failed.empty() ? "" : ", ") + s.name;
    if (!save_group_end(failed.empty()) && failed.empty())
        failed = "the files could not be put in place";
    if (failed.empty()) {
        if (t)
            t->changes &= ~2;
        e.status = "Saved!";
        return;
    }
    // The unsaved bit stays: the quit screen still warns.
    snprintf(e.status_buffer, sizeof e.status_buffer, "Not saved: %s", failed.c_str());
    e.status = e.status_buffer;
    console_printf("Editor: %s", e.status_buffer);
}
