#include "game/game.h"
#include "files/files.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Binds every control to its own made-up key code, 0x1100 + row.
void bind_test_keys()
{
    control_bindings_reset();
    for (int i = 0; i < control_binding_rows; i++) {
        binding_setting* b = control_bindings[i].binding;
        b->key_name = "k";
        b->key_code = 0x1100 + i;
        b->axis = nullptr;
    }
}

void run_tick(std::initializer_list<std::pair<int, int>> events)
{
    for (float& c : control_channels)
        c = 0.0f;
    for (auto [code, pressed] : events)
        input_dispatch(tovl_event_code(code), pressed);
    input_complete();
    input_drive_controls();
}

struct zeroed_bike {
    std::unique_ptr<bike, decltype(&free)> b{static_cast<bike*>(calloc(1, sizeof(bike))), &free};
};

TEST(InputDispatch, KeysSetTheirRowsAndChannelsSumThem)
{
    bind_test_keys();
    const struct {
        int row;
        int channel;
        float value;
    } cases[] = {
        {0, 0, +1.0f}, {1, 0, -1.0f}, {2, 1, 1.0f}, {3, 2, 1.0f}, {4, 3, 1.0f}, {5, 4, 1.0f},
        {6, 4, -1.0f}, {7, 5, 1.0f}, {8, 6, 1.0f}, {9, 7, 1.0f}, {10, 8, -1.0f}, {11, 8, +1.0f},
    };
    for (const auto& c : cases) {
        run_tick({{0x1100 + c.row, 1}});
        for (int k = 0; k < control_channel_count; k++)
            EXPECT_EQ(control_channels[k], k == c.channel ? c.value : 0.0f) << "row " << c.row << " channel " << k;
        // Released: the row goes back to 0 at the next event for the key.
        run_tick({{0x1100 + c.row, 0}});
        EXPECT_EQ(control_channels[c.channel], 0.0f);
    }
    // A held key stays held from tick to tick; both keys of a pair cancel.
    run_tick({{0x1100 + 0, 1}, {0x1100 + 1, 1}, {0x1100 + 5, 1}, {0x1100 + 6, 1}});
    EXPECT_EQ(control_channels[0], 0.0f);
    EXPECT_EQ(control_channels[4], 0.0f);
    run_tick({{0x1100 + 1, 0}});
    EXPECT_EQ(control_channels[0], 1.0f);
}

