// The robot riders: the personality table, segment numbering, path
// following and steering by lean within the ground's grip, speed control,
// avoidance of the riders ahead, launch control, and the driver that keeps
// a robot's path, picks its lines, runs its start and recovers it when lost.
#include "race/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/util.h"
#include "core/vec3.h"
#include "platform/array.h"
#include "platform/log.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/lines.h"
#include "race/progress.h"
#include "race/race_state.h"
#include "terrain/terrain.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/course.h"
#include "vehicle/steering.h"
#include "vehicle/suspension.h"
#include "vehicle/world.h"

const autopilot_personality autopilot_personalities[PERSONALITY_COUNT] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},  {"brell", 0, 0, 1.0f, 0.2f, 0.4f},  {"tovik", 2, 1, 10.0f, 0.2f, 0.4f},
    {"ranza", 1, 0, 10.0f, 0.0f, 0.1f}, {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

namespace {

constexpr float TICK_S = (float)sim_dt;        // s, one race tick
constexpr float GRAVITY = (float)sim_gravity;  // ft/s²
constexpr float PI = 3.14159265358979f;
constexpr float RPM_PER_RAD_S = 9.549296f;
constexpr float FAR_S = 1000000.0f;   // s, the time to a jump that is not ahead
constexpr float FAR_FT = 1000000.0f;  // ft, the distance to a path point that is not there

// The path.
constexpr float POINT_SPACING_S = 0.25f;  // s between line points (32 ticks)
constexpr int JUMP_SEARCH_POINTS = 20;    // points ahead searched for a take-off
constexpr int RECOVERY_POINTS = 3;        // path points to reach before normal riding resumes

// Steering: the stall test, the target point and the gain.
constexpr float STALL_S = 3.0f;                    // s on one path point before the robot counts as lost
constexpr float FIRST_GATE_LOOK_AHEAD = 4.0f;      // points (1 s) ahead before the first gate
constexpr float STRAIGHT_LOOK_AHEAD = 3.0f;        // points ahead on a straight, upright
constexpr float NORMAL_LOOK_AHEAD = 2.0f;          // points ahead otherwise
constexpr int CONE_POINTS = 6;                     // points tested for the narrow cone ahead
constexpr float CONE_HALF_WIDTH = 0.125f;          // ft across per ft ahead
constexpr int STRAIGHT_CONE_POINTS = 4;            // more points than this in the cone: a straight
constexpr float STRAIGHT_LEAN = 0.3926991f;        // rad (pi / 8), upright enough to look farther
constexpr float STEERING_GAIN = 4.0f;              // lean error per rad of lean wanted
constexpr float CONE_FULL_GAIN_COUNT = 20.0f;      // points in the cone at which the gain would be 0
constexpr float CONE_GAIN_SPAN = 17.0f;            // points over which the gain falls to 0
constexpr float JUMP_AIM_S = 2.0f;                 // s: closer to a take-off the robot aims along it
constexpr float JUMP_AIM_RAMP = 2.0f;              // per s, the turn of the aim onto the take-off
constexpr int JUMP_AIM_POINTS = 3;                 // points (0.75 s) ahead of the take-off
constexpr float GRIP_LEAN_MAX = 1.1780972f;        // rad (3 pi / 8)
constexpr int GRIP_POINTS = 5;                     // path points whose grip bounds the lean
constexpr double FRONT_WHEEL_LOOK_AHEAD_S = 0.25;  // s ahead of the front wheel, for its grip
// Throttle and lean by the front wheel's slide and the speed.
constexpr float FRONT_SLIDE_NO_THROTTLE = 16.0f;  // ft/s of the front contact that shuts the throttle
constexpr float FRONT_SLIDE_NO_LEAN = 4.0f;       // ft/s of the front contact that hands over to the fork
constexpr float UPRIGHT_BELOW_SPEED = 7.5f;       // ft/s, the robot rides upright below it
constexpr float FULL_LEAN_SPEED = 10.0f;          // ft/s, full lean from here
constexpr float LEAN_FADE_PER_SPEED = 0.4f;       // per ft/s, from upright to full lean
// The approach to a jump.
constexpr float JUMP_APPROACH_S = 3.0f;             // s before the take-off
constexpr float JUMP_APPROACH_RAMP_S = 2.0f;        // s over which the approach takes hold
constexpr float JUMP_SPEED_MARGIN = 2.0f;           // ft/s over the line's speed at the take-off
constexpr float JUMP_LEAN_BOUND_DROP = 1.3744469f;  // rad (7 pi / 16), from pi / 2 down to pi / 16
constexpr float JUMP_ERROR_LIMIT = PI / 8;          // rad, the lean error limit at the take-off
// The steering lock and the lean servo.
constexpr float ROBOT_FULL_LOCK_SPEED = 1.0f;         // ft/s
constexpr float ROBOT_RESTRICTED_LOCK_SPEED = 50.0f;  // ft/s
constexpr float LOCK_MIN_DEGREES = 1.0f;              // degrees of restricted lock upright
constexpr float LOCK_ERROR_DEGREES = 4.0f;            // degrees more at a lean error of pi
constexpr float LEAN_RATE_BAND = 0.125f;              // rad/s of lean error without a lean command
constexpr float LEAN_COMMAND_GAIN = 4.0f;             // steering per rad/s beyond the band
// Throttle shaping.
constexpr float GRIP_HOLD_S = 0.125f;      // s after a grip limit in which the throttle may only rise slowly
constexpr float THROTTLE_STEP = 0.03125f;  // the throttle's change in one tick, at most

// Speed control.
constexpr float THROTTLE_BAND = 1.0f;       // ft/s under the target speed over which the throttle closes
constexpr float NOSE_DROP_RATE = PI / 4;    // rad/s of pitch down that calls for the throttle
constexpr float NOSE_HIGH_FT = 1.0f;        // ft of the front wheel over the rear that calls for the rear brake
constexpr float NOSE_BRAKE_RATE = PI / 8;   // rad/s of pitch down up to which the rear brake helps
constexpr float FLYING_CLUTCH = 0.125f;     // clutch in the air
constexpr float CLUTCH_RPM_BAND = 1000.0f;  // rpm under the shift-down rpm over which the clutch engages
// Launch control.
constexpr float CLUTCH_ENGAGE_RATE = 4.0f;  // clutch per s after the reaction
constexpr float AUTO_SHIFT_CLUTCH = 0.75f;  // clutch from which the gearbox shifts itself

// Avoidance.
constexpr float BOX_HALF_WIDTH = 2.0f;       // ft left and right of the rider
constexpr float BOX_BEHIND = 4.0f;           // ft behind the rider
constexpr float BOX_AHEAD = 4.0f;            // ft ahead of the rider, plus a second's riding
constexpr float PACK_TIME_CAP_S = 100.0f;    // s after the start the pack factor stops changing
constexpr float PACK_FORM_FROM_S = 3.0f;     // s after the start the pack starts to form
constexpr float PACK_FORM_S = 2.0f;          // s it takes to form
constexpr float PACK_SPREAD_END_S = 120.0f;  // s at which the pack factor would reach 0
constexpr float PACK_SPREAD_S = 100.0f;      // s over which it falls
constexpr float FOLLOW_GAP = 12.0f;          // ft kept behind a rider
constexpr float PACK_FOLLOW_GAP = 8.0f;      // ft more in a full pack
constexpr float PACK_SLOWER_SHARE = 0.25f;   // of the rider's speed, slower in a full pack
constexpr float BRAKING = 5.0f;              // ft/s², the braking reckoned on
constexpr float GAP_CLOSE_RAMP = 3.0f;       // ft over which the speed falls to the rider's
constexpr float NO_RIDER_FT2 = 1000000.0f;   // ft², the squared distance to no rider

// The driver: advancing, picking, the start and recovery.
constexpr float REACH_FT = 60.0f;                 // ft, the horizontal reach of a path point
constexpr float RECOVERY_REACH_FT = 30.0f;        // ft, the reach while recovery has just begun
constexpr float PASS_CHECK_FT2 = 16.0f;           // ft², farther points must be in front of the heading
constexpr float SHORT_STEP_FT2 = 1.0f;            // ft², steps too short to give a direction
constexpr int PICK_POINTS_LEFT = 10;              // points left ahead when the next line is picked
constexpr float START_S = 5.0f;                   // s after the gate drop the start sequence ends
constexpr float FIRST_BLIP_SPREAD_S = 2.0f;       // s, the first blip comes at random within it
constexpr float BLIP_GAP_S = 2.0f;                // s between blips, at least
constexpr float BLIP_GAP_SPREAD_S = 0.5f;         // s more at random
constexpr float BLIP_S = 0.25f;                   // s of a blip at full throttle, at least
constexpr float BLIP_SPREAD_S = 0.5f;             // s more at random
constexpr float SETTLE_S = 0.125f;                // s after the board goes up, at least, before full throttle
constexpr float SETTLE_SPREAD_S = 0.375f;         // s more at random
constexpr float LAUNCH_S = 2.0f;                  // s of launch control after the reaction
constexpr float LOST_S = 40.0f;                   // s without progress after which the path index jumps
constexpr float PUSH_AFTER_S = 19.0f;             // s without progress after which the bike is pushed
constexpr float RECOVERY_SPEED = 15.0f;           // ft/s back to the path
constexpr float RECOVERY_CRAWL_SPEED = 5.0f;      // ft/s when slow and leaning
constexpr float RECOVERY_SLOW_SPEED = 10.0f;      // ft/s under which the robot dabs
constexpr float RECOVERY_FAST_SPEED = 20.0f;      // ft/s from which the lean bound is full
constexpr float RECOVERY_SLOW_LEAN = 1.0f / 6;    // rad, the lean bound when slow
constexpr float RECOVERY_FAST_LEAN = 0.5f;        // rad, the lean bound when fast
constexpr float RECOVERY_LEAN_PER_OFFSET = 0.5f;  // rad of lean per unit of offset over distance ahead
constexpr float OFF_HEADING_RATIO = 4.0f;         // ahead under this times across: the point is off the heading
constexpr int RECOVERY_JUMP_POINTS = 8;           // a take-off this near keeps the robot recovering
constexpr float RECOVERY_LEAN_GAIN = 4.0f;        // lean rate wanted per rad of lean error
constexpr float RECOVERY_MAX_LEAN_RATE = 4.0f;    // rad/s
constexpr float RECOVERY_STEER_GAIN = 2.0f;       // steering per rad/s
constexpr float PUSH_SPEED = 5.0f;                // ft/s the front wheel is pushed at
constexpr float PUSH_STRENGTH = 2000.0f;
constexpr float LIFT_ACCELERATION = 16.0f;  // ft/s², half the bike's weight
constexpr float PUSH_CENTRING = 0.25f;      // steering per rad of fork angle and rate

// The line pick.
constexpr int DP_SEGMENTS = 8;                   // segments ahead weighed by the chain costs
constexpr float BEST_CHAIN_FROM_S = 40.0f;       // s after the reset the best chain starts to count
constexpr float BEST_CHAIN_RAMP = 0.05f;         // per s, to full weight 20 s later
constexpr float FIRST_SEGMENT_FLOOR = 0.8f;      // weight of every line in the race's first segment, at least
constexpr float FIRST_SEGMENT_SHARE = 0.2f;      // of the chain weight on top
constexpr float MATCH_NEAR_FT = 100.0f;          // ft from the first point at which a line starts to match
constexpr float MATCH_NEAR_SPAN_FT = 96.0f;      // ft over which it matches fully (4 ft away)
constexpr float MATCH_NEAR_WEIGHT = 10.0f;       // match weight of a line starting at the bike
constexpr float MATCH_SPEED_MARGIN = 15.0f;      // ft/s the line may start slower than the path ends
constexpr float MATCH_SPEED_SPAN = 5.0f;         // ft/s
constexpr float MATCH_RADIUS_FT = 5.0f;          // ft off the path's circle
constexpr float MATCH_RADIUS_SPAN_FT = 3.5f;     // ft
constexpr float MATCH_TURN_FT = 3.0f;            // ft between the first two points' distances from the centre
constexpr float MATCH_TURN_SPAN_FT = 2.0f;       // ft
constexpr float PICK_AGAIN_S = 3.0f;             // s after a pick a line weighs fully again
constexpr float SHARED_END_FT2 = 9.0f;           // ft², lines ending within 3 ft count as picked together
constexpr int POINTS_KEPT_BEHIND = 30;           // path points kept behind the robot
constexpr int JOIN_POINTS = 5;                   // points of the path before a new line reshaped by the join
constexpr float JOIN_HEADING_FT = 7.5f;          // ft per point of the join's tangent along the heading
constexpr float FIRST_POINT_CLEAR_FT2 = 100.0f;  // ft², the first line's points within 10 ft of its start are skipped
constexpr int FIRST_LINE_ADVANCE_TICK = 30 * sim_ticks_per_second;  // holds off the stall test until 33 s

// Turn radius.
constexpr float BESIDE_RADIUS = 10.0f;  // ft, a full-lock turn toward a target beside or behind
constexpr float TARGET_PUSH = 2.0f;     // the target is pushed this many times its distance from the circle
constexpr float MIN_SIDE_FT = 0.000001f;

float seconds_at(int tick) { return (float)tick * TICK_S; }
float seconds_between(int from_tick, int to_tick) { return (float)(to_tick - from_tick) * TICK_S; }

dBodyID frame_of(const bike *b) { return b->bodies[BODY_FRAME]; }

void vec3(const dReal *v, float out[3]) {
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

void frame_position(const bike *b, float p[3]) { vec3(dBodyGetPosition(frame_of(b)), p); }
void frame_velocity(const bike *b, float v[3]) { vec3(dBodyGetLinearVel(frame_of(b)), v); }
// Minus the third column of the frame's rotation.
void frame_forward(const bike *b, float f[3]) {
    const dReal *r = dBodyGetRotation(frame_of(b));
    f[0] = -(float)r[2];
    f[1] = -(float)r[6];
    f[2] = -(float)r[10];
}
void frame_angular_local(const bike *b, float w[3]) {
    const dReal *a = dBodyGetAngularVel(frame_of(b));
    dVector3 out;
    dBodyVectorFromWorld(frame_of(b), a[0], a[1], a[2], out);
    vec3(out, w);
}

int path_count(const bike *b) { return b->robot_path.count; }
line_point *path_points(const bike *b) { return growable_array_at<line_point>(&b->robot_path, 0); }
// path[i] with i clamped into the path.
const line_point &path_at(const bike *b, int i) {
    int n = path_count(b);
    return path_points(b)[std::clamp(i, 0, n - 1)];
}
void point_xyz(const line_point &p, float out[3]) {
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}
// The path at fractional index lambda.
void path_lerp(const bike *b, float lambda, float out[3]) {
    int i = (int)lambda;
    float f = lambda - (float)i;
    const line_point &a = path_at(b, i), &c = path_at(b, i + 1);
    out[0] = a.x + (c.x - a.x) * f;
    out[1] = a.y + (c.y - a.y) * f;
    out[2] = a.z + (c.z - a.z) * f;
}

int crashed(const bike *b) { return b->crash_timer > 0; }

// The standing-start pose.
void hold(bike *b, float throttle) {
    bike_set_sit_dab(b, crashed(b) ? 0.0f : 1.0f);
    bike_set_automatic_shifting(b, 0);
    bike_set_clutch(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    bike_set_steer(b, 0);
    bike_set_gear(b, b->info.gear_ratio[1] > 0 ? 1 : 0);
    bike_set_throttle(b, crashed(b) ? 0.0f : throttle);
}

// The take-off ahead: the first i from m to min(m + 20, n) - 1 whose point
// and the next were ridden airborne; -1 when none.
int jump_ahead(const bike *b, int m) {
    int n = path_count(b);
    for (int i = std::max(m, 0); i < std::min(m + JUMP_SEARCH_POINTS, n); i++)
        if (path_at(b, i).speed < 0 && path_at(b, i + 1).speed < 0) return i;
    return -1;
}

float uniform_31(unsigned r) { return (float)(r & 0x7fffffffu) * (1.0f / 2147483648.0f); }

const autopilot_personality &personality_of(const bike *b) {
    return autopilot_personalities[std::clamp(b->personality, 0, PERSONALITY_COUNT - 1)];
}

}  // namespace

void autopilot_set_personality(bike *b, const char *name) {
    for (int i = 1; i < PERSONALITY_COUNT; i++)
        if (name && std::strcmp(name, autopilot_personalities[i].name) == 0) {
            b->personality = i;
            return;
        }
    log_printf("auto pilot personality '%s' not found\n", name ? name : "");
    b->personality = 1;
}

int autopilot_first_lap_segments() { return autopilot_segments ? gate_sequence.first_lap_segments : 0; }
int autopilot_lap_segments() { return autopilot_segments ? gate_sequence.lap_segments : 0; }

int autopilot_segment_index(int k) {
    int F = autopilot_first_lap_segments(), L = autopilot_lap_segments();
    if (!autopilot_segments || F + L <= 0 || k < 0) return -1;
    if (k < F) return k;
    if (L <= 0) return F - 1;
    return gate_entry_position(F, L, k);
}

void autopilot_heading_basis(const float v[3], heading_basis *h) {
    float speed = v3::length(v);
    h->up[0] = 0;
    h->up[1] = 1;
    h->up[2] = 0;
    if (speed > 0) {
        h->right[0] = -v[2] / speed;
        h->right[1] = 0;
        h->right[2] = v[0] / speed;
        for (int k = 0; k < 3; k++) h->back[k] = -v[k] / speed;
    } else {
        h->right[0] = 1;
        h->right[1] = h->right[2] = 0;
        h->back[0] = h->back[1] = 0;
        h->back[2] = 1;
    }
}

float autopilot_path_progress(bike *b) {
    int index = b->path_index;
    if (index - 1 < 0 || path_count(b) == 0) return (float)index;
    float P[3], f[3];
    frame_position(b, P);
    frame_forward(b, f);
    auto ahead = [&](int i) {
        const line_point &q = path_at(b, i);
        float d[3] = {q.x - P[0], q.y - P[1], q.z - P[2]};
        return v3::dot(d, f);
    };
    int i = index - 1;
    float di = ahead(i), dprev = -1;
    while (di >= 0 && i - 1 >= 0) {
        dprev = di;
        i--;
        di = ahead(i);
    }
    if (di >= 0) {
        // Every point ahead of the bike.
        i = -1;
        di = ahead(0);
        dprev = index == 1 ? -1 : ahead(1);
    }
    if (dprev > 0) return (float)(i + 1) + std::clamp(-di / (dprev - di), 0.0f, 1.0f);
    return (float)(i + 1);
}

float autopilot_lean_radius(float speed, float lean, float k) {
    float r0 = -speed * speed / (GRAVITY * k * std::tan(lean));
    // Exactly upright the arc is a straight line (and 0 / 0 standing still).
    if (!std::isfinite(r0)) return std::signbit(r0) ? -UPRIGHT_RADIUS : UPRIGHT_RADIUS;
    return r0;
}

float autopilot_turn_radius(bike *b, const float target[3], float r0, const heading_basis &h) {
    float P[3];
    frame_position(b, P);
    float d[3] = {target[0] - P[0], target[1] - P[1], target[2] - P[2]};
    // The target across (right) and ahead of the bike.
    float across = v3::dot(d, h.right), ahead = -v3::dot(d, h.back);
    if (ahead <= 0) return across >= 0 ? BESIDE_RADIUS : -BESIDE_RADIUS;
    // The point of the present turning circle (centre (r0, 0)) nearest to the target.
    float ca = across - r0, cf = ahead, cl = std::sqrt(ca * ca + cf * cf);
    float qa = r0, qf = 0;
    if (cl > 0) {
        qa = r0 + std::fabs(r0) * ca / cl;
        qf = std::fabs(r0) * cf / cl;
    }
    // The target pushed away from that circle, and the arc tangent to the heading through it.
    float a2 = across + TARGET_PUSH * (across - qa), f2 = ahead + TARGET_PUSH * (ahead - qf);
    if (std::fabs(a2) < MIN_SIDE_FT) a2 = a2 < 0 ? -MIN_SIDE_FT : MIN_SIDE_FT;
    return (a2 * a2 + f2 * f2) / (2 * a2);
}

// ---- speed control and avoidance ----

namespace {

// Rear wheel in the air: the throttle and the rear brake keep the nose level.
void fly(bike *b) {
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    bike_set_clutch(b, 1);
    float w[3];
    frame_angular_local(b, w);
    float pitch = w[0];
    float front_y = (float)dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL])[1];
    float rear_y = (float)dBodyGetPosition(b->bodies[BODY_REAR_WHEEL])[1];
    if ((front_y >= rear_y || pitch >= 0) && pitch >= -NOSE_DROP_RATE) {
        bike_set_throttle(b, 0);
        if (front_y - rear_y > NOSE_HIGH_FT && pitch >= -NOSE_BRAKE_RATE) {
            // Braking the spinning rear wheel brings the nose down.
            bike_set_clutch(b, 0);
            bike_set_rear_brake(b, 1);
        } else {
            bike_set_clutch(b, FLYING_CLUTCH);
        }
    } else {
        // The nose is low and dropping: the spinning rear wheel lifts it.
        bike_set_throttle(b, crashed(b) ? 0.0f : 1.0f);
        bike_set_clutch(b, FLYING_CLUTCH);
    }
}

}  // namespace

void autopilot_speed_control(bike *b, float v, float vt) {
    if (b->rear_contact.depth <= 0) {
        fly(b);
        return;
    }
    float throttle;
    if (v < vt - THROTTLE_BAND)
        throttle = 1;
    else if (v < vt)
        throttle = 1 - (v - (vt - THROTTLE_BAND));
    else
        throttle = 0;
    float brake = v >= vt ? std::clamp(v - vt, 0.0f, 1.0f) : 0.0f;
    if (crashed(b)) throttle = 0;
    bike_set_throttle(b, std::clamp(throttle, 0.0f, 1.0f));
    bike_set_front_brake(b, brake);
    bike_set_rear_brake(b, brake);
    if (bike_gear(b) > 0) {
        bike_set_clutch(b, 1);
    } else {
        // In the lowest gear the clutch follows the engine.
        float rpm = b->engine_speed * RPM_PER_RAD_S;
        bike_set_clutch(b, std::clamp((rpm - (b->info.downshift_rpm - CLUTCH_RPM_BAND)) / CLUTCH_RPM_BAND, 0.0f, 1.0f));
    }
}

void box_corners(const float centre[3], const heading_basis &h, float a, float b, float c, float d, float out[4][3]) {
    const float su[4][2] = {{a, b}, {a, d}, {c, d}, {c, b}};
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < 3; i++) out[k][i] = centre[i] + h.right[i] * su[k][0] + h.back[i] * su[k][1];
        out[k][1] = 0;
    }
}

