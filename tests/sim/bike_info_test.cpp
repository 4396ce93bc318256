/*
 * Holds the built-in table of bike models to fixed expectations and tests the functions that find
 * a model by name and turn slider positions into displayed values. The expected list and the table
 * are matched by index, so their order must agree. Rows 0 and 18 are compared value by value; the
 * other rows are covered by the list, by what they share with row 0, and by limits on their engine
 * curves and power. The tests of the fallback choice read the console ring, which they clear first
 * so that an earlier message cannot be mistaken for theirs.
 */
#include "sim/sim.h"

#include "files/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// What the model list promises of every row.
struct listed_row {
    const char* name;
    const char* class_name;
    // The stem of the model's own asset names: "zk450f" gives "@zk450f_frame.vx". Several models
    // may share one, as the 2013 and 2011 zk450f do.
    const char* prefix;
    float frame_mass;
    int front, rear;
    // How many ratios are in use; the table fills the rest of its six places with -1.
    int gears;
    float rider_mass;
    // Engine speeds in RPM: where to shift down, where to shift up, and the top of the range.
    float down, up, max;
};

// The two rider masses in the list. They do not follow the class name alone: 350qxf(2013) is
// listed as a 250f but carries the heavy rider.
constexpr float heavy = 5.46875f, light = 4.6875f;

// The position of a row matters, because tests below use bare indexes: 0 and 18 for the full
// comparisons, 31 (vr125) and 18 (zk250f(2013)) as fallbacks, 40 for the one special skin, and 41
// to 44 for the 50 class. A model inserted in the middle shifts all of those, and the loops also
// rely on the total of 45.
const listed_row listed[45] = {
    {"vrf450(2013)", "450f", "vrf450v2013", 4.735f, 13, 48, 5, heavy, 6000, 10500, 12000},
    {"zk450f(2013)", "450f", "zk450f", 4.735f, 13, 50, 5, heavy, 6000, 10500, 12000},
    {"ewz450(2013)", "450f", "ewz450", 4.735f, 13, 50, 5, heavy, 6000, 10500, 12000},
    {"jy450f(2013)", "450f", "jy450f", 4.735f, 13, 48, 5, heavy, 6000, 10500, 12000},
    {"450qxf(2013)", "450f", "450qxfv2013", 4.735f, 14, 50, 5, heavy, 6000, 10500, 12000},
    {"350qxf(2013)", "250f", "350qxfv2013", 4.735f, 14, 50, 5, heavy, 6000, 10500, 12000},
    {"vrf450(2011)", "450f", "vrf450", 4.735f, 13, 48, 5, heavy, 6000, 10500, 12000},
    {"zk450f(2011)", "450f", "zk450f", 4.735f, 13, 50, 5, heavy, 6000, 10500, 12000},
    {"ewz450(2011)", "450f", "ewz450", 4.735f, 13, 50, 5, heavy, 6000, 10500, 12000},
    {"jy450f(2011)", "450f", "jy450f", 4.735f, 13, 48, 5, heavy, 6000, 10500, 12000},
    {"450qxf(2011)", "450f", "450qxf", 4.735f, 14, 52, 5, heavy, 6000, 10500, 12000},
    {"350qxf(2011)", "450f", "350qxf", 4.735f, 14, 50, 5, heavy, 6000, 10500, 12000},
    {"250qx(2012)", "250", "250qx", 4.36562f, 13, 48, 5, heavy, 6000, 9000, 10500},
    {"vr250(2007)", "250", "vr250", 4.36562f, 13, 49, 5, heavy, 6000, 9000, 10500},
    {"zk250(2006)", "250", "zk250", 4.36562f, 13, 51, 5, heavy, 6000, 9000, 10500},
    {"ew250(2008)", "250", "ew250", 4.36562f, 13, 50, 5, heavy, 6000, 9000, 10500},
    {"jy250(2012)", "250", "jy250", 4.36562f, 14, 50, 5, heavy, 6000, 9000, 10500},
    {"vrf250(2013)", "250f", "vrf250v2010", 4.24f, 13, 49, 5, light, 8000, 12500, 13250},
    {"zk250f(2013)", "250f", "zk250fv2013", 4.24f, 13, 50, 5, light, 8000, 12500, 13250},
    {"ewz250(2013)", "250f", "ewz250v2010", 4.24f, 13, 49, 5, light, 8000, 12500, 13250},
    {"jy250f(2013)", "250f", "jy250fv2010", 4.24f, 13, 50, 5, light, 8000, 12500, 13250},
    {"250qxf(2013)", "250f", "250qxfv2013", 4.24f, 13, 50, 6, light, 8000, 12500, 13250},
    {"vrf250(2009)", "250f", "vrf250", 4.24f, 13, 51, 5, light, 8000, 12500, 13250},
    {"zk250f(2009)", "250f", "zk250f", 4.24f, 13, 48, 5, light, 8000, 12500, 13250},
    {"ewz250(2009)", "250f", "ewz250", 4.24f, 13, 48, 5, light, 8000, 12500, 13250},
    {"jy250f(2009)", "250f", "jy250f", 4.24f, 13, 48, 5, light, 8000, 12500, 13250},
    {"250qxf(2009)", "250f", "250qxf", 4.24f, 13, 48, 6, light, 8000, 12500, 13250},
    {"vrf250(2008)", "250f", "vrf250", 4.24f, 13, 51, 5, light, 8000, 12500, 13250},
    {"zk250f(2008)", "250f", "zk250f", 4.24f, 13, 48, 5, light, 8000, 12500, 13250},
    {"ewz250(2008)", "250f", "ewz250", 4.24f, 13, 48, 5, light, 8000, 12500, 13250},
    {"jy250f(2008)", "250f", "jy250f", 4.24f, 13, 48, 5, light, 8000, 12500, 13250},
    {"vr125", "125", "vr125", 3.65375f, 13, 52, 5, light, 9400, 12000, 12750},
    {"zk125", "125", "zk125", 3.65375f, 13, 51, 6, light, 9400, 12000, 12750},
    {"ew125", "125", "ew125", 3.65375f, 12, 50, 6, light, 9400, 12000, 13750},
    {"jy125", "125", "jy125", 3.65375f, 13, 48, 6, light, 9400, 12000, 12750},
    {"125qx", "125", "125qx", 3.65375f, 13, 50, 6, light, 9400, 12000, 12750},
    {"vrf250(2007)", "250f", "vrf250", 4.24f, 13, 51, 5, light, 8000, 12500, 13250},
    {"zk250f(2007)", "250f", "zk250f", 4.24f, 13, 48, 5, light, 8000, 12500, 13250},
    {"ewz250(2007)", "250f", "ewz250", 4.24f, 13, 48, 5, light, 8000, 12500, 13250},
    {"jy250f(2007)", "250f", "jy250f", 4.24f, 13, 48, 5, light, 8000, 12500, 13250},
    {"jy250f_se(2006)", "250f", "jy250f", 4.24f, 13, 48, 5, light, 8000, 12500, 13250},
    {"kd50vr", "50", "vr125", 3.34125f, 12, 55, 6, light, 9400, 12000, 12750},
    {"kd50zk", "50", "zk125", 3.34125f, 12, 55, 6, light, 9400, 12000, 12750},
    {"kd50ew", "50", "ew125", 3.34125f, 12, 55, 6, light, 9400, 12000, 13750},
    {"kd50jy", "50", "jy125", 3.34125f, 12, 55, 6, light, 9400, 12000, 12750},
};

