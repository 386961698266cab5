// Rider posing: the two-bone limb solve, the arm, leg and torso bones, the
// foot targets and the helmet frame (see front/pose.h).
#include "front/pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ode/ode.h>

#include "core/clamp.h"
#include "core/vec3.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/suspension.h"
#include "vehicle/world.h"

namespace {

// The limb never straightens fully.
const double REACH_CAP = 0.95;
// Below this a direction counts as none.
const float DEGENERATE_LENGTH2 = 1e-12f;
// Forward speed (ft/s) at which a dabbing foot reaches furthest ahead.
const float DAB_FULL_SPEED = 15.0f;
// 1 / (pi/4): a lean of 45 degrees puts the foot out fully.
const float INV_QUARTER_PI = 1.2732395f;
// Leaning less than this to either side puts both feet down; beyond it only the foot on the low
// side goes down.
const float DAB_SIDE_LEAN = 0.1f;    // radians
const float DAB_FOOT_LIFT = 0.125f;  // ft above the ground
// A crashed rider's feet blend to where they fall from half a second into
// the crash to a second.
const float CRASH_BLEND_TICKS = (float)sim_ticks_per_second;
// Forward speed (ft/s) from which the head faces the travel direction.
const float HEAD_TRAVEL_SPEED = 32.0f;

void frame_point(float d[3], const body_frame &f, const float p[3]) { v3::body_point(d, f.position, f.rotation, p); }
void frame_point(float d[3], const body_frame &f, float x, float y, float z) {
    const float p[3] = {x, y, z};
    v3::body_point(d, f.position, f.rotation, p);
}

float ground_at(const rider_pose_input *in, float x, float z) {
    return in->ground_height ? in->ground_height(x, z) : 0;
}

float loaded_ground(float x, float z) {
    const terrain *t = app_terrain ? app_terrain : &track_terrain;
    return t->heights ? terrain_height(t, x, z) : 0;
}

bool bone_finite(const rider_pose *pose, int bone) {
    if (!v3::finite(pose->positions[bone])) return false;
    for (int k = 0; k < 9; k++)
        if (!std::isfinite(pose->rotations[bone][k])) return false;
    return true;
}

// Three rows r0, r1, r2 into a bone.
void set_bone(rider_pose *pose, int bone, const float position[3], const float r0[3], const float r1[3],
              const float r2[3]) {
    v3::copy(pose->positions[bone], position);
    v3::copy(pose->rotations[bone], r0);
    v3::copy(pose->rotations[bone] + 3, r1);
    v3::copy(pose->rotations[bone] + 6, r2);
}

// r_first = norm(a); r_third = norm(r_first x w); r_second = r_third x r_first.
void bone_axes_from_01(float r0[3], float r1[3], float r2[3], const float along[3], const float side[3]) {
    v3::normalise(r0, along);
    v3::cross(r2, r0, side);
    v3::normalise(r2, r2);
    v3::cross(r1, r2, r0);
}

// One arm's bones from shoulder S, elbow E and grip G: the upper arm turned
// about the spine w, the forearm's side axis across the bars (grip to grip,
// dG). The left arm's axes point the other way along (side -1), the right's
// as they are (side 1).
void set_arm(rider_pose *pose, int upper_arm, int forearm, float side, const float S[3], const float E[3],
             const float G[3], const float w[3], const float dG[3]) {
    float r0[3], r1[3], r2[3], t[3], across[3];
    v3::sub(t, E, S);
    v3::scale(t, t, side);
    bone_axes_from_01(r0, r1, r2, t, w);
    set_bone(pose, upper_arm, S, r0, r1, r2);
    v3::sub(t, G, E);
    v3::scale(t, t, side);
    v3::normalise(r0, t);
    v3::scale(across, dG, side);
    v3::cross(r1, across, r0);
    v3::normalise(r1, r1);
    v3::cross(r2, r0, r1);
    set_bone(pose, forearm, E, r0, r1, r2);
}

// Keeps a limb's two bones at rest when the solve failed or gave anything
// but finite numbers.
void limb_fallback(const rider_pose_input *in, rider_pose *pose, int solved, int bone_a, int bone_b) {
    // One bad bone resets both, so the limb never mixes a posed segment with a resting one.
    if (solved && bone_finite(pose, bone_a) && bone_finite(pose, bone_b)) return;
    pose_rest_bone(in, bone_a, pose);
    pose_rest_bone(in, bone_b, pose);
}

}  // namespace