namespace {

// The side (x-z) of p against the line through a and b; 0 counts as positive.
int side_of(const float a[3], const float b[3], const float p[3]) {
    return (b[0] - a[0]) * (p[2] - a[2]) - (b[2] - a[2]) * (p[0] - a[0]) >= 0;
}
int edges_cross(const float a[3], const float b[3], const float c[3], const float d[3]) {
    return side_of(a, b, c) != side_of(a, b, d) && side_of(c, d, a) != side_of(c, d, b);
}

// The box over what the rider rides over in the next second, in its own heading basis.
void rider_box(const bike *o, float corners[4][3], heading_basis *h, float *speed) {
    float p[3], v[3];
    frame_position(o, p);
    frame_velocity(o, v);
    autopilot_heading_basis(v, h);
    *speed = v3::length(v);
    box_corners(p, *h, -BOX_HALF_WIDTH, -(BOX_AHEAD + *speed), BOX_HALF_WIDTH, BOX_BEHIND, corners);
}

void box_centre(const float c[4][3], float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = (c[0][i] + c[1][i] + c[2][i] + c[3][i]) / 4;
}

// The nearest rider whose box touches the robot's and that is more in front
// of the robot than the robot is in front of it; null when none.
bike *rider_to_avoid(bike *b, const heading_basis &h) {
    float mine[4][3];
    heading_basis hb;
    float sp;
    rider_box(b, mine, &hb, &sp);
    float mc[3];
    box_centre(mine, mc);
    bike *keep = nullptr;
    float keep_d2 = 0;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        bike *o = rider_slot_table[i].bike;
        if (!o || o == b) continue;
        float theirs[4][3];
        heading_basis ho;
        float so;
        rider_box(o, theirs, &ho, &so);
        if (!rider_boxes_touch(mine, theirs)) continue;
        float oc[3];
        box_centre(theirs, oc);
        float op[3] = {oc[0] - mc[0], oc[1] - mc[1], oc[2] - mc[2]};
        float po[3] = {-op[0], -op[1], -op[2]};
        if (!(v3::dot(op, h.back) < v3::dot(po, ho.back))) continue;
        float d2 = v3::dot(op, op);
        if (!keep || d2 < keep_d2) {
            keep = o;
            keep_d2 = d2;
        }
    }
    return keep;
}

}  // namespace

