// The editor view (view mode 2): the terrain from straight above in an
// orthographic projection, the statues, the current tool's markers, and the
// panel on the left as its layout gives it.

#include "editor/editor.h"
#include "editor/vehicle.h"

#include "files/files.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"
#include "ui/ui.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Must stay even: stadium draws each of its half circles with circle_segments / 2 steps, and an
// odd count would leave the arcs short of a half turn. At 64, one step is 5.625 degrees.
constexpr int circle_segments = 64;
const float two_pi = float(2 * M_PI);

// The circle lies flat at y = 0 and takes the current GL colour. A caller that wants it at another
// height has to translate first, as draw_collidable_spheres does.
void line_loop_circle(float x, float z, float radius)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < circle_segments; i++) {
        float a = float(i) * two_pi / circle_segments;
        glVertex3f(x + radius * std::sin(a), 0, z + radius * std::cos(a));
    }
    glEnd();
}

// Draws the narrower ring second so that the wider one stays visible as a border. With k = 1 the
// thick ring covers radii 0.3125 to 0.6875 and the thin one 0.375 to 0.625, leaving 0.0625 of the
// first colour on either side. The order matters because later drawing covers earlier drawing
// here.
void thick_and_thin_rings(float x, float z, float k, const float thick[4], const float thin[4])
{
    glColor4fv(thick);
    editor_draw_ring_at(x, z, 0.5f * k, 0.375f * k);
    glColor4fv(thin);
    editor_draw_ring_at(x, z, 0.5f * k, 0.25f * k);
}

} // namespace

void editor_draw_ring_at(float x, float z, float radius, float width)
{
    float inner = radius - 0.5f * width, outer = radius + 0.5f * width;
    glBegin(GL_QUAD_STRIP);
    // Runs to circle_segments inclusive: the last vertex pair falls on the first one again and
    // closes the strip, which GL does not do by itself.
    for (int i = 0; i <= circle_segments; i++) {
        float a = float(i) * two_pi / circle_segments;
        float s = std::sin(a), c = std::cos(a);
        glVertex3f(x + inner * s, 0, z + inner * c);
        glVertex3f(x + outer * s, 0, z + outer * c);
    }
    glEnd();
}

// The arrow starts at the origin and points along -z, with a ring at each end and the shaft fitted
// between the two ring centre lines. With radius 0.5 and length 4 the rings sit at z = 0 and z =
// -4 and the shaft runs from -0.5 to -3.5. Position, turn and size come from the matrix the caller
// has loaded.
void editor_draw_marker_arrow(float radius, float length, float width)
{
    editor_draw_ring_at(0, 0, radius, width);
    editor_draw_ring_at(0, -length, radius, width);
    float hw = 0.5f * width;
    float tip = radius - length;
    glBegin(GL_QUADS);
    glVertex3f(-hw, 0, -radius);
    glVertex3f(hw, 0, -radius);
    glVertex3f(hw, 0, tip);
    glVertex3f(-hw, 0, tip);
    // The barbs lie at 45 degrees, so offsetting their edges by h either way along z makes them
    // exactly width thick. With radius 0.5 and length 4 each runs from the tip at z = -3.5 to x =
    // 1 or -1 at z = -2.5.
    float h = width * std::sqrt(2.0f) / 2;
    float back = radius - 3 * length / 4;
    for (float side : {-1.0f, 1.0f}) {
        glVertex3f(0, 0, tip + h);
        glVertex3f(0, 0, tip - h);
        glVertex3f(side * (length / 4 + h), 0, back);
        glVertex3f(side * length / 4, 0, back + h);
    }
    glEnd();
}

