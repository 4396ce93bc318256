// The immediate-mode widget toolkit. There is no widget tree: screens lay
// their widgets out row by row with a moving pen every frame; each widget
// stores the window rectangle it covered, and the key handlers compare the
// mouse with those rectangles. The widget's record is the setting itself.

#include "ui/ui.h"

#include "render/render.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Draws menu widgets with fixed-function OpenGL and applies key events to their records.
// menu_begin scales the modelview matrix to menu units, in which a row is one unit high, and
// starts a pen and scale that convert the same positions to window pixels; menu_end pops that
// matrix. The draw functions for widgets save a pixel rectangle worked out from the pen, then draw
// at the matrix origin, so matrix and pen have to move together. The input functions test the
// mouse position in menu_view against the rectangle from the last draw. Named keys match once
// menu_keys_resolve has filled the shared table.
menu_view_record menu_view = {640, 480, 1.0f, 0.75f, -1, -1};

// Zero means the key has no code yet; menu_key_is relies on that.
tovl_event_code menu_keys[menu_key_count];
// Indexed by menu_key_index, so the order here must match that enum.
const char* const menu_key_names[menu_key_count] = {
    "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause",
    "cursor-left", "cursor-right", "page up", "page down",
};

// A name whose lookup fails keeps its previous entry, which is zero before the first successful
// call.
void menu_keys_resolve(tovl_window* window)
{
    for (int i = 0; i < menu_key_count; i++) {
        tovl_event_code code;
        if (tovl_input_code_from_name(window, &code, menu_key_names[i]))
            menu_keys[i] = code;
    }
}

