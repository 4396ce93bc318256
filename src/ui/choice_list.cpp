// The choice list screen: a long option list (tracks, bikes, textures)
// picked from pages of 20 striped rows, then back to the screen it came from.

#include "ui/ui.h"

#include <GL/gl.h>

#include <algorithm>

// Lets the user pick one option of a widget by paging through its labels. choice_list_open records
// the widget, the callback and the screen to return to, then fills page 0; choice_list_set_page
// copies labels into the rows, and drawing and keys read those rows, not the options.
// menu_selection is 0 for cancel, 1 for previous, 2 to 21 for the rows and 22 for next, in both
// the drawing and the key code.
choice_list_record choice_list = {nullptr, nullptr, 0, nullptr, -1, {}};

namespace {

constexpr float list_width = 41.99667f;

// Rounds the page count up and takes one off: 41 options give 60 / 20 - 1 = 2, 40 give 1. No
// options would give -1, which the max turns into page 0.
int last_page(const choice_widget* c)
{
    int count = c ? c->option_count : 0;
    return std::max(0, (count + choice_list_rows - 1) / choice_list_rows - 1);
}

} // namespace

void choice_list_set_page(int page)
{
    choice_widget* c = choice_list.target;
    // Clamped here so the previous and next buttons can ask for one page too far.
    choice_list.page = std::clamp(page, 0, last_page(c));
    for (int i = 0; i < choice_list_rows; i++) {
        int option = choice_list.page * choice_list_rows + i;
        button_widget* row = &choice_list.rows[i];
        row->label = c && c->options && option < c->option_count ? c->options[option] : nullptr;
        if (!row->label)
            colour_unset(&row->rect);
    }
}

void choice_list_open(choice_widget* c, const char* title, void (*callback)(int index))
{
    // Read before menu_screen is overwritten below, or the list would return to itself.
    choice_list.return_screen = menu_screen;
    choice_list.target = c;
    choice_list.title = title;
    choice_list.callback = callback;
    menu_selection = 0;
    menu_screen = screen_choice_list;
    choice_list_set_page(0);
}

// Has the callback's signature; the target stays set after the list closes, so it can still be
// written here.
void choice_set_index(int index)
{
    choice_widget* c = choice_list.target;
    if (c && index >= 0 && index < c->option_count)
        c->current = index;
}

void draw_choice_list()
{
    const float bw = menu_bw;
    menu_pen pen;
    menu_scale scale;
    draw_menu_background();
    menu_begin(32, 0, -bw - 1, &pen, &scale);
    draw_text_box(choice_list.title ? choice_list.title : "", &colours_label.text, &colours_label.box,
        menu_column_width, 0);
    menu_translate(&pen, &scale, 0, -2);
    draw_button(&button_cancel, menu_selection == 0, &pen, &scale, menu_column_width, 0);
    menu_translate(&pen, &scale, 0.33f, -2);
    draw_button(&button_choice_list_prev, menu_selection == 1, &pen, &scale, list_width, 0);
    for (int i = 0; i < choice_list_rows; i++) {
        menu_translate(&pen, &scale, 0, -(1 + 2 * bw));
        button_widget* row = &choice_list.rows[i];
        if (row->label)
            draw_toggle(row, menu_selection == i + 2, &pen, &scale, list_width, 0, i);
        else
            colour_unset(&row->rect);
    }
    menu_translate(&pen, &scale, 0, -(1 + 3 * bw));
    draw_button(&button_choice_list_next, menu_selection == 22, &pen, &scale, list_width, 0);
    menu_end();
}

void choice_list_menu_key(tovl_event_code key)
{
    int direction = 1;
    if (menu_key_is(key, mk_down)) {
        menu_selection++;
    } else if (menu_key_is(key, mk_up)) {
        menu_selection--;
        direction = -1;
    }
    choice_widget* c = choice_list.target;
    int count = c ? c->option_count : 0;
    int n = count - choice_list.page * choice_list_rows;
    // Steps over the empty rows of a short page. With n = 5, down from 6 runs on to 22, and up
    // from 22 runs back to 6.
    if (n <= choice_list_rows)
        while (menu_selection >= n + 2 && menu_selection < 22)
            menu_selection += direction;
    menu_selection = std::clamp(menu_selection, 0, 22);

    int row = menu_selection;
    if (row == 0) {
        if (button_activated(&button_cancel, key)) {
            menu_selection = 0;
            menu_screen = choice_list.return_screen;
        }
    } else if (row == 1) {
        if (button_activated(&button_choice_list_prev, key))
            choice_list_set_page(choice_list.page - 1);
    } else if (row == 22) {
        if (button_activated(&button_choice_list_next, key))
            choice_list_set_page(choice_list.page + 1);
    } else if (choice_list.rows[row - 2].label && button_activated(&choice_list.rows[row - 2], key)) {
        // The old screen is restored before the callback runs, so a callback that opens another
        // screen has the last word.
        menu_selection = 0;
        menu_screen = choice_list.return_screen;
        if (choice_list.callback)
            choice_list.callback(choice_list.page * choice_list_rows + row - 2);
    }
}
