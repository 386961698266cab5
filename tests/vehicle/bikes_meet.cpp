// Two stock bikes with their riders driven into each other (side by side,
// 1.6 ft ahead or behind, crossing, a rear wheel into the other's side): their
// sphere sets part them again, never letting one pass into the other where
// the two would be held locked together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sanity_harness.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/collide.h"
#include "vehicle/world.h"

namespace {

// How the moving bike meets the standing one.
struct meeting {
    const char *name;
    double heading_degrees;  // the mover's heading against the other's (about +y)
    double ahead, beside;    // where the mover's frame starts from the other's (ft, +z back, +x right)
    double push[2];          // free space: the mover's sideways push, x and z for each ft/s of speed
    bool on_ground;          // ridden along its heading on flat ground; otherwise pushed in free space
};

struct pair_test : sanity::ride {
    bike *mover = nullptr, *other = nullptr;
    void TearDown() override {
        for (bike *k : {mover, other})
            if (k) bike_destroy(k);
        ride::TearDown();
    }
    // A stock bike stood on the ground at (x, z), turned to the heading.
    bike *make(double heading_degrees, float x, float z) {
        spawn("yz250f", x, z);
        bike *k = b;
        b = nullptr;
        if (heading_degrees != 0) {
            bike_reset(k);
            bike_rotate(k, 0, 1, 0, (float)(heading_degrees * M_PI / 180));
            bike_stand_on_ground(k, x, z, BIKE_STAND_SET_DOWN);
            k->clutch = 1;
        }
        return k;
    }
    // The least distance, seen from above, between the two frames' centre lines.
    double centre_lines_apart() const {
        double a[2][2], b[2][2];
        spine(mover, a);
        spine(other, b);
        double d = std::min(std::min(point_segment(a[0], b), point_segment(a[1], b)),
                            std::min(point_segment(b[0], a), point_segment(b[1], a)));
        return segments_cross(a, b) ? 0 : d;
    }
    // A frame's centre line seen from above: the steering head to the swingarm pivot.
    static void spine(const bike *k, double out[2][2]) {
        const float *ends[2] = {k->info.steering_head, k->info.swingarm_pivot};
        for (int e = 0; e < 2; e++) {
            dVector3 w;
            dBodyGetRelPointPos(k->bodies[BODY_FRAME], ends[e][0] - k->info.frame_position[0],
                                ends[e][1] - k->info.frame_position[1], ends[e][2] - k->info.frame_position[2], w);
            out[e][0] = w[0];
            out[e][1] = w[2];
        }
    }
    static double point_segment(const double p[2], const double s[2][2]) {
        double ux = s[1][0] - s[0][0], uz = s[1][1] - s[0][1];
        double t = ((p[0] - s[0][0]) * ux + (p[1] - s[0][1]) * uz) / (ux * ux + uz * uz);
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(p[0] - s[0][0] - t * ux, p[1] - s[0][1] - t * uz);
    }
    static bool segments_cross(const double a[2][2], const double b[2][2]) {
        auto side = [](const double p[2], const double q[2], const double r[2]) {
            return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
        };
        return side(a[0], a[1], b[0]) * side(a[0], a[1], b[1]) < 0 &&
               side(b[0], b[1], a[0]) * side(b[0], b[1], a[1]) < 0;
    }
    static void set_velocity(bike *k, const double v[3]) {
        for (dBodyID body : k->bodies) dBodySetLinearVel(body, v[0], v[1], v[2]);
        for (auto &slot : k->rider_velocity_ring)
            for (int i = 0; i < 3; i++) slot[i] = (float)v[i];
    }
    void tick(bool on_ground) {
        if (on_ground) {
            bike_collide_terrain(mover);
            bike_collide_terrain(other);
        }
        // The faster bike first, as the race orders them.
        bool first = sanity::speed(mover->bodies[BODY_FRAME]) >= sanity::speed(other->bodies[BODY_FRAME]);
        bike_collide_bike(first ? mover : other, first ? other : mover, 0);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
        race_clock.tick++;
        bike_step(mover);
        bike_step(other);
    }
};

// What became of a meeting.
struct outcome {
    double closest;         // the least distance between the frames' centre lines (ft)
    double inside_seconds;  // time with them under INSIDE apart over the last two seconds: locked together
};

const double SIDE_START = 3.0;  // ft between the frames before a side push
const double INSIDE = 1.0;      // centre lines closer than this (ft): one bike inside the other
// Frames side by side are held about 1.2 ft apart by the tanks and the
// riders' knees between them; closer than this, one bike's sets have gone
// in between the other's (ft).
const double APART = 0.9;

outcome meet(pair_test &t, const meeting &m, double speed) {
    double h = m.heading_degrees * M_PI / 180;
    float ox = 256, oz = 256;
    t.other = t.make(0, ox, oz);
    t.mover = t.make(m.heading_degrees, ox + 40, oz);
    // The mover's frame moved to its place beside the other's.
    const dReal *p = dBodyGetPosition(t.mover->bodies[BODY_FRAME]);
    const dReal *q = dBodyGetPosition(t.other->bodies[BODY_FRAME]);
    bike_translate(t.mover, (float)(q[0] + m.beside - p[0]), 0, (float)(q[2] + m.ahead - p[2]));
    if (!m.on_ground) dWorldSetGravity(ode_world, 0, 0, 0);
    double v[3] = {m.push[0] * speed, 0, m.push[1] * speed};
    if (m.on_ground) {
        // Rolling along its heading, the wheels turning to match.
        v[0] = -std::sin(h) * speed;
        v[2] = -std::cos(h) * speed;
        for (bike_wheel *w : {&t.mover->front_contact, &t.mover->rear_contact}) {
            dVector3 ax;
            dBodyVectorToWorld(w->body, 1, 0, 0, ax);
            double spin = -speed / (w->ring_radius + w->tube_radius * 0.7);
            dBodySetAngularVel(w->body, ax[0] * spin, ax[1] * spin, ax[2] * spin);
        }
    }
    pair_test::set_velocity(t.mover, v);
    outcome o{1e9, 0};
    const int ticks = 5 * 128, last = 2 * 128;
    for (int i = 0; i < ticks; i++) {
        if (m.on_ground) {
            // Held at its speed straight ahead, as a rider on the throttle.
            dVector3 f;
            dBodyVectorToWorld(t.mover->bodies[BODY_FRAME], 0, 0, -1, f);
            const dReal *fv = dBodyGetLinearVel(t.mover->bodies[BODY_FRAME]);
            double ahead = fv[0] * f[0] + fv[1] * f[1] + fv[2] * f[2];
            t.mover->throttle = (float)std::clamp((speed - ahead) * 0.25, 0.0, 1.0);
            t.mover->steer = 0;
        }
        t.tick(m.on_ground);
        double d = t.centre_lines_apart();
        o.closest = std::min(o.closest, d);
        if (i >= ticks - last && d < INSIDE) o.inside_seconds += 1.0 / 128;
    }
    return o;
}

}  // namespace

