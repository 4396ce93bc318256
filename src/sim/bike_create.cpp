// Building a bike: its model row, graphics and shapes, the seven bodies and
// six joints of the rig in the one physics world, the default setup and the
// rest pose; and taking it apart, resetting, placing and putting it to sleep.

#include "sim/sim.h"

#include "files/files.h"
#include "render/render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The number plate: 128 x 128 RGBA with its mip chain.
constexpr int number_plate_size = 128;

// Serves both as the steering stops, 45 degrees each way, and as the default roll limit angle.
constexpr double quarter_pi = 0.78539816339744831;

// The rider mount's anchor lies this far ahead of the bike, so the rider
// body swings on a long arm, nearly straight up and down.
constexpr double rider_arm_length = 50.0;

// ---------------------------------------------------------------------------
// Bodies
// ---------------------------------------------------------------------------

dBodyID* body_slot(bike* b, int i)
{
    // Gives the address of the field, so bike_create can store new bodies through it. The index
    // must be 0 to 6, and bike_export_poses lists the bodies in this same order.
    dBodyID* bodies[7] = {&b->frame, &b->front_wheel, &b->rear_wheel, &b->fork_upper, &b->fork_lower,
        &b->swingarm, &b->rider};
    return bodies[i];
}

// Besides the pose, this clears velocity and any force already gathered for the next step, so no
// old motion survives a reset.
void body_at_rest(dBodyID body, const float position[3])
{
    // ODE puts the scalar part of a quaternion first, so this is no rotation.
    static const dReal identity[4] = {1, 0, 0, 0};
    dBodySetPosition(body, position[0], position[1], position[2]);
    dBodySetQuaternion(body, identity);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

// Every body at its rest position, in the order the rig is assembled.
void rig_at_rest(bike* b)
{
    const bike_info& in = b->info;
    body_at_rest(b->fork_upper, in.steer_top_pos);
    body_at_rest(b->fork_lower, in.steer_bottom_pos);
    body_at_rest(b->swingarm, in.swingarm_position);
    body_at_rest(b->frame, in.frame_rest_pos);
    body_at_rest(b->front_wheel, in.front_wheel_info.axle_position);
    body_at_rest(b->rear_wheel, in.rear_wheel_info.axle_position);
    body_at_rest(b->rider, in.rider_rest_pos);
}

// The awake functions call this when the level is 0.25 or less, so that pushes gathered by
// switched-off bodies do not act at once when they are switched on again.
void zero_forces(bike* b)
{
    for (int i = 0; i < 7; i++) {
        dBodySetForce(*body_slot(b, i), 0, 0, 0);
        dBodySetTorque(*body_slot(b, i), 0, 0, 0);
    }
}

void enable_bodies(bike* b, int on)
{
    for (int i = 0; i < 7; i++) {
        if (on)
            dBodyEnable(*body_slot(b, i));
        else
            dBodyDisable(*body_slot(b, i));
    }
}

// Takes the total mass, not a density, so the sides change the inertia and not the weight.
void set_box_mass(dBodyID body, double total, const float sides[3])
{
    dMass m;
    dMassSetBoxTotal(&m, total, sides[0], sides[1], sides[2]);
    dBodySetMass(body, &m);
}

void set_sphere_mass(dBodyID body, double total, double radius)
{
    dMass m;
    dMassSetSphereTotal(&m, total, radius);
    dBodySetMass(body, &m);
}

// Both fork bodies: the two tubes side by side, tilted back along the fork
// axis.
void set_fork_mass(dBodyID body, const bike_info& in)
{
    double half_width = in.fork_width / 2.0;
    dMass tube, both;
    dMassSetZero(&both);
    for (int side = -1; side <= 1; side += 2) {
        // Direction 2 is the y axis in ODE. Each tube has half of fork_mass, so each of the two
        // fork bodies ends up with the whole of it.
        dMassSetCylinderTotal(&tube, in.fork_mass / 2.0, 2, in.fork_width / 8.0, in.fork_length * 2.0 / 3.0);
        // The tubes go equally far left and right, which leaves the joint centre of mass at the
        // origin, where ODE needs it for a body.
        dMassTranslate(&tube, side * half_width, 0, 0);
        dMassAdd(&both, &tube);
    }
    double dy = in.steer_bottom_pos[1] - in.steer_top_pos[1];
    double dz = in.steer_bottom_pos[2] - in.steer_top_pos[2];
    dMatrix3 r;
    // Turning about x by this angle lays the tubes' y axis along the line between the fork ends.
    // With dy = -2 and dz = -0.9 the ratio is 0.45, about 24 degrees. The two ends must differ in
    // height.
    dRFromAxisAndAngle(r, 1, 0, 0, std::atan(dz / dy));
    dMassRotate(&both, r);
    dBodySetMass(body, &both);
}

// The swingarm: two side boxes from the pivot to the axle, as wide apart as
// the frame.
void set_swingarm_mass(dBodyID body, const bike_info& in)
{
    double w = in.frame_size[0];
    double dx = in.rear_wheel_info.axle_position[0] - in.swingarm_pivot[0];
    double dy = in.rear_wheel_info.axle_position[1] - in.swingarm_pivot[1];
    double dz = in.rear_wheel_info.axle_position[2] - in.swingarm_pivot[2];
    double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    dMass side_box, both;
    dMassSetZero(&both);
    for (int side = -1; side <= 1; side += 2) {
        // Each side box carries the full swingarm_mass, so the body weighs twice that figure, and
        // total_mass in bike_create counts it so.
        dMassSetBoxTotal(&side_box, in.swingarm_mass, w / 4.0, w / 4.0, length);
        dMassTranslate(&side_box, side * w / 2.0, 0, 0);
        dMassAdd(&both, &side_box);
    }
    dMatrix3 r;
    // The boxes are built along z, and a positive turn about x tips z downwards, hence the minus
    // sign: dy = -0.3 over dz = 1.5 gives +0.197 rad, about 11 degrees.
    dRFromAxisAndAngle(r, 1, 0, 0, -std::atan(dy / dz));
    dMassRotate(&both, r);
    dBodySetMass(body, &both);
}

// The body must already exist, as its handle is stored. The axle is x, the same axis the wheel
// hinges turn about.
void fill_contact(wheel_contact* c, dBodyID body, const wheel_info& wheel)
{
    c->body = body;
    c->axle[0] = 1.0f;
    c->axle[1] = 0.0f;
    c->axle[2] = 0.0f;
    c->major_radius = wheel.major_radius;
    c->minor_radius = wheel.minor_radius;
}

// ---------------------------------------------------------------------------
// Joints
// ---------------------------------------------------------------------------

void fork_axis(const bike_info& in, double axis[3])
{
    // Points from the lower end up to the upper one. This direction gives the fork slider its
    // sign, so swapping the ends would put its stops on the wrong side.
    for (int k = 0; k < 3; k++)
        axis[k] = double(in.steer_top_pos[k]) - double(in.steer_bottom_pos[k]);
}

// The rider mount's anchor and axes at the rest pose: axis 1 is held by its
// stops, axis 2 lets the rider body swing.
void set_rider_mount_geometry(bike* b)
{
    static const dReal axis1[3] = {0, 1, 1};
    static const dReal axis2[3] = {1, 0, 0};
    // Anchor and axes are given in world coordinates for the rest pose, so the bodies must be
    // attached and at rest when this runs. On an arm of about 50, a rise of 1 turns the rider body
    // about 0.02 rad and shifts it fore or aft by only about 0.01.
    dJointSetHinge2Anchor(b->rider_mount, 0, b->info.rider_rest_pos[1], -rider_arm_length);
    dJointSetHinge2Axes(b->rider_mount, axis1, axis2);
}

// Needs the bodies in their rest pose: ODE takes anchors and axes in world coordinates and keeps
// them relative to the attached bodies, so each joint is attached before its geometry is set.
void make_joints(bike* b)
{
    const bike_info& in = b->info;
    double axis[3];
    fork_axis(in, axis);

    b->front_axle = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(b->front_axle, b->fork_lower, b->front_wheel);
    const float* fa = in.front_wheel_info.axle_position;
    dJointSetHingeAnchor(b->front_axle, fa[0], fa[1], fa[2]);
    dJointSetHingeAxis(b->front_axle, 1, 0, 0);

    b->rear_axle = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(b->rear_axle, b->swingarm, b->rear_wheel);
    const float* ra = in.rear_wheel_info.axle_position;
    dJointSetHingeAnchor(b->rear_axle, ra[0], ra[1], ra[2]);
    dJointSetHingeAxis(b->rear_axle, 1, 0, 0);

    b->steering = dJointCreateHinge(ode_world, nullptr);
    // The order of the two bodies sets the sign of the joint angle, so it must not be swapped on
    // its own.
    dJointAttach(b->steering, b->fork_upper, b->frame);
    dJointSetHingeAnchor(b->steering, in.steer_top_pos[0], in.steer_top_pos[1], in.steer_top_pos[2]);
    dJointSetHingeAxis(b->steering, axis[0], axis[1], axis[2]);
    dJointSetHingeParam(b->steering, dParamLoStop, -quarter_pi);
    dJointSetHingeParam(b->steering, dParamHiStop, quarter_pi);

    b->fork_slider = dJointCreateSlider(ode_world, nullptr);
    dJointAttach(b->fork_slider, b->fork_upper, b->fork_lower);
    dJointSetSliderAxis(b->fork_slider, axis[0], axis[1], axis[2]);
    dJointSetSliderParam(b->fork_slider, dParamBounce, 0);
    // The position is 0 in the pose the joint is made in and falls as the fork shortens. The rest
    // pose is therefore full extension, and the fork can only compress, by up to fork_travel.
    dJointSetSliderParam(b->fork_slider, dParamLoStop, -in.fork_travel);
    dJointSetSliderParam(b->fork_slider, dParamHiStop, 0);

    b->swingarm_pivot = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(b->swingarm_pivot, b->swingarm, b->frame);
    dJointSetHingeAnchor(b->swingarm_pivot, in.swingarm_pivot[0], in.swingarm_pivot[1], in.swingarm_pivot[2]);
    dJointSetHingeAxis(b->swingarm_pivot, 1, 0, 0);
    dJointSetHingeParam(b->swingarm_pivot, dParamBounce, 0);
    // As with the fork, the rest pose is one end of the travel: the angle runs from
    // -swingarm_travel to 0.
    dJointSetHingeParam(b->swingarm_pivot, dParamLoStop, -in.swingarm_travel);
    dJointSetHingeParam(b->swingarm_pivot, dParamHiStop, 0);

    b->rider_mount = dJointCreateHinge2(ode_world, nullptr);
    dJointAttach(b->rider_mount, b->rider, b->frame);
    set_rider_mount_geometry(b);
    // Equal stops leave the first axis no play at all.
    dJointSetHinge2Param(b->rider_mount, dParamLoStop, 0);
    dJointSetHinge2Param(b->rider_mount, dParamHiStop, 0);

    dJointID joints[6] = {b->front_axle, b->rear_axle, b->steering, b->fork_slider, b->swingarm_pivot,
        b->rider_mount};
    // ODE writes each joint's forces into the bike's own memory at every step, so the joints must
    // be gone before the bike is freed.
    for (int i = 0; i < 6; i++)
        dJointSetFeedback(joints[i], &b->joint_feedback[i]);
}

// ---------------------------------------------------------------------------
// Graphics
// ---------------------------------------------------------------------------

// One skin and the models drawn with it.
struct skin_set {
    const char* skin;        // the texture name in use, null for none
    // Points at the bike's field, so a fallback replaces the texture there.
    texture_id* texture;
    int default_asset;       // the row's default skin
    // The three arrays run in parallel and their first model_count entries are used. The models
    // are pointers to the bike's fields, filled in by load_set_models.
    model** models[6];
    int model_assets[6];
    // Zero for a model the bike can do without, which then fails silently.
    int warn[6];
    int model_count;
};

void load_set_models(const bike* b, skin_set& set)
{
    for (int i = 0; i < set.model_count; i++)
        *set.models[i] = load_bike_model(b->info.assets[set.model_assets[i]], set.skin, set.warn[i]);
}

// The set's own skin is missing or its first model would not load: take
// the row's default skin and load the set again with it.
void fall_back_to_default_skin(const bike* b, skin_set& set)
{
    // The set keeps the new name, so the later search for normal and specular maps follows the
    // skin really in use.
    set.skin = b->info.assets[set.default_asset];
    *set.texture = texture_load(set.skin);
    load_set_models(b, set);
}

// "[tag" directly followed by three numbers sets the colour, each clamped
// into 0..1 and scaled to a byte.
void read_plate_colour(const char* info, const char* tag, uint8_t colour[3])
{
    const char* at = strstr(info, tag);
    // Without the tag, or without all three numbers, the colour keeps the default its caller put
    // there.
    if (!at)
        return;
    float v[3];
    if (sscanf(at + strlen(tag), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3)
        return;
    for (int k = 0; k < 3; k++) {
        float c = v[k] < 0.0f ? 0.0f : v[k] > 1.0f ? 1.0f : v[k];
        // The fraction is cut off, not rounded: 0.5 becomes 127.
        colour[k] = uint8_t(int(c * 255.0f));
    }
}

// The text of the skin's file name from its first '-' up to the next '-'.
bool skin_variant(const char* skin, const char** start, size_t* length)
{
    // The folder is skipped first, so a dash in a folder name does not count.
    const char* slash = strrchr(skin, '/');
    const char* file = slash ? slash + 1 : skin;
    const char* first = strchr(file, '-');
    if (!first)
        return false;
    // Both dashes are required. "skins/a-red-1.png" gives "-red", with the first dash and without
    // the second, while "a-red.png" has no variant. The result points into the skin's name and is
    // not terminated there.
    const char* second = strchr(first + 1, '-');
    if (!second)
        return false;
    *start = first;
    *length = size_t(second - first);
    return true;
}

// The name with its extension (from its last '.') replaced by the suffix.
char* with_suffix(const char* name, const char* suffix)
{
    // "bike.png" with "_norm.png" becomes "bike_norm.png"; a name without a dot just gets the
    // suffix added. The caller frees the result.
    const char* dot = strrchr(name, '.');
    size_t keep = dot ? size_t(dot - name) : strlen(name);
    size_t n = strlen(suffix);
    char* out = static_cast<char*>(checked_malloc(keep + n + 1));
    memcpy(out, name, keep);
    memcpy(out + keep, suffix, n + 1);
    return out;
}

texture_id find_map(const char* first, const char* second, const char* const suffixes[3])
{
    // The maps are of no use without shaders, so no file is looked for.
    if (!shaders_active)
        return 0;
    const char* names[2] = {first, second};
    for (const char* name : names) {
        if (!name)
            continue;
        // All three suffixes are tried on the first name before the second name gets a turn, so
        // the closer match wins whatever its format.
        for (int i = 0; i < 3; i++) {
            char* candidate = with_suffix(name, suffixes[i]);
            texture_id id = texture_load(candidate);
            free(candidate);
            if (id)
                return id;
        }
    }
    return 0;
}

void find_set_maps(const bike* b, const char* skin, int default_asset, texture_id* normal, texture_id* specular)
{
    const char* fallback = b->info.assets[default_asset];
    if (!skin)
        skin = fallback;
    // The extension is a filler that with_suffix cuts off again. A default "a.png" with the skin
    // "b-red-1.png" gives "a-red.foo", and so the candidate "a-red_norm.png".
    char* variant = variant_model_name(fallback, skin, ".foo");
    const char* second = variant ? variant : fallback;
    *normal = find_normal_map(skin, second);
    *specular = find_specular_map(skin, second);
    free(variant);
}

void load_graphics(bike* b, const char* rider_skin, const char* helmet_skin, const char* bike_skin,
    const char* wheels_skin)
{
    // A skin that is not given leaves its texture at 0 from bike_create's zero fill, which leads
    // to the fallback below.
    if (bike_skin)
        b->bike_texture = texture_load(bike_skin);
    if (wheels_skin)
        b->wheels_texture = texture_load(wheels_skin);
    if (rider_skin)
        b->rider_texture = texture_load(rider_skin);
    if (helmet_skin)
        b->helmet_texture = texture_load(helmet_skin);

    skin_set bike_set = {bike_skin, &b->bike_texture, asset_bike_skin,
        {&b->frame_model, &b->side_plates_model, &b->fork_upper_model, &b->front_plate_model, &b->fork_lower_model,
            &b->swingarm_model},
        {asset_frame_model, asset_side_plates_model, asset_fork_upper_model, asset_front_plate_model,
            asset_fork_lower_model, asset_swingarm_model},
        {1, 1, 1, 1, 1, 1}, 6};
    skin_set wheels_set = {wheels_skin, &b->wheels_texture, asset_wheels_skin,
        {&b->front_wheel_model, &b->rear_wheel_model}, {asset_front_wheel_model, asset_rear_wheel_model}, {1, 1},
        2};
    // Only the rider's body model is required; the plate and body_fp models may be missing, so
    // they give no warning and do not cause a fallback.
    skin_set rider_set = {rider_skin, &b->rider_texture, asset_rider_skin,
        {&b->rider_plate_model, &b->rider_body_model, &b->rider_body_fp_model},
        {asset_rider_plate_model, asset_rider_body_model, asset_rider_body_fp_model}, {0, 1, 0}, 3};
    skin_set helmet_set = {helmet_skin, &b->helmet_texture, asset_head_skin, {&b->head_model},
        {asset_head_model}, {1}, 1};

    load_set_models(b, bike_set);
    load_set_models(b, wheels_set);
    load_set_models(b, rider_set);
    load_set_models(b, helmet_set);

    // The texture and the frame model decide for the whole set. A missing fork or swingarm model
    // alone leaves that field null and keeps the chosen skin.
    if (!b->bike_texture || !b->frame_model)
        fall_back_to_default_skin(b, bike_set);
    if (!b->wheels_texture || !b->front_wheel_model || !b->rear_wheel_model)
        fall_back_to_default_skin(b, wheels_set);
    if (!b->rider_texture || !b->rider_body_model)
        fall_back_to_default_skin(b, rider_set);
    if (!b->helmet_texture || !b->head_model)
        fall_back_to_default_skin(b, helmet_set);

    uint8_t background[3] = {255, 255, 255};
    uint8_t digits[3] = {0, 0, 0};
    // Read after the fallbacks, so the plate colours come from the skin the bike ends up with.
    if (const char* info = b->bike_texture ? texture_info(b->bike_texture) : nullptr) {
        read_plate_colour(info, "[numberbackground:", background);
        read_plate_colour(info, "[numberforeground:", digits);
    }
    // Draws b->number, so bike_create must have filled it in before calling load_graphics.
    b->number_plate_texture = texture_create_number_plate(b->number, number_plate_size, number_plate_size, background, digits);

    find_set_maps(b, bike_set.skin, asset_bike_skin, &b->bike_normal_map, &b->bike_specular_map);
    find_set_maps(b, wheels_set.skin, asset_wheels_skin, &b->wheels_normal_map, &b->wheels_specular_map);
    find_set_maps(b, rider_set.skin, asset_rider_skin, &b->rider_normal_map, &b->rider_specular_map);
    find_set_maps(b, helmet_set.skin, asset_head_skin, &b->helmet_normal_map, &b->helmet_specular_map);
}

void load_shapes(bike* b)
{
    struct {
        shape_instance** field;
        int asset;
    } shapes[7] = {
        {&b->frame_shape, asset_frame_shape},
        {&b->fork_upper_shape, asset_fork_upper_shape},
        {&b->fork_lower_shape, asset_fork_lower_shape},
        {&b->swingarm_shape, asset_swingarm_shape},
        {&b->rider_shape, asset_rider_shape},
        {&b->front_wheel_shape, asset_front_wheel_shape},
        {&b->rear_wheel_shape, asset_rear_wheel_shape},
    };
    for (auto& s : shapes) {
        // A shape the model does not name stays null, which bike_free can pass to free as it is.
        const char* name = b->info.assets[s.asset];
        *s.field = name ? collision_shape_instance(name) : nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Names and skins
// ---------------------------------------------------------------------------

char* variant_model_name(const char* name, const char* skin, const char* extension)
{
    if (!name || !skin)
        return nullptr;
    const char* dot = strrchr(name, '.');
    // A last dot that lies in a folder name is not an extension, so such a name has no variant.
    if (!dot || strchr(dot, '/'))
        return nullptr;
    const char* variant;
    size_t variant_length;
    if (!skin_variant(skin, &variant, &variant_length))
        return nullptr;
    // The skin's variant goes between the name and the new extension: "frame.vx" with
    // "skins/a-red-1.png" gives "frame-red.vx". The caller frees the result.
    size_t keep = size_t(dot - name), e = strlen(extension);
    char* out = static_cast<char*>(checked_malloc(keep + variant_length + e + 1));
    memcpy(out, name, keep);
    memcpy(out + keep, variant, variant_length);
    memcpy(out + keep + variant_length, extension, e + 1);
    return out;
}

model* load_bike_model(const char* model_name, const char* skin, int warn)
{
    char* variant = skin ? variant_model_name(model_name, skin, ".vx") : nullptr;
    // Without a skin, or with a skin that names no variant, the plain model is used. Once there is
    // a variant name, the plain model is not tried: a null result lets load_graphics go over to
    // the default skin.
    if (!variant) {
        model* m = model_get(model_name);
        if (!m && warn)
            console_printf("Warning: Can't load %.900s", model_name);
        return m;
    }
    if (model* m = model_get(variant)) {
        free(variant);
        return m;
    }
    // A skin kept in a folder of its own may keep its variant models beside it.
    const char* slash = strrchr(skin, '/');
    if (!slash) {
        if (warn)
            console_printf("Warning: Can't load %.900s", variant);
        free(variant);
        return nullptr;
    }
    const char* variant_slash = strrchr(variant, '/');
    // Only the file name is kept, without a leading '@': the variant "@frame-red.vx" and the skin
    // "mine/a-red-1.png" give "mine/frame-red.vx".
    const char* file = variant_slash ? variant_slash + 1 : variant[0] == '@' ? variant + 1 : variant;
    size_t folder = size_t(slash + 1 - skin), n = strlen(file);
    char* beside = static_cast<char*>(checked_malloc(folder + n + 1));
    memcpy(beside, skin, folder);
    memcpy(beside + folder, file, n + 1);
    model* m = model_get(beside);
    if (!m && warn)
        console_printf("Warning: Can't load %.450s or %.450s", variant, beside);
    free(beside);
    free(variant);
    return m;
}

texture_id find_normal_map(const char* first, const char* second)
{
    static const char* const suffixes[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    return find_map(first, second, suffixes);
}

texture_id find_specular_map(const char* first, const char* second)
{
    static const char* const suffixes[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    return find_map(first, second, suffixes);
}

// ---------------------------------------------------------------------------
// Masses
// ---------------------------------------------------------------------------

void set_wheel_mass(dBodyID body, const wheel_info* wheel)
{
    dMass hub, rim;
    dMassSetSphereTotal(&hub, wheel->hub_mass, wheel->hub_radius);
    // The rim is modelled as sixteen small spheres, so a rim mass of 8 gives 0.5 to each.
    dMassSetSphereTotal(&rim, wheel->rim_mass / 16.0, wheel->minor_radius);
    dMassTranslate(&rim, 0, wheel->major_radius, 0);
    dMatrix3 step;
    // One sixteenth of a turn, 22.5 degrees, so the loop goes round the rim exactly once.
    dRFromAxisAndAngle(step, 1, 0, 0, 0.39269908169872414);
    for (int i = 0; i < 16; i++) {
        dMassAdd(&hub, &rim);
        // The rotation carries the sphere's offset from the hub with it, which moves it to the
        // next place on the rim. It must stay after the add, or the first place would be skipped.
        dMassRotate(&rim, step);
    }
    // The sixteen rim spheres cancel about the hub only to rounding; the body
    // origin is the wheel centre.
    dMassTranslate(&hub, -hub.c[0], -hub.c[1], -hub.c[2]);
    dBodySetMass(body, &hub);
}

// ---------------------------------------------------------------------------
// Create and free
// ---------------------------------------------------------------------------

bike* bike_create(const char* model_name, int slot, const char* number, const char* rider_texture,
    const char* helmet_texture, const char* bike_texture, const char* wheels_texture)
{
    // The row is copied without a check, so bike_info_choose must give a valid one even for an
    // unknown model name.
    const bike_info* row = bike_info_choose(model_name);
    bike* b = static_cast<bike*>(checked_malloc(sizeof(bike)));
    // The loaders rely on this: textures and models that are never set must read as 0 or null.
    memset(b, 0, sizeof(bike));
    b->info = *row;
    b->engine_inertia = row->engine_inertia;

    load_shapes(b);
    // Done before load_graphics, which draws the plate from it. A long number is cut to fit the
    // array, and null becomes an empty one.
    snprintf(b->number, sizeof b->number, "%s", number ? number : "");
    load_graphics(b, rider_texture, helmet_texture, bike_texture, wheels_texture);

    for (int i = 0; i < 7; i++)
        *body_slot(b, i) = dBodyCreate(ode_world);
    // ODE's finite rotation mode costs more per step but stays accurate for fast spinning bodies
    // such as wheels.
    dBodySetFiniteRotationMode(b->front_wheel, 1);
    dBodySetFiniteRotationMode(b->rear_wheel, 1);
    // Must come before make_joints, which fixes the joints to the bodies where they stand.
    rig_at_rest(b);

    const bike_info& in = b->info;
    // Two thirds of the rider ride with the frame and one third in the rider body: a rider of 150
    // adds 100 here and 50 on the next line.
    set_box_mass(b->frame, in.frame_mass + in.rider_mass * 2.0 / 3.0, in.frame_size);
    set_sphere_mass(b->rider, in.rider_mass * (1.0 / 3.0), 1.0);
    set_wheel_mass(b->front_wheel, &in.front_wheel_info);
    set_wheel_mass(b->rear_wheel, &in.rear_wheel_info);
    fill_contact(&b->front_contact, b->front_wheel, in.front_wheel_info);
    fill_contact(&b->rear_contact, b->rear_wheel, in.rear_wheel_info);
    set_fork_mass(b->fork_upper, in);
    set_fork_mass(b->fork_lower, in);
    set_swingarm_mass(b->swingarm, in);

    make_joints(b);

    grow_array_init(&b->gate_times, int(sizeof(int)));
    grow_array_init(&b->recorder_even, int(sizeof(line_point)));
    grow_array_init(&b->recorder_odd, int(sizeof(line_point)));
    grow_array_init(&b->current_line, int(sizeof(line_point)));

    bike_set_defaults(b);

    // Read back from the bodies instead of summed from the row, so it is the mass the physics
    // really moves.
    double total = 0;
    for (int i = 0; i < 7; i++) {
        dMass m;
        dBodyGetMass(*body_slot(b, i), &m);
        total += m.mass;
    }
    b->total_mass = float(total);

    // Needs the bodies, joints and arrays made above. It also sets the fields whose starting value
    // is not 0, such as the contact ticks and awake.
    bike_reset(b);
    b->slot = slot;
    return b;
}

void bike_free(bike* b)
{
    for (int i = 0; i < 7; i++)
        dBodyDestroy(*body_slot(b, i));
    dJointID joints[6] = {b->front_axle, b->rear_axle, b->steering, b->fork_slider, b->swingarm_pivot,
        b->rider_mount};
    // Destroying a body only detaches its joints, so they have to be destroyed one by one as well.
    for (dJointID j : joints)
        dJointDestroy(j);
    grow_array_free(&b->gate_times);
    grow_array_free(&b->recorder_even);
    grow_array_free(&b->recorder_odd);
    grow_array_free(&b->current_line);
    // The plate was made for this bike alone. The skins and models were loaded by name and are not
    // released here.
    if (b->number_plate_texture) {
        GLuint id = b->number_plate_texture;
        glDeleteTextures(1, &id);
        // Give back what the plate's upload counted, never below 0 (a count
        // reset since the plate was made must not wrap).
        uint32_t bytes = uint32_t(mip_chain_bytes(number_plate_size, number_plate_size, 4));
        texture_memory_used -= texture_memory_used < bytes ? texture_memory_used : bytes;
    }
    shape_instance* shapes[7] = {b->frame_shape, b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
        b->rider_shape, b->front_wheel_shape, b->rear_wheel_shape};
    for (shape_instance* s : shapes)
        free(s);
    free(b);
}

// ---------------------------------------------------------------------------
// Defaults and reset
// ---------------------------------------------------------------------------

void bike_set_defaults(bike* b)
{
    const bike_info& in = b->info;
    // The same rule as bike_set_gearing with both offsets at 0; keep the two in step.
    float front = std::floor(in.front_sprocket), rear = std::floor(in.rear_sprocket);
    if (front < 3.0f)
        front = 3.0f;
    if (rear < 3.0f)
        rear = 3.0f;
    b->final_drive = rear / front;

    // High-speed damping at the model's base, low-speed at 0, spring and preload halfway, oil at
    // its minimum.
    bike_set_fork(b, 1, 0, 1, 0, 0.5f, 0.5f, 0);

    // The same result as bike_set_shock with 1, 0, 1, 0, 0.5, 0.5.
    b->shock_hs_compression = in.shock_hs_compression_base;
    b->shock_ls_compression = 0;
    b->shock_hs_rebound = in.shock_hs_rebound_base;
    b->shock_ls_rebound = 0;
    b->shock_spring_rate = in.shock_spring_min + 0.5f * (in.shock_spring_max - in.shock_spring_min);
    b->shock_preload = in.shock_preload_min + 0.5f * (in.shock_preload_max - in.shock_preload_min);

    b->rider_vertical_spring = 0.5f;
    b->rider_vertical_damping = 0.5f;
    b->rider_forward_spring = 0.5f;
    b->rider_forward_damping = 0.5f;

    // Written without the setters, so a new default must be kept inside its setter's range by
    // hand.
    b->roll_damping = 60;
    b->leveling = 20;
    b->roll_limit_factor = 10;
    b->roll_limit_angle = float(quarter_pi);
    b->steering_damping = 45;
    b->steering_strength = 75;
    b->max_steering_force = 400;
    b->direct_steering = 1;
    b->slow_damping_speed = 0;
    b->slow_damping_factor = 1;
    b->landing_damping_falloff = 0.25f;
    b->landing_damping_factor = 2;
    b->auto_clutch_rpms = 5000;
    b->front_braking_torque = 250;
    b->rear_braking_torque = 250;
    b->max_dab_speed = 30;
    b->full_lock_speed = 10;
    b->restricted_lock_speed = 50;
    // Five degrees.
    b->restricted_lock_angle = 0.08726646f;

    // Replaces the whole byte, stop-wheelies level included, while the next line clears just one
    // bit of options2.
    b->options = default_options;
    b->options2 &= uint8_t(~option2_arcade_physics);
}

// Starts a run afresh but keeps the setup, assists and options, which belong to bike_set_defaults.
void bike_reset(bike* b)
{
    rig_at_rest(b);

    b->throttle = b->clutch = b->front_brake = b->rear_brake = 0;
    b->steer = b->sit_dab = b->dab = b->back_up = b->lean = 0;
    b->gear = 0;
    b->shift_input = 0;
    b->drive_angle = 0;
    b->engine_speed = 0;

    b->gates_passed = 0;
    // Emptied by count alone; the arrays stay allocated for the next run.
    b->gate_times.count = 0;
    b->recorder_even.count = 0;
    b->recorder_odd.count = 0;
    b->current_line.count = 0;
    b->recording_cancel = 0;
    b->line_segment = 0;
    b->line_target = 0;
    b->line_timer = 0;
    b->line_mode = 0;
    b->personality = 0;
    b->start_reaction = 0;
    b->pilot_ramp = 0;
    memset(b->last_line_ids, 0, sizeof b->last_line_ids);
    b->pilot_event_tick = -1000000;

    // The contact ticks start below tick 0, so that "no contact yet" differs from a contact at
    // tick 0.
    b->last_bike_contact_tick = -1;
    b->first_bike_contact_tick = -1;
    b->contact_run_start = -1;
    b->parting_until = 0;
    b->last_object_contact_tick = -1;
    b->object_run_start = -1;
    b->object_parting_until = 0;
    b->incident = 0;
    // With the timer at 0 the input setters and bike_shift work again.
    b->crash_timer = 0;
    b->crash_count = 0;
    b->finished = 0;
    b->knock_timer = 0;
    b->steer_factor = 0;
    memset(b->limb_a, 0, sizeof b->limb_a);
    memset(b->limb_b, 0, sizeof b->limb_b);
    memset(b->rider_velocity_history, 0, sizeof b->rider_velocity_history);
    b->landing_damping = 1.0f;
    // Sets the level alone; the bodies themselves are switched on by the next bike_wake or
    // bike_update_sleep.
    b->awake = 1.0f;

    // The rider sits at its seat point on the frame, and the mount holds it
    // there again (it may have been let go in a crash).
    const bike_info& in = b->info;
    // The rider's offset from the frame in the rest pose, carried into the world through the
    // frame's present pose.
    dVector3 seat;
    dBodyGetRelPointPos(b->frame, double(in.rider_rest_pos[0]) - in.frame_rest_pos[0],
        double(in.rider_rest_pos[1]) - in.frame_rest_pos[1], double(in.rider_rest_pos[2]) - in.frame_rest_pos[2],
        seat);
    dBodySetPosition(b->rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(b->rider, dBodyGetRotation(b->frame));
    // Attached before the geometry is set, because ODE stores the anchor and axes relative to the
    // attached bodies.
    dJointAttach(b->rider_mount, b->rider, b->frame);
    set_rider_mount_geometry(b);

    memset(b->joint_feedback, 0, sizeof b->joint_feedback);
    memset(b->ruts, 0, sizeof b->ruts);
    b->rut_read = 0;
    b->rut_write = 0;
}

// ---------------------------------------------------------------------------
// Placing
// ---------------------------------------------------------------------------

void bike_move(bike* b, float dx, float dy, float dz)
{
    // One shift for all seven bodies keeps their relative poses, so the joints are not strained.
    // Velocities are left alone.
    for (int i = 0; i < 7; i++) {
        dBodyID body = *body_slot(b, i);
        const dReal* p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void bike_rotate(bike* b, float ax, float ay, float az, float angle)
{
    // Turns the rig about the world origin, not about the bike, so rotate first and call bike_move
    // afterwards.
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (int i = 0; i < 7; i++) {
        dBodyID body = *body_slot(b, i);
        const dReal* p = dBodyGetPosition(body);
        dVector3 q;
        dMultiply0_331(q, r, p);
        // Replaces the orientation instead of adding to it, so this expects the unturned rest pose
        // that bike_reset leaves. A quarter turn about y takes a body at (0, 2, -3) to (-3, 2, 0).
        dBodySetRotation(body, r);
        dBodySetPosition(body, q[0], q[1], q[2]);
    }
}

// ---------------------------------------------------------------------------
// The awake level
// ---------------------------------------------------------------------------

void bike_wake(bike* b)
{
    // At 0.25 or below the bodies have been switched off, so leftover forces are dropped before
    // they are switched on.
    if (b->awake <= 0.25f)
        zero_forces(b);
    b->awake = 1.0f;
    enable_bodies(b, 1);
}

// Goes straight to 0 without the countdown of bike_update_sleep, so the next contact can wake the
// bike fully.
void bike_sleep(bike* b)
{
    if (b->awake <= 0.25f)
        zero_forces(b);
    b->awake = 0.0f;
    enable_bodies(b, 0);
}

void bike_wake_on_contact(bike* b)
{
    // Three cases: at 0 the bike wakes fully, up to 0.25 it stays off, and above 0.25 nothing
    // changes, so contact does not prolong the waking time.
    if (b->awake <= 0.0f) {
        bike_wake(b);
    } else if (b->awake <= 0.25f) {
        // Just fallen asleep: not woken again until the level reaches 0.
        zero_forces(b);
        // Puts the level back to the top of this band, so each contact here restarts the last
        // quarter of the countdown.
        b->awake = 0.25f;
        enable_bodies(b, 0);
    }
}

// Meant to run once per tick: the level drops by tick_length each time. From 1, the bodies stay on
// for the first three quarters of the countdown and are off for the last.
void bike_update_sleep(bike* b)
{
    if (b->awake <= 0.0f)
        return;
    float old_level = b->awake;
    float level = float(old_level - tick_length);
    // Tests the level before this tick's drop, so clearing starts on the call after the one that
    // switched the bodies off.
    if (old_level <= 0.25f)
        zero_forces(b);
    level = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    b->awake = level;
    enable_bodies(b, level > 0.25f);
}

void bike_export_poses(const bike* b, float out[51])
{
    const dBodyID bodies[7] = {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm,
        b->rider};
    // Each body takes seven floats, three for position and four for the quaternion with its scalar
    // first. The rider, body 6, therefore fills 42 to 48 and leaves 49 and 50 for the engine.
    for (int i = 0; i < 7; i++) {
        const dReal* p = dBodyGetPosition(bodies[i]);
        const dReal* q = dBodyGetQuaternion(bodies[i]);
        for (int k = 0; k < 3; k++)
            out[i * 7 + k] = float(p[k]);
        for (int k = 0; k < 4; k++)
            out[i * 7 + 3 + k] = float(q[k]);
    }
    out[49] = b->throttle;
    // The factor is 60 / (2 pi), radians per second to revolutions per minute: 100 becomes about
    // 955.
    out[50] = float(b->engine_speed * 9.549296585513721);
}