int rider_boxes_touch(const float r[4][3], const float o[4][3]) {
    for (int j = 0; j < 4; j++)
        if (edges_cross(r[j], r[(j + 1) % 4], o[j], o[(j + 1) % 4])) return 1;
    return 0;
}

float autopilot_pack_factor(int tick) {
    float t = std::min(seconds_between(race_clock.start_tick, tick), PACK_TIME_CAP_S);
    return std::clamp((t - PACK_FORM_FROM_S) / PACK_FORM_S, 0.0f, 1.0f) *
           std::clamp((PACK_SPREAD_END_S - t) / PACK_SPREAD_S, 0.0f, 1.0f);
}

float autopilot_avoid(bike *b, float r0, const heading_basis &h, float v, float vt, bike *other) {
    float P[3], O[3], Vo[3];
    frame_position(b, P);
    frame_position(other, O);
    frame_velocity(other, Vo);
    float diff[3] = {P[0] - O[0], P[1] - O[1], P[2] - O[2]};
    float D = v3::length(diff);
    // The other rider's speed along the robot's present circle (centre P + right r0).
    float q[3];
    for (int i = 0; i < 3; i++) q[i] = O[i] - (P[i] + h.right[i] * r0);
    float qq = v3::dot(q, q);
    float wv[3] = {Vo[0], Vo[1], Vo[2]};
    // A rider at the circle's centre: its whole velocity counts.
    if (qq > 0) {
        float k = v3::dot(Vo, q) / qq;
        for (int i = 0; i < 3; i++) wv[i] -= q[i] * k;
    }
    float s = v3::dot(wv, h.back) < 0 ? v3::length(wv) : 0.0f;
    float m = autopilot_pack_factor(race_clock.tick);
    float R = PACK_FOLLOW_GAP * m + FOLLOW_GAP;
    // Near: follow at the rider's speed, slower in a full pack.
    if (D < R) return std::min((1 - PACK_SLOWER_SHARE * m) * s, vt);
    if (s >= vt) return vt;
    // Far: the gap left once braked down to the rider's speed.
    float tb = (v - s) / BRAKING;
    float y = (v * tb - BRAKING / 2 * tb * tb) - (s * tb + D);
    if (y > -R) {
        float f = std::clamp((y + R) / GAP_CLOSE_RAMP, 0.0f, 1.0f);
        vt += (s - vt) * f;
        // This segment's run no longer counts for any line.
        for (int &id : b->recent_line_ids) id = 0;
    }
    return vt;
}

