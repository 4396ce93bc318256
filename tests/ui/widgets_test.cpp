// The widget toolkit: the centred 4:3 menu space, hit tests, and the key
// handling of choices, sliders and text fields; the paged choice list.

#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace ui_test;

// Checks two routes to the same pixels against each other: project reads the GL matrices that
// drawing uses, while pen and scale are what the mouse tests use. If the two drift apart, widgets
// react away from where they are drawn.
TEST(MenuSpace, MenuUnitsMapToTheCentredFourByThreeArea)
{
    // The sizes cover an exact 4:3 window, wider ones with side margins, and 800x1000, which is
    // taller than 4:3 and has its margins above and below.
    struct size_case {
        int width, height;
    } sizes[] = {{640, 480}, {1280, 720}, {1920, 1080}, {800, 1000}, {1024, 600}};
    for (const size_case& sc : sizes) {
        ASSERT_TRUE(open_view(sc.width, sc.height));
        menu_pen pen;
        menu_scale scale;
        menu_begin(32, 0, 0, &pen, &scale);
        // The largest 4:3 area that fits: 1280x720 gives 960x720 with 160 pixels at each side, and
        // 800x1000 gives 800x600 with 200 pixels above and below.
        float area_w = std::min(float(sc.width), float(sc.height) * 4 / 3);
        float area_h = area_w * 3 / 4;
        float margin_x = (sc.width - area_w) / 2, margin_y = (sc.height - area_h) / 2;
        // The GL origin is the 4:3 area's top-left corner; 32 units span its height.
        float px, py;
        project(0, 0, &px, &py);
        EXPECT_NEAR(px, margin_x, 0.5) << sc.width << "x" << sc.height;
        EXPECT_NEAR(py, margin_y, 0.5) << sc.width << "x" << sc.height;
        // The opposite corner: 32 units high makes the area 42.67 units wide, and y is negative
        // because menu y grows upwards from the top-left origin.
        project(32 * 4 / 3.0f, -32, &px, &py);
        EXPECT_NEAR(px, margin_x + area_w, 0.5);
        EXPECT_NEAR(py, margin_y + area_h, 0.5);
        // The pen and scale give the mouse pixels of the same points.
        EXPECT_NEAR(pen.x * scale.x, margin_x, 0.5);
        EXPECT_NEAR(pen.y * scale.y, margin_y, 0.5);
        // Menu y grows up and pixel y grows down, so the vertical scale has the opposite sign. The
        // pen's y below the window's top is negative too, and the product is a positive pixel
        // position.
        EXPECT_FLOAT_EQ(scale.y, -scale.x);
        // Pixels per menu unit, for example 720 / 32 = 22.5 in a 1280x720 window.
        EXPECT_NEAR(scale.x, area_h / 32, 1e-3);
        // A widget's rectangle covers what it draws: local (0..w, 0..1).
        menu_translate(&pen, &scale, 3, -5);
        // menu_translate has to move the GL origin and the pen by the same amount, or this
        // rectangle and the projected corners below would differ.
        widget_rect r = menu_row_rect(&pen, &scale, 10);
        float x0, y0, x1, y1;
        // Local y 1 is the top edge of the row, so it gives the smaller pixel y and matches r.y0.
        project(0, 1, &x0, &y0);
        project(10, 0, &x1, &y1);
        EXPECT_NEAR(r.x0, x0, 1.0);
        EXPECT_NEAR(r.y0, y0, 1.0);
        EXPECT_NEAR(r.x1, x1, 1.0);
        EXPECT_NEAR(r.y1, y1, 1.0);
        EXPECT_LT(r.y0, r.y1);
        menu_end();
    }
}

TEST(MenuSpace, ExactFourByThreeHasNoMarginsAndWideWindowsStartThePenAtTheMargin)
{
    ASSERT_TRUE(open_view(640, 480));
    menu_pen pen;
    menu_scale scale;
    menu_begin(32, 2, -3, &pen, &scale);
    // Without margins the pen is just the offset passed to menu_begin. The scale is 640 / 42.67 =
    // 15 pixels a unit.
    EXPECT_FLOAT_EQ(pen.x, 2);
    EXPECT_NEAR(pen.y, -3, 1e-5);
    EXPECT_FLOAT_EQ(scale.x, 640 / (32 * 4 / 3.0f));
    menu_end();

    ASSERT_TRUE(open_view(1600, 900)); // 16:9: 1200 wide area, 200 px margins
    menu_begin(32, 0, 0, &pen, &scale);
    // The pen is kept in menu units, not pixels: at 28.125 pixels a unit the 200 pixel margin is
    // about 7.11 units.
    EXPECT_NEAR(pen.x, 200 / (900 / 32.0), 1e-3);
    EXPECT_FLOAT_EQ(scale.x, 900 / 32.0f);
    menu_end();
}

