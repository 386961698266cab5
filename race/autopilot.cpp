// The robot riders: the personality table, segment numbering, path
// following and steering by lean within the ground's grip, speed control,
// avoidance of the riders ahead, launch control, and the driver that keeps
// a robot's path, picks its lines, runs its start and recovers it when lost.
#include "race/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/util.h"
#include "platform/log.h"
#include "race/gate_sequence.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_state.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/steering.h"
#include "vehicle/suspension.h"

const autopilot_personality autopilot_personalities[PERSONALITY_COUNT] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},  {"brell", 0, 0, 1.0f, 0.2f, 0.4f},  {"tovik", 2, 1, 10.0f, 0.2f, 0.4f},
    {"ranza", 1, 0, 10.0f, 0.0f, 0.1f}, {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

namespace {

constexpr float TICK_S = 1.0f / 128;
constexpr float GRAVITY = 32.0f;
constexpr float POINT_SPACING_S = 0.25f;  // line points are 32 ticks apart
constexpr float PI = 3.14159265358979f;
constexpr float FAR_S = 1000000.0f;
constexpr float GRIP_LEAN_MAX = 1.1780972f;  // 3 pi / 8
constexpr int STALL_TICKS_S = 3;
constexpr float LOST_S = 40.0f, PUSH_AFTER_S = 19.0f;
constexpr int FIRST_LINE_ADVANCE_TICK = 3840;  // 30 s
constexpr float RPM_PER_RAD_S = 9.549296f;

dBodyID frame_of(const bike *b) { return b->bodies[BODY_FRAME]; }

void vec3(const dReal *v, float out[3]) {
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}
float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float len3(const float a[3]) { return std::sqrt(dot3(a, a)); }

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

// The first i from m to min(m + 20, n) - 1 whose point and the next are airborne; -1 when none.
int jump_ahead(const bike *b, int m) {
    int n = path_count(b);
    for (int i = std::max(m, 0); i < std::min(m + 20, n); i++)
        if (path_at(b, i).speed < 0 && path_at(b, i + 1).speed < 0) return i;
    return -1;
}

float uniform_31(unsigned r) { return (float)(r & 0x7fffffffu) * (1.0f / 2147483648.0f); }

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
    float speed = len3(v);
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
        return dot3(d, f);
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
    float a = dot3(d, h.right), f = -dot3(d, h.back);
    if (f <= 0) return a >= 0 ? 10.0f : -10.0f;
    float ca = a - r0, cf = f, cl = std::sqrt(ca * ca + cf * cf);
    float qa = r0, qf = 0;
    if (cl > 0) {
        qa = r0 + std::fabs(r0) * ca / cl;
        qf = std::fabs(r0) * cf / cl;
    }
    float a2 = a + 2 * (a - qa), f2 = f + 2 * (f - qf);
    if (std::fabs(a2) < 0.000001f) a2 = a2 < 0 ? -0.000001f : 0.000001f;
    return (a2 * a2 + f2 * f2) / (2 * a2);
}

// ---- speed control and avoidance ----

void autopilot_speed_control(bike *b, float v, float vt) {
    if (b->rear_contact.depth <= 0) {
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
        bike_set_clutch(b, 1);
        float w[3];
        frame_angular_local(b, w);
        float pitch = w[0];
        float front_y = (float)dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL])[1];
        float rear_y = (float)dBodyGetPosition(b->bodies[BODY_REAR_WHEEL])[1];
        if ((front_y >= rear_y || pitch >= 0) && pitch >= -PI / 4) {
            bike_set_throttle(b, 0);
            if (front_y - rear_y > 1 && pitch >= -PI / 8) {
                bike_set_clutch(b, 0);
                bike_set_rear_brake(b, 1);
            } else {
                bike_set_clutch(b, 0.125f);
            }
        } else {
            bike_set_throttle(b, crashed(b) ? 0.0f : 1.0f);
            bike_set_clutch(b, 0.125f);
        }
        return;
    }
    float throttle;
    if (v < vt - 1)
        throttle = 1;
    else if (v < vt)
        throttle = 1 - (v - (vt - 1));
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
        float rpm = b->engine_speed * RPM_PER_RAD_S;
        bike_set_clutch(b, std::clamp((rpm - (b->info.downshift_rpm - 1000)) / 1000, 0.0f, 1.0f));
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

