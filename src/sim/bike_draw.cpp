// Drawing one bike and its rider: the jointed part models on their bodies,
// the rider's skinned body posed by two-bone IK from the shoulders to the
// grips and from the hips to the feet, the helmet turned by its look rule,
// a lit pass and then an additive reflection pass.
//
// Drawing reads the simulation and never writes to it: where the rider's
// torso is pitched back from the handlebar, the pitched pose is a local copy
// that every pose step below reads instead of the body.

#include "files/files.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>

// The track's environment map for the reflection pass.
extern texture_id sky_env_texture;

namespace {

// ---------------------------------------------------------------------------
// Small vector helpers (floats, as the pose arithmetic is done)
// ---------------------------------------------------------------------------

struct vec3 {
    float x, y, z;
};

vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator*(vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(vec3 a) { return std::sqrt(dot(a, a)); }
// A zero vector comes back unchanged instead of being divided by zero, so callers get zeros rather
// than NaNs from a degenerate direction.
vec3 normalise(vec3 a)
{
    float l = length(a);
    return l > 0 ? a * (1 / l) : a;
}
vec3 load(const float p[3]) { return {p[0], p[1], p[2]}; }
void store(vec3 a, float out[3])
{
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
}

// A body's pose as drawing sees it: position and rotation (row-major, the
// body's axes are the columns) and its linear velocity.
struct body_pose {
    vec3 position;
    float rotation[9];
    // Read only by head_pose, which turns the helmet by the direction and speed of travel.
    vec3 velocity;
};

body_pose pose_of(dBodyID body)
{
    body_pose p{};
    const dReal* pos = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    const dReal* v = dBodyGetLinearVel(body);
    p.position = {float(pos[0]), float(pos[1]), float(pos[2])};
    // ODE stores a rotation as three rows of four values, the fourth being padding, hence the
    // stride of 4 on the right and 3 on the left.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            p.rotation[row * 3 + col] = float(r[row * 4 + col]);
    p.velocity = {float(v[0]), float(v[1]), float(v[2])};
    return p;
}

// Picks out a matrix column, which is the body's own x, y or z axis in world terms: 0, 1 or 2.
vec3 axis(const body_pose& p, int column)
{
    return {p.rotation[column], p.rotation[3 + column], p.rotation[6 + column]};
}

// A body-frame direction in world terms.
vec3 to_world_vector(const body_pose& p, vec3 v)
{
    const float* r = p.rotation;
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
        r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

// A body-frame point in world terms.
vec3 to_world(const body_pose& p, vec3 v) { return p.position + to_world_vector(p, v); }

// Stores one bone's world position and its three axes as the rows of its matrix, the transpose of
// the layout in body_pose. Bones 0 and 1 sit at the elbows, 2 and 3 at the shoulders, 4 and 5 at
// the knees, 6 and 7 at the hips, and 8 is the torso; in each pair the left comes first.
void set_bone(float positions[][3], float rotations[][9], int bone, vec3 at, vec3 r0, vec3 r1, vec3 r2)
{
    store(at, positions[bone]);
    float* m = rotations[bone];
    store(r0, m);
    store(r1, m + 3);
    store(r2, m + 6);
}

// ---------------------------------------------------------------------------
// The rider's pose from a (possibly pitched) rider body
// ---------------------------------------------------------------------------

vec3 ik(vec3 root, float l1, vec3 end, float l2, vec3 bend)
{
    float r[3], e[3], k[3], out[3];
    store(root, r);
    store(end, e);
    store(bend, k);
    two_bone_ik(out, r, l1, e, l2, k);
    return load(out);
}

// Fills bones 0 to 3. The shoulders come from the rider pose passed in and the grips from the
// fork, so steering or a pitched torso changes only the bend of the arms while the forearms keep
// aiming at the bar.
void arm_pose(const bike* b, const body_pose& rider, const body_pose& fork, float positions[][3],
    float rotations[][9])
{
    const bike_info& info = b->info;
    vec3 S_L = to_world(rider, load(info.shoulder_points[0]));
    vec3 S_R = to_world(rider, load(info.shoulder_points[1]));
    vec3 G_L = to_world(fork, load(info.grip_points[0]));
    vec3 G_R = to_world(fork, load(info.grip_points[1]));
    vec3 dS = S_R - S_L, dG = G_R - G_L;
    // The torso's hip-to-shoulder direction without its sideways part. It is only turned, not
    // moved, because it serves as a reference direction for the twist of the upper arms.
    vec3 U = to_world_vector(rider, {0, info.shoulder_points[0][1] - info.hip_points[0][1],
                                        info.shoulder_points[0][2] - info.hip_points[0][2]});
    float upper = info.arm_lengths[0], fore = info.arm_lengths[1];

    // The elbow is pulled toward a point outside, below and behind the shoulder; taking away dG
    // pushes it further out past the left grip. When the left shoulder is the lower one the point
    // drops further: with the right shoulder 0.2 higher, the offset is -(1 + 0.3) = -1.3.
    vec3 bend_l = to_world(rider, load(info.shoulder_points[0]) + vec3{-0.5f, -(1 + 1.5f * std::max(dS.y, 0.0f)), 2})
        - dG;
    vec3 E_L = ik(S_L, upper, G_L, fore, bend_l);
    // The throttle hand's elbow drops as the throttle opens.
    vec3 bend_r = to_world(rider, load(info.shoulder_points[1])
                                      + vec3{0.5f, -(0.9f + 1.5f * std::max(-dS.y, 0.0f) + 0.125f * b->throttle), 2})
        + dG;
    vec3 E_R = ik(S_R, upper, G_R, fore, bend_r);

    // The right arm's frames are built from the opposite directions, so its
    // bones mirror the left ones.
    vec3 r0 = normalise(E_L - G_L), r1 = normalise(cross(G_L - G_R, r0));
    // The forearm bone sits at the elbow. Its second axis is square to both the forearm and the
    // line between the grips, so the forearm's twist follows the handlebar.
    set_bone(positions, rotations, 0, E_L, r0, r1, cross(r0, r1));
    r0 = normalise(G_R - E_R);
    r1 = normalise(cross(G_R - G_L, r0));
    set_bone(positions, rotations, 1, E_R, r0, r1, cross(r0, r1));
    r0 = normalise(S_L - E_L);
    vec3 r2 = normalise(cross(r0, U));
    // The middle row is rebuilt as r2 x r0, which makes the three rows square to each other even
    // though U is not square to the arm.
    set_bone(positions, rotations, 2, S_L, r0, cross(r2, r0), r2);
    r0 = normalise(E_R - S_R);
    r2 = normalise(cross(r0, U));
    set_bone(positions, rotations, 3, S_R, r0, cross(r2, r0), r2);
}

// Fills bones 4 to 7. The hips come from the rider pose passed in, but the feet are asked of the
// bike itself, so the knees take up whatever lies between the two.
void leg_pose(const bike* b, const body_pose& rider, float positions[][3], float rotations[][9])
{
    const bike_info& info = b->info;
    vec3 H[2] = {to_world(rider, load(info.hip_points[0])), to_world(rider, load(info.hip_points[1]))};
    vec3 dH = H[1] - H[0];
    float feet[2][3], weight[2];
    rider_foot_pose(b, feet[0], &weight[0], feet[1], &weight[1]);
    for (int i = 0; i < 2; i++) {
        vec3 F = load(feet[i]);
        // The knee's bend point lies 2 ahead of the hip, as the rider faces -z, and 0.5 outward,
        // so knees bend forward and slightly apart.
        vec3 bend = to_world(rider, load(info.hip_points[i]) + vec3{i ? 0.5f : -0.5f, 0, -2});
        vec3 K = ik(H[i], info.leg_lengths[0], F, info.leg_lengths[1], bend);
        // Thigh: the bone's axis is its middle row.
        vec3 r1 = normalise(H[i] - K), r2 = normalise(cross(dH, r1));
        // Using the line between the hips as the side reference keeps both thighs twisted alike,
        // whichever way each knee points.
        set_bone(positions, rotations, 6 + i, H[i], cross(r1, r2), r1, r2);
        // Shin: its side turns from the hip line toward the leg's own plane as
        // the foot leaves the peg.
        vec3 n = cross(H[i] - K, F - K);
        // The cross product shrinks to nothing as the leg straightens and its plane becomes
        // undefined, so below the threshold the hip line is used alone. Otherwise weight 0 gives
        // the hip line, 1 the leg's plane, and 0.5 the midpoint of the two vectors.
        vec3 side = dot(n, n) >= 0.001f ? dH + (n - dH) * weight[i] : dH;
        r1 = normalise(K - F);
        r2 = normalise(cross(side, r1));
        set_bone(positions, rotations, 4 + i, K, cross(r1, r2), r1, r2);
    }
}

// Fills bone 8, placed on the body's centre line at hip height. The spine direction has no part
// along the body's x axis, so it is already square to r0 and the cross product needs no
// normalising.
void torso_bone(const bike* b, const body_pose& rider, float positions[][3], float rotations[][9])
{
    const bike_info& info = b->info;
    vec3 at = to_world(rider, {0, info.hip_points[0][1], info.hip_points[0][2]});
    vec3 r0 = axis(rider, 0);
    vec3 r1 = normalise(to_world(rider, {0, info.shoulder_points[0][1], info.shoulder_points[0][2]}) - at);
    set_bone(positions, rotations, 8, at, r0, r1, cross(r0, r1));
}

// Builds the helmet's rotation with its axes in the columns, like a body's. The helmet faces its
// own -z, so L below is the direction out of the back of the helmet, opposite to where the rider
// looks.
void head_pose(const bike* b, const body_pose& rider, float position[3], float rotation[9])
{
    vec3 v = rider.velocity;
    vec3 X = axis(rider, 0), Y = axis(rider, 1), Z = axis(rider, 2);
    (void)X;
    store(to_world(rider, load(b->info.head_point)), position);
    // Riding forward (toward -z) the helmet looks ahead along the travel.
    float zv = dot(Z, v);
    // Rolling backward, or not moving along z, the z part of the velocity is dropped; otherwise
    // the head would turn round to face the rear.
    if (zv >= 0)
        v = v - Z * zv;
    // Blends from the body's heading to the direction of travel as speed rises. At rest Z - v has
    // length 1, so t is 1/32 and L is simply Z; at 31 ft/s straight ahead the length is 32, t
    // reaches 1 and the velocity counts in full.
    float t = std::min(length(Z - v) / 32, 1.0f);
    vec3 L = Z - v * t;
    float a = std::sqrt(L.x * L.x + L.z * L.z);
    // The height of L is replaced by one that depends on horizontal length alone. As L points
    // backward, a positive height means looking down. The slope L.y / a falls from about 0.6 near
    // a = 0 to 0.25 from a = 60 on: at a = 30 the height is 5.25 + 7.5 = 12.75, a slope of 0.425.
    // The gaze thus moves further up the road with speed.
    L.y = std::max(0.0f, float(a * (60 - a) * (7.0 / 1200.0))) + a / 4;
    L = normalise(L);
    // Scales the two neck vectors below to unit length, since 1.5 squared plus 1 is 3.25.
    const float k = 0.5547002f; // 1 / sqrt(3.25)
    vec3 up_neck = (Y * 1.5f - Z) * k;
    vec3 fwd_neck = (Y * 1.5f + Z) * k;
    vec3 W{0, 1, 0};
    vec3 up = W;
    // The helmet tries to stay upright in the world, but its up direction may stray at most 0.5
    // from the neck's. Between unit vectors that is about 29 degrees, so in a deep lean the head
    // tips along with the body.
    float wl = length(W - up_neck);
    if (wl > 0.5f)
        up = up_neck + (W - up_neck) * (0.5f / wl);
    // The look direction's part along the neck counts three times while it is
    // kept within reach of the neck's forward axis.
    float s = dot(L, up_neck);
    // Adding twice the part along the neck makes it three times as large, so the round limit that
    // follows is reached sooner by nodding than by turning.
    L = L + up_neck * (2 * s);
    float fl = length(L - fwd_neck);
    if (fl > 0.75f)
        L = fwd_neck + (L - fwd_neck) * (0.75f / fl);
    // Shrinks the neck part back to a third. Together with the stretch before it, the 0.75 reach
    // holds sideways but becomes 0.25 along the neck.
    s = dot(L, up_neck);
    const float third = 1.0f / 3.0f;
    L = L - up_neck * s + up_neck * (third * s);
    // up need not be square to L. The two cross products keep L exact and correct up to suit it,
    // and normalising last gives a proper rotation.
    vec3 side = cross(up, L);
    vec3 up2 = cross(L, side);
    vec3 c0 = normalise(side), c1 = normalise(up2), c2 = normalise(L);
    const float m[9] = {c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z};
    std::copy(m, m + 9, rotation);
}

// The pitch of the torso away from the bar: 0 beyond 1.25 ft of the bar
// centre, rising to 1 at 0.25 ft.
float torso_pitch_factor(const bike* b, const body_pose& rider, const body_pose& fork)
{
    const bike_info& info = b->info;
    vec3 M = to_world(rider, {0, info.shoulder_points[0][1], info.shoulder_points[0][2]});
    vec3 Q = to_world(fork, {0, info.grip_points[0][1], info.grip_points[0][2]});
    // Closer than 0.25 ft the factor stays at 1. At 0.75 ft it is 1.25 - 0.75 = 0.5.
    return std::clamp(1.25f - length(M - Q), 0.0f, 1.0f);
}

// Turns the rider pose about its x axis, leaning its y axis toward +z by the
// factor, with the left hip point kept in place.
void pitch_torso(const bike* b, body_pose* rider, float factor)
{
    vec3 hip = load(b->info.hip_points[0]);
    vec3 before = to_world(*rider, hip);
    vec3 X = axis(*rider, 0), Y = axis(*rider, 1), Z = axis(*rider, 2);
    // Full factor leans the y axis by 0.375 along z, about 20.6 degrees; the rider faces -z, so
    // this is backward, away from the bar.
    vec3 U = normalise(Y + Z * (0.375f * factor));
    // U is a unit vector square to X, so these products are unit vectors too and the new axes
    // again form a rotation, with X untouched.
    vec3 Z2 = cross(X, U);
    vec3 Y2 = cross(Z2, X);
    const float m[9] = {X.x, Y2.x, Z2.x, X.y, Y2.y, Z2.y, X.z, Y2.z, Z2.z};
    std::copy(m, m + 9, rider->rotation);
    vec3 after = to_world(*rider, hip);
    // The rotation was changed about the body's origin, so the hip has moved; shifting the
    // position by that difference puts it back. Every point on the line through the hip along x
    // stays put as well, including the torso bone's origin.
    rider->position = rider->position + (before - after);
}

// Leaves one matrix pushed, which the caller must pop. OpenGL wants columns first, so the
// row-major rotation is written out transposed.
void push_pose_transform(const body_pose& p)
{
    glPushMatrix();
    glTranslatef(p.position.x, p.position.y, p.position.z);
    const float* r = p.rotation;
    const float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
}

// Does nothing when the multitexture entry point was not found, so the selected unit stays as it
// was.
void active_texture(int unit)
{
    if (gl_ext_procs.glActiveTextureARB)
        gl_ext_procs.glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
}

// Binds (or clears) one extra texture unit and returns to unit 0's
// selection afterwards is left to the caller.
void bind_unit(int unit, texture_id id)
{
    active_texture(unit);
    if (id) {
        glBindTexture(GL_TEXTURE_2D, id);
        glEnable(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Public pose functions
// ---------------------------------------------------------------------------

void two_bone_ik(float joint[3], const float root[3], float first_length, const float end[3], float second_length,
    const float bend[3])
{
    // Where root and end coincide there is no direction to take, so the x axis stands in and no
    // division by zero occurs.
    vec3 r = load(root), e = load(end), k = load(bend);
    vec3 d = e - r;
    float g = length(d);
    vec3 u = g > 0 ? d * (1 / g) : vec3{1, 0, 0};
    // An out-of-reach limb bends as if its end were at 95 % of full reach.
    float full = 0.95f * (first_length + second_length);
    float w = g >= full ? full : g;
    // The law of cosines gives how far along the line from the root the joint lies. With both
    // lengths 1 and the end 2.5 away, w is held at 1.9, h is 0.95 and the height about 0.31, so an
    // overstretched limb still shows a slight bend.
    float h = w > 0 ? (first_length * first_length + w * w - second_length * second_length) / (2 * w) : 0;
    vec3 kp = k - r;
    // Only the part of the bend point square to the limb's line matters, and only its direction,
    // so its distance from the limb has no effect.
    kp = kp - u * dot(u, kp);
    if (dot(kp, kp) <= 0) {
        // A bend point on the limb's line: any fixed perpendicular will do.
        vec3 other = std::fabs(u.y) < 0.9f ? vec3{0, 1, 0} : vec3{1, 0, 0};
        kp = other - u * dot(u, other);
    }
    kp = normalise(kp);
    // The max keeps the square root from a negative argument when the end is too near for the two
    // lengths to form a triangle; the joint then lies on the line.
    float height = std::sqrt(std::max(0.0f, first_length * first_length - h * h));
    store(r + u * h + kp * height, joint);
}

// Poses the arms from the rider's body as simulated, without the pitch that draw_bike applies.
// Writes only bones 0 to 3.
void rider_arm_pose(const bike* b, float positions[][3], float rotations[][9])
{
    arm_pose(b, pose_of(b->rider), pose_of(b->fork_upper), positions, rotations);
}

// Writes bones 4 to 7 and leaves the others alone, so the arrays must hold at least eight bones.
void rider_leg_pose(const bike* b, float positions[][3], float rotations[][9])
{
    leg_pose(b, pose_of(b->rider), positions, rotations);
}

// Gives the rider's pose as drawn, pitched back when the shoulders are near the bar, and returns
// the pitch factor from 0 to 1. At 0 the result is the body's own pose. The pitch is made on a
// copy, so the simulated body is untouched.
float rider_drawn_pose(const bike* b, float position[3], float rotation[9])
{
    body_pose rider = pose_of(b->rider);
    float pitch = torso_pitch_factor(b, rider, pose_of(b->fork_upper));
    if (pitch > 0)
        pitch_torso(b, &rider, pitch);
    store(rider.position, position);
    std::copy(rider.rotation, rider.rotation + 9, rotation);
    return pitch;
}

void rider_head_pose(const bike* b, float position[3], float rotation[9])
{
    head_pose(b, pose_of(b->rider), position, rotation);
}

// The matrix stays pushed for the caller's drawing and must be popped afterwards. The pose is also
// returned as floats, the form the model drawing functions take.
void push_body_transform(dBodyID body, float position[3], float rotation[9])
{
    body_pose p = pose_of(body);
    push_pose_transform(p);
    store(p.position, position);
    std::copy(p.rotation, p.rotation + 9, rotation);
}

int bike_is_racing(const bike* b) { return b->incident != 0 && b->finished == 0 ? 1 : 0; }

// Sends 16 vertices, four quads, without glBegin or glEnd, so it must be called between
// glBegin(GL_QUADS) and glEnd. size is the height of the coloured squares above and below the
// point, not their width.
void draw_point_marker(const float p[3], const float colour[3], float size)
{
    // The black square is sent twice with opposite winding, so one copy faces the viewer from
    // either side. It is 3 wide against 2 for the coloured squares, which leaves a dark rim around
    // them.
    glColor3f(0, 0, 0);
    glVertex3f(p[0] - 1.5f, p[1], p[2] - 1.5f);
    glVertex3f(p[0] + 1.5f, p[1], p[2] - 1.5f);
    glVertex3f(p[0] + 1.5f, p[1], p[2] + 1.5f);
    glVertex3f(p[0] - 1.5f, p[1], p[2] + 1.5f);
    glVertex3f(p[0] - 1.5f, p[1], p[2] + 1.5f);
    glVertex3f(p[0] + 1.5f, p[1], p[2] + 1.5f);
    glVertex3f(p[0] + 1.5f, p[1], p[2] - 1.5f);
    glVertex3f(p[0] - 1.5f, p[1], p[2] - 1.5f);
    glColor3fv(colour);
    float up = p[1] + size, down = p[1] - size;
    glVertex3f(p[0] - 1, up, p[2] - 1);
    glVertex3f(p[0] + 1, up, p[2] - 1);
    glVertex3f(p[0] + 1, up, p[2] + 1);
    glVertex3f(p[0] - 1, up, p[2] + 1);
    glVertex3f(p[0] - 1, down, p[2] + 1);
    glVertex3f(p[0] + 1, down, p[2] + 1);
    glVertex3f(p[0] + 1, down, p[2] - 1);
    glVertex3f(p[0] - 1, down, p[2] - 1);
}

// Sets up the lit pass. An id of 0 means the map is absent, and the shader is chosen to match:
// both maps, normal map only, or neither. Without shaders just the diffuse texture is bound.
void bind_bike_textures(texture_id diffuse, texture_id normal_map, texture_id specular_map)
{
    if (shaders_active) {
        // A specular map is only used together with a normal map.
        texture_id specular = normal_map ? specular_map : 0;
        bind_unit(2, specular);
        bind_unit(1, normal_map);
        // Unit 0 must be selected again before the diffuse bind at the end, which would otherwise
        // replace the normal map on unit 1.
        active_texture(0);
        shader_use(normal_map && specular ? shader_norm_spec_lit : normal_map ? shader_norm_lit : shader_lit);
    }
    glBindTexture(GL_TEXTURE_2D, diffuse);
}

// The reflection pass's counterpart of bind_bike_textures. It leaves unit 0 alone, so the
// environment map bound there once serves every part.
void bind_bike_normal_map(texture_id normal_map)
{
    if (!shaders_active)
        return;
    bind_unit(1, normal_map);
    active_texture(0);
    shader_use(normal_map ? shader_norm_env : shader_env);
}

// ---------------------------------------------------------------------------
// draw_bike
// ---------------------------------------------------------------------------

namespace {

// Nine bones in world terms, numbered as set_bone's callers number them. The arrays are handed on
// as flat runs of floats, so their order and packing matter.
struct rider_skeleton {
    float positions[9][3];
    float rotations[9][9];
};

// A missing model is skipped, so callers need not test for one. The pose goes both into the GL
// matrix and to the model call as numbers.
void draw_rigid(model* m, const body_pose& p, const float eye[3], int env)
{
    if (!m)
        return;
    float position[3];
    store(p.position, position);
    push_pose_transform(p);
    if (env)
        model_draw_env(m, eye, position, p.rotation);
    else
        model_draw(m, eye, position, p.rotation);
    glPopMatrix();
}

// No matrix is pushed here, unlike draw_rigid, because the bones are already in world terms. The
// model is not tested, so callers must pass one that exists.
void draw_skinned(model* m, const bike* b, const body_pose& rider, const rider_skeleton& s, const float eye[3],
    int env)
{
    float position[3];
    store(rider.position, position);
    if (env)
        model_draw_env_skinned(m, eye, position, rider.rotation, b->info.bind_pose, &s.positions[0][0],
            &s.rotations[0][0], 9);
    else
        model_draw_skinned(m, eye, position, rider.rotation, b->info.bind_pose, &s.positions[0][0],
            &s.rotations[0][0], 9);
}

// Same matrix layout as push_pose_transform, but from the plain arrays head_pose fills. The caller
// makes sure the model exists.
void draw_head(model* m, const float position[3], const float rotation[9], const float eye[3], int env)
{
    glPushMatrix();
    glTranslatef(position[0], position[1], position[2]);
    const float* r = rotation;
    const float t[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
    glMultMatrixf(t);
    if (env)
        model_draw_env(m, eye, position, rotation);
    else
        model_draw(m, eye, position, rotation);
    glPopMatrix();
}

// A null model counts as having no reflective parts, so this one test also guards the drawing
// calls that follow it.
int has_env(const model* m) { return m && model_has_env_parts(m); }

} // namespace

// Mode 0 draws the whole bike and rider. Mode 1 leaves out the rider's body, mode 2 prefers the
// first-person body model, and both leave out the helmet. The work runs in a fixed order: take
// poses, build the skeleton, lit pass, reflection pass. Lighting is off on return.
void draw_bike(bike* b, int mode, const float eye[3])
{
    const float colour[4] = {1, 1, 1, bike_fade_alpha};
    // The rider is on the bike in a first-person view: hide what would fill the camera.
    int hide = mode != 0 && b->crash_timer == 0;

    // Poses are taken once here, so both passes place every part identically; the reflections must
    // land exactly on the lit surfaces.
    body_pose frame = pose_of(b->frame), fork_upper = pose_of(b->fork_upper), fork_lower = pose_of(b->fork_lower);
    body_pose swingarm = pose_of(b->swingarm), front_wheel = pose_of(b->front_wheel);
    body_pose rear_wheel = pose_of(b->rear_wheel), rider = pose_of(b->rider);

    // Shoulders that come close to the bar are pitched back (on the local copy).
    float rider_position[3];
    // Only position and rotation are replaced. The velocity taken from the body stays in rider,
    // and head_pose needs it.
    rider_drawn_pose(b, rider_position, rider.rotation);
    rider.position = load(rider_position);

    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colour);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    int draw_body = mode != 1 && b->rider_body_model;
    // Falls back to the ordinary body model when there is no first-person one, so body_model is
    // never null while draw_body is set.
    model* body_model = mode == 2 && b->rider_body_fp_model ? b->rider_body_fp_model : b->rider_body_model;
    rider_skeleton skeleton{};
    float head_position[3] = {}, head_rotation[9] = {};
    if (draw_body) {
        // Must come after the torso is pitched, since the shoulders and hips are read from that
        // pose. The three calls together fill all nine bones.
        arm_pose(b, rider, fork_upper, skeleton.positions, skeleton.rotations);
        leg_pose(b, rider, skeleton.positions, skeleton.rotations);
        torso_bone(b, rider, skeleton.positions, skeleton.rotations);
    }
    int draw_helmet = mode == 0 && b->head_model;
    if (draw_helmet)
        head_pose(b, rider, head_position, head_rotation);

    // Lit pass.
    bind_bike_textures(b->bike_texture, b->bike_normal_map, b->bike_specular_map);
    draw_rigid(b->frame_model, frame, eye, 0);
    draw_rigid(b->fork_upper_model, fork_upper, eye, 0);
    draw_rigid(b->fork_lower_model, fork_lower, eye, 0);
    if (!hide)
        draw_rigid(b->swingarm_model, swingarm, eye, 0);
    bind_bike_textures(b->wheels_texture, b->wheels_normal_map, b->wheels_specular_map);
    draw_rigid(b->front_wheel_model, front_wheel, eye, 0);
    if (!hide)
        draw_rigid(b->rear_wheel_model, rear_wheel, eye, 0);
    if (draw_body) {
        bind_bike_textures(b->rider_texture, b->rider_normal_map, b->rider_specular_map);
        draw_skinned(body_model, b, rider, skeleton, eye, 0);
    }
    if (draw_helmet) {
        bind_bike_textures(b->helmet_texture, b->helmet_normal_map, b->helmet_specular_map);
        draw_head(b->head_model, head_position, head_rotation, eye, 0);
    }
    // Plates have no maps, so this also clears the normal and specular units left by the part
    // before. They have no bodies of their own either: the front plate moves with the upper fork
    // and the side plates with the frame.
    bind_bike_textures(b->number_plate_texture, 0, 0);
    draw_rigid(b->front_plate_model, fork_upper, eye, 0);
    draw_rigid(b->side_plates_model, frame, eye, 0);
    // The rider's plate bends with the same skeleton, which is filled only when the body is drawn,
    // hence the draw_body test.
    if (mode == 0 && b->rider_plate_model && draw_body)
        draw_skinned(b->rider_plate_model, b, rider, skeleton, eye, 0);

    // Reflection pass: additive, unlit, the environment map on unit 0.
    glDisable(GL_LIGHTING);
    // Adds the reflection to the colour already on screen, so it has to follow the lit pass.
    glBlendFunc(GL_ONE, GL_ONE);
    if (shaders_active) {
        // Clears the last specular map, which this pass does not use, then selects unit 0 so that
        // the environment map is bound there.
        bind_unit(2, 0);
        active_texture(0);
    }
    glBindTexture(GL_TEXTURE_2D, sky_env_texture);

    struct rigid_entry {
        model* m;
        const body_pose* pose;
        int shown;
    };
    const rigid_entry bike_parts[4] = {{b->frame_model, &frame, 1}, {b->fork_upper_model, &fork_upper, 1},
        {b->fork_lower_model, &fork_lower, !hide}, {b->swingarm_model, &swingarm, !hide}};
    // Tracks whether this group's normal map and shader are set, so they are bound once, and not
    // at all if no part in the group reflects.
    int bound = 0;
    for (const rigid_entry& e : bike_parts)
        if (e.shown && has_env(e.m)) {
            if (!bound)
                bind_bike_normal_map(b->bike_normal_map);
            bound = 1;
            draw_rigid(e.m, *e.pose, eye, 1);
        }
    const rigid_entry wheels[2] = {{b->front_wheel_model, &front_wheel, !hide}, {b->rear_wheel_model, &rear_wheel, !hide}};
    // The wheels have their own normal map, so the flag starts again.
    bound = 0;
    for (const rigid_entry& e : wheels)
        if (e.shown && has_env(e.m)) {
            if (!bound)
                bind_bike_normal_map(b->wheels_normal_map);
            bound = 1;
            draw_rigid(e.m, *e.pose, eye, 1);
        }
    if (draw_body && has_env(body_model)) {
        bind_bike_normal_map(b->rider_normal_map);
        draw_skinned(body_model, b, rider, skeleton, eye, 1);
    }
    if (draw_helmet && has_env(b->head_model)) {
        bind_bike_normal_map(b->helmet_normal_map);
        draw_head(b->head_model, head_position, head_rotation, eye, 1);
    }
    bound = 0;
    const rigid_entry plates[2] = {{b->front_plate_model, &fork_upper, 1}, {b->side_plates_model, &frame, 1}};
    for (const rigid_entry& e : plates)
        if (has_env(e.m)) {
            if (!bound)
                bind_bike_normal_map(0);
            bound = 1;
            draw_rigid(e.m, *e.pose, eye, 1);
        }
    // bound still carries over from the plates. If neither was drawn, the rider's or helmet's
    // normal map may still be selected and has to be cleared first.
    if (mode == 0 && draw_body && has_env(b->rider_plate_model)) {
        if (!bound)
            bind_bike_normal_map(0);
        draw_skinned(b->rider_plate_model, b, rider, skeleton, eye, 1);
    }

    // Returns to the fixed-function setting with unit 0 selected, so later drawing does not
    // inherit the bike's normal map or shader.
    if (shaders_active) {
        bind_unit(1, 0);
        active_texture(0);
        shader_use(shader_fixed);
    }

    // The auto pilot's line, for debugging.
    if (debug_level == 2 && b->current_line.count > 0) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glBegin(GL_QUADS);
        // The list holds its items untyped; they are read as count consecutive line_point records.
        const line_point* points = static_cast<const line_point*>(b->current_line.items);
        for (int i = 0; i < b->current_line.count; i++) {
            const float white[3] = {1, 1, 1}, grey[3] = {0.5f, 0.5f, 0.5f}, air[3] = {0.5f, 0.5f, 1};
            const float at[3] = {points[i].x, points[i].y, points[i].z};
            // The point being steered for is white with its squares twice as far apart. Other
            // points are grey, or pale blue where the speed is negative.
            if (i == b->line_target)
                draw_point_marker(at, white, 0.25f);
            else
                draw_point_marker(at, points[i].speed >= 0 ? grey : air, 0.125f);
        }
        glEnd();
    }
}
