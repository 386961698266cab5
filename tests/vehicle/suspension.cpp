// Fork and shock force laws at their stops, the rider's soft coupling, and
// the body utilities: distance limit, velocity match and lean angle.
#include "vehicle_fixture.h"

#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/suspension.h"
#include "vehicle/world.h"

TEST(SuspensionLaw, ForkFadesOutAtFullExtension) {
    const float T = 1.0f, k = 600, pre = 0.04f, oil = 0.4f;
    // Fully extended: nothing, whatever the preload or the rate.
    for (float preload : {0.0f, 0.04f, 0.3f})
        EXPECT_EQ(suspension_fork_force(T, 0, -3, 60, 30, k, preload, oil), 0.0f) << preload;
    // From 1/32 of the travel on the full force acts; halfway there, half of it.
    float p = -T / 32;
    float air = 82.461692810058594f * (std::pow((T + oil) / (T + oil + p), 1.4f) - 1);
    float full = (pre - p) * k + air;
    EXPECT_NEAR(suspension_fork_force(T, p, 0, 60, 30, k, pre, oil), full, 1e-3f);
    EXPECT_NEAR(suspension_fork_force(T, p / 2, 0, 60, 30, k, pre, oil) * 2,
                (pre - p / 2) * k + 82.461692810058594f * (std::pow((T + oil) / (T + oil + p / 2), 1.4f) - 1), 1e-3f);
    // Compression and rebound damping by the sign of the rate.
    float base = suspension_fork_force(T, -0.5f, 0, 60, 30, k, pre, oil);
    EXPECT_NEAR(suspension_fork_force(T, -0.5f, 2, 60, 30, k, pre, oil), base - 2 * 30, 1e-3f);
    EXPECT_NEAR(suspension_fork_force(T, -0.5f, -2, 60, 30, k, pre, oil), base + 2 * 60, 1e-3f);
    // The air spring stiffens toward the bottom and stays finite without an air gap.
    EXPECT_GT(suspension_fork_force(T, -0.95f, 0, 60, 30, k, pre, oil) - (pre + 0.95f) * k,
              4 * (suspension_fork_force(T, -0.5f, 0, 60, 30, k, pre, oil) - (pre + 0.5f) * k));
    EXPECT_TRUE(std::isfinite(suspension_fork_force(T, -T, 0, 60, 30, k, pre, 0)));
    EXPECT_TRUE(std::isfinite(suspension_fork_force(T, -2 * T, 0, 60, 30, k, pre, 0)));
}

TEST(SuspensionLaw, ShockThroughItsLinkage) {
    const float A = 0.4f;
    const float equal[2] = {2.0f, 2.0f};
    for (float a : {-0.1f, -0.25f, -0.4f}) {
        float u = -a / A;
        EXPECT_NEAR(suspension_shock_force(A, equal, a, 0, 800, 600, 3000, 0.02f), (2 * u + 0.02f) * 3000 * 2, 1e-2f);
        EXPECT_NEAR(suspension_shock_force(A, equal, a, 0.5f, 800, 600, 0, 0), -0.5f * 600 * 4, 1e-3f);
        EXPECT_NEAR(suspension_shock_force(A, equal, a, -0.5f, 800, 600, 0, 0), 0.5f * 800 * 4, 1e-3f);
    }
    EXPECT_EQ(suspension_shock_force(A, equal, 0, -1, 800, 600, 3000, 0.02f), 0.0f);
    // A rising ratio: the leverage grows along the travel.
    const float rising[2] = {2.0f, 3.0f};
    float u = 0.5f;
    float lev = 2 + 1 * u / A, x = 2 * u + 0.5f * 1 * u * u / A;
    EXPECT_NEAR(suspension_shock_force(A, rising, -u * A, 0, 800, 600, 3000, 0), x * 3000 * lev, 1e-1f);
}

struct bodies : vtest::world_test {
    dBodyID make(double x, double y, double z) {
        dBodyID b = dBodyCreate(ode_world);
        dMass m;
        dMassSetSphereTotal(&m, 1, 0.5);
        dBodySetMass(b, &m);
        dBodySetPosition(b, x, y, z);
        return b;
    }
};

TEST_F(bodies, LimitPointDistance) {
    dWorldSetGravity(ode_world, 0, 0, 0);
    dBodyID a = make(0, 0, 0), c = make(0, 0, 2);
    float pa[3] = {0, 0, 0}, pb[3] = {0, 0, -0.5f};  // 1.5 ft apart
    limit_point_distance(a, pa, c, pb, 1.5f);
    EXPECT_EQ(dBodyGetNumJoints(a), 0);  // exactly at the limit: nothing
    limit_point_distance(a, pa, c, pb, 1.0f);
    ASSERT_EQ(dBodyGetNumJoints(a), 1);
    dWorldStep(ode_world, sim_dt);
    dJointGroupEmpty(contact_group);
    EXPECT_GT(dBodyGetLinearVel(a)[2], 0.0);  // pulled together
    EXPECT_LT(dBodyGetLinearVel(c)[2], 0.0);
}