// Valid for 0 to 44. Entry 45 is the null that ends the table, and this would dereference it.
const bike_info& row(int i)
{
    return *bike_info_table[i];
}

// The whole class name is compared, so "250" matches while "250f", a four-stroke class, does not.
bool two_stroke(const bike_info& b)
{
    return strcmp(b.class_name, "250") == 0 || strcmp(b.class_name, "125") == 0 || strcmp(b.class_name, "50") == 0;
}

// The highest full-throttle power up to the model's top RPM, in horsepower
// (lb-ft x RPM / 5252).
double peak_power(const bike_info& b)
{
    // Curve points lie 500 RPM apart, and those above the top RPM are left out. For row 0 the best
    // point is 17: 29.3 x 8500 / 5252 gives about 47.4 horsepower, although the torque itself
    // peaks earlier, at 7000 RPM. Starting from 0 means that negative torque cannot become the
    // result.
    double best = 0;
    for (int i = 0; i < torque_curve_points; i++) {
        double rpm = 500.0 * i;
        if (rpm <= b.max_rpm)
            best = std::max(best, b.open_throttle_torque[i] * rpm / 5252.0);
    }
    return best;
}

// The share of the riding range (2000 RPM to the top) over which the engine
// makes at least 80% of its peak torque: wide for a four-stroke, narrow for
// a two-stroke on the pipe.
double band_width(const bike_info& b)
{
    // The peak is taken over the whole curve, the share only over the points from 4 (2000 RPM) to
    // the top. Row 0 peaks at 31, so the limit is 24.8; points 10 to 19 reach it, which is 10 of
    // the 21 points from 4 to 24, or about 0.48. A top below 2000 RPM would leave no points to
    // divide by.
    float peak = *std::max_element(b.open_throttle_torque, b.open_throttle_torque + torque_curve_points);
    int inside = 0, all = 0;
    for (int i = 4; 500.0f * i <= b.max_rpm; i++) {
        all++;
        inside += b.open_throttle_torque[i] >= 0.8f * peak;
    }
    return double(inside) / all;
}

// A std::string must not be built from a null pointer, so a missing asset becomes text that fails
// the comparison and shows up in its message.
std::string asset(const bike_info& b, int i)
{
    return b.assets[i] ? b.assets[i] : "(null)";
}