namespace {

// Draws the line between both ends, a cross at the start and a ring marker at each end. It leaves
// blending on with the usual alpha function, which draw_profile_graph relies on when it runs
// afterwards.
void draw_gradient(int index)
{
    const editor_state_record& e = editor_state;
    const gradient* g = editor_gradient(index);
    if (!g)
        return;
    float k = editor_marker_unit();
    // Full opacity is kept for the selected gradient while gradients are being placed. In the
    // other modes that draw them they are all faint, so they don't cover the work in hand.
    bool emphasised = index == e.selected_gradient && e.mode == mode_gradient_placement;
    float alpha = emphasised ? 1.0f : 0.25f;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, alpha);
    glBegin(GL_LINES);
    glVertex3f(g->x0, 0, g->z0);
    glVertex3f(g->x1, 0, g->z1);
    glVertex3f(g->x0 - 2 * k, 0, g->z0);
    glVertex3f(g->x0 + 2 * k, 0, g->z0);
    glVertex3f(g->x0, 0, g->z0 - 2 * k);
    glVertex3f(g->x0, 0, g->z0 + 2 * k);
    glEnd();
    const float black[4] = {0, 0, 0, alpha}, white[4] = {1, 1, 1, alpha};
    thick_and_thin_rings(g->x0, g->z0, k, black, white);
    thick_and_thin_rings(g->x1, g->z1, k, black, white);
    if (index == e.selected_gradient) {
        // The circle around the start normally has the gradient's full length as radius. While a
        // valid point is selected in edit mode it takes that point's distance instead, and so
        // crosses the graph's base line right below the point, since the graph lays distance along
        // +x from the same start.
        float radius = gradient_length(g);
        if (e.mode == mode_gradient_edit && e.selected_point >= 0 && e.selected_point < gradient_point_count(g))
            radius = gradient_distance(g, e.selected_point);
        glColor4f(1, 1, 1, 0.25f);
        line_loop_circle(g->x0, g->z0, radius);
    }
}

// Lays the height profile flat on the ground beside the gradient's start. There must be a selected
// gradient; editor_draw checks this before calling. A gradient without points draws nothing.
void draw_profile_graph()
{
    const editor_state_record& e = editor_state;
    const gradient* g = editor_selected_gradient();
    int n = gradient_point_count(g);
    if (n < 1)
        return;
    float k = editor_marker_unit();
    float d0 = gradient_distance(g, 0), d1 = gradient_distance(g, n - 1);
    // Distance goes along +x and height along -z, because -z is up on the screen in this view. A
    // point at distance 30 and height 20 lands at (x0 + 30, z0 - 20).
    auto at = [&](float d, float h) { glVertex3f(g->x0 + d, 0, g->z0 - h); };
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glColor4f(1, 1, 1, 0.25f);
    glBegin(GL_QUADS);
    at(d0, 0);
    at(d1, 0);
    at(d1, 100);
    at(d0, 100);
    glEnd();
    // Two grids over each other, a stronger one every 10 units and a faint one every 2.5. Both
    // steps are exact in binary, so adding them up reaches the line at height 100 without rounding
    // loss. The upright lines count from d0, so the last may stop short of d1.
    for (float step : {10.0f, 2.5f}) {
        glColor4f(0, 0, 0, step == 10.0f ? 0.25f : 0.0625f);
        glBegin(GL_LINES);
        for (float h = 0; h <= 100; h += step) {
            at(d0, h);
            at(d1, h);
        }
        for (float d = d0; d <= d1; d += step) {
            at(d, 0);
            at(d, 100);
        }
        glEnd();
    }
    glDisable(GL_BLEND);
    glColor4f(0, 0, 0, 1);
    // The loop goes from the base line at d0 through the profile and back down to the base line at
    // d1, and GL closes it along the bottom.
    glBegin(GL_LINE_LOOP);
    at(d0, 0);
    for (int i = 0; i < n; i++) {
        float da = gradient_distance(g, i);
        // A segment of type 1 is sampled every 0.25 units, with the fraction along it running from
        // 0 up to but not including 1; the next point supplies the end. Two points at the same
        // distance give no samples, so the division by db - da is never reached with zero. The
        // last point has no segment after it and is always a plain vertex.
        if (gradient_type(g, i) == 1 && i + 1 < n) {
            float db = gradient_distance(g, i + 1);
            for (float d = da; d < db; d += 0.25f)
                at(d, gradient_curve(i, (d - da) / (db - da)));
        } else {
            at(da, gradient_point_height(g, i));
        }
    }
    at(d1, 0);
    glEnd();
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1}, black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    for (int i = 0; i < n; i++) {
        bool chosen = i == e.selected_point;
        thick_and_thin_rings(g->x0 + gradient_distance(g, i), g->z0 - gradient_point_height(g, i), k,
            chosen ? black : grey, chosen ? white : black);
    }
}