int menu_key_is(tovl_event_code key, menu_key_index which)
{
    // Without the zero test, an event code of 0 would match each unresolved name.
    return menu_keys[which] && key == menu_keys[which];
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

const menu_colour_pair colours_normal = {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const menu_colour_pair colours_selected = {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 0, 0, 1}};
const menu_colour_pair colours_toggle_on = {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const menu_colour_pair colours_toggle_off = {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const menu_colour_pair colours_label = {{0, 0, 0, 0.25f}, {0.9f, 0.9f, 0.9f, 1}};
const menu_colour_pair colours_action = {{0, 1, 0, 0.3f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const menu_colour_pair colours_action_selected = {{0, 1, 0, 0.8f}, {0.9f, 0.9f, 0.9f, 1}};
const menu_colour_pair colours_available = {{0, 1, 0, 0.5f}, {0.9f, 0.9f, 0.9f, 1}};
const menu_colour_pair colours_not_available = {{1, 0, 0, 0.5f}, {0, 0, 0, 1}};
const rgba colour_backdrop = {0.2f, 0.2f, 0.2f, 0.5f};

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

void menu_begin(float a, float x, float y, menu_pen* pen, menu_scale* scale)
{
    // The height of the 4:3 area is divided into a units. A 640 by 480 window with extents 1 and
    // 0.75 takes the second branch; with a = 20 a unit is 640 / 26.67 = 24 pixels, so 20 rows fill
    // the 480.
    float ex = menu_view.extent_x, ey = menu_view.extent_y;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if (ex / ey > 4.0f / 3.0f) {
        // Wider than 4:3: the full height, side margins.
        glTranslatef(-ey * 4.0f / 3.0f, ey, -1);
        float s = 2 * ey / a;
        glScalef(s, s, s);
        // The matrix starts at the left edge of the 4:3 area but pixels count from the window
        // edge, so the pen also carries the side margin. With extents 1 and 0.5 and a = 20 the
        // margin is 0.333 * 20 / 1 = 6.67 units.
        pen->x = x + (ex - ey * 4.0f / 3.0f) * a / (2 * ey);
        pen->y = y;
        scale->x = float(menu_view.height) / a;
    } else {
        // 4:3 or taller: the full width, margins above and below.
        glTranslatef(-ex, 0.75f * ex, -1);
        float s = 1.5f * ex / a;
        glScalef(s, s, s);
        pen->x = x;
        // The top margin in units, subtracted because pen y falls going down the window. With both
        // extents 1 and a = 20 it is 0.25 * 1.333 * 20 / 2 = 3.33 units.
        pen->y = y - (ey - 0.75f * ex) * (4.0f / 3.0f) * a / (2 * ex);
        scale->x = float(menu_view.width) / ((4.0f / 3.0f) * a);
    }
    // Pen y grows upwards and window y grows downwards, hence the opposite sign.
    scale->y = -scale->x;
    glTranslatef(x, y, 0);
}

void menu_end()
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Moves the matrix and the pen by the same amount. Calling glTranslatef alone would shift the
// drawing but leave the saved mouse rectangles behind.
void menu_translate(menu_pen* pen, menu_scale*, float dx, float dy)
{
    glTranslatef(dx, dy, 0);
    pen->x += dx;
    pen->y += dy;
}

// Sets up just the matrix, with the full window height split into the given number of lines and no
// margins. It starts no pen, and it needs a matching menu_end to pop the matrix.
void menu_begin_lines(float lines)
{
    float ex = menu_view.extent_x, ey = menu_view.extent_y;
    float s = 2 * ey / lines;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Line 0 fills the top line: its baseline is one line below the top.
    glTranslatef(-ex, ey - s, -1);
    glScalef(s, s, s);
}

// The pen sits on the row's lower edge, so the top is at y + 1. With a scale of 24 and -24, a pen
// at y = -3 gives y0 = 48 and y1 = 72; the negative y scale keeps y0 below y1, as
// widget_mouse_over needs.
widget_rect menu_row_rect(const menu_pen* pen, const menu_scale* scale, float w)
{
    return {int32_t(pen->x * scale->x), int32_t((pen->y + 1) * scale->y), int32_t((pen->x + w) * scale->x),
            int32_t(pen->y * scale->y)};
}

// ---------------------------------------------------------------------------
// Primitives
// ---------------------------------------------------------------------------

void colour_unset(widget_rect* rect)
{
    *rect = {-1, -1, -1, -1};
}

// Real colour components lie between 0 and 1, so -1 cannot be confused with one.
void colour_unset(rgba* colour)
{
    *colour = {-1, -1, -1, -1};
}

// Returns with texturing and blending disabled and the current colour changed, so later drawing
// must set the state it needs.
void draw_filled_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0);
    glVertex3f(x0, y1, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x1, y0, 0);
    glEnd();
    glDisable(GL_BLEND);
}

void draw_filled_rect_colour(const rgba* c, float x0, float y0, float x1, float y1)
{
    draw_filled_rect(c->r, c->g, c->b, c->a, x0, y0, x1, y1);
}

// Accepts y0 and y1 in either order, but x0 must be the left side. The strips lie outside the
// given rectangle, menu_bw wide.
void draw_box(const rgba* c, float x0, float y0, float x1, float y1)
{
    const float bw = menu_bw;
    float lo_y = std::min(y0, y1), hi_y = std::max(y0, y1);
    draw_filled_rect_colour(c, x0 - bw, hi_y + bw, x1 + bw, hi_y);
    draw_filled_rect_colour(c, x0 - bw, lo_y, x1 + bw, lo_y - bw);
    draw_filled_rect_colour(c, x0 - bw, hi_y, x0, lo_y);
    draw_filled_rect_colour(c, x1, hi_y, x1 + bw, lo_y);
    // This quad covers the strips again, so the border is blended twice and looks stronger: an
    // alpha of 0.25 covers 1 - 0.75 * 0.75 = 0.4375 there, against 0.25 inside.
    draw_filled_rect_colour(c, x0 - bw, hi_y + bw, x1 + bw, lo_y - bw);
}

namespace {

// The five quads of a one-row box w wide: the border strips, then the whole.
void draw_row_box(const rgba* c, float w)
{
    draw_box(c, 0, 0, w, 1);
}

const char* option_text(const choice_widget* c)
{
    return choice_text(c);
}

} // namespace

// When set, it is called before each text box is drawn, with the requested width and not the width
// grown to fit the text.
void (*text_box_observer)(const char* text, float width);

void draw_text_box(const char* text, const rgba* text_colour, const rgba* box_colour, float width, float align)
{
    if (text_box_observer)
        text_box_observer(text, width);
    float tw = text_width(text);
    // Text wider than the request widens the box, which also keeps the alignment offset below from
    // going negative.
    float w = std::max(width, tw);
    draw_row_box(box_colour, w);
    glPushMatrix();
    // Align is the share of spare width put on the left: 0 is left, 0.5 centred, 1 right. A text 4
    // wide in a box of 10 at 0.5 starts at 3.
    glTranslatef((w - tw) * align, 0, 0);
    draw_text_color(text_colour->r, text_colour->g, text_colour->b, text_colour->a, text);
    glPopMatrix();
}

// ---------------------------------------------------------------------------
// Widgets
// ---------------------------------------------------------------------------

void draw_button(button_widget* b, int selected, const menu_pen* pen, const menu_scale* scale, float width, float align)
{
    const menu_colour_pair& c = selected ? colours_selected : colours_normal;
    b->rect = menu_row_rect(pen, scale, width);
    draw_text_box(b->label ? b->label : "", &c.text, &c.box, width, align);
}

void draw_label(button_widget* b, const menu_pen* pen, const menu_scale* scale, float width, float align,
    const rgba* text_colour, const rgba* box_colour)
{
    b->rect = menu_row_rect(pen, scale, width);
    draw_text_box(b->label ? b->label : "", text_colour, box_colour, width, align);
}

void draw_toggle(button_widget* b, int selected, const menu_pen* pen, const menu_scale* scale, float width,
    float align, int flags)
{
    // Selection hides the on or off colour. Bit 0 of flags means on; the other bits are ignored.
    const menu_colour_pair& c = selected ? colours_selected : (flags & 1) ? colours_toggle_on : colours_toggle_off;
    b->rect = menu_row_rect(pen, scale, width);
    draw_text_box(b->label ? b->label : "", &c.text, &c.box, width, align);
}

void draw_choice(choice_widget* c, int selected, const menu_pen* pen, const menu_scale* scale, float width,
    float align, float split)
{
    const menu_colour_pair& pair = selected ? colours_selected : colours_normal;
    c->rect = menu_row_rect(pen, scale, width);
    // Label and value each give up one border width at the split, so their borders meet there
    // without overlapping.
    draw_text_box(c->label, &colours_label.text, &colours_label.box, width * split - menu_bw, align);
    glPushMatrix();
    glTranslatef(width * split + menu_bw, 0, 0);
    draw_text_box(option_text(c), &pair.text, &pair.box, width * (1 - split) - menu_bw, align);
    glPopMatrix();
}

void draw_slider(slider_widget* s, int selected, const menu_pen* pen, const menu_scale* scale, float width,
    float align, float split)
{
    const float bw = menu_bw;
    const menu_colour_pair& pair = selected ? colours_selected : colours_normal;
    char widest[64], value[64];
    // The value column is sized for at least "1000.00" and not for the current value, so the
    // layout stays still while the value changes.
    snprintf(widest, sizeof widest, "%.2f", std::max(s->maximum, 1000.0));
    snprintf(value, sizeof value, "%.2f", s->value);
    float vw = text_width(widest);
    double range = s->maximum - s->minimum;
    // An empty or reversed range shows an empty bar and avoids dividing by zero. A value of 2.5
    // between 0 and 10 fills 0.25.
    float fill = range > 0 ? float(std::clamp((s->value - s->minimum) / range, 0.0, 1.0)) : 0.0f;

    s->rect = menu_row_rect(pen, scale, width);
    // The bar's ends in window pixels, which slider_handle_key uses to turn a mouse position into
    // a value. They must follow the same geometry as bar0 below.
    s->bar_x0 = int32_t((pen->x + width * split + bw) * scale->x);
    s->bar_x1 = int32_t((pen->x + width) * scale->x);

    // Three border widths are left out: one between the value and the split, and one each for the
    // facing borders of the label and value boxes.
    draw_text_box(s->label, &colours_label.text, &colours_label.box, width * split - vw - 3 * bw, align);
    glPushMatrix();
    glTranslatef(width * split - vw - bw, 0, 0);
    draw_text_box(value, &colours_label.text, &colours_label.box, vw, 1);
    glPopMatrix();

    float bar0 = width * split + bw;
    draw_box(&pair.box, bar0, 0, width, 1);
    draw_filled_rect_colour(&pair.text, bar0, 1, bar0 + (width - bar0) * fill, 0);
}

// Draws a solid block as wide as the character at the position. A position outside the text draws
// nothing; one just past its end is accepted.
void draw_text_caret(const text_field_widget* f, float r, float g, float b, int position)
{
    int length = int(strlen(f->text));
    if (position > length || position < 0)
        return;
    // Holds the text before the caret, whose measured width gives the block's left edge. The copy
    // is cut to 255 bytes to fit.
    char before[256];
    int n = std::min(position, int(sizeof before) - 1);
    memcpy(before, f->text, size_t(n));
    before[n] = 0;
    // At the end of the text a space stands in, so the block still has a width.
    char at[2] = {position < length ? f->text[position] : ' ', 0};
    float x0 = text_width(before);
    float x1 = x0 + text_width(at);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(r, g, b, 1);
    glBegin(GL_QUADS);
    glVertex3f(x0, 0, 0);
    glVertex3f(x0, 1, 0);
    glVertex3f(x1, 1, 0);
    glVertex3f(x1, 0, 0);
    glEnd();
}

void draw_text_field(text_field_widget* f, int selected, const menu_pen* pen, const menu_scale* scale, float width,
    float align, float split)
{
    const menu_colour_pair& pair = selected ? colours_selected : colours_normal;
    f->rect = menu_row_rect(pen, scale, width);
    draw_text_box(f->label, &colours_label.text, &colours_label.box, width * split - menu_bw, align);
    glPushMatrix();
    glTranslatef(width * split + menu_bw, 0, 0);
    draw_row_box(&pair.box, width * (1 - split) - menu_bw);
    // The caret is opaque, so it goes before the text; drawn afterwards it would cover the
    // character.
    if (selected)
        draw_text_caret(f, 0.5f, 0.5f, 0.5f, f->caret);
    draw_text_color(pair.text.r, pair.text.g, pair.text.b, pair.text.a, f->text);
    glPopMatrix();
}

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

int widget_mouse_over(const widget_rect* r)
{
    int x = menu_view.mouse_x, y = menu_view.mouse_y;
    // The comparisons are strict, so a rectangle of all -1 contains no point, not even the initial
    // mouse position of -1, -1.
    return r->x0 < x && x < r->x1 && r->y0 < y && y < r->y1;
}

// The list must end with a null pointer. Where rectangles overlap, the earliest entry wins.
int widget_under_mouse(const widget_rect* const* list)
{
    for (int i = 0; list[i]; i++)
        if (widget_mouse_over(list[i]))
            return i;
    return -1;
}

namespace {

int is_activate_key(tovl_event_code key)
{
    // Space arrives as its character code, so it needs no resolved name.
    return menu_key_is(key, mk_enter) || menu_key_is(key, mk_keypad_enter) || key == ' ';
}

} // namespace

int button_activated(const button_widget* b, tovl_event_code key)
{
    // Activation keys work wherever the mouse is, so the caller decides which button receives
    // them.
    if (is_activate_key(key))
        return 1;
    return menu_key_is(key, mk_cursor_left) && widget_mouse_over(&b->rect);
}

// Stores the wrapped index but returns the unwrapped one, so a caller can see a step past either
// end. With 3 options at index 2, the right key stores 0 and returns 3; the left key at index 0
// stores 2 and returns -1. Unrelated keys return the index held on entry.
int choice_handle_key(choice_widget* c, tovl_event_code key)
{
    int r = c->current;
    if (is_activate_key(key) || menu_key_is(key, mk_right) ||
        (menu_key_is(key, mk_cursor_left) && widget_mouse_over(&c->rect)))
        r = c->current + 1;
    else if (menu_key_is(key, mk_left))
        r = c->current - 1;
    // An empty run-time list keeps index 0, which every reader treats as
    // "no option" through choice_text.
    if (c->option_count <= 0)
        c->current = 0;
    else if (r < 0)
        c->current = c->option_count - 1;
    else if (r >= c->option_count)
        c->current = 0;
    else
        c->current = r;
    return r;
}

void slider_handle_key(slider_widget* s, tovl_event_code key)
{
    double v;
    if (menu_key_is(key, mk_left)) {
        v = s->value - s->step;
    } else if (menu_key_is(key, mk_right)) {
        v = s->value + s->step;
    } else if ((menu_key_is(key, mk_cursor_left) || key == menu_drag_code) && widget_mouse_over(&s->rect) &&
               s->bar_x0 - 15 <= menu_view.mouse_x && menu_view.mouse_x <= s->bar_x1 + 15) {
        // Both are divisors below; the value stays unchanged when either cannot be used.
        if (s->bar_x1 == s->bar_x0 || s->step <= 0)
            return;
        // The mouse may be slightly left of the bar, which makes t negative; the final clamp turns
        // that into the minimum.
        double t = double(menu_view.mouse_x - s->bar_x0) / double(s->bar_x1 - s->bar_x0);
        // Rounds to the nearest step counted from the minimum. With a bar from 100 to 300, the
        // mouse at 150, a range of 0 to 10 and step 1, t is 0.25 and floor(2.5 + 0.5) gives 3.
        v = std::floor(t * (s->maximum - s->minimum) / s->step + 0.5) * s->step + s->minimum;
    } else {
        return;
    }
    // Goes through float so that values have the same precision as those from
    // slider_set_from_text, then clamps in double so the limits stay exact.
    s->value = std::clamp(double(float(v)), s->minimum, s->maximum);
}

// The buffer must hold max_length + 1 bytes, the last for the terminator.
void text_field_handle_key(text_field_widget* f, tovl_event_code key)
{
    int length = int(strlen(f->text));
    int max = f->max_length;
    if (menu_key_is(key, mk_left)) {
        f->caret = std::clamp(f->caret - 1, 0, length);
        return;
    }
    if (menu_key_is(key, mk_right)) {
        f->caret = std::clamp(f->caret + 1, 0, length);
        return;
    }
    if (key > 255)
        return;
    // The edits below use the caret as an index, so it is first brought inside the current text.
    f->caret = std::clamp(f->caret, 0, length);
    if (key == 8) {
        if (f->caret > 0) {
            f->caret--;
            // The count includes the terminator. For "abc" with the caret moved from 2 to 1, two
            // bytes shift down and leave "ac".
            memmove(f->text + f->caret, f->text + f->caret + 1, size_t(length - f->caret));
        }
        return;
    }
    if (key == 127) {
        // Removes the character at the caret, which stays where it is; at the end of the text
        // nothing happens.
        if (f->caret < length)
            memmove(f->text + f->caret, f->text + f->caret + 1, size_t(length - f->caret));
        return;
    }
    // Accepts printable ASCII. A caret at max has no room for a character before the terminator,
    // in either typing mode.
    if (key < 32 || key > 126 || f->caret >= max)
        return;
    if (f->insert == 1) {
        // Shift right within the buffer; a full field drops its last character.
        memmove(f->text + f->caret + 1, f->text + f->caret, size_t(max - f->caret - 1));
        // With max - 1 characters present, the shift does not carry the old terminator along, so
        // this write ends the string.
        f->text[max] = 0;
    } else if (f->caret == length) {
        // Overwriting inside the text keeps the existing terminator; adding at the end replaces
        // it, so a new one is written first. The caret is below max here, which keeps the index
        // within the buffer.
        f->text[f->caret + 1] = 0;
    }
    f->text[f->caret] = char(key);
    f->caret++;
}