// Pushed sideways into each other in free space (the sets alone at work),
// or one ridden on the throttle into the other's side on flat ground: the
// frames' centre lines never come closer than the tanks and the riders'
// knees between them allow. Sets with gaps between their spheres let one
// bike's sets pass in between the other's (a rear wheel through the other's
// swingarm and spine), where the sphere pairs' normals point every way and
// hold the two together.
TEST_F(pair_test, BikesThatMeetPartAgain) {
    const meeting cases[] = {
        {"side by side", 0, 0, SIDE_START, {-1, 0}, false},
        {"1.6 ft ahead", 0, -1.6, SIDE_START, {-1, 0}, false},
        {"1.6 ft behind", 0, 1.6, SIDE_START, {-1, 0}, false},
        {"rear wheel into the side", -90, 0, 4.5, {-1, 0}, false},
        {"crossing at 30 degrees", 30, 8.66, 5, {0, 0}, true},
        {"crossing into the front", 30, 8.66 - 1.6, 5, {0, 0}, true},
        {"crossing into the rear", 30, 8.66 + 1.6, 5, {0, 0}, true},
    };
    for (const meeting &m : cases)
        for (double speed : {6.0, 12.0}) {
            SCOPED_TRACE(std::string(m.name) + " at " + std::to_string((int)speed) + " ft/s");
            outcome o = meet(*this, m, speed);
            std::printf(
                "%-26s %4.0f ft/s: frames' centre lines %.2f ft apart at the closest, under %.1f ft for %.2f s "
                "of the last two\n",
                m.name, speed, o.closest, INSIDE, o.inside_seconds);
            EXPECT_GT(o.closest, APART);
            EXPECT_EQ(o.inside_seconds, 0);
            bike_destroy(mover);
            bike_destroy(other);
            mover = other = nullptr;
            dWorldSetGravity(ode_world, 0, -sim_gravity, 0);
            dJointGroupEmpty(contact_group);
        }
}