// A line loop of two half circles around p and q joined by their tangents.
void stadium(float px, float pz, float qx, float qz, float radius)
{
    // The direction from p to q as an angle for (sin, cos), the same convention as the circles
    // use. When p and q coincide it is 0 and the two halves make up an ordinary circle.
    float a = std::atan2(qx - px, qz - pz);
    glBegin(GL_LINE_LOOP);
    auto arc = [&](float cx, float cz, float from) {
        for (int i = 0; i <= circle_segments / 2; i++) {
            float b = from + float(i) * two_pi / circle_segments;
            glVertex3f(cx + radius * std::sin(b), 0, cz + radius * std::cos(b));
        }
    };
    // The first half circle bulges away from q and the second away from p. Each arc ends where a
    // tangent begins, so the line loop draws both straight sides by joining the arcs in this
    // order.
    arc(px, pz, a + float(M_PI) / 2);
    arc(qx, qz, a - float(M_PI) / 2);
    glEnd();
}

// Shows the reach of the brush at the cursor. The radius slider is multiplied by editor_pixel_size
// to get world units, and the focus slider is the inner ring's share of the outer: radius 40 and
// focus 0.5 put the inner ring at 20 times the pixel size.
void draw_brush_outline(float px, float pz)
{
    const editor_state_record& e = editor_state;
    float s = editor_pixel_size();
    float outer = float(editor_radius.value) * s;
    float inner = float(editor_radius.value * editor_focus.value) * s;
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    for (float radius : {inner, outer}) {
        // With a focus of zero the inner ring would shrink to a dot at the cursor, so it is left
        // out.
        if (radius == inner && !(editor_focus.value > 0))
            continue;
        // A negative ref_x stands for no reference point. With one, the outline covers the whole
        // stroke from the reference to the cursor.
        if (e.ref_x < 0)
            line_loop_circle(px, pz, radius);
        else
            stadium(px, pz, e.ref_x, e.ref_z, radius);
    }
}

// Each gate appears as a half disc on the side its normal points to, with a marker at the centre
// and another at the rim along the normal.
void draw_gates()
{
    const editor_state_record& e = editor_state;
    float k = editor_marker_unit();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1}, black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    for (int i = 0; gate_records && i < gate_count; i++) {
        const timing_gate& g = gate_records[i];
        bool chosen = i == e.selected_gate;
        float a = std::atan2(g.nx, g.nz);
        glColor4fv(chosen ? white : black);
        glBegin(GL_LINE_LOOP);
        // The small addition to the limit keeps the last of the 33 vertices when the repeated
        // float steps add up to slightly more than half a turn. Without it the arc could end one
        // step early and the straight side would be crooked.
        for (float b = a - float(M_PI) / 2; b <= a + float(M_PI) / 2 + 1e-4f; b += two_pi / circle_segments)
            glVertex3f(g.x + g.radius * std::sin(b), 0, g.z + g.radius * std::cos(b));
        glVertex3f(g.x, 0, g.z);
        glEnd();
        float n = std::hypot(g.nx, g.nz);
        float hx = g.x, hz = g.z;
        // A normal of zero length has no direction, so the rim marker stays on the centre instead
        // of dividing by zero.
        if (n > 0) {
            hx += g.nx / n * g.radius;
            hz += g.nz / n * g.radius;
        }
        thick_and_thin_rings(g.x, g.z, k, chosen ? black : grey, chosen ? white : black);
        thick_and_thin_rings(hx, hz, k, chosen ? black : grey, chosen ? white : black);
    }
    // A second pass, so that the numbers lie on top of the outlines and markers of all gates, not
    // just of those drawn earlier.
    for (int i = 0; gate_records && i < gate_count; i++) {
        char label[16];
        snprintf(label, sizeof label, "%d", i);
        glPushMatrix();
        glTranslatef(gate_records[i].x, 0, gate_records[i].z);
        // Text is drawn in the x-y plane. This turn cancels the view's quarter turn about x, so
        // the label faces the viewer.
        glRotatef(-90, 1, 0, 0);
        glScalef(25, 25, 25);
        draw_text_white(label);
        glPopMatrix();
    }
}