TEST(BikeInfoTable, FortyFiveRowsAsListedThenNull)
{
    std::vector<std::string> names;
    for (int i = 0; i < 45; i++) {
        SCOPED_TRACE(listed[i].name);
        // This has to be an assert: if the table ends early the test stops here, before row()
        // dereferences the null.
        ASSERT_NE(bike_info_table[i], nullptr);
        const bike_info& b = row(i);
        EXPECT_STREQ(b.name, listed[i].name);
        EXPECT_STREQ(b.class_name, listed[i].class_name);
        EXPECT_EQ(asset(b, asset_frame_model), std::string("@") + listed[i].prefix + "_frame.vx");
        EXPECT_EQ(b.frame_mass, listed[i].frame_mass);
        EXPECT_EQ(b.front_sprocket, float(listed[i].front));
        EXPECT_EQ(b.rear_sprocket, float(listed[i].rear));
        int gears = 0;
        // Counts the ratios before the first -1. The bound of 6 comes first because a six-speed
        // model has no -1 to stop at.
        while (gears < 6 && b.gear_ratios[gears] > 0)
            gears++;
        EXPECT_EQ(gears, listed[i].gears);
        for (int g = gears; g < 6; g++)
            EXPECT_EQ(b.gear_ratios[g], -1.0f);
        // Each higher gear must have a smaller ratio than the one below it, or shifting up would
        // not lower the engine speed.
        for (int g = 1; g < gears; g++)
            EXPECT_LT(b.gear_ratios[g], b.gear_ratios[g - 1]) << "gear " << g + 1;
        EXPECT_EQ(b.rider_mass, listed[i].rider_mass);
        EXPECT_EQ(b.downshift_rpm, listed[i].down);
        EXPECT_EQ(b.upshift_rpm, listed[i].up);
        EXPECT_EQ(b.max_rpm, listed[i].max);
        names.push_back(b.name);
    }
    // Code that walks the table can stop at this null, so it has to follow the last model
    // directly.
    EXPECT_EQ(bike_info_table[45], nullptr);
    // Sorting brings equal names together, so a check of neighbours finds any duplicate. The name
    // is the lookup key, and two rows with the same one could not be told apart by it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "names must be unique";
}

TEST(BikeInfoTable, AssetNamesComeFromThePrefixAndTheSharedFiles)
{
    for (int i = 0; i < 45; i++) {
        const bike_info& b = row(i);
        SCOPED_TRACE(b.name);
        std::string p = std::string("@") + listed[i].prefix;
        // Row 40, jy250f_se(2006), uses the models of the jy250f prefix but has a skin of its own.
        std::string skin = i == 40 ? "@jy250f_se.png" : p + ".png";
        // Listed in the order of the asset indexes, so moving an entry here or in the table breaks
        // the match. Names built from the prefix belong to the model; the fixed ones are the same
        // for all rows.
        const std::string expected[23] = {p + "_frame.vx", "@generic_frame.shp", skin, p + "_fork_upper.vx",
            "@generic_fork_upper.shp", p + "_fork_lower.vx", "@generic_fork_lower.shp", p + "_swingarm.vx",
            "@generic_swingarm.shp", "@front_wheel.vx", "@front_wheel.shp", "@rear_wheel.vx", "@rear_wheel.shp",
            "@wheels.png", "@rider_head.vx", "@rider_head.png", "@rider_body.vx", "@rider_body_fp.vx",
            "@generic_rider.shp", "@rider_body.png", p + "_side_plates.vx", p + "_front_plate.vx",
            "@rider_plate.vx"};
        for (int k = 0; k < 23; k++)
            EXPECT_EQ(asset(b, k), expected[k]) << "asset " << k + 1;
    }
}