void autopilot_set_pace(bike *b, float ts) {
    float q = std::max(CLUTCH_ENGAGE_RATE * ts, 0.0f);
    if (q < AUTO_SHIFT_CLUTCH) {
        bike_set_automatic_shifting(b, 0);
        bike_set_gear(b, b->info.gear_ratio[1] > 0 ? 1 : 0);
    } else {
        bike_set_automatic_shifting(b, 1);
        q = std::min(q, 1.0f);
    }
    bike_set_throttle(b, crashed(b) ? 0.0f : 1.0f);
    bike_set_sit_dab(b, crashed(b) ? 0.0f : std::clamp(1 - q, 0.0f, 1.0f));
    bike_set_clutch(b, std::clamp(q, 0.0f, 1.0f));
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    bike_set_steer(b, 0);
}

float nearest_rider_ahead(bike *b, float sign, const float dir[3]) {
    float P[3];
    frame_position(b, P);
    float best = NO_RIDER_FT2;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        bike *o = rider_slot_table[i].bike;
        if (!o || o == b) continue;
        float O[3], f[3];
        frame_position(o, O);
        frame_forward(o, f);
        float e[3] = {O[0] - P[0], 0, O[2] - P[2]};
        if (sign * v3::dot(e, dir) >= 0 && sign * v3::dot(f, dir) < 0) best = std::min(best, v3::dot(e, e));
    }
    return std::sqrt(best);
}

// ---- steering ----

float autopilot_grip_lean(const terrain *t, float x, float z) {
    float mu = t->tile_friction[terrain_tile_at(t, x, z)][0].value;
    return std::min(std::atan(mu), GRIP_LEAN_MAX);
}