// An object's arrow at (x, z) turned by the angle (radians) about the
// vertical, a thick arrow in one grey under a thin one in another.
void arrow_marker(float x, float z, float angle, float k, float thick_grey, float thin_grey)
{
    glPushMatrix();
    glTranslatef(x, 0, z);
    glRotatef(angle * 180.0f / float(M_PI), 0, 1, 0);
    glScalef(k, k, k);
    glColor4f(thick_grey, thick_grey, thick_grey, 1);
    editor_draw_marker_arrow(0.5f, 4, 0.375f);
    glColor4f(thin_grey, thin_grey, thin_grey, 1);
    editor_draw_marker_arrow(0.5f, 4, 0.25f);
    glPopMatrix();
}

// The outer circle has half of size times scale as its radius, so it spans the billboard's width
// at that scale. The colour a is used for this circle and the thin ring, c for the thick ring
// beneath.
void draw_billboard_marker(const billboard* b, const float a[4], const float c[4])
{
    float k = editor_marker_unit();
    glColor4fv(a);
    line_loop_circle(b->x, b->z, 0.5f * b->size * b->scale);
    thick_and_thin_rings(b->x, b->z, k, c, a);
}

void draw_billboards()
{
    const editor_state_record& e = editor_state;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const float black[4] = {0, 0, 0, 1}, grey[4] = {0.5f, 0.5f, 0.5f, 1}, white[4] = {1, 1, 1, 1};
    // Entries before first_file_billboard get no marker and can't be shown as chosen either.
    for (int i = first_file_billboard; i < billboard_list.count; i++)
        draw_billboard_marker(grow_array_at<billboard>(&billboard_list, i), black, grey);
    // The chosen one is drawn a second time after all the others, in its own colours, so that a
    // neighbour overlapping it can't hide it. The range test also covers the case where nothing is
    // selected.
    int chosen = e.selected_billboard;
    if (chosen >= first_file_billboard && chosen < billboard_list.count)
        draw_billboard_marker(grow_array_at<billboard>(&billboard_list, chosen), white, black);
}

void draw_statue_markers()
{
    const editor_state_record& e = editor_state;
    float k = editor_marker_unit();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    for (int i = 0; i < statue_list.count; i++) {
        const statue* s = grow_array_at<statue>(&statue_list, i);
        bool chosen = i == e.selected_statue;
        arrow_marker(s->x, s->z, s->yaw, k, chosen ? 0.0f : 0.5f, chosen ? 1.0f : 0.0f);
    }
}

// The decals near the cursor as arrows along their angle.
void draw_decal_markers(float cx, float cz)
{
    const editor_state_record& e = editor_state;
    terrain* t = e.terrain;
    if (!t || !t->decals.items)
        return;
    // A selection index outside the list counts as none. When different decals are to be hidden
    // there is then nothing to compare with, and no markers are drawn.
    const decal* chosen = e.selected_decal >= 0 && e.selected_decal < t->decals.count
                              ? grow_array_at<decal>(&t->decals, e.selected_decal)
                              : nullptr;
    bool hide_different = editor_hide_different.current == 1;
    if (hide_different && !chosen)
        return;
    float k = editor_marker_unit();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // The index answers for a square 200 units wide around the cursor. Its corners are about 141
    // units away, so the distance test below trims the result to a circle of 100.
    const grow_array* near = decal_index_query(t, cx - 100, cz - 100, cx + 100, cz + 100);
    for (int n = 0; near && n < near->count; n++) {
        int i = *grow_array_at<int32_t>(near, n);
        if (i < 0 || i >= t->decals.count)
            continue;
        const decal* d = grow_array_at<decal>(&t->decals, i);
        if (std::hypot(d->x - cx, d->z - cz) > 100)
            continue;
        // Two decals count as alike only if both their pixel pointer and their texture match. The
        // chosen decal can't be null here, because hiding without one has already returned.
        if (hide_different && (d->pixels != chosen->pixels || d->texture != chosen->texture))
            continue;
        bool selected = false;
        for (int m = 0; m < e.decal_selection.count && !selected; m++)
            selected = *grow_array_at<int32_t>(&e.decal_selection, m) == i;
        float thick = 0.5f, thin = 0.0f; // others: grey, then black
        // The single selected decal takes precedence over membership in the selection: white on
        // black for it, grey on black for the rest of the selection.
        if (i == e.selected_decal) {
            thick = 0.0f;
            thin = 1.0f;
        } else if (selected) {
            thick = 0.0f;
            thin = 0.5f;
        }
        arrow_marker(d->x, d->z, d->angle, k, thick, thin);
    }
}