void rider_box(const bike *o, float corners[4][3], heading_basis *h, float *speed) {
    float p[3], v[3];
    frame_position(o, p);
    frame_velocity(o, v);
    autopilot_heading_basis(v, h);
    *speed = len3(v);
    box_corners(p, *h, -2, -(4 + *speed), 2, 4, corners);
}

void box_centre(const float c[4][3], float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = (c[0][i] + c[1][i] + c[2][i] + c[3][i]) / 4;
}

}  // namespace

int rider_boxes_touch(const float r[4][3], const float o[4][3]) {
    for (int j = 0; j < 4; j++)
        if (edges_cross(r[j], r[(j + 1) % 4], o[j], o[(j + 1) % 4])) return 1;
    return 0;
}

float autopilot_pack_factor(int tick) {
    float t = std::min((float)(tick - race_clock.start_tick) * TICK_S, 100.0f);
    return std::clamp((t - 3) / 2, 0.0f, 1.0f) * std::clamp((120 - t) / 100, 0.0f, 1.0f);
}

float autopilot_avoid(bike *b, float r0, const heading_basis &h, float v, float vt, bike *other) {
    float P[3], O[3], Vo[3];
    frame_position(b, P);
    frame_position(other, O);
    frame_velocity(other, Vo);
    float diff[3] = {P[0] - O[0], P[1] - O[1], P[2] - O[2]};
    float D = len3(diff);
    float q[3];
    for (int i = 0; i < 3; i++) q[i] = O[i] - (P[i] + h.right[i] * r0);
    float qq = dot3(q, q);
    float wv[3] = {Vo[0], Vo[1], Vo[2]};
    // A rider at the circle's centre: its whole velocity counts.
    if (qq > 0) {
        float k = dot3(Vo, q) / qq;
        for (int i = 0; i < 3; i++) wv[i] -= q[i] * k;
    }
    float s = dot3(wv, h.back) < 0 ? len3(wv) : 0.0f;
    float m = autopilot_pack_factor(race_clock.tick);
    float R = 8 * m + 12;
    if (D < R) return std::min((1 - 0.25f * m) * s, vt);
    if (s >= vt) return vt;
    float tb = (v - s) / 5;
    float y = (v * tb - 2.5f * tb * tb) - (s * tb + D);
    if (y > -R) {
        float f = std::clamp((y + R) / 3, 0.0f, 1.0f);
        vt += (s - vt) * f;
        for (int &id : b->recent_line_ids) id = 0;
    }
    return vt;
}

void autopilot_set_pace(bike *b, float ts) {
    float q = std::max(4 * ts, 0.0f);
    if (q < 0.75f) {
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
    float best = 1000000;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        bike *o = rider_slot_table[i].bike;
        if (!o || o == b) continue;
        float O[3], f[3];
        frame_position(o, O);
        frame_forward(o, f);
        float e[3] = {O[0] - P[0], 0, O[2] - P[2]};
        if (sign * dot3(e, dir) >= 0 && sign * dot3(f, dir) < 0) best = std::min(best, dot3(e, e));
    }
    return std::sqrt(best);
}

// ---- steering ----

float autopilot_grip_lean(const terrain *t, float x, float z) {
    float mu = t->tile_friction[terrain_tile_at(t, x, z)][0].value;
    return std::min(std::atan(mu), GRIP_LEAN_MAX);
}