TEST(MenuSpace, LinesLayerPutsLineZeroAtTheTop)
{
    ASSERT_TRUE(open_view(800, 600));
    menu_begin_lines(40);
    float px, py;
    project(0, 1, &px, &py);
    EXPECT_NEAR(px, 0, 0.5);
    EXPECT_NEAR(py, 0, 0.5);
    project(0, -39, &px, &py);
    EXPECT_NEAR(py, 600, 0.5);
    menu_end();
}

TEST(HitTest, StrictOnEverySideAndUnsetHoldsNothing)
{
    widget_rect r = {10, 20, 30, 40};
    // Two points one pixel inside opposite corners, one on each of the four edges, and one well
    // outside. A point on an edge counts as outside.
    struct point_case {
        int x, y, inside;
    } points[] = {{11, 21, 1}, {29, 39, 1}, {10, 30, 0}, {30, 30, 0}, {20, 20, 0}, {20, 40, 0}, {5, 30, 0}};
    for (const point_case& p : points) {
        menu_view.mouse_x = p.x;
        menu_view.mouse_y = p.y;
        EXPECT_EQ(widget_mouse_over(&r), p.inside) << p.x << "," << p.y;
    }
    // A rectangle without a place must hold neither (-1, -1) nor the window's corner (0, 0), both
    // of which the mouse position can take here.
    widget_rect unset;
    colour_unset(&unset);
    menu_view.mouse_x = -1;
    menu_view.mouse_y = -1;
    EXPECT_EQ(widget_mouse_over(&unset), 0);
    menu_view.mouse_x = 0;
    menu_view.mouse_y = 0;
    EXPECT_EQ(widget_mouse_over(&unset), 0);

    // The rectangles overlap between y 5 and 10, so y 7 lies in both and y 15 only in b. The list
    // ends at the null pointer, and the unset entry still counts as index 0, which makes a 1 and b
    // 2.
    widget_rect a = {0, 0, 100, 10}, b = {0, 5, 100, 20};
    const widget_rect* list[] = {&unset, &a, &b, nullptr};
    menu_view.mouse_x = 50;
    menu_view.mouse_y = 7;
    EXPECT_EQ(widget_under_mouse(list), 1); // the first that holds the mouse
    menu_view.mouse_y = 15;
    EXPECT_EQ(widget_under_mouse(list), 2);
    menu_view.mouse_y = 50;
    EXPECT_EQ(widget_under_mouse(list), -1);
}

TEST(ButtonKeys, EnterSpaceAndAClickInsideActivate)
{
    set_menu_keys();
    button_widget b = {"B", {0, 0, 100, 10}};
    EXPECT_EQ(button_activated(&b, menu_keys[mk_enter]), 1);
    EXPECT_EQ(button_activated(&b, menu_keys[mk_keypad_enter]), 1);
    EXPECT_EQ(button_activated(&b, ' '), 1);
    EXPECT_EQ(button_activated(&b, menu_keys[mk_right]), 0);
    EXPECT_EQ(button_activated(&b, 'a'), 0);
    menu_view.mouse_x = 50;
    menu_view.mouse_y = 5;
    // mk_cursor_left is the mouse click, unlike the arrow key mk_left, and it activates only while
    // the mouse is in the button's rectangle.
    EXPECT_EQ(button_activated(&b, menu_keys[mk_cursor_left]), 1);
    menu_view.mouse_y = 50;
    EXPECT_EQ(button_activated(&b, menu_keys[mk_cursor_left]), 0);
}