int two_bone_ik(float out[3], const float root[3], float first, const float target[3], float second,
                const float pole[3]) {
    float n[3];
    v3::sub(n, target, root);
    float D = v3::length(n);
    float p[3];
    // pole is read only here, before out is written, which lets the callers pass one array as
    // both.
    v3::sub(p, pole, root);
    // Written as a negated comparison so that a NaN length also takes this branch.
    if (!(D * D > DEGENERATE_LENGTH2) || !std::isfinite(D)) {
        // No direction to reach in: hang the joint straight down.
        v3::set(out, root[0], root[1] - first, root[2]);
        return 0;
    }
    v3::scale(n, n, 1.0f / D);
    // Capping the reach keeps a bend in the limb: segments of 1 and 1 with the target 3 away use D
    // = 1.9, not 2.
    D = (float)std::min((double)D, REACH_CAP * ((double)first + (double)second));
    // A target nearer than the two segments' difference folds the limb flat.
    const float a = std::clamp((D * D + first * first - second * second) / (2 * D), -first, first);
    const float h2 = first * first - a * a;
    const float h = h2 > 0 ? std::sqrt(h2) : 0;
    // Removing the part of p along n leaves the direction in which the joint bends away from the
    // root-target line.
    v3::madd(p, p, n, -v3::dot(p, n));
    if (!(v3::dot(p, p) > DEGENERATE_LENGTH2) || !v3::finite(p)) {
        v3::madd(out, root, n, first);
        return 0;
    }
    v3::normalise(p, p);
    float joint[3];
    v3::madd(joint, root, n, a);
    v3::madd(joint, joint, p, h);
    v3::copy(out, joint);
    return 1;
}

void rider_pose_input_from_bike(const bike *b, rider_pose_input *in) {
    // Zeroing first gives a missing body position and velocity 0; only its rotation needs setting,
    // to the identity.
    std::memset(in, 0, sizeof *in);
    in->info = &b->info;
    const struct {
        body_frame *f;
        int body;
    } bodies[] = {{&in->rider, BODY_RIDER}, {&in->frame, BODY_FRAME}, {&in->fork, BODY_FORK_UPPER}};
    for (const auto &e : bodies) {
        dBodyID body = b->bodies[e.body];
        if (!body) {
            e.f->rotation[0] = e.f->rotation[4] = e.f->rotation[8] = 1;
            continue;
        }
        const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body), *v = dBodyGetLinearVel(body);
        for (int i = 0; i < 3; i++) {
            e.f->position[i] = (float)p[i];
            e.f->velocity[i] = (float)v[i];
            // ODE stores a rotation as 3 rows of 4 with a padding element, so row i starts at 4 *
            // i.
            for (int j = 0; j < 3; j++) e.f->rotation[3 * i + j] = (float)r[4 * i + j];
        }
    }
    in->throttle = b->throttle;
    in->dab_ramp = b->dab_ramp;
    in->crash_timer = b->crash_timer;
    v3::copy(in->free_left_foot, b->left_foot);
    v3::copy(in->free_right_foot, b->right_foot);
    in->frame_lean = b->bodies[BODY_FRAME] ? body_lean_angle(b->bodies[BODY_FRAME]) : 0;
    in->ground_height = loaded_ground;
}

void pose_rest_bone(const rider_pose_input *in, int bone, rider_pose *pose) {
    static const float origin[3] = {0, 0, 0};
    // The rest skeleton holds three floats per bone in BONE_ order, in rider body coordinates;
    // without it the bone sits at the body's origin.
    const float *rest = in->info->rider_pose ? in->info->rider_pose + 3 * bone : origin;
    frame_point(pose->positions[bone], in->rider, rest);
    for (int r = 0; r < 3; r++) v3::column(pose->rotations[bone] + 3 * r, in->rider.rotation, r);
}