void autopilot_steer(bike *b) {
    const int tick = race_clock.tick;
    if ((float)(tick - b->last_advance_tick) * TICK_S > STALL_TICKS_S) {
        b->recovery_countdown = 3;
        return;
    }
    bike_set_sit_dab(b, 0);
    const int n = path_count(b);
    float p = autopilot_path_progress(b);
    int m = (int)p;
    float frac = p - (float)m;
    float P[3], v[3];
    frame_position(b, P);
    frame_velocity(b, v);
    float speed = len3(v);
    float vt =
        std::fabs(path_at(b, m).speed) + (std::fabs(path_at(b, m + 1).speed) - std::fabs(path_at(b, m).speed)) * frac;

    // The jump ahead and the time to it (far when standing still).
    int J = -1;
    for (int i = m; i < std::min(m + 20, n); i++)
        if (path_at(b, i).speed < 0 && path_at(b, i + 1).speed < 0) {
            J = i;
            break;
        }
    float tj = FAR_S;
    if (J >= 0) {
        float D = FAR_S;
        if (m >= 0) {
            const line_point &q = path_at(b, m);
            float d[3] = {q.x - P[0], q.y - P[1], q.z - P[2]};
            D = len3(d);
        }
        tj = (float)(J - m) * POINT_SPACING_S + (speed > 0 ? D / speed : FAR_S);
    }

    float w[3];
    frame_angular_local(b, w);
    float lean = body_lean_angle(frame_of(b));
    heading_basis h;
    autopilot_heading_basis(v, &h);
    float G = (float)(b->front_contact.feedback.f1[1] + b->rear_contact.feedback.f1[1]) / (GRAVITY * b->total_mass);
    float k = G - 1 > 1 ? G - 1 : 1;
    float r0 = autopilot_lean_radius(speed, lean, k);
    float M = PI / k;

    // Avoidance: the nearest touching rider ahead.
    {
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
            if (!(dot3(op, h.back) < dot3(po, ho.back))) continue;
            float d2 = dot3(op, op);
            if (!keep || d2 < keep_d2) {
                keep = o;
                keep_d2 = d2;
            }
        }
        if (keep) vt = autopilot_avoid(b, r0, h, speed, vt, keep);
    }

    // The target point.
    float T[3];
    float g = 4;
    if (b->gates_passed <= 0) {
        path_lerp(b, p + 4, T);
    } else {
        int c = 0;
        for (int i = m + 1; i <= std::min(m + 6, n - 1); i++) {
            const line_point &q = path_at(b, i);
            float e[3] = {q.x - P[0], 0, q.z - P[2]};
            float ahead = -dot3(e, h.back);
            if (!(ahead > 0 && std::fabs(dot3(e, h.right)) <= 0.125f * ahead)) break;
            c++;
        }
        float s = std::clamp((20.0f - (float)c) / 17.0f, 0.0f, 1.0f);
        g = 4 * s;
        M *= s;
        if (tj >= 2) {
            path_lerp(b, c > 4 && std::fabs(lean) < 0.3926991f ? p + 3 : p + 2, T);
        } else {
            float wj = std::clamp(2 * (2 - tj), 0.0f, 1.0f);
            float A[3], B[3], Cj[3];
            point_xyz(path_at(b, m + 3), A);
            point_xyz(path_at(b, J + 3), B);
            point_xyz(path_at(b, J), Cj);
            for (int i = 0; i < 3; i++) T[i] = A[i] + ((P[i] + B[i] - Cj[i]) - A[i]) * wj;
        }
    }

    float R = autopilot_turn_radius(b, T, r0, h);
    float theta = std::atan2(-speed * speed / R, GRAVITY * k);
    const float theta0 = theta;

    // The grip of the ground under the points ahead.
    const terrain *ground = &track_terrain;
    if (ground->heights && ground->tilemap) {
        for (int j = 0; j < 6; j++) {
            float x, z;
            if (j < 5) {
                const line_point &q = path_at(b, m + 4 - j);
                x = q.x;
                z = q.z;
            } else {
                const dReal *fw = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
                const dReal *fv = dBodyGetLinearVel(b->bodies[BODY_FRONT_WHEEL]);
                x = (float)(fw[0] + 0.25 * fv[0]);
                z = (float)(fw[2] + 0.25 * fv[2]);
            }
            float N[3];
            terrain_surface_normal(ground, x, z, N);
            dVector3 Nb;
            dBodyVectorFromWorld(frame_of(b), N[0], N[1], N[2], Nb);
            float beta = std::atan2((float)Nb[0], (float)Nb[1]);
            float L = autopilot_grip_lean(ground, x, z);
            theta = std::clamp(theta, lean - beta - L, lean - beta + L);
        }
        if (theta != theta0) {
            vt = std::min(vt, std::sqrt(std::tan(std::fabs(theta)) * k * std::fabs(R) * GRAVITY));
            b->grip_limit_tick = tick;
        }
    }

    float a = 1, vs = 0;
    if (b->front_contact.depth >= 0) {
        vs = len3(b->front_contact.contact_velocity);
        a = std::clamp((16 - vs) / 16, 0.0f, 1.0f);
    }
    if (speed < 7.5f) {
        theta = 0;
        a = 1;
    } else if (speed < 10) {
        float wl = std::clamp((speed - 7.5f) * 0.4f, 0.0f, 1.0f);
        theta *= wl;
        a = 1 - (1 - a) * wl;
    }
    if (tj < 3) {
        float wj = std::clamp((3 - tj) / 2, 0.0f, 1.0f);
        a += (1 - a) * wj;
        vt += (std::max(speed, std::fabs(path_at(b, m).speed) + 2) - vt) * wj;
        float bound = PI / 2 - 1.3744469f * wj;
        theta = std::clamp(theta, -bound, bound);
        float u = std::clamp((3 - tj) / 3, 0.0f, 1.0f);
        M += (PI / 8 - M) * u;
    }

    float e = (theta - lean) * g;
    float bound = (lean >= 0 && e >= 0) || (lean < 0 && e < 0) ? M : 2 * M;
    e = std::clamp(e, -bound, bound);

    bike_set_full_lock_speed(b, 1.0f);
    bike_set_restricted_lock_speed(b, 50.0f);
    float degrees = 4 * std::clamp(std::fabs(e) / PI, 0.0f, 1.0f) + 1;
    bike_set_restricted_lock_angle(b, std::clamp(degrees * PI / 180, 0.0f, PI / 4));

    float u = e - w[2];
    float uc = std::clamp(u, -0.125f, 0.125f);
    float l = 4 * (w[2] - (e - uc));
    float base = bike_steering_pd(b, bike_front_slip_angle(b));
    float command = base;
    if (b->front_contact.depth > 0) {
        float bl = std::clamp((4 - vs) / 4, 0.0f, 1.0f);
        command = base + (l - base) * bl;
    }
    bike_set_steer(b, std::clamp(command, -1.0f, 1.0f));

    autopilot_speed_control(b, speed, vt);

    float t = a * b->throttle;
    if ((float)b->grip_limit_tick * TICK_S + 0.125f <= (float)tick * TICK_S)
        t = std::clamp(t, b->smoothed_throttle - 0.03125f, 1.0f);
    else
        t = std::clamp(t, 0.0f, b->smoothed_throttle + 0.03125f);
    b->smoothed_throttle = t;
    bike_set_throttle(b, crashed(b) ? 0.0f : std::clamp(t, 0.0f, 1.0f));
}