TEST(BikeInfoTable, RowZeroHasItsListedValues)
{
    // Floats are compared exactly throughout this test. That works because the expected numbers
    // are float literals: the table has to hold the same float, not merely a close one.
    const bike_info& b = row(0);
    const wheel_info& f = b.front_wheel_info;
    const wheel_info& r = b.rear_wheel_info;
    // Both arrays follow the order of the got_ arrays below: the three axle coordinates, major and
    // minor radius, rim mass, hub radius, hub mass.
    const float front[8] = {0, 1.09f, 1.11f, 0.8333f, 0.3333f, 0.40625f, 0.5f, 0.15625f};
    const float rear[8] = {0, 1.04f, 6, 0.75f, 0.3333f, 0.46875f, 0.5f, 0.3125f};
    const float got_front[8] = {f.axle_position[0], f.axle_position[1], f.axle_position[2], f.major_radius,
        f.minor_radius, f.rim_mass, f.hub_radius, f.hub_mass};
    const float got_rear[8] = {r.axle_position[0], r.axle_position[1], r.axle_position[2], r.major_radius,
        r.minor_radius, r.rim_mass, r.hub_radius, r.hub_mass};
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(got_front[k], front[k]) << k;
        EXPECT_EQ(got_rear[k], rear[k]) << k;
    }
    struct {
        const float* got;
        float want[3];
    } points[] = {
        {b.frame_rest_pos, {0, 1.98f, 3.6f}}, {b.frame_size, {0.8333f, 1.6667f, 1.6667f}},
        {b.steer_top_pos, {0, 2.9f, 2.16f}}, {b.swingarm_position, {0, 1.34f, 4.99f}},
        {b.swingarm_pivot, {0, 1.6f, 4.08f}}, {b.steer_bottom_pos, {0, 1.77f, 1.59f}},
        {b.line_direction, {0, 0.08333f, 0.08333f}}, {b.rider_rest_pos, {0, 4.5f, 4.12f}},
        {b.head_point, {0, 0.80838f, -0.94337f}}, {b.shoulder_points[0], {-0.556f, 0.58038f, -0.65451f}},
        {b.shoulder_points[1], {0.556f, 0.58038f, -0.65451f}}, {b.hip_points[0], {-0.269f, -0.57089f, 0.67061f}},
        {b.hip_points[1], {0.269f, -0.57089f, 0.67061f}}, {b.grip_points[0], {-1.097f, 1.145f, 0.753f}},
        {b.grip_points[1], {1.097f, 1.145f, 0.753f}}, {b.peg_points[0], {-0.6f, -0.557f, 0.584f}},
        {b.peg_points[1], {0.6f, -0.557f, 0.584f}},
    };
    for (auto& p : points)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(p.got[k], p.want[k]);
    // Paired with wanted purely by position, so a field added here needs its value at the same
    // place there. A failure reports the zero-based position in this list.
    const float scalars[] = {b.frame_mass, b.fork_width, b.fork_length, b.fork_mass, b.fork_spring_min,
        b.fork_spring_max, b.fork_preload_min, b.fork_preload_max, b.fork_oil_min, b.fork_oil_max,
        b.fork_hs_compression_base, b.fork_ls_compression_base, b.fork_hs_rebound_base, b.fork_ls_rebound_base,
        b.fork_travel, b.swingarm_mass, b.shock_spring_min, b.shock_spring_max, b.shock_preload_min,
        b.shock_preload_max, b.shock_hs_compression_base, b.shock_ls_compression_base, b.shock_hs_rebound_base,
        b.shock_ls_rebound_base, b.linkage_knee_value, b.linkage_end_value, b.swingarm_travel, b.linkage_knee,
        b.linkage_start_slope, b.linkage_knee_slope, b.linkage_end_slope, b.primary_ratio, b.front_sprocket,
        b.rear_sprocket, b.engine_inertia, b.drive_stiffness, b.drive_damping, b.downshift_rpm, b.upshift_rpm,
        b.max_rpm, b.line_range[0], b.line_range[1], b.rider_mass, b.arm_lengths[0], b.arm_lengths[1],
        b.leg_lengths[0], b.leg_lengths[1]};
    const float wanted[] = {4.735f, 0.8333f, 3, 0.703125f, 376.3026f, 913.8778f, 0, 0.08333f, 0.41667f, 0.25f, 60,
        60, 32, 30, 1, 0.5025f, 2486.285f, 5174.161f, 0, 0.33333f, 800, 200, 650, 150, 0.28365f, 0.41339f,
        0.53030f, 0.75f, 0.31504f, 0.46048f, 0.60705f, 2.73913f, 13, 48, 0.0088501f, 7500, 0.75f, 6000, 10500,
        12000, -0.66667f, 0.5f, 5.46875f, 0.9f, 1.15f, 1.328f, 1.701f};
    // Stops the build when a value was added to one list and not to the other. Two values swapped
    // within a list still get through to the comparison.
    static_assert(sizeof scalars == sizeof wanted);
    for (size_t k = 0; k < sizeof scalars / sizeof scalars[0]; k++)
        EXPECT_EQ(scalars[k], wanted[k]) << "value " << k;
    // The -1 marks the sixth gear, which this five-speed model does not have.
    const float gears[6] = {1.8f, 1.470588f, 1.235294f, 1.05f, 0.9090909f, -1};
    for (int g = 0; g < 6; g++)
        EXPECT_EQ(b.gear_ratios[g], gears[g]);

    // Only the first 25 points are written out, up to the top speed of 12000 RPM; the loop
    // computes the later ones and does not read the zeros that fill this array.
    const float open[50] = {5, 5, 5, 5, 5, 8, 11, 14.1f, 22.2f, 22.5f, 25.8f, 29.3f, 30.2f, 30.7f, 31, 30.9f, 30.1f,
        29.3f, 27.2f, 25.6f, 24.2f, 21.9f, 18.8f, 14.4f, 0};
    const float idle[4] = {2, 2, 1, 0};
    for (int i = 0; i < 50; i++) {
        // After the four idle points the braking grows by 1 every second point, through integer
        // division: points 4 and 5 give -1, point 6 gives -2, and point 49 gives -(45 / 2 + 1) =
        // -23.
        float closed = i < 4 ? idle[i] : -float((i - 4) / 2 + 1);
        EXPECT_EQ(b.closed_throttle_torque[i], closed) << i;
        // From point 25 on the curve falls by 1 a point, from -10 down to -34 at point 49.
        float want = i < 25 ? open[i] : -float(10 + (i - 25));
        EXPECT_EQ(b.open_throttle_torque[i], want) << i;
    }
    EXPECT_EQ(b.closed_throttle_torque[49], -23.0f);
    EXPECT_EQ(b.open_throttle_torque[49], -34.0f);

    const float pose[32] = {-1.456f, 0.875f, 0.01f, 1.456f, 0.875f, 0.01f, -0.556f, 0.875f, 0.01f, 0.556f, 0.875f,
        0.01f, -0.269f, -2.208f, 0.01f, 0.269f, -2.208f, 0.01f, -0.269f, -0.88f, 0.01f, 0.269f, -0.88f, 0.01f, 0,
        -0.88f, 0.01f, 0, 0, 0, 0, 0};
    // An assert, since the loop below would read through a null pointer.
    ASSERT_NE(b.bind_pose, nullptr);
    for (int k = 0; k < 32; k++)
        EXPECT_EQ(b.bind_pose[k], pose[k]) << k;
}