void pose_arms(const rider_pose_input *in, rider_pose *pose) {
    const bike_info *info = in->info;
    const float *sl = info->shoulder_left, *sr = info->shoulder_right, *hl = info->hip_left;
    const float spine[3] = {0, sl[1] - hl[1], sl[2] - hl[2]};
    float w[3];
    v3::body_vector(w, in->rider.rotation, spine);
    float SL[3], SR[3], GL[3], GR[3], dS[3], dG[3];
    frame_point(SL, in->rider, sl);
    frame_point(SR, in->rider, sr);
    frame_point(GL, in->fork, info->grip_left);
    frame_point(GR, in->fork, info->grip_right);
    v3::sub(dS, SR, SL);
    v3::sub(dG, GR, GL);

    float EL[3], ER[3];
    // The elbow's pole lies outward, below and behind the shoulder, since forward is -z. When the
    // right shoulder is higher in the world, the left pole drops further: 0.4 ft higher gives 1.5
    // * 0.4 + 1.0 = 1.6 ft.
    frame_point(EL, in->rider, sl[0] - 0.5f, sl[1] - (1.5f * std::max(dS[1], 0.0f) + 1.0f), sl[2] + 2.0f);
    // Moving the pole outward by the whole grip-to-grip vector makes the elbow follow the bars as
    // they turn.
    v3::sub(EL, EL, dG);
    const int left = two_bone_ik(EL, SL, info->upper_arm_length, GL, info->forearm_length, EL);
    // Mirrors the left side with a base drop of 0.9 and a further 0.125 per unit of throttle, so
    // opening the throttle lowers the right elbow's pole.
    frame_point(ER, in->rider, sr[0] + 0.5f, sr[1] - (0.125f * in->throttle + 1.5f * std::max(-dS[1], 0.0f) + 0.9f),
                sr[2] + 2.0f);
    v3::add(ER, ER, dG);
    const int right = two_bone_ik(ER, SR, info->upper_arm_length, GR, info->forearm_length, ER);

    set_arm(pose, BONE_LEFT_UPPER_ARM, BONE_LEFT_FOREARM, -1, SL, EL, GL, w, dG);
    set_arm(pose, BONE_RIGHT_UPPER_ARM, BONE_RIGHT_FOREARM, 1, SR, ER, GR, w, dG);

    // Must follow set_arm, which writes the bones even after a failed solve and would overwrite
    // the rest placement.
    limb_fallback(in, pose, left, BONE_LEFT_UPPER_ARM, BONE_LEFT_FOREARM);
    limb_fallback(in, pose, right, BONE_RIGHT_UPPER_ARM, BONE_RIGHT_FOREARM);
}