// ---- the driver ----

void autopilot_append_line(bike *b, const autopilot_line *line) {
    if (!line || line->point_count <= 0 || !line->points) return;
    if (path_count(b) == 0)
        for (int k = 0; k < 5; k++) growable_array_append(&b->robot_path, &line->points[0]);
    int N = path_count(b);
    int j0 = std::max(N - 5, b->path_index);
    for (int k = 0; k < line->point_count; k++)
        if (!growable_array_append(&b->robot_path, &line->points[k])) break;
    int total = path_count(b);
    if (j0 >= N || N >= total) return;
    line_point *path = path_points(b);
    if (path[j0].speed < 0 || path[N].speed < 0) return;
    float P0[3], T0[3], P1[3], T1[3];
    float span = (float)(N - j0);
    if (j0 == 0) {
        float f[3];
        frame_position(b, P0);
        frame_forward(b, f);
        for (int i = 0; i < 3; i++) T0[i] = f[i] * 7.5f * (float)N;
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

int autopilot_pick_next_line(bike *b) {
    const int seg = b->robot_segment;
    const int t = autopilot_segment_index(seg);
    if (t < 0) return 0;
    autopilot_segment &segment = autopilot_segments[t];
    const int tick = race_clock.tick;
    const float now = (float)tick * TICK_S;

    // The lead over the second rider.
    int lead = 0;
    if (race_state.live_count > 1 && b->rider_id == race_state.live_standings[0].slot) {
        const standings_entry &second = race_state.live_standings[1];
        bike *other = second.slot >= 0 && second.slot < RIDER_SLOTS ? rider_slot_table[second.slot].bike : nullptr;
        int g = second.gates - 1;
        int t1 = race_gate_tick(b, g), t2 = other ? race_gate_tick(other, g) : -1;
        if (t1 > 0 && t2 > 0 && t2 > t1) lead = t2 - t1;
    }
    const autopilot_personality &who = autopilot_personalities[std::clamp(b->personality, 0, PERSONALITY_COUNT - 1)];
    int mode = (float)lead * TICK_S <= who.lead_gap_s ? who.line_mode : who.leading_line_mode;

    // Chain weights over the eight segments ahead.
    static uint8_t back[7 * LINE_SLOTS * LINE_SLOTS];
    static int cost[LINE_SLOTS * LINE_SLOTS];
    autopilot_line_dp(back, cost, t, 8, mode);
    float mins[LINE_SLOTS], w[LINE_SLOTS], h[LINE_SLOTS];
    float M = 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        int best = cost[i * LINE_SLOTS];
        for (int j = 1; j < LINE_SLOTS; j++) best = std::min(best, cost[i * LINE_SLOTS + j]);
        mins[i] = (float)best;
        M = i == 0 ? mins[i] : std::min(M, mins[i]);
    }
    for (int i = 0; i < LINE_SLOTS; i++) w[i] = mins[i] > 0 ? M / mins[i] : 1.0f;
    if (mode >= 0 && mode < BEST_CHAIN_MODES && best_chains) {
        float f = std::clamp((now - 40) * 0.05f, 0.0f, 1.0f);
        int id = best_chains[mode * autopilot_segment_count + t];
        // An entry of 0 names no line (empty slots have id 0 too).
        if (id != 0)
            for (int i = 0; i < LINE_SLOTS; i++)
                if (segment.lines[i].line_id == id) w[i] += (1 - w[i]) * f;
    }
    if (t == 0)
        for (float &x : w) x = 0.8f + 0.2f * x;

    // How well each line continues the present path.
    const int n = path_count(b);
    float P[3];
    frame_position(b, P);
    if (n < 3) {
        for (int i = 0; i < LINE_SLOTS; i++) {
            const autopilot_line &l = segment.lines[i];
            h[i] = 0;
            if (l.point_count <= 0 || !l.points) continue;
            float d[3] = {l.points[0].x - P[0], l.points[0].y - P[1], l.points[0].z - P[2]};
            float u = std::clamp((100 - len3(d)) / 96, 0.0f, 1.0f);
            h[i] = 10 * u * u * u;
        }
    } else {
        const line_point &last = path_at(b, n - 1);
        line_point Q = circle_centre_xz(path_at(b, n - 3), path_at(b, n - 2), last);
        float r = std::hypot(last.x - Q.x, last.z - Q.z), v = std::fabs(last.speed);
        for (int i = 0; i < LINE_SLOTS; i++) {
            const autopilot_line &l = segment.lines[i];
            h[i] = 0;
            if (l.point_count < 2 || !l.points) continue;
            float d0 = std::hypot(l.points[0].x - Q.x, l.points[0].z - Q.z);
            float d1 = std::hypot(l.points[1].x - Q.x, l.points[1].z - Q.z);
            float alpha = std::clamp((15 + std::fabs(l.points[0].speed) - v) / 5, 0.0f, 1.0f);
            float beta = std::clamp((5 - std::fabs(r - d0)) / 3.5f, 0.0f, 1.0f);
            float gamma = std::clamp((3 - std::fabs(d1 - d0)) / 2, 0.0f, 1.0f);
            float bg = beta * gamma;
            h[i] = alpha * bg * bg * bg;
        }
    }
    int pick = 0;
    float best = 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        float since = (float)(tick - segment.lines[i].last_picked_tick) * TICK_S;
        float s = w[i] * std::clamp(since / 3, 0.0f, 1.0f) + h[i];
        if (s > best) {
            best = s;
            pick = i;
        }
    }
    autopilot_line &line = segment.lines[pick];
    if (debug_level > 0)
        log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", pick, w[pick], h[pick],
                   (float)(tick - line.last_picked_tick) * TICK_S);
    line.last_picked_tick = tick;
    if (line.point_count <= 0 || !line.points) return 0;
    const line_point &end = line.points[line.point_count - 1];
    for (autopilot_line &o : segment.lines) {
        if (o.point_count <= 0 || !o.points) continue;
        const line_point &oe = o.points[o.point_count - 1];
        float dx = oe.x - end.x, dy = oe.y - end.y, dz = oe.z - end.z;
        if (dx * dx + dy * dy + dz * dz < 9) o.last_picked_tick = tick;
    }
    b->recent_line_ids[seg % 4] = line.line_id;
    b->robot_segment = seg + 1;

    // Keep 30 points behind the robot.
    int k = b->path_index - 30;
    if (k > 0) {
        int count = path_count(b);
        if (k >= count) {
            b->robot_path.count = 0;
        } else {
            line_point *pts = path_points(b);
            std::memmove(pts, pts + k, sizeof(line_point) * (size_t)(count - k));
            b->robot_path.count = count - k;
        }
        b->path_index = 30;
    }
    autopilot_append_line(b, &line);
    if (seg == 0) {
        const line_point &p0 = path_at(b, 0);
        int count = path_count(b), i = 1;
        for (; i < count; i++) {
            const line_point &q = path_at(b, i);
            float dx = q.x - p0.x, dy = q.y - p0.y, dz = q.z - p0.z;
            if (dx * dx + dy * dy + dz * dz > 100) break;
        }
        b->path_index = i;
        b->last_advance_tick = FIRST_LINE_ADVANCE_TICK;
    }
    return 1;
}