TEST(BikeInfoTable, RowEighteenHasItsListedValues)
{
    const bike_info& b = row(18);
    EXPECT_STREQ(b.name, "zk250f(2013)");
    EXPECT_EQ(b.fork_mass, 0.703125f);
    EXPECT_EQ(b.fork_spring_min, 335.9845f);
    EXPECT_EQ(b.fork_spring_max, 873.5597f);
    EXPECT_EQ(b.fork_hs_rebound_base, 30.0f);
    EXPECT_EQ(b.swingarm_mass, 0.504375f);
    EXPECT_EQ(b.shock_spring_min, 2217.498f);
    EXPECT_EQ(b.shock_spring_max, 4905.374f);
    EXPECT_EQ(b.shock_hs_rebound_base, 600.0f);
    EXPECT_EQ(b.primary_ratio, 3.35f);
    EXPECT_EQ(b.front_sprocket, 13.0f);
    EXPECT_EQ(b.rear_sprocket, 50.0f);
    const float gears[6] = {2.142857f, 1.75f, 1.444444f, 1.235294f, 1.045455f, -1};
    for (int g = 0; g < 6; g++)
        EXPECT_EQ(b.gear_ratios[g], gears[g]);
    EXPECT_EQ(b.engine_inertia, 0.0048828f);
    EXPECT_EQ(b.drive_stiffness, 7500.0f);
    EXPECT_EQ(b.drive_damping, 0.75f);
    // This four-stroke shares its closed-throttle curve with row 0, point for point; only the
    // open-throttle curve differs.
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(b.closed_throttle_torque[i], row(0).closed_throttle_torque[i]) << i;
    const float open[29] = {5, 5, 5, 5, 5, 6.5f, 8.1f, 9.7f, 11.3f, 12, 12.92f, 13.78f, 15.37f, 17.43f, 18.22f,
        18.75f, 19.08f, 19.18f, 19.05f, 18.82f, 18.45f, 18.09f, 17.66f, 17.03f, 16.47f, 15.94f, 15.34f, 12, 0};
    for (int i = 0; i < 50; i++) {
        // Past the 29 listed points the curve starts at -13.5 and drops by 0.5 a point, which
        // gives -13.5 - 0.5 x 20 = -23.5 at point 49. These steps are exact in a float, so exact
        // comparison still holds.
        float want = i < 29 ? open[i] : -13.5f - 0.5f * float(i - 29);
        EXPECT_EQ(b.open_throttle_torque[i], want) << i;
    }
    EXPECT_EQ(b.open_throttle_torque[49], -23.5f);
}