void pose_legs(const rider_pose_input *in, rider_pose *pose) {
    const bike_info *info = in->info;
    const float *hl = info->hip_left, *hr = info->hip_right;
    float HL[3], HR[3], dH[3], FL[3], FR[3], wL, wR;
    frame_point(HL, in->rider, hl);
    frame_point(HR, in->rider, hr);
    v3::sub(dH, HR, HL);
    pose_feet_targets(in, FL, &wL, FR, &wR);

    float KL[3], KR[3];
    // The knee's pole is 2 ft ahead of the hip and 0.5 ft outward, so knees bend forward and
    // apart.
    frame_point(KL, in->rider, hl[0] - 0.5f, hl[1], hl[2] - 2.0f);
    const int left = two_bone_ik(KL, HL, info->thigh_length, FL, info->shin_length, KL);
    frame_point(KR, in->rider, hr[0] + 0.5f, hr[1], hr[2] - 2.0f);
    const int right = two_bone_ik(KR, HR, info->thigh_length, FR, info->shin_length, KR);

    struct {
        const float *hip, *knee, *foot;
        float weight;
        int thigh, shin;
    } legs[2] = {{HL, KL, FL, wL, BONE_LEFT_THIGH, BONE_LEFT_SHIN},
                 {HR, KR, FR, wR, BONE_RIGHT_THIGH, BONE_RIGHT_SHIN}};
    for (const auto &leg : legs) {
        float r0[3], r1[3], r2[3], t[3];
        v3::sub(t, leg.hip, leg.knee);
        v3::normalise(r1, t);
        v3::cross(r2, dH, r1);
        v3::normalise(r2, r2);
        v3::cross(r0, r1, r2);
        set_bone(pose, leg.thigh, leg.hip, r0, r1, r2);

        float a[3], c[3], m[3], s[3];
        v3::sub(a, leg.hip, leg.knee);
        v3::sub(c, leg.foot, leg.knee);
        // m is normal to the plane of the bent leg and, with the knee forward, points the same
        // general way as dH. Weight 0 takes the shin's side axis from the hips, weight 1 from the
        // leg's own plane.
        v3::cross(m, a, c);
        v3::copy(s, dH);
        // A nearly straight leg has no dependable plane, so the shin then keeps dH whatever the
        // weight.
        if (v3::dot(m, m) >= 0.001f)
            for (int i = 0; i < 3; i++) s[i] = dH[i] + (m[i] - dH[i]) * leg.weight;
        v3::sub(t, leg.knee, leg.foot);
        v3::normalise(r1, t);
        v3::cross(r2, s, r1);
        v3::normalise(r2, r2);
        v3::cross(r0, r1, r2);
        set_bone(pose, leg.shin, leg.knee, r0, r1, r2);
    }
    limb_fallback(in, pose, left, BONE_LEFT_THIGH, BONE_LEFT_SHIN);
    limb_fallback(in, pose, right, BONE_RIGHT_THIGH, BONE_RIGHT_SHIN);
}

void pose_torso(const rider_pose_input *in, rider_pose *pose) {
    const bike_info *info = in->info;
    float hip[3], shoulder[3], r0[3], r1[3], r2[3], t[3];
    frame_point(hip, in->rider, 0, info->hip_left[1], info->hip_left[2]);
    frame_point(shoulder, in->rider, 0, info->shoulder_left[1], info->shoulder_left[2]);
    // The hip and shoulder points both have x = 0, so r1 is square to the body's x axis and r2
    // needs no normalising.
    v3::column(r0, in->rider.rotation, 0);
    v3::sub(t, shoulder, hip);
    v3::normalise(r1, t);
    v3::cross(r2, r0, r1);
    set_bone(pose, BONE_TORSO, hip, r0, r1, r2);
    if (!bone_finite(pose, BONE_TORSO)) pose_rest_bone(in, BONE_TORSO, pose);
}

void pose_rider(const rider_pose_input *in, rider_pose *pose) {
    pose_arms(in, pose);
    pose_legs(in, pose);
    pose_torso(in, pose);
}