// The return value is the index before wrapping, while current holds the wrapped one. Stepping
// right from 1 of two options returns 2 and stores 0; stepping left from 0 returns -1 and stores
// 1. A key that is not handled returns the current index unchanged.
TEST(ChoiceKeys, StepAndWrapReturningTheUnwrappedIndex)
{
    set_menu_keys();
    static const char* const options[] = {"No", "Yes"};
    choice_widget c = {"C", options, 2, 1, {0, 0, 100, 10}};
    EXPECT_EQ(choice_handle_key(&c, menu_keys[mk_right]), 2);
    EXPECT_EQ(c.current, 0);
    EXPECT_EQ(choice_handle_key(&c, menu_keys[mk_left]), -1);
    EXPECT_EQ(c.current, 1);
    EXPECT_EQ(choice_handle_key(&c, ' '), 2);
    EXPECT_EQ(c.current, 0);
    EXPECT_EQ(choice_handle_key(&c, menu_keys[mk_enter]), 1);
    EXPECT_EQ(c.current, 1);
    EXPECT_EQ(choice_handle_key(&c, 'q'), 1);
    EXPECT_EQ(c.current, 1);
    menu_view.mouse_x = 500; // a click outside the row changes nothing
    menu_view.mouse_y = 5;
    choice_handle_key(&c, menu_keys[mk_cursor_left]);
    EXPECT_EQ(c.current, 1);
    menu_view.mouse_x = 50;
    choice_handle_key(&c, menu_keys[mk_cursor_left]);
    EXPECT_EQ(c.current, 0);

    // An empty run-time list keeps a valid index and reads as no option.
    choice_widget empty = {"E", nullptr, 0, 0, {-1, -1, -1, -1}};
    // Both directions are tried because an unguarded step would leave 0 in different ways, to 1 or
    // to -1.
    choice_handle_key(&empty, menu_keys[mk_right]);
    choice_handle_key(&empty, menu_keys[mk_left]);
    EXPECT_EQ(empty.current, 0);
    EXPECT_STREQ(choice_text(&empty), "");
}

TEST(SliderKeys, StepClampAndSinglePrecision)
{
    set_menu_keys();
    // The numbers after the label are the value, the step, the minimum and the maximum. A step of
    // 0.125 is exact in binary, so eight steps add up to exactly 1.0 and the plain equality below
    // holds.
    slider_widget s = {"S", 0, 0.125, 0, 1, {-1, -1, -1, -1}, 0, 0};
    for (int i = 0; i < 8; i++)
        slider_handle_key(&s, menu_keys[mk_right]);
    EXPECT_EQ(s.value, 1.0);
    slider_handle_key(&s, menu_keys[mk_right]);
    EXPECT_EQ(s.value, 1.0); // clamped at the maximum
    // Two presses more than the eight needed, so the last ones test the clamp at the minimum.
    for (int i = 0; i < 10; i++)
        slider_handle_key(&s, menu_keys[mk_left]);
    EXPECT_EQ(s.value, 0.0);

    slider_widget m = {"M", 0.33, 0.01, 0.33, 0.5, {-1, -1, -1, -1}, 0, 0};
    slider_handle_key(&m, menu_keys[mk_right]);
    // The stepped value passes through single precision before it is stored, and the float nearest
    // to 0.34 differs from the double, so the expected value has to be narrowed the same way.
    EXPECT_EQ(m.value, double(float(0.33 + 0.01)));
    slider_handle_key(&m, 'x');
    EXPECT_EQ(m.value, double(float(0.33 + 0.01)));
}

TEST(SliderKeys, ClicksOnTheBarAndItsFifteenPixelApron)
{
    set_menu_keys();
    // Row from x 0 to 300; the bar from 100 to 300.
    slider_widget s = {"S", 50, 1, 0, 100, {0, 0, 300, 20}, 100, 300};
    menu_view.mouse_y = 10;
    // Across the 200 pixel bar a click sets the value in proportion: x 150 gives 50 / 200 of 100,
    // which is 25. At 85, on the edge of the apron, the result is held at the minimum, and 299
    // works out at 99.5 but lands on the whole step 100.
    struct click_case {
        int x;
        double value;
    } clicks[] = {{200, 50}, {150, 25}, {85, 0}, {299, 100}, {100, 0}};
    for (const click_case& c : clicks) {
        // Each click starts from 50, so no result depends on the click before it.
        s.value = 50;
        menu_view.mouse_x = c.x;
        slider_handle_key(&s, menu_keys[mk_cursor_left]);
        EXPECT_EQ(s.value, c.value) << c.x;
    }
    s.value = 50;
    menu_view.mouse_x = 84; // 16 pixels left of the bar
    slider_handle_key(&s, menu_keys[mk_cursor_left]);
    EXPECT_EQ(s.value, 50);
    menu_view.mouse_x = 310; // right of the bar is outside the row
    slider_handle_key(&s, menu_keys[mk_cursor_left]);
    EXPECT_EQ(s.value, 50);
    menu_view.mouse_x = 250; // dragging works like a click
    // (250 - 100) / 200 of the range 0 to 100 is 75.
    slider_handle_key(&s, menu_drag_code);
    EXPECT_EQ(s.value, 75);
}

