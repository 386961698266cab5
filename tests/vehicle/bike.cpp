/*
 * Checks a motorcycle simulated as seven ODE bodies held together by six joints, from its creation
 * out of a model table and data files to its controls, reset, placement on the ground and validity
 * check. A case creates a bike in the world of the base fixture, changes its record or bodies
 * directly or through the bike_ functions, and reads the result back from the record or from ODE.
 * The fixture destroys whatever bike is left in b, so a case that destroys one itself must put
 * null or a new bike there. Terrain contacts gather in the shared contact_group and have to be
 * emptied after each collision pass, or they would act in later steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "gfx/glprobe.h"
#include "gfx/model.h"
#include "gfx/png.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "support/gl_context.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/bike_step.h"
#include "vehicle/collide.h"
#include "vehicle/crash.h"
#include "vehicle/shape.h"
#include "vehicle/world.h"
#include "vehicle_fixture.h"

namespace {

struct bike_test : vtest::world_test {
    bike *b = nullptr;
    // The models and textures a case loads belong to a load generation of
    // its own and are purged after it, so the next case in this process
    // loads from its own data folder.
    void SetUp() override {
        vtest::world_test::SetUp();
        model_generation++;
        texture_generation++;
    }
    void TearDown() override {
        // This also runs with b still null, after cases that keep their bikes in locals. The bike
        // has to go before the purge, which drops only what is no longer in use, and before the
        // base class takes down the world.
        bike_destroy(b);
        model_generation++;
        texture_generation++;
        model_purge_unused();
        texture_purge_unused();
        vtest::world_test::TearDown();
    }
};

double body_mass(dBodyID body) {
    dMass m;
    dBodyGetMass(body, &m);
    return m.mass;
}

// Reads three components, so it takes both a dVector3 and the pointers ODE returns. The default
// tolerance leaves room for positions that the bike's info holds as float.
void expect_vec(const dReal *got, double x, double y, double z, double tol = 1e-5) {
    EXPECT_NEAR(got[0], x, tol);
    EXPECT_NEAR(got[1], y, tol);
    EXPECT_NEAR(got[2], z, tol);
}

}  // namespace

TEST_F(bike_test, MassesOfTheSevenBodies) {
    b = bike_create("yz125", 7, "12", nullptr, nullptr, nullptr, nullptr);
    // The seven bodies below add up to it: 6.77875 + 1.5625 + 0.5625 + 0.78125 + 2 * 0.739688 +
    // 1.08375 = 12.248.
    EXPECT_NEAR(b->total_mass, 12.248, 0.001);
    // The rider's 4.6875 is split: two thirds, 3.125, ride as part of the frame and one third,
    // 1.5625, is the separate rider body.
    EXPECT_NEAR(body_mass(b->bodies[BODY_FRAME]), 3.65375 + 4.6875 * 2 / 3, 1e-6);
    EXPECT_NEAR(body_mass(b->bodies[BODY_RIDER]), 4.6875 / 3, 1e-6);
    EXPECT_NEAR(body_mass(b->bodies[BODY_FRONT_WHEEL]), 0.5625, 1e-6);
    EXPECT_NEAR(body_mass(b->bodies[BODY_REAR_WHEEL]), 0.78125, 1e-6);
    EXPECT_NEAR(body_mass(b->bodies[BODY_FORK_UPPER]), 0.739688, 1e-6);
    EXPECT_NEAR(body_mass(b->bodies[BODY_FORK_LOWER]), 0.739688, 1e-6);
    EXPECT_NEAR(body_mass(b->bodies[BODY_SWINGARM]), 2 * 0.541875, 1e-6);
    EXPECT_EQ(b->rider_id, 7);
    EXPECT_STREQ(bike_number(b), "12");
    EXPECT_FLOAT_EQ(b->engine_inertia, b->info.engine_inertia);
    // Mode 1 makes ODE integrate the rotation as a finite turn, which stays accurate for
    // fast-spinning wheels; the frame keeps the cheaper default, 0.
    EXPECT_EQ(dBodyGetFiniteRotationMode(b->bodies[BODY_FRONT_WHEEL]), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(b->bodies[BODY_REAR_WHEEL]), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(b->bodies[BODY_FRAME]), 0);
    // The fork legs lie along the fork axis: the inertia about that axis is the smallest.
    dMass m;
    dBodyGetMass(b->bodies[BODY_FORK_UPPER], &m);
    double ax[3] = {0, 1.13, 0.57}, l = std::sqrt(1.13 * 1.13 + 0.57 * 0.57);
    // The inertia about a unit axis a is a * I * a, summed over the 3 x 3 part of ODE's matrix,
    // whose rows are four numbers long. I[0] is the inertia about x, which is at right angles to
    // the fork axis because that axis has no x part.
    double along = 0, across = m.I[0];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) along += ax[r] / l * m.I[r * 4 + c] * ax[c] / l;
    EXPECT_LT(along, across);
}

TEST_F(bike_test, JointsConnectTheRightBodiesAtTheRestAnchors) {
    b = bike_create("450sxf(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    dBodyID *bd = b->bodies;
    struct {
        int joint, first, second;
    } links[] = {
        {JOINT_FRONT_AXLE, BODY_FORK_LOWER, BODY_FRONT_WHEEL}, {JOINT_REAR_AXLE, BODY_SWINGARM, BODY_REAR_WHEEL},
        {JOINT_STEERING, BODY_FORK_UPPER, BODY_FRAME},         {JOINT_FORK, BODY_FORK_UPPER, BODY_FORK_LOWER},
        {JOINT_SWINGARM, BODY_SWINGARM, BODY_FRAME},           {JOINT_RIDER, BODY_RIDER, BODY_FRAME},
    };
    // The order of the two bodies matters as well as the pair, because it sets the sign of the
    // joint's angle or position. Each joint must also write its forces into its own slot of
    // joint_feedback.
    for (const auto &l : links) {
        EXPECT_EQ(dJointGetBody(b->joints[l.joint], 0), bd[l.first]) << l.joint;
        EXPECT_EQ(dJointGetBody(b->joints[l.joint], 1), bd[l.second]) << l.joint;
        EXPECT_EQ(dJointGetFeedback(b->joints[l.joint]), &b->joint_feedback[l.joint]);
    }
    dVector3 v;
    dJointGetHingeAnchor(b->joints[JOINT_FRONT_AXLE], v);
    expect_vec(v, 0, 1.09, 1.11);
    dJointGetHingeAxis(b->joints[JOINT_FRONT_AXLE], v);
    expect_vec(v, 1, 0, 0);
    dJointGetHingeAnchor(b->joints[JOINT_REAR_AXLE], v);
    expect_vec(v, 0, 1.04, 6);
    // ODE returns axes at unit length, so the expected ones are divided by the length of (0, 1.13,
    // 0.57), about 1.266, giving (0, 0.893, 0.450). Steering and fork share this axis.
    double l = std::sqrt(1.13 * 1.13 + 0.57 * 0.57);
    dJointGetHingeAnchor(b->joints[JOINT_STEERING], v);
    expect_vec(v, 0, 2.9, 2.16);
    dJointGetHingeAxis(b->joints[JOINT_STEERING], v);
    expect_vec(v, 0, 1.13 / l, 0.57 / l);
    dJointGetSliderAxis(b->joints[JOINT_FORK], v);
    expect_vec(v, 0, 1.13 / l, 0.57 / l);
    dJointGetHingeAnchor(b->joints[JOINT_SWINGARM], v);
    expect_vec(v, 0, 1.58, 4.17);
    // The rider turns about an x axis 50 ahead of the origin (forward is -z), so a small turn
    // moves the body almost straight up or down.
    dJointGetHinge2Anchor(b->joints[JOINT_RIDER], v);
    expect_vec(v, 0, 4.5, -50);
    dJointGetHinge2Axis1(b->joints[JOINT_RIDER], v);
    expect_vec(v, 0, std::sqrt(0.5), std::sqrt(0.5));
    dJointGetHinge2Axis2(b->joints[JOINT_RIDER], v);
    expect_vec(v, 1, 0, 0);

    EXPECT_NEAR(dJointGetHingeParam(b->joints[JOINT_STEERING], dParamLoStop), -M_PI / 4, 1e-9);
    EXPECT_NEAR(dJointGetHingeParam(b->joints[JOINT_STEERING], dParamHiStop), M_PI / 4, 1e-9);
    // The fork slides from -1 to 0 and the swingarm turns from -0.55 to 0. The rest pose reads as
    // 0, so both start at the end of their travel and can move one way only. No bounce means the
    // fork doesn't spring back off its stop.
    EXPECT_NEAR(dJointGetSliderParam(b->joints[JOINT_FORK], dParamLoStop), -1, 1e-9);
    EXPECT_EQ(dJointGetSliderParam(b->joints[JOINT_FORK], dParamHiStop), 0);
    EXPECT_EQ(dJointGetSliderParam(b->joints[JOINT_FORK], dParamBounce), 0);
    EXPECT_NEAR(dJointGetHingeParam(b->joints[JOINT_SWINGARM], dParamLoStop), -0.55, 1e-6);
    EXPECT_EQ(dJointGetHingeParam(b->joints[JOINT_SWINGARM], dParamHiStop), 0);
    // Equal stops lock the turn about the first axis.
    EXPECT_EQ(dJointGetHinge2Param(b->joints[JOINT_RIDER], dParamLoStop), 0);
    EXPECT_EQ(dJointGetHinge2Param(b->joints[JOINT_RIDER], dParamHiStop), 0);
    // Rest pose reads as zero on every joint.
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_STEERING]), 0, 1e-9);
    EXPECT_NEAR(dJointGetSliderPosition(b->joints[JOINT_FORK]), 0, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_SWINGARM]), 0, 1e-9);
}

// Every model builds, with all seven stock sphere sets, and goes away without
// a leak (the sanitizer build checks).
TEST_F(bike_test, AllModelsCreateAndDestroy) {
    // Each bike lives in a local and is destroyed within the loop, so b stays null. The mass
    // bounds of 10 and 14 are a rough check that holds for the whole table, not a value for one
    // model.
    for (int m = 0; m < BIKE_INFO_COUNT; m++) {
        const bike_info *info = bike_info_at(m);
        bike *one = bike_create(info->model_id, m, "999", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(one, nullptr);
        EXPECT_STREQ(bike_model_name(one), info->model_id);
        EXPECT_GT(one->total_mass, 10);
        EXPECT_LT(one->total_mass, 14);
        shape *sets[7] = {one->frame_shape, one->fork_upper_shape,  one->fork_lower_shape, one->swingarm_shape,
                          one->rider_shape, one->front_wheel_shape, one->rear_wheel_shape};
        for (shape *s : sets) {
            ASSERT_NE(s, nullptr);
            EXPECT_NE(s->master, nullptr);  // a copy, not the cached set
        }
        bike_destroy(one);
    }
}

TEST_F(bike_test, MissingAssetsWarnAndTheBikeStillWorks) {
    // A data folder with the stock shapes only: no models, no textures.
    rvtest::temp_dir data;
    for (const char *name : {"generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp",
                             "generic_swingarm.shp", "front_wheel.shp", "rear_wheel.shp", "generic_rider.shp"})
        ASSERT_TRUE(rvtest::write_file(data.file(name), rvtest::read_file(rvtest::data_dir() + name)));
    // The switch has to come before bike_create, which looks up its models, textures and shapes
    // through these roots.
    vtest::use_roots(home.path, data.path);
    b = bike_create("yz125", 1, "0123456789", "@skins/gear-team-red.png", nullptr, "@yz125-team-red.png", nullptr);
    EXPECT_STREQ(bike_number(b), "0123456");  // seven characters kept
    EXPECT_EQ(b->frame_model, nullptr);
    // "-team" comes from the texture name. The variant model is tried first, and when it fails the
    // default model is tried, so a missing model leaves one warning for each.
    EXPECT_GE(vtest::console_count("Warning: Can't load @yz125_frame-team.dm"), 1);
    EXPECT_GE(vtest::console_count("Warning: Can't load @yz125_frame.dm"), 1);  // reload with the default
    EXPECT_GE(vtest::console_count("Warning: Can't load @rider_body-team.dm or @skins/rider_body-team.dm"), 1);
    EXPECT_EQ(vtest::console_count("@rider_body_fp-team.dm"), 0);  // loaded without warning
    // A texture that can't be used leaves the bike without a name for it, not with the name that
    // was asked for.
    EXPECT_EQ(bike_graphics_texture_name(b), nullptr);
    bike_set_throttle(b, 0.5f);
    EXPECT_FLOAT_EQ(bike_throttle(b), 0.5f);
}

TEST_F(bike_test, UnsafeTextureNamesAreDropped) {
    b = bike_create("yz125", 1, "5", "@../../etc/x-a-b.png", "/etc/passwd", nullptr, nullptr);
    EXPECT_EQ(vtest::console_count("etc/x-a.dm"), 0);  // no variant lookup under the refused name
    // Had the refused name been used, its "-a" would have led to a lookup of this model, just as
    // "-team" does above.
    EXPECT_EQ(vtest::console_count("Warning: Can't load @rider_body-a.dm"), 0);
}

// The part of the texture name from one dash up to the next goes into the model name before its
// extension: "-team" out of "yz125-team-red". A name with one dash has no such part, and a model
// name without the extension has no place for it, so both give null. Two dashes in a row give a
// lone "-".
TEST(BikeNames, VariantModelName) {
    struct {
        const char *file, *texture, *expected;
    } cases[] = {
        {"@yz125_frame.dm", "@yz125-team-red.png", "@yz125_frame-team.dm"},
        {"@yz125_frame.dm", "@yz125-red.png", nullptr},
        {"@yz125_frame.dm", "@skins/yz125-team-red.png", "@yz125_frame-team.dm"},
        {"@yz125_frame.dm", "@my-skins/x-a/yz125.png", nullptr},  // dashes before the last "/" don't count
        {"@yz125_frame", "@yz125-team-red.png", nullptr},
        {"@bikes.v2/frame", "@yz125-team-red.png", nullptr},
        {"@a.b.dm", "@x--y.png", "@a.b-.dm"},
    };
    for (const auto &c : cases) {
        // The caller owns the result and releases it with free, which takes the null of the
        // refused cases as well.
        char *got = variant_model_name(c.file, c.texture, ".dm");
        if (c.expected) {
            ASSERT_NE(got, nullptr) << c.file << " " << c.texture;
            EXPECT_STREQ(got, c.expected);
        } else {
            EXPECT_EQ(got, nullptr) << c.file << " " << c.texture;
        }
        std::free(got);
    }
}

TEST_F(bike_test, ResetRestoresTheRestPoseAndClearsRunState) {
    b = bike_create("kx125", 3, "3", nullptr, nullptr, nullptr, nullptr);
    // Each body is moved, set going and given a force, so that a reset which misses one of the
    // three shows up on that body.
    for (dBodyID body : b->bodies) {
        dBodySetPosition(body, 50, 60, 70);
        dBodySetLinearVel(body, 1, 2, 3);
        dBodyAddForce(body, 5, 5, 5);
    }
    b->gear = 3;
    b->throttle = 1;
    b->crash_timer = 100;
    b->crash_count = 4;
    b->stall_flag = 2;
    b->activity = 0;
    b->left_foot[0] = 9;
    b->front_contact.depth = 0.5f;
    b->handling.roll_damping = 12;
    b->wheel_track_ring[5][2] = 3;
    int tick = 42;
    // The array must lose its items but keep its storage in the reset, which takes an item to
    // test: an array that was empty all along would have neither.
    ASSERT_TRUE(growable_array_append(&b->gate_ticks, &tick));
    // The robot and learning fields the race logic owns.
    const float point[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(growable_array_append(&b->robot_path, point));
    ASSERT_TRUE(growable_array_append(&b->line_samples[1], point));
    b->personality = 2;
    b->path_index = b->robot_segment = b->last_advance_tick = b->recovery_countdown = 3;
    b->start_timer = 1.5f;
    b->smoothed_throttle = 0.75f;
    b->grip_limit_tick = 99;
    b->recent_line_ids[3] = 7;
    b->cancelled_parities = 2;
    // A crashed bike has its rider loose, so the reset has to join the rider to the frame again.
    dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
    b->joint_feedback[2].f1[1] = 7;
    // ODE vectors have a fourth, padding element. This one shows that the reset clears three
    // components and leaves the fourth alone.
    b->joint_feedback[2].f1[3] = 8;

    bike_reset(b);
    // The order has to match the body indexes, because k picks both the body and its rest
    // position. The fork's upper part rests at the steering head.
    const float *rest[7] = {b->info.frame_position, b->info.front_wheel.centre,  b->info.rear_wheel.centre,
                            b->info.steering_head,  b->info.fork_lower_position, b->info.swingarm_position,
                            b->info.rider_point};
    for (int k = 0; k < 7; k++) {
        expect_vec(dBodyGetPosition(b->bodies[k]), rest[k][0], rest[k][1], rest[k][2]);
        expect_vec(dBodyGetLinearVel(b->bodies[k]), 0, 0, 0);
        expect_vec(dBodyGetForce(b->bodies[k]), 0, 0, 0);
        const dReal *q = dBodyGetQuaternion(b->bodies[k]);
        // ODE keeps quaternions at unit length, so w = 1 alone means no rotation; x, y and z
        // needn't be checked.
        EXPECT_NEAR(q[0], 1, 1e-12);
    }
    EXPECT_EQ(b->gear, 0);
    EXPECT_EQ(b->throttle, 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->crash_count, 0);
    EXPECT_EQ(b->stall_flag, 0);
    EXPECT_EQ(b->activity, 1);
    EXPECT_EQ(b->grip_limit_tick, -1000000);
    EXPECT_EQ(b->gate_ticks.count, 0);
    EXPECT_EQ(b->robot_path.count, 0);
    EXPECT_EQ(b->line_samples[1].count, 0);
    EXPECT_EQ(b->personality, 0);
    EXPECT_EQ(b->path_index + b->robot_segment + b->last_advance_tick + b->recovery_countdown, 0);
    EXPECT_EQ(b->start_timer, 0.0f);
    EXPECT_EQ(b->smoothed_throttle, 0.0f);
    EXPECT_EQ(b->recent_line_ids[3], 0);
    EXPECT_EQ(b->cancelled_parities, 0);
    EXPECT_EQ(b->last_bike_contact_tick, -1);
    EXPECT_EQ(b->first_bike_contact_tick, -1);
    EXPECT_EQ(b->landing_multiplier, 1);
    EXPECT_EQ(b->gate_ticks.count, 0);
    EXPECT_NE(b->gate_ticks.items, nullptr);  // storage kept
    EXPECT_EQ(b->wheel_track_ring[5][2], 0);
    EXPECT_EQ(b->joint_feedback[2].f1[1], 0);
    EXPECT_EQ(b->joint_feedback[2].f1[3], 8);  // only the first three components
    // The rider is attached again, although the test had left this joint without bodies.
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), b->bodies[BODY_RIDER]);
    EXPECT_EQ(b->left_foot[0], 9);            // kept
    EXPECT_EQ(b->front_contact.depth, 0.5f);  // kept
    EXPECT_EQ(b->handling.roll_damping, 12);  // setup kept

    bike once_copy;
    // A second reset must change nothing. The copy is made byte by byte, padding included, because
    // memcmp compares the padding too. It is only an image of the record and must not be passed to
    // bike_destroy.
    std::memcpy(&once_copy, b, sizeof once_copy);
    bike_reset(b);
    EXPECT_EQ(std::memcmp(&once_copy, b, sizeof once_copy), 0);
}

TEST_F(bike_test, RotateAboutTheOriginThenTranslate) {
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // The turn is about the world's origin, not the bike's centre, so it must come before the
    // move. The frame rests at z = 3.6; a quarter turn about y takes that to x = 3.6, and the move
    // makes it 13.6. Moved first, the frame would end at x = 3.6, z = -10.
    bike_rotate(b, 0, 1, 0, (float)(M_PI / 2));
    bike_translate(b, 10, 0, 0);
    expect_vec(dBodyGetPosition(b->bodies[BODY_FRAME]), 13.6, 1.98, 0, 1e-5);
    expect_vec(dBodyGetPosition(b->bodies[BODY_REAR_WHEEL]), 16, 1.04, 0, 1e-5);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 1, 0, M_PI / 2);
    for (dBodyID body : b->bodies) {
        const dReal *got = dBodyGetRotation(body);
        // ODE stores a rotation as three rows of four; elements 3, 7 and 11 are padding and are
        // left out.
        for (int i = 0; i < 12; i++)
            if (i % 4 != 3) {
                EXPECT_NEAR(got[i], r[i], 1e-6);
            }
    }
}

TEST_F(bike_test, ActivityWakeDecayAndFreeze) {
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    auto all_enabled = [&](int want) {
        for (dBodyID body : b->bodies)
            if (dBodyIsEnabled(body) != want) return false;
        return true;
    };
    // Bodies run only above 0.25. Waking gives a bike at exactly 0 the full 1, leaves 0.5 alone,
    // and lifts 0.1 or -0.3 just to 0.25, where the bodies are disabled.
    struct {
        float before, after;
        int enabled;
    } wakes[] = {{0, 1, 1}, {0.5f, 0.5f, 1}, {0.1f, 0.25f, 0}, {0.25f, 0.25f, 0}, {-0.3f, 0.25f, 0}, {1, 1, 1}};
    for (const auto &w : wakes) {
        // Starts each row with the bodies enabled, so that the rows expecting them disabled show
        // the work of bike_wake itself.
        bike_set_active(b);
        b->activity = w.before;
        bike_wake(b);
        EXPECT_FLOAT_EQ(b->activity, w.after) << w.before;
        EXPECT_TRUE(all_enabled(w.enabled)) << w.before;
    }

    bike_set_inactive(b);
    EXPECT_EQ(b->activity, 0);
    EXPECT_TRUE(all_enabled(0));
    bike_wake(b);
    EXPECT_EQ(b->activity, 1);
    // Each call takes off 1/128. After 95 calls the activity is 33/128, just above 0.25, and the
    // 96th brings it to exactly 0.25, where the bodies freeze. Another 32 calls use up the rest,
    // and 0 is the floor. These steps are exact in float, so the tests can compare for equality.
    for (int i = 0; i < 95; i++) bike_decay_activity(b);
    EXPECT_TRUE(all_enabled(1));
    EXPECT_EQ(bike_is_active(b), 1);
    bike_decay_activity(b);
    EXPECT_EQ(b->activity, 0.25f);
    EXPECT_TRUE(all_enabled(0));
    EXPECT_EQ(bike_is_active(b), 0);
    dBodyAddForce(b->bodies[BODY_FRAME], 1, 2, 3);
    for (int i = 0; i < 32; i++) bike_decay_activity(b);
    EXPECT_EQ(b->activity, 0);
    expect_vec(dBodyGetForce(b->bodies[BODY_FRAME]), 0, 0, 0);  // zeroed while frozen
    bike_decay_activity(b);
    EXPECT_EQ(b->activity, 0);
    EXPECT_TRUE(all_enabled(0));

    // Forces collected while the bike is inactive must not push it when it becomes active again,
    // so activation clears them.
    dBodyAddForce(b->bodies[BODY_FRAME], 1, 2, 3);
    bike_set_active(b);
    expect_vec(dBodyGetForce(b->bodies[BODY_FRAME]), 0, 0, 0);
    dBodyAddForce(b->bodies[BODY_FRAME], 1, 2, 3);
    bike_set_inactive(b);  // from an active bike the forces stay
    expect_vec(dBodyGetForce(b->bodies[BODY_FRAME]), 1, 2, 3);
}

TEST_F(bike_test, SettersClampIntoTheirRanges) {
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    using setter = void (*)(bike *, float);
    // A row is the setter, the field it writes, a value below the range and what is stored, one
    // above and what is stored, and the value of a new bike. The fields point into b, so the table
    // can only be built after bike_create.
    struct {
        setter set;
        float *field;
        float low_in, low_out, high_in, high_out, fresh;
    } cases[] = {
        {bike_set_roll_damping, &b->handling.roll_damping, -1, 0, 101, 100, 60},
        {bike_set_leveling, &b->handling.leveling, -1, 0, 200, 100, 20},
        {bike_set_roll_limit_factor, &b->handling.roll_limit_factor, -1, 0, 65, 64, 10},
        {bike_set_roll_limit_angle, &b->handling.roll_limit_angle, -1, 0, 4, (float)M_PI, (float)(M_PI / 4)},
        {bike_set_steering_damping, &b->handling.steering_damping, -1, 0, 101, 100, 45},
        {bike_set_steering_strength, &b->handling.steering_strength, -1, 0, 101, 100, 75},
        {bike_set_max_steering_force, &b->handling.max_steering_force, -1, 0, 1001, 1000, 400},
        {bike_set_direct_steering, &b->handling.direct_steering, -1, 0, 2, 1, 1},
        {bike_set_slow_damping_speed, &b->handling.slow_damping_speed, -1, 0, 101, 100, 0},
        {bike_set_slow_damping_factor, &b->handling.slow_damping_factor, 0, 1, 11, 10, 1},
        {bike_set_landing_damping_falloff, &b->handling.landing_damping_falloff, -1, 0, 1, 0.5f, 0.25f},
        {bike_set_landing_damping_factor, &b->handling.landing_damping_factor, 0, 1, 4, 3, 2},
        {bike_set_auto_clutch_rpm, &b->handling.auto_clutch_rpm, -1, 0, 6000, 5000, 5000},
        {bike_set_front_brake_torque, &b->handling.brake_torque, -1, 0, 501, 500, 250},
        {bike_set_rear_brake_torque, &b->handling.rear_brake_torque, -1, 0, 501, 500, 250},
        {bike_set_max_dab_speed, &b->handling.max_dab_speed, 0, 7, 101, 100, 30},
        {bike_set_full_lock_speed, &b->handling.full_lock_speed, 0, 1, 101, 100, 10},
        {bike_set_restricted_lock_speed, &b->handling.restricted_lock_speed, 0, 1, 101, 100, 50},
        {bike_set_restricted_lock_angle, &b->handling.restricted_lock_angle, -1, 0, 1, (float)(M_PI / 4), 0.0872665f},
        {bike_set_steer, &b->steer, -2, -1, 2, 1, 0},
        {bike_set_clutch, &b->clutch, -2, 0, 2, 1, 0},
        {bike_set_front_brake, &b->front_brake_control, -2, 0, 2, 1, 0},
        {bike_set_rear_brake, &b->rear_brake_control, -2, 0, 2, 1, 0},
        {bike_set_throttle, &b->throttle, -2, 0, 2, 1, 0},
        {bike_set_lean, &b->lean, -2, -1, 2, 1, 0},
        {bike_set_sit_dab, &b->sit_dab, -2, 0, 2, 1, 0},
        {bike_set_back_up, &b->back_up, -2, 0, 2, 1, 0},
    };
    for (const auto &c : cases) {
        // Has to come first, since the setters below overwrite the value a new bike starts with.
        EXPECT_FLOAT_EQ(*c.field, c.fresh);
        c.set(b, c.low_in);
        EXPECT_FLOAT_EQ(*c.field, c.low_out);
        c.set(b, c.high_in);
        EXPECT_FLOAT_EQ(*c.field, c.high_out);
        // NaN fails ordinary range comparisons, so clamping alone could let it through. Which
        // number is stored is left open, as long as it is finite.
        c.set(b, NAN);
        EXPECT_TRUE(std::isfinite(*c.field));
    }
    // Crashed: throttle, sit/dab, back-up and lean are held at 0; the rest still store.
    b->crash_timer = 10;
    // The bike counts as crashed while crash_timer is above 0. Clutch and brakes are tried with
    // values inside their ranges, so what is stored is what was asked for.
    bike_set_throttle(b, 0.8f);
    bike_set_sit_dab(b, 1);
    bike_set_back_up(b, 1);
    bike_set_lean(b, 0.5f);
    bike_set_clutch(b, 0.3f);
    bike_set_front_brake(b, 0.4f);
    bike_set_rear_brake(b, 0.6f);
    EXPECT_EQ(b->throttle, 0);
    EXPECT_EQ(b->sit_dab, 0);
    EXPECT_EQ(b->back_up, 0);
    EXPECT_EQ(b->lean, 0);
    EXPECT_FLOAT_EQ(b->clutch, 0.3f);
    EXPECT_FLOAT_EQ(b->front_brake_control, 0.4f);
    EXPECT_FLOAT_EQ(b->rear_brake_control, 0.6f);
}

// A shift acts only when the lever leaves 0, so each press needs a bike_shift(b, 0) before the
// next one counts. Gears are numbered from 0, and five speeds end at 4.
TEST_F(bike_test, ShiftingIsEdgeTriggeredAndSkipsAbsentGears) {
    b = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);  // five speeds
    for (int i = 0; i < 5; i++) {
        bike_shift(b, 1);
        bike_shift(b, 0);
    }
    EXPECT_EQ(bike_gear(b), 4);
    bike_set_gear(b, 0);
    bike_shift(b, 1);
    bike_shift(b, 1);
    EXPECT_EQ(bike_gear(b), 1);  // held: once
    bike_shift(b, 0);
    bike_shift(b, 1);
    EXPECT_EQ(bike_gear(b), 2);
    bike_shift(b, 0);
    // Three presses down from gear 2 go to 1, then 0, and the third stays at 0.
    bike_shift(b, -1);
    bike_shift(b, 0);
    bike_shift(b, -1);
    bike_shift(b, 0);
    bike_shift(b, -1);
    EXPECT_EQ(bike_gear(b), 0);
    bike_shift(b, 0);
    bike_shift(b, 2);  // outside -1..1: ignored
    EXPECT_EQ(bike_gear(b), 0);
    // The lever is at 1 after a release of sorts at 2 was ignored, so only the crash timer can be
    // what holds the gear at 0.
    b->crash_timer = 5;
    bike_shift(b, 1);
    EXPECT_EQ(bike_gear(b), 0);
    bike_set_gear(b, 5);  // no crash check; steps down past the absent gear
    EXPECT_EQ(bike_gear(b), 4);
    bike_set_gear(b, -3);
    EXPECT_EQ(bike_gear(b), 0);
    b->crash_timer = 0;

    bike *six = bike_create("kx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // Steps down from 9 to the last gear this model has, the sixth.
    bike_set_gear(six, 9);
    EXPECT_EQ(bike_gear(six), 5);
    bike_destroy(six);
}

TEST_F(bike_test, GearingSuspensionAndMassShare) {
    b = bike_create("rs50yz", 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(b->final_drive, 55.0f / 12);
    // The offsets are in teeth, countershaft first: 12 - 2 = 10 and 55 + 2 = 57 make 5.7.
    bike_set_gearing(b, -2, 2);
    EXPECT_FLOAT_EQ(b->final_drive, 5.7f);
    bike_set_gearing(b, -5, 9);  // offsets clamp to -2..2
    EXPECT_FLOAT_EQ(b->final_drive, 5.7f);
    // 4 - 2 would leave two teeth. The countershaft never goes below three here, hence 55 / 3.
    b->info.countershaft_teeth = 4;
    bike_set_gearing(b, -2, 0);
    EXPECT_FLOAT_EQ(b->final_drive, 55.0f / 3);

    // Spring rate, preload and oil are given as fractions of a range: 0 takes its first end, 1 its
    // second, and 0.5 the middle of 0.416667 and 0.25, about 0.333. The shock's spring fraction of
    // 2 counts as 1.
    bike_set_fork(b, 9, 0.1f, 0, 1, 0.5f);
    EXPECT_FLOAT_EQ(b->fork_compression_damping, 120);
    EXPECT_FLOAT_EQ(b->fork_rebound_damping, 15);
    EXPECT_FLOAT_EQ(b->fork_spring_rate, b->info.fork_spring_range[0]);
    EXPECT_FLOAT_EQ(b->fork_preload, b->info.fork_preload_range[1]);
    EXPECT_FLOAT_EQ(b->fork_oil, (0.416667f + 0.25f) / 2);
    bike_set_shock(b, 1, 1, 2, -1);
    EXPECT_FLOAT_EQ(b->shock_compression_damping, 800);
    EXPECT_FLOAT_EQ(b->shock_spring_rate, b->info.shock_spring_range[1]);
    EXPECT_FLOAT_EQ(b->shock_preload, 0);
    bike_set_rider_springs(b, 2, -1);
    bike_set_rider_damping(b, 0.25f, 0.75f);
    EXPECT_EQ(b->rider_vertical_spring, 1);
    EXPECT_EQ(b->rider_forward_spring, 0);
    EXPECT_EQ(b->rider_vertical_damping, 0.25f);
    EXPECT_EQ(b->rider_forward_damping, 0.75f);

    float total = b->total_mass;
    // The rider body's share of 4.6875 is held between 0.33 and 0.5, and the frame carries the
    // rest. Asking for 0.2 gives the rider 0.33 * 4.6875 = 1.547; frame and rider together stay at
    // 8.02875, so total_mass needs no update.
    struct {
        float asked, used;
    } shares[] = {{0.2f, 0.33f}, {0.9f, 0.5f}, {0.4f, 0.4f}};
    for (const auto &s : shares) {
        bike_set_rider_mass_distribution(b, s.asked);
        EXPECT_NEAR(body_mass(b->bodies[BODY_RIDER]), s.used * 4.6875, 1e-5);
        EXPECT_NEAR(body_mass(b->bodies[BODY_FRAME]) + body_mass(b->bodies[BODY_RIDER]), 3.34125 + 4.6875, 1e-5);
    }
    EXPECT_EQ(b->total_mass, total);
}

TEST_F(bike_test, OptionBitsChangeOnlyTheirOwnBits) {
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // 0x8d is bits 0, 2, 3 and 7. Bits 1 and 2 together hold the stop-wheelies mode, so a new bike
    // is in mode 2, and mode 0 leaves 0x89.
    EXPECT_EQ(b->options, 0x8d);
    EXPECT_EQ(bike_arcade_physics(b), 0);
    bike_set_stop_wheelies(b, 2);
    EXPECT_EQ(b->options & 6, 4);
    EXPECT_EQ(bike_stop_wheelies_mode(b), 2);
    bike_set_stop_wheelies(b, 3);
    EXPECT_EQ(b->options & 6, 6);
    bike_set_stop_wheelies(b, 0);
    EXPECT_EQ(b->options, 0x89);
    using setter = void (*)(bike *, int);
    using getter = int (*)(const bike *);
    struct {
        setter set;
        getter get;
        int bit;
    } bits[] = {
        {bike_set_option_bit0, bike_option_bit0, 0},
        {bike_set_front_antilock, bike_front_antilock, 3},
        {bike_set_rear_antilock, bike_rear_antilock, 4},
        {bike_set_automatic_shifting, bike_automatic_shifting, 5},
        {bike_set_dab_when_stopped, bike_dab_when_stopped, 6},
        {bike_set_realign_after_fall, bike_realign_after_fall, 7},
    };
    for (const auto &o : bits) {
        uint8_t before = b->options;
        o.set(b, 1);
        // Comparing the whole byte, not just the bit, catches a setter that disturbs its
        // neighbours: bit 4 turns 0x89 into 0x99 and nothing else.
        EXPECT_EQ(b->options, before | (1 << o.bit));
        EXPECT_EQ(o.get(b), 1);
        o.set(b, 2);  // only the lowest bit counts
        EXPECT_EQ(b->options, before & ~(1 << o.bit));
        EXPECT_EQ(o.get(b), 0);
        o.set(b, (before >> o.bit) & 1);
        EXPECT_EQ(b->options, before);
    }
    // This flag lives in options2, so options must still be as the loop left it.
    bike_set_arcade_physics(b, 1);
    EXPECT_EQ(b->options2, 1);
    EXPECT_EQ(b->options, 0x89);
}

TEST_F(bike_test, GettersReadTheRecord) {
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(bike_class_name(b), "125");
    EXPECT_EQ(bike_frame_body(b), b->bodies[BODY_FRAME]);
    EXPECT_EQ(bike_rider_body(b), b->bodies[BODY_RIDER]);
    EXPECT_FLOAT_EQ(bike_max_rpm(b), 12750);
    dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 3, -10);
    // Speed is measured along the bike's forward direction, -z: 10 ft/s * 3600 / 5280 = 6.818 mph.
    // The 3 ft/s upwards doesn't count.
    EXPECT_NEAR(bike_speed_mph(b), 6.81818, 1e-4);
    // The turn changes the bike's heading but not its velocity, so the same motion now reads as
    // going backwards.
    bike_rotate(b, 0, 1, 0, (float)M_PI);  // facing +z now
    EXPECT_NEAR(bike_speed_mph(b), -6.81818, 1e-4);
    EXPECT_EQ(bike_mishap_pending(b), 0);
    b->stall_flag = 1;
    EXPECT_EQ(bike_mishap_pending(b), 1);
    b->stall_flag = 2;
    EXPECT_EQ(bike_mishap_pending(b), 1);
    // A finished bike no longer reports a mishap, even with the stall flag still set.
    b->finished = 1;
    EXPECT_EQ(bike_mishap_pending(b), 0);
    b->engine_speed = 1000;
    // engine_speed is in radians per second: 1000 * 60 / (2 * pi) = 9549.3.
    EXPECT_NEAR(bike_engine_rpm(b), 9549.2966, 0.01);
}

// The physics world alone steps a bike for 2 s: no tyres and no contacts, so
// it falls freely while its joints hold it together.
TEST_F(bike_test, HeadlessWorldStepsTheBikeForTwoSeconds) {
    b = bike_create("450sxf(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_translate(b, 256, 0.25f, 256);
    const dReal *axle = dBodyGetPosition(b->bodies[BODY_REAR_WHEEL]);
    const dReal *arm = dBodyGetPosition(b->bodies[BODY_SWINGARM]);
    // The rear axle is fixed in the swingarm, so its distance from the swingarm's centre can't
    // change however the bike tumbles. Comparing it before and after shows whether the joint held.
    double rest =
        std::sqrt(std::pow(axle[0] - arm[0], 2) + std::pow(axle[1] - arm[1], 2) + std::pow(axle[2] - arm[2], 2));
    double y0 = dBodyGetPosition(b->bodies[BODY_FRAME])[1];
    for (int tick = 0; tick < 256; tick++) {
        dBodyAddRelTorque(b->bodies[BODY_REAR_WHEEL], -5, 0, 0);  // a spinning wheel, a turning bar
        dBodyAddRelTorque(b->bodies[BODY_FORK_UPPER], 0, 2, 0);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
        for (dBodyID body : b->bodies) ASSERT_TRUE(vtest::body_finite(body)) << "tick " << tick;
    }
    double fell = y0 - dBodyGetPosition(b->bodies[BODY_FRAME])[1];
    // Half of 32 ft/s^2 times 2 s squared is 64 ft. The 1 ft of room covers the stepping, which
    // adds about 0.25 ft at 128 ticks a second, and the frame's swing about the bike's common
    // centre of mass.
    EXPECT_NEAR(fell, 0.5 * 32 * 4, 1.0);
    axle = dBodyGetPosition(b->bodies[BODY_REAR_WHEEL]);
    arm = dBodyGetPosition(b->bodies[BODY_SWINGARM]);
    double now =
        std::sqrt(std::pow(axle[0] - arm[0], 2) + std::pow(axle[1] - arm[1], 2) + std::pow(axle[2] - arm[2], 2));
    EXPECT_NEAR(now, rest, 0.01);
    double steer = dJointGetHingeAngle(b->joints[JOINT_STEERING]);
    // ODE's joint stops are not rigid, so the bar may run slightly past pi / 4.
    EXPECT_LE(std::fabs(steer), M_PI / 4 + 0.05);
    bike_destroy(b);
    b = nullptr;
}

// The number plate takes its background from the bike texture's info tags
// (clamped, rounded), ignores a tag with fewer than three numbers, and goes
// away with the bike, taking its bytes off the texture total.
TEST_F(bike_test, NumberPlateColoursAndItsRelease) {
    rvtest::gl_context gl;
    if (!gl.ok()) {
        GTEST_SKIP() << gl.error;
    }
    gl_probe();
    // Colours are fractions of 255 held to 0..1: 2 becomes 255, -1 becomes 0, and 0.5 is 127.5,
    // rounded to 128. Without a usable tag the plate is white.
    struct {
        const char *name, *info;
        uint8_t background[3];
    } cases[] = {
        {"plate_plain", nullptr, {255, 255, 255}},
        {"plate_yellow", "[numberbackground:1,1,0]", {255, 255, 0}},
        {"plate_short", "x [numberbackground:0.2,0.4] y", {255, 255, 255}},
        {"plate_clamped", "[numberforeground:0,0,0][numberbackground:2,-1,0.5]", {255, 0, 128}},
    };
    const uint8_t grey[4 * 4 * 3] = {90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90,
                                     90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90,
                                     90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90};
    for (const auto &c : cases) {
        std::string file = home.file(std::string("Rutvane/") + c.name + ".png");
        ASSERT_TRUE(rvtest::write_file(file, ""));  // makes the folder
        ASSERT_TRUE(write_png_rgb8(file.c_str(), grey, 4, 4));
        if (c.info) {
            ASSERT_TRUE(rvtest::write_file(file + ".info", c.info));
        }
        std::string texture = std::string("@") + c.name + ".png";

        long before = texture_bytes_used;
        // The plate texture must be gone before the GL context is, so each bike is destroyed
        // inside the loop while gl still lives.
        bike *one = bike_create("yz125", 0, "", nullptr, nullptr, texture.c_str(), nullptr);
        ASSERT_STREQ(bike_graphics_texture_name(one), texture.c_str());
        ASSERT_NE(one->plate_texture, 0u) << c.name;
        GLuint plate = one->plate_texture;
        std::vector<uint8_t> level0(128 * 128 * 4);
        glBindTexture(GL_TEXTURE_2D, plate);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level0.data());
        // Row 40, column 5 of the 128-pixel-wide picture, at four bytes a pixel. Only red, green
        // and blue are compared.
        const uint8_t *inside = &level0[(40 * 128 + 5) * 4];  // no digits on an empty number
        EXPECT_EQ(std::vector<uint8_t>(inside, inside + 3), std::vector<uint8_t>(c.background, c.background + 3))
            << c.name;

        long with = texture_bytes_used;
        EXPECT_GT(with, before);
        // Read before bike_destroy, which releases the record along with the plate.
        long one_plate_bytes = one->plate_texture_bytes;
        bike_destroy(one);
        // What the plate's upload added comes off again: its whole mip chain
        // of 128 x 128 x 4 bytes, 87380.
        EXPECT_EQ(one_plate_bytes, 87380) << c.name;
        // Only the plate's bytes come off here. The bike's other textures are shared through the
        // cache and stay counted until they are purged.
        EXPECT_EQ(with - texture_bytes_used, one_plate_bytes) << c.name;
        EXPECT_FALSE(glIsTexture(plate)) << c.name;
    }
}

// Normal and specular maps: the final texture name's "_norm" / "_spec" files
// first, then those of the default texture's variant for that name; none at
// all while shader programs are off.
TEST_F(bike_test, NormalAndSpecularMapsFollowTheNameOrder) {
    rvtest::gl_context gl;
    if (!gl.ok()) {
        GTEST_SKIP() << gl.error;
    }
    gl_probe();
    const uint8_t grey[2 * 2 * 3] = {90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90};
    // write_png_rgb8 is given a finished path, so the empty file written first is there to create
    // the folder. An ASSERT in here leaves only the lambda, not the test.
    auto image = [&](const char *name) {
        std::string file = home.file(std::string("Rutvane/") + name);
        ASSERT_TRUE(rvtest::write_file(file, ""));
        ASSERT_TRUE(write_png_rgb8(file.c_str(), grey, 2, 2));
    };
    image("nm-team-red.png");
    image("nm-team-red_spec.png");  // the final name's own specular map
    image("yz125-team_norm.png");   // the default texture's variant: the alternative
    image("yz125-team_spec.png");   // not used: the final name's map comes first
    image("yz125_norm.png");        // not used: the variant gave the alternative
    // The frame's variant model, so that the given texture stays in use.
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/yz125_frame-team.dm"),
                                   rvtest::read_file(rvtest::data_dir() + "yz125_frame.dm")));

    int shaders = render_settings.shaders_enabled;
    // The maps are chosen while the bike is created, so the setting has to be in place before
    // bike_create; changing it later doesn't alter this bike.
    render_settings.shaders_enabled = 1;
    b = bike_create("yz125", 0, "1", nullptr, nullptr, "@nm-team-red.png", nullptr);
    ASSERT_STREQ(bike_graphics_texture_name(b), "@nm-team-red.png");
    EXPECT_NE(b->bike_normal_map, 0u);
    // "@nm-team-red_norm.png" doesn't exist, so the normal map falls back to the default texture
    // "yz125" with the given name's "-team" added. The specular map exists under the first name,
    // and no fallback is needed.
    EXPECT_STREQ(texture_get_name(b->bike_normal_map), "@yz125-team_norm.png");
    EXPECT_STREQ(texture_get_name(b->bike_specular_map), "@nm-team-red_spec.png");
    bike_destroy(b);

    render_settings.shaders_enabled = 0;
    // The same files are there as before, so the empty maps can only come from the shader setting.
    b = bike_create("yz125", 0, "1", nullptr, nullptr, "@nm-team-red.png", nullptr);
    render_settings.shaders_enabled = shaders;
    EXPECT_EQ(b->bike_normal_map, 0u);
    EXPECT_EQ(b->bike_specular_map, 0u);
}

// ---- standing a bike on the ground ----------------------------------------

namespace {

// Joints on a body besides the bike's own: contacts left in the group.
int extra_joints(const bike *b, int body, int own) { return dBodyGetNumJoints(b->bodies[body]) - own; }

// The height function gets sample indexes, not feet, and fills the square grid row by row along x.
// The stored height range depends on the samples and has to be refreshed after any change to them.
void set_heights(terrain *t, float (*height)(int x, int z)) {
    int c = t->samples_per_side;
    for (int z = 0; z < c; z++)
        for (int x = 0; x < c; x++) t->heights[z * c + x] = height(x, z);
    terrain_update_height_range(t);
}

}  // namespace

// On flat, raised and sloping ground and turned to several headings: the bike
// ends on the 0.25 ft ladder above the ground height at the lowest rung that
// touches nothing, with none of the search's contacts left behind.
TEST_F(bike_test, StandOnGroundTakesTheLowestClearRung) {
    // Samples are 4 ft apart, so a fall of 1 ft per sample is a slope of 1 in 4. The spot at 100,
    // 120 ft is sample 25, 30.
    struct {
        const char *ground;
        float (*height)(int, int);
        float heading;
    } cases[] = {
        {"flat at 0", [](int, int) { return 0.0f; }, 0.0f},
        {"flat at 37.3", [](int, int) { return 37.3f; }, 1.2f},
        {"rising 1 in 4 along z", [](int, int z) { return 200.0f - z; }, 0.0f},
        {"rising 1 in 4 along x", [](int x, int) { return 200.0f - x; }, -2.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ground);
        set_heights(&track_terrain, c.height);
        b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_reset(b);
        bike_rotate(b, 0, 1, 0, c.heading);
        dVector3 rest;
        // dBodyGetPosition returns a pointer to the body's live position, so the rest position is
        // copied before the bike moves.
        std::memcpy(rest, dBodyGetPosition(b->bodies[BODY_FRAME]), sizeof rest);
        ASSERT_EQ(bike_stand_on_ground(b, 100, 120, 0), 1);
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        EXPECT_NEAR(p[0], rest[0] + 100, 1e-9);
        EXPECT_NEAR(p[2], rest[2] + 120, 1e-9);
        // Height gained over the rest pose, less the ground's own height, counted in steps of
        // BIKE_STAND_STEP. A whole number that isn't negative means the bike is on a rung.
        double rung = (p[1] - rest[1] - terrain_height(&track_terrain, 100, 120)) / BIKE_STAND_STEP;
        EXPECT_NEAR(rung, std::round(rung), 1e-6);
        EXPECT_GE(rung, -1e-6);
        // A wheel has one joint of its own, the axle; any others would be contacts left from the
        // search.
        EXPECT_EQ(extra_joints(b, BODY_FRONT_WHEEL, 1), 0);
        EXPECT_EQ(extra_joints(b, BODY_REAR_WHEEL, 1), 0);
        EXPECT_EQ(bike_collide_terrain(b), 0);
        // One rung lower the bike must touch, which proves that the rung found is the lowest clear
        // one. These contacts are the test's own, so it empties the group before destroying the
        // bike.
        bike_translate(b, 0, -BIKE_STAND_STEP, 0);
        EXPECT_NE(bike_collide_terrain(b), 0);
        dJointGroupEmpty(contact_group);
        bike_destroy(b);
        b = nullptr;
    }
}

// Let down by BIKE_STAND_SET_DOWN on flat ground, a tyre touches. The stall
// flag is the one the bike had, even where the search pressed other parts
// into a ridge (which alone would raise it).
TEST_F(bike_test, StandOnGroundSetsDownAndLeavesTheStallFlag) {
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(bike_stand_on_ground(b, 100, 118, BIKE_STAND_SET_DOWN), 1);
    EXPECT_NE(bike_collide_terrain(b), 0);
    EXPECT_TRUE(b->front_contact.depth > 0 || b->rear_contact.depth > 0);
    dJointGroupEmpty(contact_group);
    bike_destroy(b);

    // A ridge across the spot, one sample wide, under the swingarm and a
    // foot above it in the rest pose.
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    const dReal *arm = dBodyGetPosition(b->bodies[BODY_SWINGARM]);
    terrain &t = track_terrain;
    // The sample row nearest the swingarm's centre once the bike stands at z = 118. The position
    // is read in the rest pose, so the 118 is added by hand.
    int ridge = (int)std::lround((arm[2] + 118) / t.spacing);
    for (int x = 0; x < t.samples_per_side; x++) t.heights[ridge * t.samples_per_side + x] = (float)arm[1] + 1;
    terrain_update_height_range(&t);
    // Moves the bike without lifting it, so that it sits in the ridge. This proves the ridge
    // raises the flag by itself; without that, the loop below would show nothing.
    bike_translate(b, 100, 0, 118);
    bike_collide_terrain(b);
    dJointGroupEmpty(contact_group);
    ASSERT_EQ(b->stall_flag, 1) << "the ridge should press a part other than the wheels and frame";
    bike_destroy(b);
    // Starting from 0 shows that the search doesn't leave the flag raised, and starting from 2
    // that it neither clears it nor replaces it with 1.
    for (int stall : {0, 2}) {
        SCOPED_TRACE(stall);
        b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        b->stall_flag = stall;
        ASSERT_EQ(bike_stand_on_ground(b, 100, 118, 0), 1);
        EXPECT_EQ(b->stall_flag, stall);
        bike_destroy(b);
    }
    b = nullptr;
}

// A spot in a pit far deeper than the search reaches: it gives up 100 ft up
// and says so, with the contact group emptied all the same.
TEST_F(bike_test, StandOnGroundGivesUpOnGroundThatAlwaysTouches) {
    // Only the sample at 100, 120 ft is low, so the search starts from height 0 with ground 500 ft
    // high all round it.
    set_heights(&track_terrain, [](int x, int z) { return x == 25 && z == 30 ? 0.0f : 500.0f; });
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    dVector3 rest;
    std::memcpy(rest, dBodyGetPosition(b->bodies[BODY_FRAME]), sizeof rest);
    EXPECT_EQ(bike_stand_on_ground(b, 100, 120, 0), 0);
    // The first try is rung 0, so the last of BIKE_STAND_MAX_STEPS tries is one step less than
    // that number. The bike is left there, not put back.
    EXPECT_NEAR(dBodyGetPosition(b->bodies[BODY_FRAME])[1] - rest[1], (BIKE_STAND_MAX_STEPS - 1) * BIKE_STAND_STEP,
                1e-6);
    EXPECT_EQ(extra_joints(b, BODY_FRONT_WHEEL, 1), 0);
}

// ---- the record's invariants ------------------------------------------------

TEST_F(bike_test, ValidateAcceptsNewRunningAndCrashedBikes) {
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(bike_validate(b), 1);
    bike_stand_on_ground(b, 100, 100, BIKE_STAND_SET_DOWN);
    // Half a second of riding in the order a tick needs: contacts are made, the world step uses
    // them, they are removed, and the bike's own step runs on the result.
    for (int i = 0; i < 64; i++) {
        bike_collide_terrain(b);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
        bike_step(b);
    }
    EXPECT_EQ(bike_validate(b), 1);
    crash_start(b);
    // Makes sure that the crash took effect; otherwise the check after it would only test a
    // running bike again.
    ASSERT_GT(b->crash_timer, 0);
    EXPECT_EQ(bike_validate(b), 1);
    bike_set_inactive(b);
    EXPECT_EQ(bike_validate(b), 1);
}

TEST_F(bike_test, ValidateRefusesEachBrokenInvariant) {
    // A row breaks one rule of an otherwise new bike. Two rows test the same link from both sides:
    // the rider may be loose only while crash_timer is above 0, and must be loose when it is.
    struct {
        const char *what;
        void (*brk)(bike *);
    } cases[] = {
        {"body not finite", [](bike *k) { dBodySetPosition(k->bodies[BODY_SWINGARM], NAN, 0, 0); }},
        {"velocity not finite", [](bike *k) { dBodySetAngularVel(k->bodies[BODY_RIDER], 0, INFINITY, 0); }},
        {"machine joint loose",
         [](bike *k) { dJointAttach(k->joints[JOINT_FORK], k->bodies[BODY_FORK_UPPER], nullptr); }},
        {"rider loose but not crashed", [](bike *k) { dJointAttach(k->joints[JOINT_RIDER], nullptr, nullptr); }},
        {"crashed but rider attached", [](bike *k) { k->crash_timer = 100; }},
        {"crash timer negative", [](bike *k) { k->crash_timer = -1; }},
        {"activity above 1", [](bike *k) { k->activity = 1.5f; }},
        {"dab ramp not a number", [](bike *k) { k->dab_ramp = NAN; }},
        {"grace counter infinite", [](bike *k) { k->grace_counter = -INFINITY; }},
        {"engine speed not a number", [](bike *k) { k->engine_speed = NAN; }},
        {"windup not a number", [](bike *k) { k->windup = NAN; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        // The bike is new for each row and valid before the change, so a refusal can only come
        // from that one change.
        ASSERT_EQ(bike_validate(b), 1);
        c.brk(b);
        EXPECT_EQ(bike_validate(b), 0);
        bike_destroy(b);
        b = nullptr;
    }
    // Null is refused like a broken record, without being read.
    EXPECT_EQ(bike_validate(nullptr), 0);
}

// In the builds with assertions a bike step that leaves a broken record ends
// the program at once, naming the check.
TEST_F(bike_test, StepWithABrokenRecordStopsDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of release builds";
#else
    // In this style the death test starts the program afresh and runs the case again up to
    // EXPECT_DEATH, where the plain style only forks; that avoids forking a process in which a
    // library may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // A step on an intact bike must pass first, so that the stop below is due to the loose
    // swingarm.
    bike_step(b);
    dJointAttach(b->joints[JOINT_SWINGARM], nullptr, nullptr);
    // The expected text is a regular expression, so the parentheses are escaped.
    EXPECT_DEATH(bike_step(b), "Assertion failed: bike_validate\\(b\\)");
#endif
}