void draw_statue_wireframes()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor4f(0, 0, 0, 1);
    for (int i = 0; i < statue_list.count; i++) {
        const statue* s = grow_array_at<statue>(&statue_list, i);
        if (!s->model)
            continue;
        const float* r = s->orientation;
        // The orientation is stored by rows and GL reads matrices by columns, so the nine values
        // are transposed: r[1] goes to m[4]. The position fills the last column.
        const float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, s->x, s->y, s->z, 1};
        glPushMatrix();
        glMultMatrixf(m);
        model_draw_wire(s->model);
        glPopMatrix();
    }
}

void draw_collidable_spheres()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(0, 0, 0, 1);
    for (int i = 0; i < statue_list.count; i++) {
        const statue* s = grow_array_at<statue>(&statue_list, i);
        if (!s->shape)
            continue;
        const float* r = s->orientation;
        float c[3], radius;
        // The spheres are asked for by number until the call reports that there is none left.
        // Their centres are relative to the statue, so each is turned by the rows of the
        // orientation and then moved to the statue's position.
        for (int k = 0; collision_shape_sphere(s->shape, k, c, &radius); k++) {
            float x = s->x + r[0] * c[0] + r[1] * c[1] + r[2] * c[2];
            float y = s->y + r[3] * c[0] + r[4] * c[1] + r[5] * c[2];
            float z = s->z + r[6] * c[0] + r[7] * c[1] + r[8] * c[2];
            glPushMatrix();
            // The circle helper draws at height 0, so the sphere's height has to come from the
            // matrix. It matters because depth testing is still in force when these are drawn.
            glTranslatef(0, y, 0);
            line_loop_circle(x, z, radius);
            glPopMatrix();
        }
    }
}

// Outlines the grid cell under the cursor. A terrain must be present, and its spacing has to be
// above zero or the doubling below would not end.
void draw_snap_cell(float cx, float cz)
{
    const terrain* t = editor_state.terrain;
    float cell = t->spacing;
    float wanted = std::exp2(float(editor_strength.value));
    // The cell is the terrain's spacing doubled until it reaches 2 to the power of the strength.
    // Spacing 1 and strength 2.5 ask for about 5.66 and give a cell of 8.
    while (cell < wanted)
        cell *= 2;
    // Rounding down instead of towards zero keeps cells the same size across the origin: with a
    // cell of 8, a cursor at -3 belongs to the cell from -8 to 0.
    float fx = std::floor(cx / cell) * cell, fz = std::floor(cz / cell) * cell;
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_LINE_LOOP);
    glVertex3f(fx, 0, fz);
    glVertex3f(fx, 0, fz + cell);
    glVertex3f(fx + cell, 0, fz + cell);
    glVertex3f(fx + cell, 0, fz);
    glEnd();
}

// The editor's own texture of the previewed tile (software compositing),
// and the picture it holds.
struct tile_preview {
    GLuint texture;
    // Kept only to compare addresses with the next picture; the preview neither reads through it
    // later nor owns the memory.
    const uint8_t* shown;
    int width, height;
};
tile_preview preview = {};

// The texture the Tilemap Edit preview shows for a tile. The GPU methods
// keep a texture per tile type; software compositing keeps only the tile's
// picture in memory, so its picture is put into a texture of the editor's
// own, made again whenever another picture is shown.
texture_id tile_preview_texture(const terrain* t, int tile)
{
    if (!t || tile < 0 || tile >= tile_type_limit)
        return 0;
    if (t->tile_textures[tile])
        return t->tile_textures[tile];
    const uint8_t* pixels = t->tile_pixels[tile];
    int w = t->tile_widths[tile], h = t->tile_heights[tile];
    if (!pixels || w <= 0 || h <= 0)
        return 0;
    tile_preview& p = preview;
    if (!p.texture) {
        glGenTextures(1, &p.texture);
        // A new texture has no image yet, so forgetting the shown picture forces the upload below.
        p.shown = nullptr;
    }
    glBindTexture(GL_TEXTURE_2D, p.texture);
    // A picture is recognised by its address and size, so the same tile in the next frame costs
    // only a bind.
    if (pixels != p.shown || w != p.width || h != p.height) {
        // There are no mipmaps here, and GL's default minifying filter needs them: without this
        // line the texture would be incomplete and not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        p.shown = pixels;
        p.width = w;
        p.height = h;
    }
    return p.texture;
}