namespace {

// What one tick of normal riding reads from the bike and works out, step by step.
struct ride {
    int tick;
    int points;            // the path's length
    float progress;        // fractional index of the first path point ahead
    int point;             // the path point behind that position
    float position[3];     // ft, the frame's
    float velocity[3];     // ft/s, the frame's
    float speed;           // ft/s
    float target_speed;    // ft/s
    int jump;              // path index of the take-off ahead, -1 when none
    float time_to_jump;    // s
    float rate[3];         // rad/s, the frame's angular velocity in its own axes; rate[2] rolls
    float lean;            // rad
    heading_basis basis;   // from the frame's velocity
    float load;            // g the wheels carry, at least 1
    float radius;          // ft, signed radius of the arc the present lean holds
    float error_limit;     // rad, bound of the lean error
    float gain;            // lean error per rad of lean wanted
    float target[3];       // the point steered for
    float turn_radius;     // ft, signed radius of the arc through the target
    float wanted_lean;     // rad
    float throttle_share;  // of the speed control's throttle that is used
    float front_slide;     // ft/s of the front wheel's contact point
};

// Where the robot is along its path, and how fast it moves.
void read_position_on_path(bike *b, ride &r) {
    r.points = path_count(b);
    r.progress = autopilot_path_progress(b);
    r.point = (int)r.progress;
    frame_position(b, r.position);
    frame_velocity(b, r.velocity);
    r.speed = v3::length(r.velocity);
}

// The speed recorded along the path, between the point behind and the one ahead.
float path_speed(const bike *b, const ride &r) {
    const int m = r.point;
    float frac = r.progress - (float)m;
    return std::fabs(path_at(b, m).speed) +
           (std::fabs(path_at(b, m + 1).speed) - std::fabs(path_at(b, m).speed)) * frac;
}

// The take-off ahead and the time to it (far when standing still).
void find_jump_ahead(const bike *b, ride &r) {
    const int m = r.point;
    r.jump = jump_ahead(b, m);
    r.time_to_jump = FAR_S;
    if (r.jump < 0) return;
    float D = FAR_FT;
    if (m >= 0) {
        const line_point &q = path_at(b, m);
        float d[3] = {q.x - r.position[0], q.y - r.position[1], q.z - r.position[2]};
        D = v3::length(d);
    }
    r.time_to_jump = (float)(r.jump - m) * POINT_SPACING_S + (r.speed > 0 ? D / r.speed : FAR_S);
}

// The wheels' vertical load in g, taken as at least 1.
float load_factor(const bike *b) {
    float G = (float)(b->front_contact.feedback.f1[1] + b->rear_contact.feedback.f1[1]) / (GRAVITY * b->total_mass);
    return G - 1 > 1 ? G - 1 : 1;
}

// The frame's roll rate, lean, heading, load and the arc its lean holds.
void read_lean(bike *b, ride &r) {
    frame_angular_local(b, r.rate);
    r.lean = body_lean_angle(frame_of(b));
    autopilot_heading_basis(r.velocity, &r.basis);
    r.load = load_factor(b);
    r.radius = autopilot_lean_radius(r.speed, r.lean, r.load);
    r.error_limit = PI / r.load;
}

// The number of path points after the robot's that lie one after the other
// in a narrow cone ahead of it.
int points_in_cone_ahead(const bike *b, const ride &r) {
    const int m = r.point;
    const heading_basis &h = r.basis;
    int c = 0;
    for (int i = m + 1; i <= std::min(m + CONE_POINTS, r.points - 1); i++) {
        const line_point &q = path_at(b, i);
        float e[3] = {q.x - r.position[0], 0, q.z - r.position[2]};
        float ahead = -v3::dot(e, h.back);
        if (!(ahead > 0 && std::fabs(v3::dot(e, h.right)) <= CONE_HALF_WIDTH * ahead)) break;
        c++;
    }
    return c;
}

// Close to a take-off the target moves from the point 0.75 s ahead to the
// bike's own position shifted as the path runs from the take-off onward, so
// the robot holds the take-off's direction.
void aim_along_take_off(const bike *b, ride &r) {
    float wj = std::clamp(JUMP_AIM_RAMP * (JUMP_AIM_S - r.time_to_jump), 0.0f, 1.0f);
    float A[3], B[3], Cj[3];
    point_xyz(path_at(b, r.point + JUMP_AIM_POINTS), A);
    point_xyz(path_at(b, r.jump + JUMP_AIM_POINTS), B);
    point_xyz(path_at(b, r.jump), Cj);
    for (int i = 0; i < 3; i++) r.target[i] = A[i] + ((r.position[i] + B[i] - Cj[i]) - A[i]) * wj;
}

// The point steered for, and the steering gain: the straighter the path
// ahead, the gentler the steering.
void choose_target_point(const bike *b, ride &r) {
    r.gain = STEERING_GAIN;
    if (b->gates_passed <= 0) {
        path_lerp(b, r.progress + FIRST_GATE_LOOK_AHEAD, r.target);
        return;
    }
    int c = points_in_cone_ahead(b, r);
    float s = std::clamp((CONE_FULL_GAIN_COUNT - (float)c) / CONE_GAIN_SPAN, 0.0f, 1.0f);
    r.gain = STEERING_GAIN * s;
    r.error_limit *= s;
    if (r.time_to_jump >= JUMP_AIM_S) {
        bool straight = c > STRAIGHT_CONE_POINTS && std::fabs(r.lean) < STRAIGHT_LEAN;
        path_lerp(b, straight ? r.progress + STRAIGHT_LOOK_AHEAD : r.progress + NORMAL_LOOK_AHEAD, r.target);
    } else {
        aim_along_take_off(b, r);
    }
}

// The lean that carries the bike round the arc through the target.
void lean_for_target(bike *b, ride &r) {
    r.turn_radius = autopilot_turn_radius(b, r.target, r.radius, r.basis);
    r.wanted_lean = std::atan2(-r.speed * r.speed / r.turn_radius, GRAVITY * r.load);
}

// Bounds the wanted lean by the grip and the bank of the ground at (x, z).
void bound_lean_by_grip_at(bike *b, ride &r, const terrain *ground, float x, float z) {
    float N[3];
    terrain_surface_normal(ground, x, z, N);
    dVector3 Nb;
    dBodyVectorFromWorld(frame_of(b), N[0], N[1], N[2], Nb);
    float bank = std::atan2((float)Nb[0], (float)Nb[1]);
    float grip = autopilot_grip_lean(ground, x, z);
    r.wanted_lean = std::clamp(r.wanted_lean, r.lean - bank - grip, r.lean - bank + grip);
}

// The grip of the ground under the points ahead, and 0.25 s ahead of the
// front wheel, bounds the lean; a bounded lean lowers the target speed to
// what the arc allows with that lean.
void bound_lean_by_grip(bike *b, ride &r) {
    const terrain *ground = &track_terrain;
    if (!ground->heights || !ground->tilemap) return;
    const float unbounded = r.wanted_lean;
    for (int j = 0; j < GRIP_POINTS; j++) {
        const line_point &q = path_at(b, r.point + GRIP_POINTS - 1 - j);
        bound_lean_by_grip_at(b, r, ground, q.x, q.z);
    }
    const dReal *fw = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    const dReal *fv = dBodyGetLinearVel(b->bodies[BODY_FRONT_WHEEL]);
    bound_lean_by_grip_at(b, r, ground, (float)(fw[0] + FRONT_WHEEL_LOOK_AHEAD_S * fv[0]),
                          (float)(fw[2] + FRONT_WHEEL_LOOK_AHEAD_S * fv[2]));
    if (r.wanted_lean != unbounded) {
        r.target_speed = std::min(r.target_speed, std::sqrt(std::tan(std::fabs(r.wanted_lean)) * r.load *
                                                            std::fabs(r.turn_radius) * GRAVITY));
        b->grip_limit_tick = r.tick;
    }
}

// A sliding front wheel takes the throttle away.
void read_front_slide(const bike *b, ride &r) {
    r.throttle_share = 1;
    r.front_slide = 0;
    if (b->front_contact.depth >= 0) {
        r.front_slide = v3::length(b->front_contact.contact_velocity);
        r.throttle_share = std::clamp((FRONT_SLIDE_NO_THROTTLE - r.front_slide) / FRONT_SLIDE_NO_THROTTLE, 0.0f, 1.0f);
    }
}

// Slow, the robot rides upright with the full throttle share.
void upright_when_slow(ride &r) {
    if (r.speed < UPRIGHT_BELOW_SPEED) {
        r.wanted_lean = 0;
        r.throttle_share = 1;
    } else if (r.speed < FULL_LEAN_SPEED) {
        float wl = std::clamp((r.speed - UPRIGHT_BELOW_SPEED) * LEAN_FADE_PER_SPEED, 0.0f, 1.0f);
        r.wanted_lean *= wl;
        r.throttle_share = 1 - (1 - r.throttle_share) * wl;
    }
}

// Toward a take-off: the full throttle share, at least the line's speed
// there, less lean and a smaller lean error.
void approach_jump(const bike *b, ride &r) {
    if (r.time_to_jump >= JUMP_APPROACH_S) return;
    float wj = std::clamp((JUMP_APPROACH_S - r.time_to_jump) / JUMP_APPROACH_RAMP_S, 0.0f, 1.0f);
    r.throttle_share += (1 - r.throttle_share) * wj;
    r.target_speed +=
        (std::max(r.speed, std::fabs(path_at(b, r.point).speed) + JUMP_SPEED_MARGIN) - r.target_speed) * wj;
    float bound = PI / 2 - JUMP_LEAN_BOUND_DROP * wj;
    r.wanted_lean = std::clamp(r.wanted_lean, -bound, bound);
    float u = std::clamp((JUMP_APPROACH_S - r.time_to_jump) / JUMP_APPROACH_S, 0.0f, 1.0f);
    r.error_limit += (JUMP_ERROR_LIMIT - r.error_limit) * u;
}

// The lean error, bounded by the error limit leaning further and by twice
// that back toward upright.
float lean_error(const ride &r) {
    float e = (r.wanted_lean - r.lean) * r.gain;
    bool further = (r.lean >= 0 && e >= 0) || (r.lean < 0 && e < 0);
    float bound = further ? r.error_limit : 2 * r.error_limit;
    return std::clamp(e, -bound, bound);
}

// The steering lock opens a few degrees with the lean error.
void set_steering_lock(bike *b, float e) {
    bike_set_full_lock_speed(b, ROBOT_FULL_LOCK_SPEED);
    bike_set_restricted_lock_speed(b, ROBOT_RESTRICTED_LOCK_SPEED);
    float degrees = LOCK_ERROR_DEGREES * std::clamp(std::fabs(e) / PI, 0.0f, 1.0f) + LOCK_MIN_DEGREES;
    bike_set_restricted_lock_angle(b, std::clamp(degrees * PI / 180, 0.0f, PI / 4));
}

// Steers the fork into the front wheel's direction of travel, and with the
// front wheel on the ground and not sliding, toward the lean error.
void steer_toward_lean(bike *b, const ride &r, float e) {
    const float roll = r.rate[2];
    float u = e - roll;
    float uc = std::clamp(u, -LEAN_RATE_BAND, LEAN_RATE_BAND);
    float lean_command = LEAN_COMMAND_GAIN * (roll - (e - uc));
    float base = bike_steering_pd(b, bike_front_slip_angle(b));
    float command = base;
    if (b->front_contact.depth > 0) {
        float share = std::clamp((FRONT_SLIDE_NO_LEAN - r.front_slide) / FRONT_SLIDE_NO_LEAN, 0.0f, 1.0f);
        command = base + (lean_command - base) * share;
    }
    bike_set_steer(b, std::clamp(command, -1.0f, 1.0f));
}

// The share of the speed control's throttle, changing by at most a step a
// tick: falling slowly, or after a recent grip limit, rising slowly.
void shape_throttle(bike *b, const ride &r) {
    float t = r.throttle_share * b->throttle;
    if (seconds_at(b->grip_limit_tick) + GRIP_HOLD_S <= seconds_at(r.tick))
        t = std::clamp(t, b->smoothed_throttle - THROTTLE_STEP, 1.0f);
    else
        t = std::clamp(t, 0.0f, b->smoothed_throttle + THROTTLE_STEP);
    b->smoothed_throttle = t;
    bike_set_throttle(b, crashed(b) ? 0.0f : std::clamp(t, 0.0f, 1.0f));
}

}  // namespace

