/*
 * Solves a seated rider's bones from fixed points on a bike at rest and renders both through
 * OpenGL into a pixel buffer. load_scene comes first, since draw_scene draws the models and
 * textures it filled in. draw_scene sets up camera, lights and GL state, takes the bones from
 * seated_pose, draws everything once lit and once more for reflections, then reads the pixels
 * back. seated_pose only chooses foot points; posed_feet does the work, finding elbows and knees
 * with two_bone_ik. save_picture writes the returned RGBA bytes as a PNG. Drawing needs a current
 * GL context.
 */
#include "rider_pose.h"

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rider_pose {

namespace {

// World axes: x runs across the bike, y up and z toward the rear (front axle at z 1.11, rear axle
// at 6.0).
struct v3 {
    float x, y, z;
};
v3 operator+(v3 a, v3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
v3 operator*(v3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed, so x cross y gives z. The bone axes below depend on the argument order; swapping
// two arguments flips an axis.
v3 cross(v3 a, v3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
v3 norm(v3 a)
{
    float l = std::sqrt(dot(a, a));
    // A zero vector comes back unchanged instead of dividing by zero.
    return l > 0 ? a * (1 / l) : a;
}

// Rest positions of the bodies and the rider's pose points (every bike row
// has the same).
const v3 rider_pos{0, 4.5f, 4.12f}, fork_upper_pos{0, 2.9f, 2.16f}, fork_lower_pos{0, 1.77f, 1.59f};
const v3 frame_pos{0, 1.98f, 3.6f}, swingarm_pos{0, 1.34f, 4.99f};
const v3 front_axle{0, 1.09f, 1.11f}, rear_axle{0, 1.04f, 6.0f};
// From here on the points are offsets from a body, not world positions: head, shoulders and hips
// from rider_pos, grips from fork_upper_pos, pegs from frame_pos. Index 0 is the negative x side.
const v3 head_point{0, 0.80838f, -0.94337f};
const v3 shoulder[2] = {{-0.556f, 0.58038f, -0.65451f}, {0.556f, 0.58038f, -0.65451f}};
const v3 hip[2] = {{-0.269f, -0.57089f, 0.67061f}, {0.269f, -0.57089f, 0.67061f}};
const v3 grip[2] = {{-1.097f, 1.145f, 0.753f}, {1.097f, 1.145f, 0.753f}};
const v3 peg[2] = {{-0.6f, -0.557f, 0.584f}, {0.6f, -0.557f, 0.584f}};
const float bind[9][3] = {{-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f}, {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f}, {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f}, {-0.269f, -0.88f, 0.01f},
    {0.269f, -0.88f, 0.01f}, {0, -0.88f, 0.01f}};

// Returns the middle joint of a limb, such as an elbow, bent toward the point `bend`. The law of
// cosines gives h, how far along the root-to-end line the joint lies, and Pythagoras gives its
// distance off that line. For the left arm (0.9 and 1.15, hand 1.292 away) h is about 0.448 and
// the offset about 0.781. Root and end must not coincide, as the direction is divided by their
// distance.
v3 two_bone_ik(v3 root, float l1, v3 end, float l2, v3 bend)
{
    v3 d = end - root;
    float g = std::sqrt(dot(d, d));
    v3 u = d * (1 / g);
    // The reach is capped at 95% of the full length, so a limb never locks straight: an arm counts
    // as at most 1.9475 long and its elbow still stands about 0.317 off the line.
    float w = g >= 0.95f * (l1 + l2) ? 0.95f * (l1 + l2) : g;
    float h = (l1 * l1 + w * w - l2 * l2) / (2 * w);
    v3 k = bend - root;
    // Only the part of the bend direction at right angles to the limb counts, so `bend` need not
    // be exact, just off the line.
    v3 kp = norm(k - u * dot(u, k));
    // When the end is too close for the two lengths to meet, h exceeds l1 in size and the root
    // would be of a negative number; the joint then stays on the line.
    return root + u * h + kp * std::sqrt(std::max(0.0f, l1 * l1 - h * h));
}

void set_bone(bones* b, int i, v3 position, v3 r0, v3 r1, v3 r2)
{
    // r0, r1 and r2 are the world directions of the bone's own x, y and z axes, and must be unit
    // length and mutually perpendicular.
    const float rows[9] = {r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z};
    memcpy(b->rotations[i], rows, sizeof rows);
    b->positions[i][0] = position.x;
    b->positions[i][1] = position.y;
    b->positions[i][2] = position.z;
}

void look_at(v3 eye, v3 target)
{
    // The view direction must not be vertical, or its cross product with the up axis vanishes and
    // no sideways axis is left.
    v3 f = norm(target - eye);
    v3 s = norm(cross(f, {0, 1, 0}));
    v3 u = cross(s, f);
    // GL reads matrices by column, so the rows here are s, u and -f: the camera looks down its
    // negative z.
    const float m[16] = {s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glTranslatef(-eye.x, -eye.y, -eye.z);
}

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void draw_at(model* m, v3 at, const float eye[3], bool env)
{
    if (!m)
        return;
    const float pos[3] = {at.x, at.y, at.z};
    glPushMatrix();
    // The matrix places the vertices, while the draw call also receives the same position and an
    // unrotated orientation as arguments.
    glTranslatef(at.x, at.y, at.z);
    if (env)
        model_draw_env(m, eye, pos, identity);
    else
        model_draw(m, eye, pos, identity);
    glPopMatrix();
}

void bind_skin(texture_id id, int slot)
{
    if (shaders_active)
        shader_use(slot);
    glBindTexture(GL_TEXTURE_2D, id);
}

// The number-plate colours of a bike skin's info text.
void plate_colours(const char* info, uint8_t background[3], uint8_t digits[3])
{
    // White plate and black digits are the defaults. Each colour keeps its default when its tag is
    // missing or is not followed by three numbers.
    for (int k = 0; k < 3; k++) {
        background[k] = 255;
        digits[k] = 0;
    }
    if (!info)
        return;
    auto read = [&](const char* tag, uint8_t out[3]) {
        const char* at = strstr(info, tag);
        float c[3];
        if (at && sscanf(at + strlen(tag), "%f,%f,%f", &c[0], &c[1], &c[2]) == 3)
            for (int k = 0; k < 3; k++)
                out[k] = uint8_t(std::clamp(c[k], 0.0f, 1.0f) * 255);
    };
    read("[numberbackground:", background);
    read("[numberforeground:", digits);
}

} // namespace

void seated_pose(bones* b)
{
    float feet[2][3];
    for (int i = 0; i < 2; i++) {
        // The foot point sits a little above and behind the peg; the left one comes to (-0.6,
        // 1.593, 4.284).
        v3 f = frame_pos + peg[i] + v3{0, 0.17f, 0.1f};
        feet[i][0] = f.x;
        feet[i][1] = f.y;
        feet[i][2] = f.z;
    }
    const float weights[2] = {0, 0};
    posed_feet(b, feet, weights);
}

void posed_feet(bones* b, const float feet[2][3], const float weights[2])
{
    memcpy(b->centres, bind, sizeof bind);
    v3 S[2], G[2], H[2], F[2], E[2], K[2];
    for (int i = 0; i < 2; i++) {
        S[i] = rider_pos + shoulder[i];
        G[i] = fork_upper_pos + grip[i];
        H[i] = rider_pos + hip[i];
        F[i] = {feet[i][0], feet[i][1], feet[i][2]};
    }
    // Side-to-side vectors, from index 0 to index 1. dH serves as the sideways axis for the legs.
    v3 dS = S[1] - S[0], dG = G[1] - G[0], dH = H[1] - H[0];
    // Direction from hips to shoulders, leaning forward; it fixes the roll of the upper arms.
    v3 U{0, shoulder[0].y - hip[0].y, shoulder[0].z - hip[0].z};
    // Elbows are pulled outward, down and back, with the width between the grips added outward.
    // The max terms lower the elbow further when the shoulders tilt; with the level shoulders used
    // here they are zero.
    v3 bend_l = rider_pos + shoulder[0] + v3{-0.5f, -(1 + 1.5f * std::max(dS.y, 0.0f)), 2} - dG;
    v3 bend_r = rider_pos + shoulder[1] + v3{0.5f, -(0.9f + 1.5f * std::max(-dS.y, 0.0f)), 2} + dG;
    E[0] = two_bone_ik(S[0], 0.9f, G[0], 1.15f, bend_l);
    E[1] = two_bone_ik(S[1], 0.9f, G[1], 1.15f, bend_r);
    {
        // In the unposed body both arms lie along x, so r0 must run toward positive x along each
        // arm: from hand to elbow on the left, from elbow to hand on the right. The grip vector is
        // reversed likewise, which keeps r1 pointing up on both sides.
        v3 r0 = norm(E[0] - G[0]), r1 = norm(cross(G[0] - G[1], r0));
        set_bone(b, 0, E[0], r0, r1, cross(r0, r1));
        r0 = norm(G[1] - E[1]);
        r1 = norm(cross(G[1] - G[0], r0));
        set_bone(b, 1, E[1], r0, r1, cross(r0, r1));
        r0 = norm(S[0] - E[0]);
        v3 r2 = norm(cross(r0, U));
        set_bone(b, 2, S[0], r0, cross(r2, r0), r2);
        r0 = norm(E[1] - S[1]);
        r2 = norm(cross(r0, U));
        set_bone(b, 3, S[1], r0, cross(r2, r0), r2);
    }
    for (int i = 0; i < 2; i++) {
        // Knees bend forward and slightly outward.
        v3 bend_side{i ? 0.5f : -0.5f, 0, -2};
        K[i] = two_bone_ik(H[i], 1.328f, F[i], 1.701f, rider_pos + hip[i] + bend_side);
        // Legs hang along y in the unposed body, so r1 points up the bone, from knee to hip here
        // and from foot to knee for the shin.
        v3 r1 = norm(H[i] - K[i]), r2 = norm(cross(dH, r1));
        set_bone(b, 6 + i, H[i], cross(r1, r2), r1, r2);
        // The shin's side turns from the hip line toward the leg's plane as
        // the foot leaves the peg.
        v3 n = cross(H[i] - K[i], F[i] - K[i]);
        // n shrinks to nothing as the leg straightens and then gives no usable direction, so the
        // hip line is used instead. Weight 0 gives dH alone, weight 1 gives n alone.
        v3 side = dot(n, n) >= 0.001f ? dH + (n - dH) * weights[i] : dH;
        r1 = norm(K[i] - F[i]);
        r2 = norm(cross(side, r1));
        set_bone(b, 4 + i, K[i], cross(r1, r2), r1, r2);
    }
    v3 torso = rider_pos + v3{0, hip[0].y, hip[0].z};
    // The torso line has no x component, so the plain x axis is already perpendicular to it.
    v3 r0{1, 0, 0}, r1 = norm(rider_pos + v3{0, shoulder[0].y, shoulder[0].z} - torso);
    set_bone(b, 8, torso, r0, r1, cross(r0, r1));
}

bool load_scene(scene* s, const std::string& prefix)
{
    auto get = [&](const std::string& suffix) { return model_get(("@" + prefix + suffix).c_str()); };
    s->frame = get("_frame.vx");
    s->fork_upper = get("_fork_upper.vx");
    s->fork_lower = get("_fork_lower.vx");
    s->swingarm = get("_swingarm.vx");
    s->side_plates = get("_side_plates.vx");
    s->front_plate = get("_front_plate.vx");
    s->front_wheel = model_get("@front_wheel.vx");
    s->rear_wheel = model_get("@rear_wheel.vx");
    s->head = model_get("@rider_head.vx");
    s->body = model_get("@rider_body.vx");
    s->plate = model_get("@rider_plate.vx");
    s->bike_skin = texture_load(("@" + prefix + ".png").c_str());
    s->wheels_skin = texture_load("@wheels.png");
    s->helmet_skin = texture_load("@rider_head.png");
    s->rider_skin = texture_load("@rider_body.png");
    uint8_t background[3], digits[3];
    // The bike skin must be loaded by now, since its info text supplies the plate colours.
    plate_colours(texture_info(s->bike_skin), background, digits);
    s->number_plate = texture_create_number_plate("23", 128, 128, background, digits);
    // True only if all these models and skins loaded; on false, those that did load remain in the
    // scene.
    return s->frame && s->fork_upper && s->fork_lower && s->swingarm && s->side_plates && s->front_plate
        && s->front_wheel && s->rear_wheel && s->head && s->body && s->plate && s->bike_skin && s->wheels_skin
        && s->helmet_skin && s->rider_skin;
}

std::vector<uint8_t> draw_scene(const scene& s)
{
    int w = picture_width, h = picture_height;
    glViewport(0, 0, w, h);
    glClearColor(100 / 255.0f, 140 / 255.0f, 190 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The 40 degree field of view is horizontal. The height follows the picture's shape, about 27
    // degrees at 480 by 320.
    float near_plane = 1, half_w = std::tan(0.5f * 40 * 3.14159265f / 180) * near_plane;
    glFrustum(-half_w, half_w, -half_w * h / w, half_w * h / w, near_plane, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    v3 eye{-12.5f, 4.8f, -3.4f}, target{0, 2.85f, 3.6f};
    // Six numbers, eye then target, override the camera. A shorter list changes only the leading
    // values, so two numbers move just the eye's x and y.
    if (const char* e = getenv("BRAKMOOR_TEST_EYE"))
        sscanf(e, "%f,%f,%f,%f,%f,%f", &eye.x, &eye.y, &eye.z, &target.x, &target.y, &target.z);
    look_at(eye, target);
    view_camera.eye[0] = eye.x;
    view_camera.eye[1] = eye.y;
    view_camera.eye[2] = eye.z;
    const float eye3[3] = {eye.x, eye.y, eye.z};

    const float light_dir[4] = {-0.4f, 0.8f, -0.45f, 0};
    const float white[4] = {1, 1, 1, 1}, grey[4] = {0.35f, 0.35f, 0.35f, 1}, spec[4] = {0.5f, 0.5f, 0.5f, 1};
    const float none[4] = {0, 0, 0, 1};
    // GL transforms a light's position by the modelview matrix current at this call, so it must
    // follow look_at to stay fixed in the world. The last component, 0, makes it a direction.
    glLightfv(GL_LIGHT0, GL_POSITION, light_dir);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
    glLightfv(GL_LIGHT0, GL_SPECULAR, spec);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    glFogf(GL_FOG_DENSITY, 0);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    bones pose;
    seated_pose(&pose);
    const float rider[3] = {rider_pos.x, rider_pos.y, rider_pos.z};
    // One draw order serves both passes. The lit pass binds each part's skin as it goes; the
    // reflection pass binds nothing, so its caller must have the reflection texture and shader set
    // beforehand.
    auto pass = [&](bool env) {
        if (!env)
            bind_skin(s.bike_skin, shader_lit);
        draw_at(s.frame, frame_pos, eye3, env);
        draw_at(s.fork_upper, fork_upper_pos, eye3, env);
        draw_at(s.fork_lower, fork_lower_pos, eye3, env);
        draw_at(s.swingarm, swingarm_pos, eye3, env);
        if (!env)
            bind_skin(s.wheels_skin, shader_lit);
        draw_at(s.front_wheel, front_axle, eye3, env);
        draw_at(s.rear_wheel, rear_axle, eye3, env);
        if (!env)
            bind_skin(s.rider_skin, shader_lit);
        auto skinned = env ? model_draw_env_skinned : model_draw_skinned;
        skinned(s.body, eye3, rider, identity, &pose.centres[0][0], &pose.positions[0][0], &pose.rotations[0][0], 9);
        if (!env)
            bind_skin(s.helmet_skin, shader_lit);
        draw_at(s.head, rider_pos + head_point, eye3, env);
        if (!env)
            bind_skin(s.number_plate, shader_lit);
        draw_at(s.front_plate, fork_upper_pos, eye3, env);
        draw_at(s.side_plates, frame_pos, eye3, env);
        skinned(s.plate, eye3, rider, identity, &pose.centres[0][0], &pose.positions[0][0], &pose.rotations[0][0], 9);
    };
    pass(false);

    // The reflection pass over a plain sky-to-ground gradient.
    std::vector<uint8_t> env(64 * 64 * 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // Brightness falls with distance from the centre: 255 there, 55 at distance 32 (blue
            // 75), and clamped to 0 in the corner at (0, 0), where blue stays 20.
            float r = std::sqrt(float((x - 32) * (x - 32) + (y - 32) * (y - 32))) / 32;
            uint8_t v = uint8_t(std::clamp(255 - r * 200, 0.0f, 255.0f));
            env[size_t((y * 64 + x) * 3)] = v;
            env[size_t((y * 64 + x) * 3 + 1)] = v;
            env[size_t((y * 64 + x) * 3 + 2)] = uint8_t(std::min(255, v + 20));
        }
    texture_id env_texture = texture_create_nomip(env.data(), 64, 64, 3);
    glDisable(GL_LIGHTING);
    // Reflections are added to the colours already drawn, so the lit pass has to come first.
    glBlendFunc(GL_ONE, GL_ONE);
    if (shaders_active) {
        shader_set_envmat(identity);
        shader_use(shader_env);
    }
    glBindTexture(GL_TEXTURE_2D, env_texture);
    pass(true);
    if (shaders_active)
        shader_use(0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDeleteTextures(1, &env_texture);
    return render_test::read_pixels(0, 0, w, h);
}

void save_picture(const std::vector<uint8_t>& rgba, const std::string& path)
{
    std::vector<uint8_t> rgb(size_t(picture_width * picture_height * 3));
    // Drops every fourth byte, the alpha, and keeps the row order. The input must hold width *
    // height * 4 bytes, 614400 here.
    for (int i = 0; i < picture_width * picture_height; i++)
        for (int k = 0; k < 3; k++)
            rgb[size_t(i * 3 + k)] = rgba[size_t(i * 4 + k)];
    png_write_rgb(path.c_str(), rgb.data(), picture_width, picture_height);
}

} // namespace rider_pose