// Every model rides the same rig; only the listed values, the suspension
// springs and damping, the masses of fork and swingarm, the gearing and the
// engine tell them apart.
TEST(BikeInfoTable, EveryRowSharesTheRigOfRowZero)
{
    // Row 0 is the reference. Its own values are pinned by the test above, so equality with it
    // fixes the shared values of the other 44 rows too.
    const bike_info& z = row(0);
    for (int i = 1; i < 45; i++) {
        const bike_info& b = row(i);
        SCOPED_TRACE(b.name);
        // Compares the bytes of the whole struct, so a field added to wheel_info is covered
        // without a change here.
        EXPECT_EQ(memcmp(&b.front_wheel_info, &z.front_wheel_info, sizeof(wheel_info)), 0);
        EXPECT_EQ(memcmp(&b.rear_wheel_info, &z.rear_wheel_info, sizeof(wheel_info)), 0);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(b.frame_rest_pos[k], z.frame_rest_pos[k]);
            EXPECT_EQ(b.frame_size[k], z.frame_size[k]);
            EXPECT_EQ(b.steer_top_pos[k], z.steer_top_pos[k]);
            EXPECT_EQ(b.steer_bottom_pos[k], z.steer_bottom_pos[k]);
            EXPECT_EQ(b.swingarm_position[k], z.swingarm_position[k]);
            EXPECT_EQ(b.swingarm_pivot[k], z.swingarm_pivot[k]);
            EXPECT_EQ(b.rider_rest_pos[k], z.rider_rest_pos[k]);
            EXPECT_EQ(b.line_direction[k], z.line_direction[k]);
            EXPECT_EQ(b.head_point[k], z.head_point[k]);
        }
        EXPECT_EQ(memcmp(b.shoulder_points, z.shoulder_points, sizeof z.shoulder_points), 0);
        EXPECT_EQ(memcmp(b.hip_points, z.hip_points, sizeof z.hip_points), 0);
        EXPECT_EQ(memcmp(b.grip_points, z.grip_points, sizeof z.grip_points), 0);
        EXPECT_EQ(memcmp(b.peg_points, z.peg_points, sizeof z.peg_points), 0);
        // Compares pointers, not contents: all rows must point at one array, and an equal copy
        // would fail.
        EXPECT_EQ(b.bind_pose, z.bind_pose);
        EXPECT_EQ(b.fork_travel, 1.0f);
        EXPECT_EQ(b.fork_preload_max, z.fork_preload_max);
        EXPECT_EQ(b.fork_oil_min, z.fork_oil_min);
        EXPECT_EQ(b.fork_oil_max, z.fork_oil_max);
        EXPECT_EQ(b.shock_preload_max, z.shock_preload_max);
        EXPECT_EQ(b.fork_hs_compression_base, z.fork_hs_compression_base);
        EXPECT_EQ(b.shock_ls_rebound_base, z.shock_ls_rebound_base);
        EXPECT_EQ(b.swingarm_travel, z.swingarm_travel);
        EXPECT_EQ(b.linkage_end_slope, z.linkage_end_slope);
        // The 50 class is the one exception to the shared drive values: it has a lower stiffness
        // and a higher damping.
        bool mini = strcmp(b.class_name, "50") == 0;
        EXPECT_EQ(b.drive_stiffness, mini ? 1200.0f : 7500.0f);
        EXPECT_EQ(b.drive_damping, mini ? 1.0f : 0.75f);
        EXPECT_LT(b.fork_spring_min, b.fork_spring_max);
        EXPECT_LT(b.shock_spring_min, b.shock_spring_max);
        EXPECT_GT(b.engine_inertia, 0.0f);
        EXPECT_GT(b.primary_ratio, 1.0f);
    }
}

// The curves need not be strictly rising or falling, so flat stretches such as the five equal
// points at the start of row 0 pass. Past the top RPM an open throttle may brake harder than a
// closed one: row 0 ends at -34 against -23. That is why the last check compares the closed curve
// with at least 2, the idle torque, instead of with the open curve alone.
TEST(BikeInfoTable, TorqueCurvesHaveTheShapeOfAnEngine)
{
    for (int i = 0; i < 45; i++) {
        const bike_info& b = row(i);
        SCOPED_TRACE(b.name);
        const float* open = b.open_throttle_torque;
        const float* closed = b.closed_throttle_torque;
        EXPECT_EQ(closed[0], 2.0f);
        EXPECT_EQ(closed[1], 2.0f);
        EXPECT_EQ(closed[2], 1.0f);
        EXPECT_EQ(closed[3], 0.0f);
        for (int k = 1; k < 50; k++)
            EXPECT_LE(closed[k], closed[k - 1]) << "engine braking grows with RPM, point " << k;
        EXPECT_LT(closed[49], 0.0f);
        // Drive below the top RPM, a single hump, then the limiter.
        for (int k = 0; 500.0f * k < b.max_rpm; k++)
            EXPECT_GT(open[k], 0.0f) << "point " << k;
        // max_element returns the first of equal maxima, so a flat top counts as part of the
        // falling side, where equal neighbours are allowed too.
        int peak = int(std::max_element(open, open + 50) - open);
        for (int k = 1; k <= peak; k++)
            EXPECT_GE(open[k], open[k - 1]) << "rising to the peak, point " << k;
        for (int k = peak + 1; k < 50; k++)
            EXPECT_LE(open[k], open[k - 1]) << "falling past the peak, point " << k;
        EXPECT_LT(500.0f * peak, b.max_rpm);
        EXPECT_LT(open[49], 0.0f);
        // Closing the throttle never gives more torque than opening it.
        for (int k = 0; k < 50; k++)
            EXPECT_LE(closed[k], std::max(open[k], 2.0f)) << k;
    }
}

