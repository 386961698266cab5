// Crashes, the crashed rider and the loose feet.
#include "vehicle/crash.h"

#include <algorithm>
#include <cmath>

#include "core/vec3.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/sphere_collide.h"
#include "vehicle/suspension.h"
#include "vehicle/world.h"

namespace {

const float dt = (float)sim_dt;

void body_point_world(dBodyID body, const float p[3], float out[3]) {
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    out[0] = (float)w[0];
    out[1] = (float)w[1];
    out[2] = (float)w[2];
}

// Takes a world position, unlike body_point_world, and the result includes what the body's spin
// adds at that point.
void body_point_velocity(dBodyID body, const float world[3], float out[3]) {
    dVector3 v;
    dBodyGetPointVel(body, world[0], world[1], world[2], v);
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

// The bike's lean, 0 where it is undefined (forward axis vertical).
float lean_of(dBodyID frame) {
    float l = body_lean_angle(frame);
    return std::isfinite(l) ? l : 0.0f;
}

void collide_rider_with(bike *b, shape *part, dBodyID body) {
    if (!part || !b->rider_shape) return;
    dBodyID rider = b->bodies[BODY_RIDER];
    float pa[3], ra[9], pr[3], rr[9];
    body_pose(body, pa, ra);
    body_pose(rider, pr, rr);
    shape_pair_collide(part, body, pa, ra, b->rider_shape, rider, pr, rr, PAIR_JOINT);
}

}  // namespace

int knockout_table[16];
rider_feet_fn rider_feet_hook = rider_feet_on_pegs;

void rider_feet_on_pegs(bike *b, float left[3], float *left_weight, float right[3], float *right_weight) {
    dBodyID frame = b->bodies[BODY_FRAME];
    body_point_world(frame, b->info.peg_left, left);
    body_point_world(frame, b->info.peg_right, right);
    if (left_weight) *left_weight = 0;
    if (right_weight) *right_weight = 0;
}

void crash_start(bike *b) {
    if (b->crash_timer >= 1 || !(b->grace_counter >= 0)) return;
    dBodyID rider = b->bodies[BODY_RIDER];
    // Detaching both sides leaves the joint in existence but without effect, so the rider body
    // moves free of the frame.
    dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
    rider_feet_hook(b, b->left_foot, nullptr, b->right_foot, nullptr);
    // Each foot starts with the velocity the rider body has at that spot, so it carries on without
    // a jump; the hook must have written the positions first.
    body_point_velocity(rider, b->left_foot, b->left_foot_velocity);
    body_point_velocity(rider, b->right_foot, b->right_foot_velocity);
    // The index is taken before the count goes up: the first crash reads entry 0, and from the
    // sixteenth on they all read entry 15.
    int i = std::clamp(b->crash_count, 0, 15);
    b->crash_count += 1;
    b->crash_timer = knockout_table[i] + CRASH_BASE_TICKS;
}

void crash_check(bike *b) {
    if (b->crash_timer != 0) return;
    dBodyID rider = b->bodies[BODY_RIDER], frame = b->bodies[BODY_FRAME];
    const dReal *rp = dBodyGetPosition(rider);
    const dReal *rv = dBodyGetLinearVel(rider);
    dVector3 fv;
    // The frame's velocity is taken at the rider's position, so a turn of bike and rider together
    // does not count as separation. The limit below is 31 ft/s, squared.
    dBodyGetPointVel(frame, rp[0], rp[1], rp[2], fv);
    float vr[3] = {(float)rv[0], (float)rv[1], (float)rv[2]};
    float rel[3] = {vr[0] - (float)fv[0], vr[1] - (float)fv[1], vr[2] - (float)fv[2]};
    if (v3::dot(rel, rel) > 961.0f && b->grace_counter >= 0) {
        crash_start(b);
        return;
    }
    // The factor 0.25 / dt below divides by four steps, so this slot must still hold the velocity
    // of four ticks ago when the check runs.
    const float *old = b->rider_velocity_ring[race_clock.tick & 3];
    float a[3];
    for (int k = 0; k < 3; k++) a[k] = (vr[k] - old[k]) * (0.25f / dt);
    // Takes gravity out: in free fall a[1] is about -32 and the sum about 0, so a long drop alone
    // starts no crash.
    a[1] += 32.0f;
    // The limit is 1376 ft/s² squared, 43 times gravity; at 128 ticks a second that is a change of
    // 43 ft/s within four ticks.
    if (v3::dot(a, a) > 1893376.0f && b->crash_timer < 1 && b->grace_counter >= 0) crash_start(b);
}

void crash_timer_step(bike *b) {
    if (b->crash_timer <= 0) return;
    const bike_info &in = b->info;
    dBodyID rider = b->bodies[BODY_RIDER], frame = b->bodies[BODY_FRAME], fork = b->bodies[BODY_FORK_UPPER];
    const dReal *v = dBodyGetLinearVel(rider);
    double speed2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (speed2 >= 4.0) {
        float arm = 0.875f * (in.upper_arm_length + in.forearm_length);
        limit_point_distance(rider, in.shoulder_left, fork, in.grip_left, arm);
        limit_point_distance(rider, in.shoulder_right, fork, in.grip_right, arm);
        // This leash from the middle of the hips to a point beyond the bars acts only until the
        // pull-back takes over at 511.
        if (b->crash_timer > 511) {
            float hip[3] = {0, in.hip_right[1], in.hip_right[2]};
            float bar[3] = {0, in.grip_right[1], in.grip_right[2] + 10.0f};
            limit_point_distance(rider, hip, fork, bar, 8.0f);
        }
        collide_rider_with(b, b->frame_shape, frame);
        collide_rider_with(b, b->fork_upper_shape, fork);
    } else {
        b->crash_timer -= 1;
    }
    // Runs on sliding ticks too, when the countdown stands still. On the tick the timer reaches 0
    // the rider is pulled once more with no slack and then seated.
    if (b->crash_timer <= 511) crash_pull_back(b);
    if (b->crash_timer == 0) bike_seat_rider(b);
}

void crash_pull_back(bike *b) {
    const bike_info &in = b->info;
    dBodyID rider = b->bodies[BODY_RIDER], frame = b->bodies[BODY_FRAME];
    // The slack shrinks with the timer: nearly 5 ft at 511, 2.5 ft at 320, and 0 from 128 down.
    float d = 5.0f * std::clamp((b->crash_timer - 128) / 384.0f, 0.0f, 1.0f);
    float p[3];
    for (int k = 0; k < 3; k++) p[k] = in.rider_point[k] - in.frame_position[k];
    // Three points that are not in one line bring back the rider's orientation as well as its
    // position as the slack closes.
    static const float offsets[3][3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
    for (const float *o : offsets) {
        float fp[3] = {p[0] + o[0], p[1] + o[1], p[2] + o[2]};
        limit_point_distance(frame, fp, rider, o, d);
    }
    if (b->crash_timer > 319) return;
    float lean = lean_of(frame);
    const float *peg = lean < 0 ? in.peg_left : in.peg_right;
    float *foot = lean < 0 ? b->left_foot : b->right_foot;
    float *vel = lean < 0 ? b->left_foot_velocity : b->right_foot_velocity;
    float local[3] = {peg[0], peg[1] + 3.0f, peg[2] + 1.0f}, target[3];
    body_point_world(frame, local, target);
    float D[3];
    // Scaled by 32 and capped at length 1, this gives a foot speed of 4 ft/s beyond 1/32 ft from
    // the target. Nearer, the speed is 128 times the distance, which a 1/128 s step just covers
    // without overshooting.
    for (int k = 0; k < 3; k++) D[k] = (target[k] - foot[k]) * 32.0f;
    float len2 = v3::dot(D, D);
    if (len2 > 1.0f) {
        float s = 1.0f / std::sqrt(len2);
        for (float &c : D) c *= s;
    }
    for (int k = 0; k < 3; k++) vel[k] = 4.0f * D[k];
}

void constrain_point_distance(dBodyID body, const float anchor[3], float max, float point[3], float velocity[3]) {
    float d[3] = {point[0] - anchor[0], point[1] - anchor[1], point[2] - anchor[2]};
    float len2 = v3::dot(d, d);
    if (len2 < max * max) return;
    float len = std::sqrt(len2);
    if (!(len > 0)) return;  // max 0 and the point on the anchor: nowhere to go
    float u[3] = {d[0] / len, d[1] / len, d[2] / len};
    for (int k = 0; k < 3; k++) point[k] = anchor[k] + max * u[k];
    float vb[3];
    body_point_velocity(body, anchor, vb);
    // Only the part along u is replaced by the body's own, so the point can still swing sideways
    // about the anchor. The body gets no force in return.
    float radial = v3::dot(u, velocity) - v3::dot(u, vb);
    for (int k = 0; k < 3; k++) velocity[k] -= u[k] * radial;
}

void constrain_point_halfspace(dBodyID body, const float plane_point[3], const float normal[3], float point[3],
                               float velocity[3]) {
    float d[3] = {point[0] - plane_point[0], point[1] - plane_point[1], point[2] - plane_point[2]};
    float s = v3::dot(d, normal);
    if (s >= 0) return;
    // s is negative here, so this moves the point along the normal: at s = -0.5 it goes 0.5
    // forward, exactly onto the plane.
    for (int k = 0; k < 3; k++) point[k] -= s * normal[k];
    float vb[3];
    body_point_velocity(body, point, vb);
    float along = v3::dot(normal, velocity) - v3::dot(normal, vb);
    for (int k = 0; k < 3; k++) velocity[k] -= normal[k] * along;
}

void crashed_feet_step(bike *b) {
    // Comes before the crash test so that it runs for riders who are not crashed. A full ramp
    // fades in a quarter second; against the 8 a second that dab_and_realign adds, a dab still
    // gains 4.
    b->dab_ramp = std::max(0.0f, b->dab_ramp - 4.0f * dt);
    if (b->crash_timer <= 0) return;
    float *feet[2] = {b->left_foot, b->right_foot};
    float *vels[2] = {b->left_foot_velocity, b->right_foot_velocity};
    for (int f = 0; f < 2; f++)
        for (int k = 0; k < 3; k++) feet[f][k] += vels[f][k] * dt;
    const bike_info &in = b->info;
    dBodyID rider = b->bodies[BODY_RIDER];
    float hips[2][3];
    body_point_world(rider, in.hip_left, hips[0]);
    body_point_world(rider, in.hip_right, hips[1]);
    float leg = in.thigh_length + in.shin_length;
    dVector3 dn;
    dBodyVectorToWorld(rider, 0, -1, 0, dn);
    float down[3] = {(float)dn[0], (float)dn[1], (float)dn[2]};
    // The order sets the priority: the leg length and then the hip plane are applied after the
    // terrain and have the last word.
    for (int f = 0; f < 2; f++) {
        float *foot = feet[f], *vel = vels[f];
        vel[1] -= 32.0f * dt;
        float h = terrain_height(&track_terrain, foot[0], foot[2]);
        if (foot[1] < h + 0.25f) {
            foot[1] = h + 0.25f;
            vel[0] = vel[1] = vel[2] = 0;
        }
        for (int k = 0; k < 3; k++) vel[k] *= 0.9375f;
        constrain_point_distance(rider, hips[f], leg, foot, vel);
        // The plane lies 1 ft below the hip along the rider's own down axis, which keeps the foot
        // from folding up past the hip.
        float q[3] = {hips[f][0] + down[0], hips[f][1] + down[1], hips[f][2] + down[2]};
        constrain_point_halfspace(rider, q, down, foot, vel);
    }
}