void autopilot_drive(bike *b) {
    if (!b || b->personality == 0) return;
    const int tick = race_clock.tick;
    const float now = (float)tick * TICK_S;
    const float start = (float)race_clock.start_tick * TICK_S;
    const float board = (float)race_clock.start_board_tick * TICK_S;
    b->options |= BIKE_OPT_STOP_WHEELIES | BIKE_OPT_FRONT_BRAKE_CUT | BIKE_OPT_FRONT_ANTILOCK | BIKE_OPT_REAR_ANTILOCK |
                  BIKE_OPT_AUTO_SHIFT;

    float P[3], f[3];
    frame_position(b, P);
    frame_forward(b, f);
    // Advance along the path.
    if (b->path_index >= 0 && b->path_index < path_count(b)) {
        const line_point &T = path_at(b, b->path_index);
        float r = b->recovery_countdown == 3 ? 30.0f : 60.0f;
        float dx = T.x - P[0], dz = T.z - P[2], d2 = dx * dx + dz * dz;
        if (d2 < r * r) {
            bool passed = true;
            if (d2 > 16 && b->path_index > 0) {
                const line_point &prev = path_at(b, b->path_index - 1);
                float ex = T.x - prev.x, ez = T.z - prev.z;
                if (ex * ex + ez * ez > 1 && ex * f[0] + ez * f[2] < 0) passed = false;
            }
            if (passed) {
                b->path_index++;
                b->last_advance_tick = tick;
                if (b->path_index >= path_count(b)) {
                    b->path_index = 0;
                    b->robot_path.count = 0;
                }
                if (b->recovery_countdown > 0) b->recovery_countdown--;
            }
        }
    }
    // The next segment's line.
    int t = autopilot_segment_index(b->robot_segment);
    if (b->path_index >= path_count(b) - 10 && t >= 0 && !b->finished && lines_occupied(&autopilot_segments[t]) > 0)
        autopilot_pick_next_line(b);

    if (b->path_index >= path_count(b)) {
        bike_set_throttle(b, 0);
        bike_set_clutch(b, 0);
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_steer(b, 0);
        bike_set_sit_dab(b, 1);
        return;
    }

    // The start: revving, holding at full throttle, the reaction, the launch.
    if (now < start + 5) {
        if (b->start_timer == 0) b->start_timer = 2 * uniform_31(rng_next());
        if (now < board) {
            hold(b, 0);
            if (b->start_timer < 0) {
                bike_set_throttle(b, crashed(b) ? 0.0f : 1.0f);
                if (now > -b->start_timer) b->start_timer = std::min(now + 2 + 0.5f * uniform_31(rng_next()), board);
            } else {
                bike_set_throttle(b, 0);
                if (now > b->start_timer) b->start_timer = -(now + 0.25f + 0.5f * uniform_31(rng_next()));
            }
            return;
        }
        if (b->start_timer <= board) b->start_timer = board + 0.125f + 0.375f * uniform_31(rng_next());
        if (b->start_timer < start) {
            if (now < b->start_timer) {
                hold(b, 0);
                return;
            }
            const autopilot_personality &who =
                autopilot_personalities[std::clamp(b->personality, 0, PERSONALITY_COUNT - 1)];
            b->start_timer =
                start + who.reaction_min_s + (who.reaction_max_s - who.reaction_min_s) * uniform_31(rng_next());
        }
        if (now < b->start_timer) {
            hold(b, 1);
            return;
        }
        if (now < b->start_timer + 2) {
            autopilot_set_pace(b, now - b->start_timer);
            return;
        }
    }

    if (b->recovery_countdown == 0) {
        autopilot_steer(b);
        return;
    }
    // Recovery: ride straight for the path point.
    if ((float)(tick - b->last_advance_tick) * TICK_S > LOST_S) {
        b->recovery_countdown = 3;
        b->path_index = tick % path_count(b);
        b->last_advance_tick = tick;
    }
    const line_point &T = path_at(b, b->path_index);
    int m = (int)autopilot_path_progress(b);
    int J = jump_ahead(b, m);
    if ((float)(tick - b->last_advance_tick) * TICK_S <= PUSH_AFTER_S) {
        float v[3];
        frame_velocity(b, v);
        float speed = len3(v);
        bike_set_sit_dab(b, 0);
        float lean = body_lean_angle(frame_of(b));
        dVector3 Tb;
        dBodyGetPosRelPoint(frame_of(b), T.x, T.y, T.z, Tb);
        float w[3];
        frame_angular_local(b, w);
        float target = 15, B;
        if (speed < 10) {
            bike_set_sit_dab(b, crashed(b) ? 0.0f : 1.0f);
            B = 1.0f / 6;
            if (std::fabs(lean) > 1.0f / 6) target = 5;
        } else if (speed < 20) {
            B = 0.5f * (1.0f / 3 + (speed - 10) * 0.1f * 2.0f / 3);
        } else {
            B = 0.5f;
        }
        float tx = (float)Tb[0], tz = (float)Tb[2];
        float theta;
        if (std::fabs(tx) <= -tz)
            theta = std::clamp(0.5f * tx / tz, -B, B);
        else
            theta = tx >= 0 ? -B : B;
        if (-tz < 4 * std::fabs(tx) || (J >= 0 && m <= J && J <= m + 8)) b->recovery_countdown = 3;
        float e = std::clamp(4 * (theta - lean), -4.0f, 4.0f);
        bike_set_steer(b, std::clamp(2 * (w[2] - e), -1.0f, 1.0f));
        autopilot_speed_control(b, speed, target);
        return;
    }
    // Stuck: push the front wheel toward the point, lift half the weight.
    const dReal *F = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    float d[3] = {T.x - (float)F[0], T.y - (float)F[1], T.z - (float)F[2]};
    float dl = len3(d);
    // With the wheel on its point there is no direction to push in.
    if (dl > 0) {
        float target[3];
        for (int i = 0; i < 3; i++) target[i] = 5 * d[i] / dl;
        body_match_velocity(b->bodies[BODY_FRONT_WHEEL], 2000, target);
    }
    dBodyAddForce(frame_of(b), 0, 16 * b->total_mass, 0);
    dJointID steering = b->joints[JOINT_STEERING];
    float angle = (float)dJointGetHingeAngle(steering), rate = (float)dJointGetHingeAngleRate(steering);
    bike_set_steer(b, std::clamp(-(angle + rate) * 0.25f, -1.0f, 1.0f));
    bike_set_sit_dab(b, crashed(b) ? 0.0f : 1.0f);
    bike_set_clutch(b, 0);
    bike_set_throttle(b, 0);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
}