TEST(BikeInfoTable, EachClassRidesLikeItsClass)
{
    // Peak power of each model, grouped by class name. The 350qxf models therefore count in the
    // class they are listed under, 250f for 2013 and 450f for 2011.
    std::map<std::string, std::vector<double>> power;
    for (int i = 0; i < 45; i++) {
        const bike_info& b = row(i);
        SCOPED_TRACE(b.name);
        power[b.class_name].push_back(peak_power(b));
        // Two-strokes come on the pipe in a narrow band; four-strokes pull
        // over a wide one and brake harder off the throttle.
        if (two_stroke(b)) {
            EXPECT_LT(band_width(b), 0.35);
            // Point 20 is 10000 RPM.
            EXPECT_GT(b.closed_throttle_torque[20], -6.0f);
        } else {
            EXPECT_GT(band_width(b), 0.4);
            // Row 0 meets this limit exactly: -((20 - 4) / 2 + 1) = -9, so the comparison has to
            // allow equality.
            EXPECT_LE(b.closed_throttle_torque[20], -9.0f);
        }
    }
    // Sorts a copy, so the map keeps its order. With an even count this takes the upper of the two
    // middle values: the four models of the 50 class give index 2, the third smallest. A class
    // name without rows would give an empty vector and an invalid read, so the names passed must
    // exist in the table.
    auto median = [&](const char* c) {
        std::vector<double> v = power[c];
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // Medians are compared so that one unusually strong or weak model does not decide the order of
    // two classes.
    EXPECT_LT(median("50"), median("125"));
    EXPECT_LT(median("125"), median("250f"));
    EXPECT_LT(median("250f"), median("250"));
    EXPECT_LT(median("250"), median("450f"));
    // A mini makes a fraction of a big bike's power and sits on lighter,
    // softer running gear.
    for (int i = 41; i < 45; i++) {
        // Rows 41 to 44 are the 50 class. Row 0 makes about 47.4 horsepower, so each must stay
        // below about 15.8. The checks that follow use row 31, vr125, as the next size up.
        EXPECT_LT(peak_power(row(i)), peak_power(row(0)) / 3);
        EXPECT_LT(row(i).fork_mass, row(31).fork_mass);
        EXPECT_LT(row(i).swingarm_mass, row(31).swingarm_mass);
        EXPECT_LT(row(i).shock_spring_min, row(31).shock_spring_min);
        EXPECT_LT(row(i).shock_spring_max, row(31).shock_spring_max);
        EXPECT_LT(row(i).fork_spring_max, row(31).fork_spring_max);
        EXPECT_LT(row(i).engine_inertia, row(31).engine_inertia);
    }
    // Every real 450 out-pulls every two-stroke 250, which out-pulls every
    // 250 four-stroke.
    for (int i = 0; i < 45; i++)
        for (int j = 0; j < 45; j++) {
            const bike_info& a = row(i);
            const bike_info& b = row(j);
            // The 350s are left out on both sides, because one is listed as a 450f and the other
            // as a 250f, and their power need not fit either group.
            bool big = strcmp(a.class_name, "450f") == 0 && strncmp(a.name, "350", 3) != 0;
            bool quarter = strcmp(b.class_name, "250") == 0;
            bool four = strcmp(b.class_name, "250f") == 0 && strncmp(b.name, "350", 3) != 0;
            if (big && quarter) {
                EXPECT_GT(peak_power(a), peak_power(b)) << a.name << " vs " << b.name;
            }
            if (strcmp(a.class_name, "250") == 0 && four) {
                EXPECT_GT(peak_power(a), peak_power(b)) << a.name << " vs " << b.name;
            }
        }
}

TEST(BikeInfoTable, ModelsOfOneClassAreNotCopiesOfEachOther)
{
    for (int i = 0; i < 45; i++)
        for (int j = i + 1; j < 45; j++) {
            const bike_info& a = row(i);
            const bike_info& b = row(j);
            // Two models may share an engine curve or the springs, but not both. The springs count
            // as equal when the softest fork spring and the stiffest shock spring agree. The loops
            // compare each pair once, across classes as well as within one.
            bool same_engine = memcmp(a.open_throttle_torque, b.open_throttle_torque, sizeof a.open_throttle_torque) == 0;
            bool same_springs = a.fork_spring_min == b.fork_spring_min && a.shock_spring_max == b.shock_spring_max;
            EXPECT_FALSE(same_engine && same_springs) << a.name << " and " << b.name;
        }
}

// The lookup returns null for a wrong case, a partial name, an empty name or a null pointer. It
// makes no substitution; that is left to bike_info_choose.
TEST(BikeInfoLookup, ExactNamesOnly)
{
    EXPECT_EQ(bike_info_lookup("vrf450(2013)"), bike_info_table[0]);
    EXPECT_EQ(bike_info_lookup("kd50jy"), bike_info_table[44]);
    EXPECT_EQ(bike_info_lookup("VRF450(2013)"), nullptr);
    EXPECT_EQ(bike_info_lookup("vrf450"), nullptr);
    EXPECT_EQ(bike_info_lookup(""), nullptr);
    EXPECT_EQ(bike_info_lookup(nullptr), nullptr);
}

TEST(BikeInfoChoose, ExactMatchLogsNothing)
{
    message_ring_clear();
    EXPECT_EQ(bike_info_choose("ew125"), bike_info_table[33]);
    EXPECT_EQ(bike_info_choose("zk250f(2009)"), bike_info_table[23]);
    EXPECT_STREQ(message_ring_line(1), "");
}

TEST(BikeInfoChoose, UnknownNamesFallBackWithALogLine)
{
    // The asked names that end in 125 get row 31, the rest row 18. A trailing space is not
    // trimmed, so "vrf450(2013) " counts as unknown. The message shows the first 20 characters of
    // the name, yet the long name still gets the 125 model although its "125" lies beyond that
    // cut: the choice looks at the full name.
    struct {
        const char* asked;
        int row;
        const char* line;
    } cases[] = {
        {"superbike125", 31, "bike info for 'superbike125' not found using 'vr125' instead"},
        {"vrf250", 18, "bike info for 'vrf250' not found using 'zk250f(2013)' instead"},
        {"vrf450(2013) ", 18, "bike info for 'vrf450(2013) ' not found using 'zk250f(2013)' instead"},
        {"a-very-long-model-name-125", 31,
            "bike info for 'a-very-long-model-na' not found using 'vr125' instead"},
        {"", 18, "bike info for '' not found using 'zk250f(2013)' instead"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.asked);
        message_ring_clear();
        EXPECT_EQ(bike_info_choose(c.asked), bike_info_table[c.row]);
        EXPECT_STREQ(message_ring_line(1), c.line);
    }
}

TEST(BikeInfoSliders, ConversionsInTheUnitsShown)
{
    const bike_info* b = bike_info_table[0];
    // Slider positions outside 0 to 1 are clamped: 1.5 gives the same preload as 1.0, and -1 gives
    // none. The oil level runs backwards, from 0.41667 at position 0 to 0.25 at 1, because its
    // minimum field holds the larger number. The factor for the fork spring rate is half the one
    // for the shock.
    struct {
        float (*convert)(const bike_info*, float);
        float s;
        double want;
    } cases[] = {
        {bike_info_fork_preload, 1.5f, 0.08333 * 304.8},
        {bike_info_fork_preload, 1.0f, 0.08333 * 304.8},
        {bike_info_fork_preload, -1.0f, 0.0},
        {bike_info_fork_oil_level, 0.0f, 0.41667 * 304.8},
        {bike_info_fork_oil_level, 1.0f, 0.25 * 304.8},
        {bike_info_fork_oil_level, 0.5f, (0.41667 + 0.25) / 2 * 304.8},
        {bike_info_shock_preload, 0.5f, 0.33333 / 2 * 304.8},
        {bike_info_shock_spring_rate, 0.5f, (2486.285 + 5174.161) / 2 * 0.0014881639448175144},
        {bike_info_shock_spring_rate, 2.0f, 5174.161 * 0.0014881639448175144},
        {bike_info_fork_spring_rate, 0.0f, 376.3026 * 0.0007440819724087572},
        {bike_info_fork_spring_rate, 1.0f, 913.8778 * 0.0007440819724087572},
    };
    // The tolerance is relative for results above 1 and a fixed 1e-4 below that, so that an
    // expected 0 still leaves room for rounding.
    for (auto& c : cases)
        EXPECT_NEAR(c.convert(b, c.s), c.want, 1e-4 * std::max(1.0, c.want)) << "s = " << c.s;
    // These two results are written as plain numbers, so they do not depend on the factors used in
    // the cases above: 0.08333 x 304.8 is about 25.4.
    EXPECT_NEAR(bike_info_fork_preload(b, 1.5f), 25.4, 0.01);
    EXPECT_NEAR(bike_info_shock_spring_rate(b, 0.5f), 5.700, 0.001);
    EXPECT_EQ(bike_info_front_sprocket(b), 13.0f);
    EXPECT_EQ(bike_info_rear_sprocket(b), 48.0f);
    // Row 41 is kd50vr, whose gearing differs from row 0 at both ends of the chain, so an answer
    // that ignored the model would fail.
    EXPECT_EQ(bike_info_front_sprocket(bike_info_table[41]), 12.0f);
    EXPECT_EQ(bike_info_rear_sprocket(bike_info_table[41]), 55.0f);
}

} // namespace