TEST_F(bodies, MatchVelocityIsHorizontal) {
    dBodyID a = make(0, 0, 0);
    float zero[3] = {0, 0, 0};
    struct {
        float v[3];
        float fx, fz;
    } cases[] = {
        {{0, 10, 0}, 0, 0},     // straight up: nothing horizontal to match
        {{0.2f, 0, 0}, 0, 0},   // below 0.25 ft/s
        {{1, 0, 0}, -600, 0},   // g = (1 - 0.25) x 0.8 = 0.6
        {{0, 0, -3}, 0, 1000},  // g clamps to 1
    };
    for (auto &c : cases) {
        dBodySetForce(a, 0, 0, 0);
        dBodySetLinearVel(a, c.v[0], c.v[1], c.v[2]);
        body_match_velocity(a, 1000, zero);
        const dReal *f = dBodyGetForce(a);
        EXPECT_NEAR(f[0], c.fx, 1e-3) << c.v[0] << "," << c.v[1] << "," << c.v[2];
        EXPECT_EQ(f[1], 0.0);
        EXPECT_NEAR(f[2], c.fz, 1e-3);
    }
}

TEST_F(bodies, LeanAngle) {
    dBodyID a = make(0, 0, 0);
    struct {
        double axis[3], angle;
        float lean;
    } cases[] = {
        {{0, 0, 1}, 0, 0},
        {{0, 0, 1}, -M_PI / 6, (float)(-M_PI / 6)},  // rolled right
        {{0, 0, 1}, M_PI / 6, (float)(M_PI / 6)},    // rolled left
        {{0, 1, 0}, 1.0, 0},                         // turned, upright
        {{1, 0, 0}, M_PI / 2, 0},                    // nose straight up: defined, finite
    };
    for (auto &c : cases) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, c.axis[0], c.axis[1], c.axis[2], c.angle);
        dBodySetRotation(a, r);
        float lean = body_lean_angle(a);
        EXPECT_TRUE(std::isfinite(lean));
        EXPECT_NEAR(lean, c.lean, 1e-5f) << c.axis[0] << c.axis[1] << c.axis[2] << " " << c.angle;
    }
}

TEST_F(bodies, RiderAheadOfRestIsPulledBackByTheStiffRow) {
    // The rider's rearward speed after one step with only the coupling rows,
    // started some distance forward (-z) of its rest point.
    auto pull = [&](double ahead, float spring) {
        bike *b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_reset(b);
        dWorldSetGravity(ode_world, 0, 0, 0);
        b->rider_forward_spring = spring;
        const dReal *p = dBodyGetPosition(b->bodies[BODY_RIDER]);
        dBodySetPosition(b->bodies[BODY_RIDER], p[0], p[1], p[2] - ahead);
        dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
        suspension_rider_coupling(b);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
        double v = dBodyGetLinearVel(b->bodies[BODY_RIDER])[2];
        bike_destroy(b);
        return v;
    };
    // Beyond 0.75 ft the stiff row acts whatever the forward spring.
    double stiff0 = pull(0.8, 0), stiff1 = pull(0.8, 1);
    EXPECT_GT(stiff0, 0.3);
    EXPECT_NEAR(stiff0, stiff1, 1e-9);
    // Inside the range the spring setting decides.
    double soft0 = pull(0.7, 0), soft1 = pull(0.7, 1);
    EXPECT_GT(soft0, 0.0);
    EXPECT_GT(soft1, 2 * soft0);
}

TEST_F(bodies, RiderStandsAboveAndSitsBelowTheRestPoint) {
    // Standing the rows hold the rider 0.125 ft above the rest point, seated
    // 0.375 ft below it; lean moves the fore-aft target rearward. The rider's
    // velocity after one weightless step shows which way each row pushes.
    struct {
        float sit, up, lean;
        int vy, vz;  // expected signs, 0 = not checked
    } cases[] = {
        {0, 0.2f, 0, -1, 0},        // standing, above the target
        {0, 0.05f, 0, 1, 0},        // standing, below it
        {1, -0.3f, 0, -1, 0},       // seated, above the target
        {1, -0.45f, 0, 1, 0},       // seated, below it
        {0, 0.125f, 0.3f, 0, 1},    // leaning back: pulled rearward (+z)
        {0, 0.125f, -0.3f, 0, -1},  // leaning forward
    };
    for (auto &c : cases) {
        bike *b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_reset(b);
        dWorldSetGravity(ode_world, 0, 0, 0);
        b->rider_vertical_spring = 0.5f;
        b->rider_vertical_damping = 0.5f;
        b->rider_forward_spring = 0.5f;
        b->sit_dab = c.sit;
        b->lean = c.lean;
        const dReal *p = dBodyGetPosition(b->bodies[BODY_RIDER]);
        dBodySetPosition(b->bodies[BODY_RIDER], p[0], p[1] + c.up, p[2]);
        dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
        suspension_rider_coupling(b);
        suspension_fork(b);  // seats fork and swingarm on their stops, as a tick does
        suspension_shock(b);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
        const dReal *v = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
        SCOPED_TRACE(testing::Message() << "sit " << c.sit << " up " << c.up << " lean " << c.lean);
        if (c.vy) {
            EXPECT_GT(v[1] * c.vy, 1e-4);
        }
        if (c.vz) {
            EXPECT_GT(v[2] * c.vz, 1e-4);
        }
        bike_destroy(b);
    }
}

TEST_F(bodies, RiderJointDampingScalesWithTheRider) {
    for (const char *model : {"yz125", "450sxf(2013)"}) {
        bike *b = bike_create(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_reset(b);
        b->rider_forward_damping = 0.5f;
        suspension_rider_coupling(b);
        dJointGroupEmpty(contact_group);
        double m = b->info.rider_mass / 4.6875;
        EXPECT_NEAR(dJointGetHinge2Param(b->joints[JOINT_RIDER], dParamSuspensionCFM), 1 / (20 * m), 1e-6) << model;
        EXPECT_EQ(dJointGetHinge2Param(b->joints[JOINT_RIDER], dParamSuspensionERP), 0.0) << model;
        bike_destroy(b);
    }
}