TEST(InputDispatch, AxisCalibration)
{
    EXPECT_FLOAT_EQ(axis_value(0, 0.0625f, 0.9375f), 0.0f);
    EXPECT_FLOAT_EQ(axis_value(32768 * 0.5f, 0.0625f, 0.9375f), (0.5f - 0.0625f) / 0.875f);
    EXPECT_FLOAT_EQ(axis_value(32767, 0.0625f, 0.9375f), 1.0f);
    // Bound by moving it the negative way: 0 at rest, 1 at full negative travel.
    EXPECT_FLOAT_EQ(axis_value(0, -0.0625f, -0.9375f), 0.0f);
    EXPECT_FLOAT_EQ(axis_value(-32767, -0.0625f, -0.9375f), 1.0f);
    EXPECT_FLOAT_EQ(axis_value(20000, -0.0625f, -0.9375f), 0.0f);
    // A range of no width reads as a switch rather than dividing by zero.
    EXPECT_FLOAT_EQ(axis_value(16384, 0.5f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(axis_value(0, 0.5f, 0.5f), 0.0f);
}

TEST(InputControls, ChannelsDriveTheLocalBike)
{
    bind_test_keys();
    zeroed_bike z;
    bike* b = z.b.get();
    b->clutch = 1.0f;
    b->info.gear_ratios[0] = 3.0f;
    b->info.gear_ratios[1] = 2.0f;
    slot_bike[0] = b;
    slot_control[0] = 0;
    viewed_slot = 0;
    view_mode = 0;
    menu_screen = -1;
    setting_reversed_steering.current = 0;
    setting_sticky_sit_dab.current = 0;

    run_tick({{0x1100 + 0, 1}, {0x1100 + 2, 1}});
    EXPECT_EQ(b->steer, 1.0f);
    EXPECT_EQ(b->throttle, 1.0f);
    setting_reversed_steering.current = 1;
    run_tick({});
    EXPECT_EQ(b->steer, -1.0f);

    // The clutch is pulled at once and let out over a quarter second.
    run_tick({{0x1100 + 7, 1}});
    EXPECT_EQ(b->clutch, 0.0f);
    run_tick({{0x1100 + 7, 0}});
    int ticks = 1;
    while (b->clutch < 1.0f && ticks < 100) {
        run_tick({});
        ticks++;
    }
    EXPECT_EQ(ticks, 32);

    // A held upshift shifts once.
    run_tick({{0x1100 + 5, 1}});
    run_tick({});
    EXPECT_EQ(b->gear, 1);

    // Sticky sit/dab: one press and release keeps the rider dabbing.
    setting_sticky_sit_dab.current = 1;
    run_tick({{0x1100 + 8, 1}});
    run_tick({{0x1100 + 8, 0}});
    EXPECT_EQ(b->sit_dab, 1.0f);
    run_tick({{0x1100 + 8, 1}});
    run_tick({{0x1100 + 8, 0}});
    EXPECT_EQ(b->sit_dab, 0.0f);
    slot_bike[0] = nullptr;
}

// A clutch lever pulls the clutch fully from 7/8 of its travel: the clutch
// set is 1 - lever x 8/7, held to 0..1, at once when it is pulled in.
TEST(InputControls, TheClutchIsFullyPulledFromSevenEighthsOfTheLever)
{
    bind_test_keys();
    zeroed_bike z;
    bike* b = z.b.get();
    slot_bike[0] = b;
    slot_control[0] = 0;
    viewed_slot = 0;
    view_mode = 0;
    menu_screen = -1;
    setting_sticky_sit_dab.current = 0;
    const float levers[] = {0.0f, 0.2f, 0.4375f, 0.7f, 0.86f, 0.875f, 0.95f, 1.0f};
    for (float lever : levers) {
        b->clutch = 1.0f;
        for (float& c : control_channels)
            c = 0.0f;
        control_channels[5] = lever;
        input_drive_controls();
        float want = std::clamp(1.0f - lever * 8.0f / 7.0f, 0.0f, 1.0f);
        EXPECT_NEAR(b->clutch, want, 1e-6f) << "lever at " << lever;
    }
    slot_bike[0] = nullptr;
}

TEST(InputCommands, PauseViewCycleAndCameraDigits)
{
    bind_test_keys();
    binding_pause.key_name = "pause";
    binding_pause.key_code = 0x1045;
    server_name = nullptr;
    paused = 0;
    view_mode = 0;
    menu_screen = -1;
    editor_enabled = 0;
    input_dispatch(0x1045, 1);
    EXPECT_EQ(paused, 1);
    input_dispatch(0x1045, 0);
    EXPECT_EQ(paused, 1);
    // Online there is no pause.
    server_name = "host";
    input_dispatch(0x1045, 1);
    EXPECT_EQ(paused, 1);
    server_name = nullptr;

    input_dispatch(9, 1);
    EXPECT_EQ(view_mode, 3);
    input_dispatch(9, 1);
    EXPECT_EQ(view_mode, 4);
    input_dispatch(9, 1);
    EXPECT_EQ(view_mode, 0);
    editor_enabled = 1;
    input_dispatch(9, 1);
    EXPECT_EQ(view_mode, 2);

    view_mode = 4;
    input_dispatch('0', 1);
    EXPECT_EQ(selected_camera, -1); // the free camera
    input_dispatch('5', 1);
    EXPECT_EQ(selected_camera, -1); // a track without cameras has only the free one
}

TEST(InputCommands, NextAndPreviousBikeFollowTheLineup)
{
    bind_test_keys();
    binding_next_bike.key_name = "]";
    binding_next_bike.key_code = 0x101b;
    binding_previous_bike.key_name = "[";
    binding_previous_bike.key_code = 0x101a;
    view_mode = 0;
    menu_screen = -1;
    for (int s = 0; s < 8; s++)
        slot_control[s] = 2;
    lineup_count = 3;
    lineup[0] = {2, 0, 0};
    lineup[1] = {0, 0, 0};
    lineup[2] = {1, 0, 0};
    viewed_slot = 0;
    input_dispatch(0x101b, 1);
    EXPECT_EQ(viewed_slot, 1);
    input_dispatch(0x101b, 1); // the last row keeps the viewed bike
    EXPECT_EQ(viewed_slot, 1);
    viewed_slot = 7; // not in the lineup: previous goes to the last row
    input_dispatch(0x101a, 1);
    EXPECT_EQ(viewed_slot, 1);
    // A player on the bike cannot switch away unless spying.
    slot_control[1] = 0;
    spy_mode = 0;
    input_dispatch(0x101a, 1);
    EXPECT_EQ(viewed_slot, 1);
    spy_mode = 1;
    input_dispatch(0x101a, 1);
    EXPECT_EQ(viewed_slot, 0);
}

} // namespace

namespace {

TEST(InputCommands, ScreenshotsNumberOnFromTheHighestPresent)
{
    std::string root = track_test::data_folder();
    test_support::write_file(root + "/screenshot3.ppm", "x");
    test_support::write_file(root + "/screenshot7.ppm.gz", "x");
    bind_test_keys();
    binding_screenshot.key_name = "s";
    binding_screenshot.key_code = 0x101f;
    view_mode = 0;
    menu_screen = -1;
    view_width = view_height = 0; // nothing drawn yet: the number is still taken
    input_dispatch(0x101f, 1);
    EXPECT_EQ(screenshot_counter, 9); // this one was 8
    input_dispatch(0x101f, 1);
    EXPECT_EQ(screenshot_counter, 10); // this one was 9
    input_dispatch(0x101f, 0);
    EXPECT_EQ(screenshot_counter, 10);
}

TEST(MessageRing, VisibleLinesAgeOneAtATime)
{
    game_clock = 100.0;
    message_ring.visible = 3;
    message_ring.deadline = 102.0;
    frame_age_messages();
    EXPECT_EQ(message_ring.visible, 3);
    game_clock = 102.5;
    frame_age_messages();
    EXPECT_EQ(message_ring.visible, 2);
    EXPECT_DOUBLE_EQ(message_ring.deadline, 107.5);
    frame_age_messages();
    EXPECT_EQ(message_ring.visible, 2);
    game_clock = 108.0;
    frame_age_messages();
    EXPECT_EQ(message_ring.visible, 1);
}

} // namespace