void draw_tile_preview(texture_id texture)
{
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        // In this mode the texture's alpha mixes its colour over the white set below. The usual
        // modulate mode is put back at the end, since this setting would otherwise carry over to
        // later textured drawing.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glColor4f(1, 1, 1, 1);
    // Texture (0, 0) at the top-left of the layer, whose y runs upwards.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, 1, 0);
    glTexCoord2f(0, 0);
    glVertex3f(0, 1, 0);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
}

// The vehicle from above in yellow: the chassis outline, each wheel as a
// ring, and the blade as a bar across its front.
void draw_vehicle()
{
    const vehicle* v = editor_vehicle();
    if (!v)
        return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(1, 0.85f, 0, 1);
    dBodyID chassis = v->bodies[8];
    // Turns a corner given in the chassis's own frame, at the level of its underside offset, into
    // world coordinates and drops the height. A tilted vehicle therefore appears foreshortened.
    auto point = [&](float x, float z) {
        dVector3 w;
        dBodyGetRelPointPos(chassis, x, -chassis_height, z, w);
        glVertex3f(float(w[0]), 0, float(w[2]));
    };
    const float hw = vehicle_width / 2, hl = vehicle_length / 2;
    glBegin(GL_LINE_LOOP);
    point(-hw, -hl);
    point(hw, -hl);
    point(hw, hl);
    point(-hw, hl);
    glEnd();
    // Bodies 0 to 7 are the wheels; number 8 is the chassis used above.
    for (int i = 0; i < 8; i++) {
        const dReal* p = dBodyGetPosition(v->bodies[i]);
        editor_draw_ring_at(float(p[0]), float(p[2]), 1.0f, 0.5f);
    }
    // The blade's ends as the blade work finds them, level B ignored: seen
    // from above it lies blade_reach ahead of the base point.
    dVector3 f;
    dBodyVectorToWorld(chassis, 0, 0, -1, f);
    float n = std::hypot(float(f[0]), float(f[2]));
    // A chassis pointing straight up or down has no heading on the ground, so the blade is left
    // out.
    if (!(n > 0))
        return;
    float nx = float(f[0]) / n, nz = float(f[2]) / n;
    // The blade level is a slope and m is the cosine belonging to it, which shortens both the
    // reach and the width as seen from above. A level of 0.75 gives m = 0.8.
    float b = v->blade_level, m = 1.0f / std::sqrt(1 + b * b);
    dVector3 base;
    dBodyGetRelPointPos(chassis, 0, -chassis_height, 0, base);
    float cx = float(base[0]) + blade_reach * m * nx, cz = float(base[2]) + blade_reach * m * nz;
    // Half the blade's width, at right angles to the heading, so the bar extends equally to both
    // sides of its centre.
    float ex = blade_width / 2 * m * nz, ez = -blade_width / 2 * m * nx;
    glLineWidth(3);
    glBegin(GL_LINES);
    glVertex3f(cx + ex, 0, cz + ez);
    glVertex3f(cx - ex, 0, cz - ez);
    glEnd();
    glLineWidth(1);
}