void autopilot_steer(bike *b) {
    ride r;
    r.tick = race_clock.tick;
    if (seconds_between(b->last_advance_tick, r.tick) > STALL_S) {
        b->recovery_countdown = RECOVERY_POINTS;
        return;
    }
    bike_set_sit_dab(b, 0);
    read_position_on_path(b, r);
    r.target_speed = path_speed(b, r);
    find_jump_ahead(b, r);
    read_lean(b, r);
    if (bike *ahead = rider_to_avoid(b, r.basis))
        r.target_speed = autopilot_avoid(b, r.radius, r.basis, r.speed, r.target_speed, ahead);
    choose_target_point(b, r);
    lean_for_target(b, r);
    bound_lean_by_grip(b, r);
    read_front_slide(b, r);
    upright_when_slow(r);
    approach_jump(b, r);
    float e = lean_error(r);
    set_steering_lock(b, e);
    steer_toward_lean(b, r, e);
    autopilot_speed_control(b, r.speed, r.target_speed);
    shape_throttle(b, r);
}

// ---- the driver ----

namespace {

// Reshapes the path between j0 and the new line's first point N into a
// cubic Hermite curve, from the path's (or, on an empty path, the bike's)
// heading into the line's; speeds there are capped and leans blended along it.
void smooth_join(bike *b, int j0, int N) {
    int total = path_count(b);
    line_point *path = path_points(b);
    float P0[3], T0[3], P1[3], T1[3];
    float span = (float)(N - j0);
    if (j0 == 0) {
        float f[3];
        frame_position(b, P0);
        frame_forward(b, f);
        for (int i = 0; i < 3; i++) T0[i] = f[i] * JOIN_HEADING_FT * (float)N;
    } else {
        point_xyz(path[j0], P0);
        float prev[3];
        point_xyz(path[j0 - 1], prev);
        for (int i = 0; i < 3; i++) T0[i] = (P0[i] - prev[i]) * span;
    }
    point_xyz(path[N], P1);
    float next[3];
    point_xyz(path[std::min(N + 1, total - 1)], next);
    for (int i = 0; i < 3; i++) T1[i] = (next[i] - P1[i]) * span;
    float c2[3], c3[3];
    for (int i = 0; i < 3; i++) {
        c2[i] = 3 * (P1[i] - P0[i]) - 2 * T0[i] - T1[i];
        c3[i] = 2 * (P0[i] - P1[i]) + T0[i] + T1[i];
    }
    float s0 = path[j0].speed, s1 = path[N].speed, l0 = path[j0].lean, l1 = path[N].lean;
    for (int i = j0 + 1; i < N; i++) {
        float tau = (float)(i - j0) / span;
        float pos[3];
        for (int k = 0; k < 3; k++) pos[k] = P0[k] + T0[k] * tau + c2[k] * tau * tau + c3[k] * tau * tau * tau;
        path[i].x = pos[0];
        path[i].y = pos[1];
        path[i].z = pos[2];
        path[i].speed = std::min(path[i].speed, s0 + (s1 - s0) * tau);
        path[i].lean = l0 + (l1 - l0) * tau;
    }
}

}  // namespace

void autopilot_append_line(bike *b, const autopilot_line *line) {
    if (!line || line->point_count <= 0 || !line->points) return;
    // A path that can't grow keeps what it had.
    if (path_count(b) == 0)
        for (int k = 0; k < JOIN_POINTS; k++)
            if (!growable_array_append(&b->robot_path, &line->points[0])) return;
    int N = path_count(b);
    int j0 = std::max(N - JOIN_POINTS, b->path_index);
    for (int k = 0; k < line->point_count; k++)
        if (!growable_array_append(&b->robot_path, &line->points[k])) break;
    int total = path_count(b);
    if (j0 >= N || N >= total) return;
    // A join at a point ridden in the air stays as it was recorded.
    const line_point *path = path_points(b);
    if (path[j0].speed < 0 || path[N].speed < 0) return;
    smooth_join(b, j0, N);
}

namespace {

// The chain weights of the segment's slots: how cheap the best chain of
// lines over the segments ahead is that starts with each, against the
// cheapest; later in the race the mode's best chain gains weight.
void weigh_chains(int t, int mode, float now, const autopilot_segment &segment, float w[LINE_SLOTS]) {
    static uint8_t back[(DP_SEGMENTS - 1) * LINE_SLOTS * LINE_SLOTS];
    static int cost[LINE_SLOTS * LINE_SLOTS];
    autopilot_line_dp(back, cost, t, DP_SEGMENTS, mode);
    float mins[LINE_SLOTS];
    float M = 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        int best = cost[i * LINE_SLOTS];
        for (int j = 1; j < LINE_SLOTS; j++) best = std::min(best, cost[i * LINE_SLOTS + j]);
        mins[i] = (float)best;
        M = i == 0 ? mins[i] : std::min(M, mins[i]);
    }
    for (int i = 0; i < LINE_SLOTS; i++) w[i] = mins[i] > 0 ? M / mins[i] : 1.0f;
    if (mode >= 0 && mode < BEST_CHAIN_MODES && best_chains) {
        float f = std::clamp((now - BEST_CHAIN_FROM_S) * BEST_CHAIN_RAMP, 0.0f, 1.0f);
        int id = best_chains[mode * autopilot_segment_count + t];
        // An entry of 0 names no line (empty slots have id 0 too).
        if (id != 0)
            for (int i = 0; i < LINE_SLOTS; i++)
                if (segment.lines[i].line_id == id) w[i] += (1 - w[i]) * f;
    }
    if (t == 0)
        for (int i = 0; i < LINE_SLOTS; i++) w[i] = FIRST_SEGMENT_FLOOR + FIRST_SEGMENT_SHARE * w[i];
}