// A text field with its own buffer: five characters and the terminator, so initial must not exceed
// five. The widget points into text, so a copy of this struct would still edit the buffer of the
// one it was copied from. The caret starts at the end of the text.
struct field {
    char text[6];
    text_field_widget w;
    field(const char* initial, int insert)
    {
        memset(text, 0, sizeof text);
        strcpy(text, initial);
        w = {"F", 5, text, int32_t(strlen(initial)), insert, {-1, -1, -1, -1}};
    }
};

TEST(TextFieldKeys, EditingInInsertAndOverwriteModes)
{
    set_menu_keys();
    {
        field f("abc", 1);
        f.w.caret = 0;
        text_field_handle_key(&f.w, 8); // backspace at 0: nothing
        EXPECT_STREQ(f.text, "abc");
        text_field_handle_key(&f.w, menu_keys[mk_left]);
        EXPECT_EQ(f.w.caret, 0);
        text_field_handle_key(&f.w, 'x');
        EXPECT_STREQ(f.text, "xabc");
        EXPECT_EQ(f.w.caret, 1);
        // Code 127 removes the character at the caret and 8 the one before it: with the caret at
        // 1, "xabc" loses its a, then the backspace takes the x and moves the caret back to 0.
        text_field_handle_key(&f.w, 127); // delete at the caret
        EXPECT_STREQ(f.text, "xbc");
        text_field_handle_key(&f.w, 8);
        EXPECT_STREQ(f.text, "bc");
        EXPECT_EQ(f.w.caret, 0);
        // Five presses on a text of two characters: the caret stops at the text's length, not at
        // the field's maximum.
        for (int i = 0; i < 5; i++)
            text_field_handle_key(&f.w, menu_keys[mk_right]);
        EXPECT_EQ(f.w.caret, 2);
        text_field_handle_key(&f.w, 127); // at the end: nothing
        EXPECT_STREQ(f.text, "bc");
        text_field_handle_key(&f.w, 0x1234); // not a character
        // Enter arrives as code 13 and must not be typed into the text.
        text_field_handle_key(&f.w, 13);
        EXPECT_STREQ(f.text, "bc");
    }
    {
        field f("abcde", 1); // full: a typed character drops the last one
        f.w.caret = 1;
        // The x goes in at position 1 and pushes "bcde" right; the e no longer fits in five
        // characters.
        text_field_handle_key(&f.w, 'x');
        EXPECT_STREQ(f.text, "axbcd");
        f.w.caret = 5;
        text_field_handle_key(&f.w, 'y'); // caret at the maximum: nothing typed
        EXPECT_STREQ(f.text, "axbcd");
        EXPECT_EQ(f.w.caret, 5);
    }
    {
        field f("999", 0); // overwrite
        f.w.caret = 0;
        // In overwrite mode each typed character replaces the one at the caret and moves on, so
        // the two keys change the first two nines and leave the third.
        text_field_handle_key(&f.w, '1');
        text_field_handle_key(&f.w, '2');
        EXPECT_STREQ(f.text, "129");
        f.w.caret = 3;
        text_field_handle_key(&f.w, '7'); // at the end it extends the text
        EXPECT_STREQ(f.text, "1297");
    }
}

// ---------------------------------------------------------------------------
// Choice list
// ---------------------------------------------------------------------------

const char* option_names[45];
// Holds the index last passed to remember, so a test can see what the list's callback received. It
// starts at -1, which is no valid option.
int picked = -1;
void remember(int index)
{
    picked = index;
}

// Makes a choice of the first count options, at most 45. The names are static because the widget
// keeps pointers to them after the return, and every call fills in the same texts, so widgets made
// earlier stay usable.
choice_widget make_list_choice(int count)
{
    static char names[45][8];
    for (int i = 0; i < 45; i++) {
        snprintf(names[i], sizeof names[i], "opt%d", i);
        option_names[i] = names[i];
    }
    return {"L", option_names, count, 0, {-1, -1, -1, -1}};
}