// The panel has its own units: 64 to the height of the view, starting at the top-left corner with
// y running to negative values. Sizes thus follow the window height.
void draw_panel()
{
    const editor_state_record& e = editor_state;
    editor_panel_item items[editor_panel_item_limit];
    int count = editor_panel_layout(items);

    float v = view_extents.vertical, h = view_extents.horizontal;
    // Pixels per panel unit, 12 for a view 768 pixels high. The scale handed to the widgets turns
    // y around, because pixels are given a positive direction downwards there.
    float unit = float(std::max(1, int(editor_view.height))) / 64.0f;
    const menu_scale scale = {unit, -unit};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-h, v, 0);
    float s = 2 * v / 64.0f;
    glScalef(s, s, 1);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);

    draw_filled_rect(0, 0, 0, 0.5f, 0, 0, 21, -64);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A strip a quarter unit wide fades from half black to nothing, softening the panel's right
    // edge.
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex3f(21, 0, 0);
    glVertex3f(21, -64, 0);
    glColor4f(0, 0, 0, 0);
    glVertex3f(21.25f, -64, 0);
    glVertex3f(21.25f, 0, 0);
    glEnd();

    const rgba info_text = {0.9f, 0.9f, 0.9f, 1}, info_box = {0, 0, 0, 0.25f};
    for (int i = 0; i < count; i++) {
        const editor_panel_item& it = items[i];
        const menu_pen pen = {it.x, it.y};
        glPushMatrix();
        glTranslatef(it.x, it.y, 0);
        int w = it.widget;
        // Widget numbers below editor_mode_count are the modes themselves, so the current mode's
        // button stays lit as well as the one under the cursor. Other widgets light up only when
        // hovered.
        int selected = it.kind == panel_widget && (w == e.hover_widget || (w < editor_mode_count && w == e.mode));
        if (it.kind == panel_info) {
            draw_text_box(it.text, &info_text, &info_box, 20, 0);
        } else if (it.kind == panel_preview) {
            glScalef(4, 4, 1);
            const terrain* t = e.terrain;
            // For a preview item the widget field carries a tile number, not a widget, which is
            // why the kind is tested before the number is used to pick a control.
            draw_tile_preview(tile_preview_texture(t, std::clamp(w, 0, 255)));
        } else if (w < editor_mode_count) {
            draw_button(&editor_mode_buttons[w], selected, &pen, &scale, 20, 0);
        } else {
            switch (w) {
            case ew_submode: draw_choice(&editor_submode, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_save: draw_button(&editor_save_button, selected, &pen, &scale, 20, 0); break;
            case ew_zoom: draw_slider(&editor_zoom, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_strength: draw_slider(&editor_strength, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_focus: draw_slider(&editor_focus, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_radius: draw_slider(&editor_radius, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_billboard_spacing: draw_slider(&editor_billboard_spacing, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_billboard_height: draw_slider(&editor_billboard_height, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_new_gradient: draw_button(&editor_new_gradient, selected, &pen, &scale, 20, 0); break;
            case ew_copy_gradient: draw_button(&editor_copy_gradient, selected, &pen, &scale, 20, 0); break;
            case ew_segment_type: draw_choice(&editor_segment_type, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_granularity: draw_slider(&editor_granularity, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_set_from_terrain: draw_button(&editor_set_from_terrain, selected, &pen, &scale, 20, 0); break;
            case ew_flatten: draw_button(&editor_flatten, selected, &pen, &scale, 20, 0); break;
            case ew_set_switch_point: draw_button(&editor_set_switch_point, selected, &pen, &scale, 20, 0); break;
            case ew_clear_switch_point: draw_button(&editor_clear_switch_point, selected, &pen, &scale, 20, 0); break;
            case ew_tile: draw_slider(&editor_tile, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_show_collidable: draw_choice(&editor_show_collidable, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_snap_to_gradient: draw_button(&editor_snap_to_gradient, selected, &pen, &scale, 20, 0); break;
            case ew_decal_spacing: draw_slider(&editor_decal_spacing, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_orientation: draw_choice(&editor_orientation, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_hide_different: draw_choice(&editor_hide_different, selected, &pen, &scale, 20, 0, 0.5f); break;
            case ew_level: draw_choice(&editor_level, selected, &pen, &scale, 20, 0, 0.5f); break;
            default: break;
            }
        }
        glPopMatrix();
    }
    glDisable(GL_BLEND);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace

void editor_draw()
{
    editor_state_record& e = editor_state;
    // A terrain without heights is treated as no terrain: the view stays black and only the panel
    // is drawn.
    terrain* t = e.terrain && e.terrain->heights ? e.terrain : nullptr;
    float cx = 0, cz = 0;
    editor_cursor_world(&cx, &cz);

    if (t && t->render_method != terrain_method_none) {
        // The cursor stands in for the camera at height 0, without a viewing direction, so the
        // texture updates that follow work from the place being edited.
        t->camera_position[0] = cx;
        t->camera_position[1] = 0;
        t->camera_position[2] = cz;
        t->camera_direction[0] = t->camera_direction[1] = t->camera_direction[2] = 0;
        // Textures refine around the cursor.
        for (int k = 0; k < 8; k++)
            terrain_update_textures(t);
    }

    glViewport(0, 0, editor_view.width, editor_view.height);
    float h = view_extents.horizontal, v = view_extents.vertical;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-h, h, -v, v, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (shaders_active) {
        shader_use(shader_fixed);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        shader_set_envmat(identity);
    }
    glEnable(GL_DEPTH_TEST);
    // The test stays enabled although everything passes, because GL writes depth only while it is
    // on. The statues are later compared with what was written.
    glDepthFunc(GL_ALWAYS);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);

    if (t) {
        float z = editor_zoom_factor();
        float side = t->field_size;
        glPushMatrix();
        // Turns the world so that its height points at the viewer and -z points up on the screen.
        glRotatef(90, 1, 0, 0);
        glTranslatef(0, -1, 0);
        // At a zoom factor of 1 the field's side exactly fills the view's height. With v = 1, a
        // side of 512 and a factor of 4 the scale is 1/64, and 128 units fit from top to bottom.
        float scale = 2 * z * v / side;
        glScalef(scale, scale, scale);
        glTranslatef(-e.view_x, 0, -e.view_z);

        if (t->render_method != terrain_method_none) {
            // The drop is a shared setting, so it is changed for this one call and then put back.
            // In decal mode the existing value is used.
            int drop = ground_texture_drop;
            if (e.mode != mode_decals)
                ground_texture_drop = 6;
            terrain_draw(t);
            ground_texture_drop = drop;
        }

        scene_lights_apply();
        // From here on statues and collision circles are tested against depth, and fragments with
        // alpha below 0.75 are thrown away.
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, 0.75f);
        draw_statue_wireframes();
        const float eye[3] = {0, 1000, 0};
        draw_statues(eye);
        // The fixed shader is selected again for the lines and markers that follow the statues.
        if (shaders_active)
            shader_use(shader_fixed);
        glDisable(GL_LIGHTING);
        if (e.mode == mode_statues && editor_show_collidable.current == 1)
            draw_collidable_spheres();

        // The markers use alpha as low as 0.0625 and would vanish under the alpha test. They also
        // lie at height 0, so depth has to be ignored or the ground and statues could cover them.
        glDisable(GL_ALPHA_TEST);
        glDepthFunc(GL_ALWAYS);
        switch (e.mode) {
        case mode_timing_gate:
            draw_gates();
            break;
        case mode_gradient_placement:
            for (int i = 0; i < e.gradients.count; i++)
                draw_gradient(i);
            break;
        case mode_gradient_edit:
            // Without a selected gradient this mode shows none at all. The graph comes after the
            // gradients, both to lie on top and because it uses the blending they set.
            if (editor_selected_gradient()) {
                for (int i = 0; i < e.gradients.count; i++)
                    draw_gradient(i);
                draw_profile_graph();
            }
            break;
        case mode_linear_paint:
        case mode_linear_add:
        case mode_radial_paint:
        case mode_radial_add:
            for (int i = 0; i < e.gradients.count; i++)
                draw_gradient(i);
            draw_brush_outline(cx, cz);
            break;
        case mode_billboards:
            draw_billboards();
            break;
        case mode_statues:
            draw_statue_markers();
            break;
        case mode_snap:
            draw_snap_cell(cx, cz);
            break;
        case mode_decals:
            draw_decal_markers(cx, cz);
            break;
        default:
            draw_brush_outline(cx, cz);
            break;
        }
        // Comes after the mode's markers, so the vehicle stays visible on top in every mode.
        draw_vehicle();
        glPopMatrix();
    }
    // Some of the marker routines leave blending on, so it is reset before the panel.
    glDisable(GL_BLEND);
    draw_panel();
    // The panel switches depth testing off, and the markers left the comparison at always passing.
    // Both are set for whatever is drawn next.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
}

// Has to run while the GL context that made the texture is current. Clearing the record makes a
// second call harmless and lets the next preview create its texture afresh.
void editor_draw_release()
{
    if (preview.texture)
        glDeleteTextures(1, &preview.texture);
    preview = {};
}