// The match weights: how well each slot's line continues the present path.
// A path of fewer than three points matches lines starting near the bike;
// a longer one lines that start on the circle of its last three points, in
// its direction and not much slower.
void weigh_matches(bike *b, const autopilot_segment &segment, float h[LINE_SLOTS]) {
    const int n = path_count(b);
    float P[3];
    frame_position(b, P);
    if (n < 3) {
        for (int i = 0; i < LINE_SLOTS; i++) {
            const autopilot_line &l = segment.lines[i];
            h[i] = 0;
            if (l.point_count <= 0 || !l.points) continue;
            float d[3] = {l.points[0].x - P[0], l.points[0].y - P[1], l.points[0].z - P[2]};
            float u = std::clamp((MATCH_NEAR_FT - v3::length(d)) / MATCH_NEAR_SPAN_FT, 0.0f, 1.0f);
            h[i] = MATCH_NEAR_WEIGHT * u * u * u;
        }
        return;
    }
    const line_point &last = path_at(b, n - 1);
    line_point Q = circle_centre_xz(path_at(b, n - 3), path_at(b, n - 2), last);
    float r = std::hypot(last.x - Q.x, last.z - Q.z), v = std::fabs(last.speed);
    for (int i = 0; i < LINE_SLOTS; i++) {
        const autopilot_line &l = segment.lines[i];
        h[i] = 0;
        if (l.point_count < 2 || !l.points) continue;
        float d0 = std::hypot(l.points[0].x - Q.x, l.points[0].z - Q.z);
        float d1 = std::hypot(l.points[1].x - Q.x, l.points[1].z - Q.z);
        float alpha =
            std::clamp((MATCH_SPEED_MARGIN + std::fabs(l.points[0].speed) - v) / MATCH_SPEED_SPAN, 0.0f, 1.0f);
        float beta = std::clamp((MATCH_RADIUS_FT - std::fabs(r - d0)) / MATCH_RADIUS_SPAN_FT, 0.0f, 1.0f);
        float gamma = std::clamp((MATCH_TURN_FT - std::fabs(d1 - d0)) / MATCH_TURN_SPAN_FT, 0.0f, 1.0f);
        float bg = beta * gamma;
        h[i] = alpha * bg * bg * bg;
    }
}

// The first slot with the highest score above 0 (slot 0 when none): its
// chain weight, less for a line picked in the last few seconds, plus its match.
int best_scoring_slot(const autopilot_segment &segment, const float w[LINE_SLOTS], const float h[LINE_SLOTS],
                      int tick) {
    int pick = 0;
    float best = 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        float since = seconds_between(segment.lines[i].last_picked_tick, tick);
        float s = w[i] * std::clamp(since / PICK_AGAIN_S, 0.0f, 1.0f) + h[i];
        if (s > best) {
            best = s;
            pick = i;
        }
    }
    return pick;
}

// Marks the line picked now, with every line that ends where it ends.
void mark_picked(autopilot_segment &segment, const autopilot_line &line, int tick) {
    const line_point &end = line.points[line.point_count - 1];
    for (autopilot_line &o : segment.lines) {
        if (o.point_count <= 0 || !o.points) continue;
        const line_point &oe = o.points[o.point_count - 1];
        float dx = oe.x - end.x, dy = oe.y - end.y, dz = oe.z - end.z;
        if (dx * dx + dy * dy + dz * dz < SHARED_END_FT2) o.last_picked_tick = tick;
    }
}

// Drops the path points more than POINTS_KEPT_BEHIND behind the robot.
void trim_path_behind(bike *b) {
    int k = b->path_index - POINTS_KEPT_BEHIND;
    if (k <= 0) return;
    int count = path_count(b);
    if (k >= count) {
        b->robot_path.count = 0;
    } else {
        line_point *pts = path_points(b);
        std::memmove(pts, pts + k, sizeof(line_point) * (size_t)(count - k));
        b->robot_path.count = count - k;
    }
    b->path_index = POINTS_KEPT_BEHIND;
}

// The race's first line: the robot heads for its first point more than
// 10 ft from the start, and the stall test waits.
void start_first_line(bike *b) {
    const line_point &p0 = path_at(b, 0);
    int count = path_count(b), i = 1;
    for (; i < count; i++) {
        const line_point &q = path_at(b, i);
        float dx = q.x - p0.x, dy = q.y - p0.y, dz = q.z - p0.z;
        if (dx * dx + dy * dy + dz * dz > FIRST_POINT_CLEAR_FT2) break;
    }
    b->path_index = i;
    b->last_advance_tick = FIRST_LINE_ADVANCE_TICK;
}

}  // namespace

int autopilot_pick_next_line(bike *b) {
    const int seg = b->robot_segment;
    const int t = autopilot_segment_index(seg);
    if (t < 0) return 0;
    autopilot_segment &segment = autopilot_segments[t];
    const int tick = race_clock.tick;
    const float now = seconds_at(tick);

    // The lead over the second rider.
    int lead = 0;
    if (race_state.live_count > 1 && b->rider_id == race_state.live_standings[0].slot) {
        const standings_entry &second = race_state.live_standings[1];
        bike *other = slot_bike(second.slot);
        int g = second.gates - 1;
        int t1 = race_gate_tick(b, g), t2 = other ? race_gate_tick(other, g) : -1;
        if (t1 > 0 && t2 > 0 && t2 > t1) lead = t2 - t1;
    }
    const autopilot_personality &who = personality_of(b);
    int mode = seconds_at(lead) <= who.lead_gap_s ? who.line_mode : who.leading_line_mode;

    float w[LINE_SLOTS], h[LINE_SLOTS];
    weigh_chains(t, mode, now, segment, w);
    weigh_matches(b, segment, h);
    int pick = best_scoring_slot(segment, w, h, tick);
    autopilot_line &line = segment.lines[pick];
    if (debug_level > 0)
        log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", pick, w[pick], h[pick],
                   seconds_between(line.last_picked_tick, tick));
    line.last_picked_tick = tick;
    if (line.point_count <= 0 || !line.points) return 0;
    mark_picked(segment, line, tick);
    b->recent_line_ids[seg % 4] = line.line_id;
    b->robot_segment = seg + 1;

    trim_path_behind(b);
    autopilot_append_line(b, &line);
    if (seg == 0) start_first_line(b);
    return 1;
}