void pose_feet_targets(const rider_pose_input *in, float left[3], float *left_weight, float right[3],
                       float *right_weight) {
    const bike_info *info = in->info;
    const int T = in->crash_timer;
    float pl[3], pr[3];
    v3::copy(pl, info->peg_left);
    v3::copy(pr, info->peg_right);
    if (T > 0) {
        // f is the share of the crash's first second. The foot targets rise 1.75 ft over half a
        // second, move back 1 ft over three quarters and spread 0.5 ft each in the second half: f
        // = 0.5 gives k1 = 0, k2 = 1 and k3 = 0.67.
        const float f = std::clamp((float)T, 1.0f, CRASH_BLEND_TICKS) / CRASH_BLEND_TICKS;
        const float k1 = 0.5f * clamp01(2 * f - 1), k2 = clamp01(2 * f), k3 = clamp01(4 * f * 0.33333334f);
        for (float *p : {pl, pr}) {
            p[1] += 1.75f * k2;
            p[2] += k3;
        }
        pl[0] -= k1;
        pr[0] += k1;
    }
    float FL[3], FR[3], wL = 0, wR = 0;
    frame_point(FL, in->frame, pl);
    frame_point(FR, in->frame, pr);

    if (in->dab_ramp != 0 && T <= 127) {
        float HL[3], HR[3], dH[3], forward[3];
        frame_point(HL, in->rider, info->hip_left);
        frame_point(HR, in->rider, info->hip_right);
        v3::sub(dH, HR, HL);
        v3::column(forward, in->frame.rotation, 2);
        v3::scale(forward, forward, -1);
        const float lean = in->frame_lean;
        const float s = clamp01(v3::dot(forward, in->frame.velocity) / DAB_FULL_SPEED);
        const float m = clamp01(std::fabs(lean) * INV_QUARTER_PI);
        float F[3];
        // At full lean this is 0.625 ft behind when standing, 0 at 3 ft/s and 2.5 ft ahead from 15
        // ft/s. An upright bike gives no offset.
        v3::scale(F, forward, (1.25f * s - 0.25f) * m * 2.5f);
        if (lean > -DAB_SIDE_LEAN) {
            float P[3];
            // Upright, the foot lands half a hip width outside the hip; at a lean of 45 degrees or
            // more, right under it before F is added.
            v3::madd(P, HL, dH, 0.5f * m - 0.5f);
            v3::add(P, P, F);
            const float G[3] = {P[0], ground_at(in, P[0], P[2]) + DAB_FOOT_LIFT, P[2]};
            wL = in->dab_ramp;
            for (int i = 0; i < 3; i++) FL[i] += (G[i] - FL[i]) * wL;
        }
        if (lean < DAB_SIDE_LEAN) {
            float P[3];
            v3::madd(P, HR, dH, 0.5f - 0.5f * m);
            v3::add(P, P, F);
            const float G[3] = {P[0], ground_at(in, P[0], P[2]) + DAB_FOOT_LIFT, P[2]};
            wR = in->dab_ramp;
            for (int i = 0; i < 3; i++) FR[i] += (G[i] - FR[i]) * wR;
        }
    }
    if (T > 0) {
        // g stays at its floor of one tick's share until half a second, then reaches 0.5 at 0.75 s
        // and 1 at one second. It blends from the peg or dab position computed above, so this step
        // must come last.
        const float g = std::clamp(2.0f * T - CRASH_BLEND_TICKS, 1.0f, CRASH_BLEND_TICKS) / CRASH_BLEND_TICKS;
        for (int i = 0; i < 3; i++) {
            FL[i] += (in->free_left_foot[i] - FL[i]) * g;
            FR[i] += (in->free_right_foot[i] - FR[i]) * g;
        }
        // From the first crash tick both shins follow their own leg's plane in pose_legs.
        wL = wR = 1;
    }
    v3::copy(left, FL);
    v3::copy(right, FR);
    if (left_weight) *left_weight = wL;
    if (right_weight) *right_weight = wR;
}