TEST(ChoiceList, OpensOnItsFirstPageAndPagesByTwenty)
{
    set_menu_keys();
    choice_widget c = make_list_choice(20);
    menu_screen = screen_new_race;
    menu_selection = 2;
    // The screen showing at this moment is the one the list returns to, so menu_screen has to be
    // set before the call.
    choice_list_open(&c, "Choose", remember);
    EXPECT_EQ(menu_screen, screen_choice_list);
    EXPECT_EQ(menu_selection, 0);
    EXPECT_EQ(choice_list.return_screen, screen_new_race);
    EXPECT_STREQ(choice_list.rows[19].label, "opt19");
    choice_list_set_page(1); // exactly 20 options: one page
    EXPECT_EQ(choice_list.page, 0);

    choice_widget d = make_list_choice(21);
    menu_screen = screen_new_race;
    choice_list_open(&d, "Choose", remember);
    // In the list's selection 0 is Cancel, 1 is Prev Page, 2 to 21 are the twenty rows and 22 is
    // Next Page.
    menu_selection = 22;
    choice_list_menu_key(menu_keys[mk_enter]); // Next Page
    EXPECT_EQ(choice_list.page, 1);
    EXPECT_STREQ(choice_list.rows[0].label, "opt20");
    // Only one option falls on the second page; the rows left over lose their label and their
    // rectangle.
    EXPECT_EQ(choice_list.rows[1].label, nullptr);
    EXPECT_EQ(choice_list.rows[1].rect.x0, -1);
    choice_list_menu_key(menu_keys[mk_enter]); // past the end: stays
    EXPECT_EQ(choice_list.page, 1);
    // The selection skips the 19 empty rows both ways.
    choice_list_menu_key(menu_keys[mk_up]);
    EXPECT_EQ(menu_selection, 2);
    choice_list_menu_key(menu_keys[mk_down]);
    EXPECT_EQ(menu_selection, 22);
    choice_list_menu_key(menu_keys[mk_up]);
    choice_list_menu_key(menu_keys[mk_enter]);
    // The row's place on the page is added to the page's start: page 1, selection 2 gives 20 + 0.
    // Picking also closes the list, restoring the earlier screen and resetting the selection.
    EXPECT_EQ(picked, 20);
    EXPECT_EQ(menu_screen, screen_new_race);
    EXPECT_EQ(menu_selection, 0);
}

TEST(ChoiceList, CancelPicksNothingAndThePlainCallbackStoresTheIndex)
{
    set_menu_keys();
    choice_widget c = make_list_choice(45);
    menu_screen = screen_time_trial;
    choice_list_open(&c, "Choose", choice_set_index);
    menu_selection = 22;
    // Paging keeps the selection on Next Page, so a second Enter goes on to page 2, the last one,
    // with options 40 to 44.
    choice_list_menu_key(menu_keys[mk_enter]);
    choice_list_menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(choice_list.page, 2);
    menu_selection = 1;
    choice_list_menu_key(menu_keys[mk_enter]); // Prev Page
    EXPECT_EQ(choice_list.page, 1);
    menu_selection = 6;
    choice_list_menu_key(' ');
    // Page 1 starts at option 20 and selection 6 is its fifth row, so the index stored is 20 + 4.
    EXPECT_EQ(c.current, 24);
    EXPECT_EQ(menu_screen, screen_time_trial);

    choice_list_open(&c, "Choose", choice_set_index);
    choice_list_menu_key(menu_keys[mk_up]); // clamped at Cancel
    EXPECT_EQ(menu_selection, 0);
    choice_list_menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(menu_screen, screen_time_trial);
    EXPECT_EQ(c.current, 24);
}

TEST(ChoiceList, EmptyRowsAreNeverHovered)
{
    ASSERT_TRUE(open_view(640, 480));
    choice_widget c = make_list_choice(3);
    menu_screen = screen_main;
    choice_list_open(&c, "Choose", remember);
    // The rows' rectangles are set as the menu is drawn, so this has to come before the mouse is
    // tested against them.
    draw_menu();
    EXPECT_GT(choice_list.rows[2].rect.x1, 0);
    EXPECT_EQ(choice_list.rows[3].rect.x0, -1);
    // The mouse over where row 5 would be: the selection stays.
    const widget_rect& r2 = choice_list.rows[2].rect;
    // The distance from one row to the next; three of them below row 2 is the place of row 5,
    // which has no option.
    int pitch = r2.y1 - choice_list.rows[1].rect.y1;
    menu_view.mouse_x = (r2.x0 + r2.x1) / 2;
    menu_view.mouse_y = (r2.y0 + r2.y1) / 2 + 3 * pitch;
    // Starting from Cancel makes a wrong hit visible, as row 5 would select 7.
    menu_selection = 0;
    menu_mouse_moved();
    EXPECT_EQ(menu_selection, 0);
    menu_view.mouse_y = (r2.y0 + r2.y1) / 2;
    menu_mouse_moved();
    EXPECT_EQ(menu_selection, 4); // Cancel, Prev Page, then rows 0..2
}

} // namespace