namespace {

// Moves the path index on when the bike reaches its point: within reach
// horizontally, and, unless very close, with the point's step along the
// path not pointing back against the bike's heading.
void advance_along_path(bike *b, int tick) {
    if (b->path_index < 0 || b->path_index >= path_count(b)) return;
    float P[3], f[3];
    frame_position(b, P);
    frame_forward(b, f);
    const line_point &T = path_at(b, b->path_index);
    float r = b->recovery_countdown == RECOVERY_POINTS ? RECOVERY_REACH_FT : REACH_FT;
    float dx = T.x - P[0], dz = T.z - P[2], d2 = dx * dx + dz * dz;
    if (!(d2 < r * r)) return;
    if (d2 > PASS_CHECK_FT2 && b->path_index > 0) {
        const line_point &prev = path_at(b, b->path_index - 1);
        float ex = T.x - prev.x, ez = T.z - prev.z;
        if (ex * ex + ez * ez > SHORT_STEP_FT2 && ex * f[0] + ez * f[2] < 0) return;
    }
    b->path_index++;
    b->last_advance_tick = tick;
    if (b->path_index >= path_count(b)) {
        b->path_index = 0;
        b->robot_path.count = 0;
    }
    if (b->recovery_countdown > 0) b->recovery_countdown--;
}

// The next segment's line is picked when the path runs short, the robot has
// not finished and the segment has a line.
int line_pick_due(const bike *b) {
    int t = autopilot_segment_index(b->robot_segment);
    return b->path_index >= path_count(b) - PICK_POINTS_LEFT && t >= 0 && !b->finished &&
           lines_occupied(&autopilot_segments[t]) > 0;
}

// No path ahead: the robot stops and stands.
void stop_and_stand(bike *b) {
    bike_set_throttle(b, 0);
    bike_set_clutch(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    bike_set_steer(b, 0);
    bike_set_sit_dab(b, 1);
}

// Before the board goes up: the robot holds the bike and blips the throttle,
// bursts of 0.25 to 0.75 s 2 to 2.5 s apart. start_timer is the end of the
// present burst, negated, or the start of the next.
void blip_on_the_line(bike *b, float now, float board) {
    hold(b, 0);
    if (b->start_timer < 0) {
        bike_set_throttle(b, crashed(b) ? 0.0f : 1.0f);
        if (now > -b->start_timer)
            b->start_timer = std::min(now + BLIP_GAP_S + BLIP_GAP_SPREAD_S * uniform_31(rng_next()), board);
    } else {
        bike_set_throttle(b, 0);
        if (now > b->start_timer) b->start_timer = -(now + BLIP_S + BLIP_SPREAD_S * uniform_31(rng_next()));
    }
}

// The start: revving, holding at full throttle, the reaction to the gate
// drop, the launch. 1 when it rode the robot this tick.
int ride_the_start(bike *b, float now, float start, float board) {
    if (b->start_timer == 0) b->start_timer = FIRST_BLIP_SPREAD_S * uniform_31(rng_next());
    if (now < board) {
        blip_on_the_line(b, now, board);
        return 1;
    }
    // After the board: the moment of full throttle, then the reaction moment.
    if (b->start_timer <= board) b->start_timer = board + SETTLE_S + SETTLE_SPREAD_S * uniform_31(rng_next());
    if (b->start_timer < start) {
        if (now < b->start_timer) {
            hold(b, 0);
            return 1;
        }
        const autopilot_personality &who = personality_of(b);
        b->start_timer =
            start + who.reaction_min_s + (who.reaction_max_s - who.reaction_min_s) * uniform_31(rng_next());
    }
    if (now < b->start_timer) {
        hold(b, 1);
        return 1;
    }
    if (now < b->start_timer + LAUNCH_S) {
        autopilot_set_pace(b, now - b->start_timer);
        return 1;
    }
    return 0;
}

// The lean bound of the ride back to the path at a speed.
float recovery_lean_bound(float speed) {
    if (speed < RECOVERY_SLOW_SPEED) return RECOVERY_SLOW_LEAN;
    if (speed < RECOVERY_FAST_SPEED) return 0.5f * (1.0f / 3 + (speed - RECOVERY_SLOW_SPEED) * 0.1f * 2.0f / 3);
    return RECOVERY_FAST_LEAN;
}

// Rides straight for the path point T; a point far off the heading, or a
// take-off near, keeps the robot recovering.
void ride_back_to_path(bike *b, const line_point &T) {
    int m = (int)autopilot_path_progress(b);
    int J = jump_ahead(b, m);
    float v[3];
    frame_velocity(b, v);
    float speed = v3::length(v);
    bike_set_sit_dab(b, 0);
    float lean = body_lean_angle(frame_of(b));
    dVector3 Tb;
    dBodyGetPosRelPoint(frame_of(b), T.x, T.y, T.z, Tb);
    float w[3];
    frame_angular_local(b, w);
    float target = RECOVERY_SPEED, B = recovery_lean_bound(speed);
    if (speed < RECOVERY_SLOW_SPEED) {
        bike_set_sit_dab(b, crashed(b) ? 0.0f : 1.0f);
        if (std::fabs(lean) > RECOVERY_SLOW_LEAN) target = RECOVERY_CRAWL_SPEED;
    }
    // The point in the frame's axes: across (x) and behind (z).
    float tx = (float)Tb[0], tz = (float)Tb[2];
    float theta;
    if (std::fabs(tx) <= -tz)
        theta = std::clamp(RECOVERY_LEAN_PER_OFFSET * tx / tz, -B, B);
    else
        theta = tx >= 0 ? -B : B;
    if (-tz < OFF_HEADING_RATIO * std::fabs(tx) || (J >= 0 && m <= J && J <= m + RECOVERY_JUMP_POINTS))
        b->recovery_countdown = RECOVERY_POINTS;
    float e = std::clamp(RECOVERY_LEAN_GAIN * (theta - lean), -RECOVERY_MAX_LEAN_RATE, RECOVERY_MAX_LEAN_RATE);
    bike_set_steer(b, std::clamp(RECOVERY_STEER_GAIN * (w[2] - e), -1.0f, 1.0f));
    autopilot_speed_control(b, speed, target);
}

// Stuck: pushes the front wheel toward the point T and lifts half the weight.
void push_toward(bike *b, const line_point &T) {
    const dReal *F = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    float d[3] = {T.x - (float)F[0], T.y - (float)F[1], T.z - (float)F[2]};
    float dl = v3::length(d);
    // With the wheel on its point there is no direction to push in.
    if (dl > 0) {
        float target[3];
        for (int i = 0; i < 3; i++) target[i] = PUSH_SPEED * d[i] / dl;
        body_match_velocity(b->bodies[BODY_FRONT_WHEEL], PUSH_STRENGTH, target);
    }
    dBodyAddForce(frame_of(b), 0, LIFT_ACCELERATION * b->total_mass, 0);
    dJointID steering = b->joints[JOINT_STEERING];
    float angle = (float)dJointGetHingeAngle(steering), rate = (float)dJointGetHingeAngleRate(steering);
    bike_set_steer(b, std::clamp(-(angle + rate) * PUSH_CENTRING, -1.0f, 1.0f));
    bike_set_sit_dab(b, crashed(b) ? 0.0f : 1.0f);
    bike_set_clutch(b, 0);
    bike_set_throttle(b, 0);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
}

// A robot that lost its path: after a long time without progress its path
// index jumps; it rides back toward its point, and is pushed when stuck.
void recover(bike *b, int tick) {
    if (seconds_between(b->last_advance_tick, tick) > LOST_S) {
        b->recovery_countdown = RECOVERY_POINTS;
        b->path_index = tick % path_count(b);
        b->last_advance_tick = tick;
    }
    const line_point &T = path_at(b, b->path_index);
    if (seconds_between(b->last_advance_tick, tick) <= PUSH_AFTER_S)
        ride_back_to_path(b, T);
    else
        push_toward(b, T);
}

}  // namespace

void autopilot_drive(bike *b) {
    if (!b || b->personality == 0) return;
    const int tick = race_clock.tick;
    const float now = seconds_at(tick);
    const float start = seconds_at(race_clock.start_tick);
    const float board = seconds_at(race_clock.start_board_tick);
    b->options |= BIKE_OPT_STOP_WHEELIES | BIKE_OPT_FRONT_BRAKE_CUT | BIKE_OPT_FRONT_ANTILOCK | BIKE_OPT_REAR_ANTILOCK |
                  BIKE_OPT_AUTO_SHIFT;

    advance_along_path(b, tick);
    if (line_pick_due(b)) autopilot_pick_next_line(b);
    if (b->path_index >= path_count(b)) {
        stop_and_stand(b);
        return;
    }
    if (now < start + START_S && ride_the_start(b, now, start, board)) return;
    if (b->recovery_countdown == 0)
        autopilot_steer(b);
    else
        recover(b, tick);
}
