// The physical sanity harness: a stock bike on procedural or generated
// ground, ticked headless in the race's order (tyre contacts, world step,
// emptied contact group, bike step), with every body checked finite every
// tick.
#pragma once

#include "vehicle_fixture.h"

#include <cmath>

#include "terrain/terrain.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/bike_step.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"
#include "vehicle/wheel.h"
#include "vehicle/world.h"

namespace sanity {

constexpr double G = 32.0;

// Ground material for the tests: friction 1 at every speed, rolling drag 4 lbf.
inline void plain_dirt(terrain *t) {
    for (int k = 0; k < TILE_CURVE_POINTS; k++) {
        t->tile_friction[0][k] = friction_point{0, 0};
        t->tile_roll_resist[0][k] = roll_point{0, 0, 0};
    }
    t->tile_friction[0][0] = {1.0f, 10};
    t->tile_friction[0][1] = {1.0f, 40};
    t->tile_roll_resist[0][0] = {4, 4, 1};
    for (int i = 0; i < (1 << (2 * t->size_exponent)); i++) t->tilemap[i] = 0;
}

// A plane rising along -z (the bike's forward direction) at the given
// angle; a negative angle falls along -z.
inline void slope(terrain *t, double degrees) {
    int c = t->samples_per_side;
    double k = std::tan(degrees * M_PI / 180);
    for (int z = 0; z < c; z++)
        for (int x = 0; x < c; x++) t->heights[z * c + x] = (float)((c - 1 - z) * t->spacing * k + 300);
    terrain_update_height_range(t);
}

inline double speed(dBodyID body) {
    const dReal *v = dBodyGetLinearVel(body);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Horizontal heading of the frame's forward (-z) axis, radians about +y.
inline double heading(dBodyID frame) {
    dVector3 f;
    dBodyVectorToWorld(frame, 0, 0, -1, f);
    return std::atan2(-f[0], -f[2]);
}

struct ride : vtest::world_test {
    bike *b = nullptr;
    int bad_ticks = 0;
    int ticks = 0;

    void SetUp() override {
        world_test::SetUp();
        plain_dirt(&track_terrain);
        race_clock.tick = 10000;
        race_clock.start_tick = 0;
    }
    void TearDown() override {
        if (b) bike_destroy(b);
        b = nullptr;
        world_test::TearDown();
    }

    // A bike with the default setup at ground point (x, z), heading -z, stood
    // on the ground and let down by set_down onto its tyres.
    // pitch_degrees tilts the nose up about the world x axis (for slopes).
    void spawn(const char *model, float x, float z, float pitch_degrees = 0, float set_down = BIKE_STAND_SET_DOWN) {
        b = bike_create(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
        setup_reset_refusals();
        setup_apply_stability(100);
        bike_reset(b);
        setup_apply_to_bike(b);
        bike_set_dab_when_stopped(b, 1);
        bike_set_automatic_shifting(b, 1);
        // The normal steering model; the arcade model (the setup's default)
        // adds a tail drag and a lean motor of its own.
        bike_set_arcade_physics(b, 0);
        if (pitch_degrees != 0) bike_rotate(b, 1, 0, 0, (float)(pitch_degrees * M_PI / 180));
        bike_stand_on_ground(b, x, z, set_down);
        b->clutch = 1;
    }

    // One race tick of this bike's physics.
    void tick() {
        wheel_collide_terrain(&track_terrain, &b->front_contact, 1);
        wheel_collide_terrain(&track_terrain, &b->rear_contact, 1);
        step_after_contacts();
    }
    // The rest of the race's tick once this tick's contacts are made: the
    // world step, the emptied contact group, the bike step, the finite check.
    void step_after_contacts() {
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
        race_clock.tick++;
        bike_step(b);
        ticks++;
        for (dBodyID body : b->bodies)
            if (!vtest::body_finite(body)) bad_ticks++;
    }
    void run(double seconds) {
        int n = (int)std::lround(seconds * 128);
        for (int i = 0; i < n && bad_ticks == 0; i++) tick();
    }
    // Rides with the throttle held by a proportional rider toward speed v.
    void ride_at(double v, double seconds) {
        int n = (int)std::lround(seconds * 128);
        for (int i = 0; i < n && bad_ticks == 0; i++) {
            double t = (v - forward_speed()) * 0.25;
            b->throttle = (float)(t < 0 ? 0 : (t > 1 ? 1 : t));
            tick();
        }
    }
    dBodyID frame() const { return b->bodies[BODY_FRAME]; }
    double frame_speed() const { return speed(b->bodies[BODY_FRAME]); }
    const dReal *frame_pos() const { return dBodyGetPosition(b->bodies[BODY_FRAME]); }
    double forward_speed() const {
        dVector3 f;
        dBodyVectorToWorld(b->bodies[BODY_FRAME], 0, 0, -1, f);
        const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
        return v[0] * f[0] + v[1] * f[1] + v[2] * f[2];
    }
    // Sets every body moving forward at v, the wheels spinning to match.
    void launch(double v) {
        dVector3 f;
        dBodyVectorToWorld(frame(), 0, 0, -1, f);
        for (dBodyID body : b->bodies) dBodySetLinearVel(body, f[0] * v, f[1] * v, f[2] * v);
        // The rider's recent velocities too: the launch is no impact.
        for (auto &slot : b->rider_velocity_ring)
            for (int i = 0; i < 3; i++) slot[i] = (float)(f[i] * v);
        bike_wheel *wheels[2] = {&b->front_contact, &b->rear_contact};
        for (bike_wheel *w : wheels) {
            dVector3 ax;
            dBodyVectorToWorld(w->body, 1, 0, 0, ax);
            double spin = -v / (w->ring_radius + w->tube_radius * 0.7);
            dBodySetAngularVel(w->body, ax[0] * spin, ax[1] * spin, ax[2] * spin);
        }
    }
    // Weight on each tyre from the contact feedback.
    double front_load() const { return b->front_contact.feedback.f1[1]; }
    double rear_load() const { return b->rear_contact.feedback.f1[1]; }
    double weight() const { return b->total_mass * G; }
    double overall_ratio(int gear) const { return b->info.gear_ratio[gear] * b->info.primary_ratio * b->final_drive; }
};

}  // namespace sanity
