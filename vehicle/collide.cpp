// Bike collisions with the terrain, track objects and other bikes.
#include "vehicle/collide.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/crash.h"
#include "vehicle/shape.h"
#include "vehicle/sphere_collide.h"
#include "vehicle/suspension.h"
#include "vehicle/wheel.h"

namespace {

// A set farther than this beyond a bike's reach surely misses every part of
// it, whatever the rounding of the part tests (feet).
constexpr float REACH_SLACK = 1.0f / 64;

// A missing shape set counts as no contact.
int set_on_terrain(shape *s, dBodyID body) {
    if (!s) return 0;
    float p[3], m[9];
    body_pose(body, p, m);
    return shape_collide_terrain(s, body, p, m, &track_terrain);
}

// Stays squared to save the root, so callers compare with squared limits: 25 stands for speed 5,
// 100 for 10.
float body_speed2(dBodyID body) {
    const dReal *v = dBodyGetLinearVel(body);
    return (float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

int part_against(shape *part, dBodyID body, shape *s, dBodyID other, const float p[3], const float m[9], int mode) {
    if (!part) return 0;
    // The bounding test first, before the rotation is read.
    const dReal *q = dBodyGetPosition(body);
    float dx = p[0] - (float)q[0], dy = p[1] - (float)q[1], dz = p[2] - (float)q[2];
    // Both bounding spheres are centred on their body positions; if they don't overlap, the
    // costlier pair test is skipped.
    float reach = part->bounding_radius + s->bounding_radius;
    if (!(dx * dx + dy * dy + dz * dz < reach * reach)) return 0;
    float pp[3], pm[9];
    body_pose(body, pp, pm);
    return shape_pair_collide(part, body, pp, pm, s, other, p, m, mode);
}

}  // namespace

float bike_grip_factor(bike *b) {
    if (!bike_arcade_physics(b)) return 1.0f;
    float lean = body_lean_angle(b->bodies[BODY_FRAME]);
    if (!std::isfinite(lean)) lean = 0;  // undefined with the forward axis vertical: full grip
    // Grip falls linearly with lean up to 45 degrees and then stays at 0.625. At 22.5 degrees the
    // ratio is 0.5, giving 1 - 0.1875 = 0.8125.
    return 1.0f - 0.375f * std::min(4.0f * std::fabs(lean) / (float)M_PI, 1.0f);
}

int bike_collide_terrain(bike *b) {
    const terrain *t = &track_terrain;
    float g = bike_grip_factor(b);
    // Results are joined with |= rather than ||, so every part is tested even after an earlier
    // hit. Wheels and frame are gathered apart from the other parts because only the latter set
    // the stall flag below.
    int main = wheel_collide_terrain(t, &b->front_contact, g);
    main |= wheel_collide_terrain(t, &b->rear_contact, g);
    main |= set_on_terrain(b->frame_shape, b->bodies[BODY_FRAME]);
    int parts = set_on_terrain(b->fork_upper_shape, b->bodies[BODY_FORK_UPPER]);
    parts |= set_on_terrain(b->fork_lower_shape, b->bodies[BODY_FORK_LOWER]);
    parts |= set_on_terrain(b->swingarm_shape, b->bodies[BODY_SWINGARM]);
    dBodyID rider = b->bodies[BODY_RIDER];
    int rider_hit = set_on_terrain(b->rider_shape, rider);
    parts |= rider_hit;
    if (rider_hit) {
        dVector3 up;
        dBodyVectorToWorld(rider, 0, 1, 0, up);
        // A crash needs the rider upside down and faster than 5, with no crash running and a grace
        // counter that is not negative.
        if (up[1] < 0 && body_speed2(rider) > 25.0f && b->crash_timer < 1 && b->grace_counter >= 0) crash_start(b);
    }
    if (parts && b->stall_flag == 0) b->stall_flag = 1;
    return main | parts;
}

int bike_collide_shapes(bike *b, shape *s, dBodyID body, const float p[3], const float m[9], int mode, int front) {
    if (!s) return 0;
    // With front set, the front wheel and both fork parts are tested in PAIR_TEST instead of the
    // caller's mode, yet their hits still enter the returned bits.
    int fm = front ? PAIR_TEST : mode;
    int bits = 0;
    if (shape_wheel_collide(s, body, p, m, &b->front_contact, fm)) bits |= PART_FRONT_WHEEL;
    if (shape_wheel_collide(s, body, p, m, &b->rear_contact, mode)) bits |= PART_REAR_WHEEL;
    if (part_against(b->frame_shape, b->bodies[BODY_FRAME], s, body, p, m, mode)) bits |= PART_FRAME;
    if (part_against(b->fork_upper_shape, b->bodies[BODY_FORK_UPPER], s, body, p, m, fm)) bits |= PART_FORK_UPPER;
    if (part_against(b->fork_lower_shape, b->bodies[BODY_FORK_LOWER], s, body, p, m, fm)) bits |= PART_FORK_LOWER;
    if (part_against(b->swingarm_shape, b->bodies[BODY_SWINGARM], s, body, p, m, mode)) bits |= PART_SWINGARM;
    if (part_against(b->rider_shape, b->bodies[BODY_RIDER], s, body, p, m, mode)) bits |= PART_RIDER;
    return bits;
}

int bike_collide_object(bike *b, shape *s, dBodyID body, const float p[3], const float m[9]) {
    int bits = bike_collide_shapes(b, s, body, p, m, PAIR_JOINT, 0);
    if ((bits & PART_RIDER) && b->crash_timer == 0) {
        const dReal *rv = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
        double v[3] = {rv[0], rv[1], rv[2]};
        // Speed is measured relative to a moving object; without a body the object counts as
        // standing still. A rider at 30 hitting something moving the same way at 15 gives 225,
        // below the limit of 400, but against a fixed object 900 starts a crash.
        if (body) {
            const dReal *ov = dBodyGetLinearVel(body);
            for (int k = 0; k < 3; k++) v[k] -= ov[k];
        }
        float v2 = (float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (v2 > 400.0f && b->crash_timer < 1 && b->grace_counter >= 0) crash_start(b);
    }
    return bits;
}

// An upper bound rather than an exact extent: the largest distance and the largest radius may come
// from different parts. A farthest body at 4 and a largest radius of 2 give 6. It holds only for
// the poses at the time of the call.
float bike_reach(const bike *b) {
    const shape *sets[BIKE_BODY_COUNT] = {b->frame_shape,      b->front_wheel_shape, b->rear_wheel_shape,
                                          b->fork_upper_shape, b->fork_lower_shape,  b->swingarm_shape,
                                          b->rider_shape};
    const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
    double d2 = 0;
    float r = 0;
    auto farther = [&](dBodyID body) {
        const dReal *p = dBodyGetPosition(body);
        d2 =
            std::max(d2, (p[0] - f[0]) * (p[0] - f[0]) + (p[1] - f[1]) * (p[1] - f[1]) + (p[2] - f[2]) * (p[2] - f[2]));
    };
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        farther(b->bodies[k]);
        if (sets[k]) r = std::max(r, sets[k]->bounding_radius);
    }
    for (const bike_wheel *w : {&b->front_contact, &b->rear_contact}) {
        if (w->body) farther(w->body);
        r = std::max(r, w->ring_radius + w->tube_radius);
    }
    return (float)std::sqrt(d2) + r;
}

int bike_within_reach(const bike *b, float reach, const float position[3], float radius) {
    const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
    float dx = position[0] - (float)f[0], dy = position[1] - (float)f[1], dz = position[2] - (float)f[2];
    // A negative or NaN radius cannot prove a miss, so it counts as within reach.
    if (!(radius >= 0)) return 1;
    float far = reach + radius + REACH_SLACK;
    // Not a number anywhere: the part tests decide.
    return !(dx * dx + dy * dy + dz * dz >= far * far);
}

// Computes both reaches afresh; a caller testing many pairs with unchanged poses can compute each
// reach once and use the variant below.
int bike_collide_bike(bike *a, bike *b, int flag) {
    return bike_collide_bike_reach(a, b, flag, bike_reach(a), bike_reach(b));
}

int bike_collide_bike_reach(bike *a, bike *b, int flag, float reach_a, float reach_b) {
    // Bikes too far apart for any of their sets to meet are passed over whole.
    const dReal *fa = dBodyGetPosition(a->bodies[BODY_FRAME]), *fb = dBodyGetPosition(b->bodies[BODY_FRAME]);
    float dx = (float)(fb[0] - fa[0]), dy = (float)(fb[1] - fa[1]), dz = (float)(fb[2] - fa[2]);
    float far = reach_a + reach_b;
    if (!(dx * dx + dy * dy + dz * dz < far * far)) return 0;
    int tick = race_clock.tick;
    // The tick is stamped on both bikes at the end of a hit, so the first contact of a tick uses
    // PAIR_JOINT. If a has met b and then meets a third bike in the same tick, that pair uses
    // PAIR_FORCE.
    int mode = (a->last_bike_contact_tick == tick || b->last_bike_contact_tick == tick) ? PAIR_FORCE : PAIR_JOINT;
    // Each row holds one of a's sets, its body, the front argument for the shape test and the bit
    // recorded in own. Only the front wheel and lower fork have a bit, so own tells whether a
    // struck with its front.
    struct {
        shape *s;
        int body;
        int front;
        int a_bit;
    } sets[] = {
        {a->front_wheel_shape, BODY_FRONT_WHEEL, 0, PART_FRONT_WHEEL},
        {a->rear_wheel_shape, BODY_REAR_WHEEL, flag, 0},
        {a->frame_shape, BODY_FRAME, flag, 0},
        {a->fork_upper_shape, BODY_FORK_UPPER, 0, 0},
        {a->fork_lower_shape, BODY_FORK_LOWER, 0, PART_FORK_LOWER},
        {a->swingarm_shape, BODY_SWINGARM, flag, 0},
        {a->rider_shape, BODY_RIDER, flag, 0},
    };
    // hit collects the parts of b that were touched, own the front parts of a that touched
    // something.
    int hit = 0, own = 0;
    for (const auto &e : sets) {
        if (!e.s) continue;
        dBodyID body = a->bodies[e.body];
        const dReal *q = dBodyGetPosition(body);
        const float at[3] = {(float)q[0], (float)q[1], (float)q[2]};
        // A set out of b's reach meets none of b's parts.
        if (!bike_within_reach(b, reach_b, at, e.s->bounding_radius)) continue;
        float p[3], m[9];
        body_pose(body, p, m);
        int r = bike_collide_shapes(b, e.s, body, p, m, mode, e.front);
        hit |= r;
        if (r) own |= e.a_bit;
    }
    if (!hit) return 0;
    float va2 = body_speed2(a->bodies[BODY_FRAME]), vb2 = body_speed2(b->bodies[BODY_FRAME]);
    const int front = PART_FRONT_WHEEL | PART_FORK_LOWER;
    // Needs the same front part on both sides, such as wheel against wheel. Front wheel against
    // lower fork shares no bit and falls to the next branch.
    if (own & hit & front) {
        // Taking the maximum means a longer grace already running is never shortened.
        if (va2 >= 100.0f) a->grace_counter = std::max(a->grace_counter, 192.0f);
        if (vb2 >= 100.0f) b->grace_counter = std::max(b->grace_counter, 192.0f);
    } else if (own) {
        // Only a struck with its front: a gains grace if it moves at 10 or more while b moves at 5
        // or more and is not crashing. The branch below mirrors this for b.
        if (b->crash_timer <= 0 && vb2 >= 25.0f && va2 >= 100.0f) a->grace_counter = std::max(a->grace_counter, 256.0f);
    } else if (hit & front) {
        if (a->crash_timer <= 0 && va2 >= 25.0f && vb2 >= 100.0f) b->grace_counter = std::max(b->grace_counter, 256.0f);
    }
    // Both bikes are stamped, so a later pair involving either one this tick sees the contact;
    // their recent line ids are zeroed as well.
    for (bike *k : {a, b}) {
        k->last_bike_contact_tick = tick;
        for (int &id : k->recent_line_ids) id = 0;
    }
    return hit;
}

int bike_step_hook(bike *) { return 0; }