void pose_upper_body_frame(const rider_pose_input *in, float position[3], float rotation[9]) {
    frame_point(position, in->rider, in->info->head_point);
    float v[3], Y[3], Z[3];
    v3::copy(v, in->rider.velocity);
    v3::column(Y, in->rider.rotation, 1);
    v3::column(Z, in->rider.rotation, 2);
    const float vz = v3::dot(v, Z);
    // The body's z axis points backward, so vz >= 0 is reverse motion, which is removed to stop
    // the head turning round.
    if (vz >= 0) v3::madd(v, v, Z, -vz);
    float q[3];
    // q points backward like Z, opposite to the travel. Since v has no part left along +Z, q keeps
    // at least length 1 and never vanishes; at rest it equals Z.
    v3::sub(q, Z, v);
    const float q2 = v3::dot(q, q);
    if (q2 < HEAD_TRAVEL_SPEED * HEAD_TRAVEL_SPEED) {
        const float k = std::sqrt(q2) / HEAD_TRAVEL_SPEED;
        for (int i = 0; i < 3; i++) q[i] = Z[i] + (q[i] - Z[i]) * k;
    }
    const float hz = std::sqrt(q[0] * q[0] + q[2] * q[2]);
    // The vertical part of q is replaced: tilting the backward axis up makes the head look down.
    // The slope e / hz falls from about 0.6 near standstill to 0.425 at hz = 30 and 0.25 from 60
    // up, so the gaze rises with speed.
    const float e = std::max(hz * (60 - hz) * (float)0.005833333333333333, 0.0f) + 0.25f * hz;
    float L[3] = {q[0], e, q[2]};
    v3::normalise(L, L);

    // K is 1 / sqrt(1.5^2 + 1), making a and b unit vectors: a leans forward from the body's up
    // axis, b backward, each by about 34 degrees.
    const float K = 0.5547002f;
    float a[3], b[3];
    for (int i = 0; i < 3; i++) {
        a[i] = (1.5f * Y[i] - Z[i]) * K;
        b[i] = (1.5f * Y[i] + Z[i]) * K;
    }
    float U[3] = {0, 1, 0}, d[3];
    v3::sub(d, U, a);
    const float du = v3::length(d);
    // Keeps the head's up vector within 0.5 of a, so it follows world up only that far from the
    // body: du = 1 moves U halfway back to a.
    if (du > 0.5f) v3::madd(U, a, d, 0.5f / du);

    float L1[3];
    // Triples the part of L along a before the 0.75 limit around b; L2 then scales that part back
    // to a third. The limit therefore amounts to only 0.25 along a, and the head turns further
    // sideways than it nods.
    v3::madd(L1, L, a, 2 * v3::dot(L, a));
    v3::sub(d, L1, b);
    const float dl = v3::length(d);
    if (dl > 0.75f) v3::madd(L1, b, d, 0.75f / dl);
    float L2[3];
    v3::madd(L2, L1, a, v3::dot(L1, a) * (0.33333334f - 1.0f));

    float x[3], y[3], z[3];
    // U is not square to L2, so x is taken from both and y derived again from L2 and x; L2 itself
    // keeps the gaze direction.
    v3::cross(x, U, L2);
    v3::cross(y, L2, x);
    v3::normalise(x, x);
    v3::normalise(y, y);
    v3::normalise(z, L2);
    for (int i = 0; i < 3; i++) {
        rotation[3 * i] = x[i];
        rotation[3 * i + 1] = y[i];
        rotation[3 * i + 2] = z[i];
    }
}

void rider_arm_pose(const bike *b, float positions[][3], float rotations[][9]) {
    rider_pose_input in;
    rider_pose_input_from_bike(b, &in);
    rider_pose pose;
    pose_arms(&in, &pose);
    // pose_arms fills only these four bones and the rest of pose is uninitialised, so the copy
    // must stop here; the loop relies on their enum values being consecutive.
    for (int k = BONE_LEFT_FOREARM; k <= BONE_RIGHT_UPPER_ARM; k++) {
        std::memcpy(positions[k], pose.positions[k], sizeof pose.positions[k]);
        std::memcpy(rotations[k], pose.rotations[k], sizeof pose.rotations[k]);
    }
}

void rider_leg_pose(const bike *b, float positions[][3], float rotations[][9]) {
    rider_pose_input in;
    rider_pose_input_from_bike(b, &in);
    rider_pose pose;
    pose_legs(&in, &pose);
    for (int k = BONE_LEFT_SHIN; k <= BONE_RIGHT_THIGH; k++) {
        std::memcpy(positions[k], pose.positions[k], sizeof pose.positions[k]);
        std::memcpy(rotations[k], pose.rotations[k], sizeof pose.rotations[k]);
    }
}

void rider_feet_targets(bike *b, float left[3], float *left_weight, float right[3], float *right_weight) {
    rider_pose_input in;
    rider_pose_input_from_bike(b, &in);
    pose_feet_targets(&in, left, left_weight, right, right_weight);
}

void rider_upper_body_frame(const bike *b, float position[3], float rotation[9]) {
    rider_pose_input in;
    rider_pose_input_from_bike(b, &in);
    pose_upper_body_frame(&in, position, rotation);
}
