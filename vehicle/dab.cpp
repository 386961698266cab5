// Dab, standstill hold and realign after a fall.
#include "vehicle/dab.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/contact.h"
#include "vehicle/course.h"
#include "vehicle/sphere_collide.h"
#include "vehicle/suspension.h"
#include "vehicle/world.h"

namespace {

const float dt = (float)sim_dt;
const float pi = (float)M_PI;

float frame_speed(const bike *b) {
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float lean_of(const bike *b) {
    float l = body_lean_angle(b->bodies[BODY_FRAME]);
    return std::isfinite(l) ? l : 0.0f;  // undefined with the forward axis vertical: upright
}

bool both_wheels_down(const bike *b) { return b->front_contact.depth > 0 && b->rear_contact.depth > 0; }

float dab_speed_limit(const bike *b) {
    float lim = b->handling.max_dab_speed;
    // A grace_counter of -512 or less raises the limit to at least 75 ft/s.
    if (b->grace_counter <= -512) lim = std::max(lim, 75.0f);
    return lim;
}

void put(float out[3], const line_point &p) {
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// The lean beyond which the dab torque always acts, by speed.
float speed_lean_limit(const bike *b, float v2) {
    float mds = b->handling.max_dab_speed, rla = b->handling.roll_limit_angle;
    float m2 = mds * mds;
    if (v2 <= 0) return 0;
    if (v2 >= m2) return 2 * pi;
    // Rises steeply from 0: with a max_dab_speed of 30, 5 ft/s already gives 0.59 of
    // roll_limit_angle and 15 ft/s practically all of it.
    if (v2 <= 225) return rla * (1 - std::pow(1 - std::clamp(v2 / m2, 0.0f, 1.0f), 32.0f));
    // Climbs on to 2 pi, a lean that is not reached. The earlier returns leave m2 above 225 here,
    // so the divisor is positive.
    return rla + (2 * pi - rla) * std::clamp((v2 - 225) / (m2 - 225), 0.0f, 1.0f);
}

// Turns the frame about the world's vertical axis. The motor is made in contact_group, so it lasts
// no longer than the contacts and has to be made anew each tick.
void yaw_motor(bike *b, float speed, float fmax) {
    dJointID m = dJointCreateAMotor(ode_world, contact_group);
    dJointAttach(m, b->bodies[BODY_FRAME], nullptr);
    dJointSetAMotorNumAxes(m, 1);
    dJointSetAMotorAxis(m, 0, 0, 0, 1, 0);
    dJointSetAMotorParam(m, dParamVel, speed);
    dJointSetAMotorParam(m, dParamFMax, fmax);
}

// 1 when the dab roll torque is to follow; 0 when realigning replaces it.
int realign(bike *b) {
    float omega = b->grace_counter < 0 ? pi : pi / 2;
    if (b->gates_passed >= 1 && !b->finished) course_queries.check_finished(b);
    if (b->finished) return 1;
    if (!bike_realign_after_fall(b) || b->back_up > 0.125f) return 1;
    float target[3];
    if (!nearest_fastest_line_point(b, target, 0)) return 1;
    dBodyID frame = b->bodies[BODY_FRAME];
    const dReal *fp = dBodyGetPosition(frame);
    float d[3] = {target[0] - (float)fp[0], target[1] - (float)fp[1], target[2] - (float)fp[2]};
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    float hx = (float)z[0], hz = (float)z[2];
    float h2 = hx * hx + hz * hz;
    // With the forward axis within about 1/32 of vertical there is no usable heading, and
    // normalising it would blow up.
    if (h2 <= 1.0f / 1024.0f) return 1;
    float hl = std::sqrt(h2);
    hx /= hl;
    hz /= hl;
    float dot = d[0] * hx + d[2] * hz;
    float cross = hz * d[0] - hx * d[2];
    float yaw = cross < 0 ? omega : -omega;
    float M = b->total_mass;
    // The target lies behind, within about 14 degrees of straight back, where the turning side
    // could flip from tick to tick. The motor is weakened by the side offset: dot -20 and cross 2
    // give 2/5 of the force. The roll torque still follows.
    if (dot < 0 && std::fabs(cross) < -0.25f * dot) {
        yaw_motor(b, yaw, 320 * M * std::fabs(cross / (0.25f * dot)));
        return 1;
    }
    yaw_motor(b, yaw, 320 * M);
    // Each wheel on the ground is lifted with 32 times total_mass, which takes load off the tyres
    // so that they resist the turn less.
    for (bike_wheel *w : {&b->front_contact, &b->rear_contact})
        if (w->depth > 0) dBodyAddForce(w->body, 0, 32 * M, 0);
    return 0;
}

void dab_roll_torque(bike *b, float v, float lean) {
    dBodyID frame = b->bodies[BODY_FRAME];
    const dReal *av = dBodyGetAngularVel(frame);
    dVector3 wl;
    dBodyVectorFromWorld(frame, av[0], av[1], av[2], wl);
    float w = (float)wl[2];
    float al = std::fabs(lean);
    // F is the roll rate wanted, directed against the lean; it shrinks in proportion below a lean
    // of pi/16 so the bike eases into upright.
    float F = lean >= 0 ? -pi / 8 : pi / 8;
    if (bike_dab_when_stopped(b) && b->grace_counter < 0) F *= 3;
    if (al < pi / 16) F *= al * 16 / pi;
    float g = 0;
    // Pushes only while the bike rolls back slower than F. The signs are opposite because a force
    // along +x at 4 above the centre gives a negative torque about z.
    if (F > 0 && w < F)
        g = -400;
    else if (F < 0 && w > F)
        g = 400;
    if (al < pi / 32) g *= al * 32 / pi;
    if (b->back_up < 0.125f) {
        float f = speed_lean_limit(b, v * v);
        float J = std::clamp(((F >= 0 ? -b->steer : b->steer) - 0.5f) * 2, 0.0f, 1.0f);
        float K = std::clamp((al - 1.25f * f) / 0.25f, 0.0f, 1.0f);
        // Either a lean well past the speed's limit (K) or steering beyond half to the matching
        // side (J) is enough by itself; both at 0.5 give 0.75.
        g *= K + J * (1 - K);
        if (v > 5) g *= b->lean_factor;
    }
    if (g == 0 || !std::isfinite(g)) return;  // a NaN push would poison the frame body
    dVector3 up;
    dBodyVectorToWorld(frame, 0, 1, 0, up);
    // Within about 45 degrees of upright the push is sideways in the frame's axes with an eighth
    // of it as lift. Further over, the whole push goes straight up in the world.
    if (up[1] >= 0.707) {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(g) / 8, 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(frame, g, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(g), 0, 0, 4, 0);
    }
}

}  // namespace

void dab_auto_sit(bike *b) {
    if (!bike_dab_when_stopped(b)) return;
    float v = frame_speed(b);
    float lim = dab_speed_limit(b);
    if (v > lim) return;
    float lean = lean_of(b);
    // Between 15 and 30 ft/s the dab needs a growing lean: at 22.5 ft/s at least pi/8.
    if (v > 15 && std::fabs(lean) < std::clamp((v - 15) / 15, 0.0f, 1.0f) * pi / 4) return;
    if (!(b->throttle == 0 || b->clutch == 0 || v < 5 || std::fabs(lean) > 0.19634954084936207f)) return;
    float t = std::clamp(1 - v / lim, 0.0f, 1.0f);
    if (!std::isfinite(t)) t = 0;  // standing still with a dab speed limit of 0 gives 0/0
    // Raises sit_dab but does not lower a value already larger.
    t = std::max(t, b->sit_dab);
    if (b->crash_timer > 0) t = 0;
    b->sit_dab = t;
    // The standstill hold: full brakes, and the frame is driven toward zero velocity. It needs
    // both wheels down, so a bike in the air is not stopped.
    if (v < 5 && (b->throttle == 0 || b->clutch == 0) && both_wheels_down(b)) {
        b->front_brake_control = 1;
        b->rear_brake_control = 1;
        const float rest[3] = {0, 0, 0};
        body_match_velocity(b->bodies[BODY_FRAME], 1000, rest);
    }
}

void dab_and_realign(bike *b) {
    if (b->crash_timer > 0) {
        b->dab_ramp = std::min(1.0f, b->dab_ramp + 8 * dt);
        return;
    }
    if (b->sit_dab == 0) return;
    // With the front wheel in the air, a dab needs terrain within reach of the rider's body,
    // measured from its position by the rider point's height plus 1 ft.
    if (b->front_contact.depth <= 0) {
        const dReal *rp = dBodyGetPosition(b->bodies[BODY_RIDER]);
        float c[3] = {(float)rp[0], (float)rp[1], (float)rp[2]}, p[3], n[3], d;
        if (!point_terrain_contact(&track_terrain, c, b->info.rider_point[1] + 1, p, n, &d)) return;
    }
    float v = frame_speed(b);
    if (v > dab_speed_limit(b)) return;
    float lean = lean_of(b);
    // Above 15 ft/s the dab needs both wheels down and a lean of at least 3 pi/16, about 34
    // degrees.
    if (v > 15 && !(both_wheels_down(b) && std::fabs(lean) >= 0.58904862254808621f)) return;
    b->dab_ramp = std::min(1.0f, b->dab_ramp + 8 * dt);
    if (bike_arcade_physics(b) || b->grace_counter > 0) return;
    float al = std::fabs(lean);
    // Realigning is tried at leans between 22.5 and 63 degrees; outside that range only the roll
    // torque acts.
    if (v < 5 && al > pi / 8 && al < 1.0995574287564276f)
        if (!realign(b)) return;
    dab_roll_torque(b, v, lean);
}

int nearest_fastest_line_point(bike *b, float out[3], int depth) {
    if (b->personality != 0) {
        int n = b->robot_path.count;
        // A robot that has used up its path heads for the next gate, as does a rider without a
        // line.
        if (b->path_index < n) {
            const line_point *pts = growable_array_at<line_point>(&b->robot_path, 0);
            put(out, pts[std::clamp(b->path_index, 0, n - 1)]);
            return 1;
        }
        return course_queries.next_gate_position(b->gates_passed, out);
    }
    int count = 0;
    const line_point *line = course_queries.fastest_line(b->gates_passed, depth, &count);
    if (!line || count < 2 || depth > 1) return course_queries.next_gate_position(b->gates_passed, out);
    const dReal *fp = dBodyGetPosition(b->bodies[BODY_FRAME]);
    int nearest = 0;
    float best = 0;
    for (int i = 0; i < count; i++) {
        const line_point &p = line[i];
        float dx = p.x - (float)fp[0], dy = p.y - (float)fp[1], dz = p.z - (float)fp[2];
        float d2 = dx * dx + dy * dy + dz * dz;
        if (i == 0 || d2 < best) {
            best = d2;
            nearest = i;
        }
    }
    // Nearest to the last sample means the segment is nearly done, so the search moves to the next
    // one. The depth > 1 test above ends this recursion at the gate.
    if (nearest == count - 1) return nearest_fastest_line_point(b, out, depth + 1);
    int j = nearest + 4;
    if (j < count) {
        put(out, line[j]);
        return 1;
    }
    int next_count = 0;
    const line_point *next = course_queries.fastest_line(b->gates_passed, depth + 1, &next_count);
    if (!next || next_count < 1) {
        put(out, line[nearest]);
        return 1;
    }
    // Carries the four samples of lead over the segment's end: with 10 points and the nearest at
    // 8, j is 12 and sample 2 of the next line is used, or its last if it is shorter.
    put(out, next[std::min(j - count, next_count - 1)]);
    return 1;
}
