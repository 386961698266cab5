// Soft contact joints: the spring-damper mapping, the contact record and the
// physical result of one contact holding a body.
#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/contact.h"
#include "vehicle/world.h"

TEST(Contact, SoftParamsFromSpringAndDamper) {
    struct {
        float kp, kd, erp, cfm;
    } cases[] = {
        {2500, 250, 0.0724638f, 0.00371014f},
        {25000, 2500, 0.0724638f, 0.000371014f},  // a wheel in by a full tube radius
        {1000, 200, 0.0375940f, 0.00481203f},     // a wheel that barely touches
    };
    for (auto &c : cases) {
        float erp, cfm;
        contact_soft_params(c.kp, c.kd, &erp, &cfm);
        EXPECT_NEAR(erp, c.erp, 1e-6f) << c.kp;
        EXPECT_NEAR(cfm, c.cfm, 1e-8f) << c.kp;
    }
}

TEST(Contact, ModesHaveTheirFlags) {
    EXPECT_EQ(CONTACT_MODE_PLAIN & 0xff, 0x18);
    EXPECT_EQ(CONTACT_MODE_FDIR & 0xff, 0x1a);
    EXPECT_EQ(CONTACT_MODE_FDIR_MU2 & 0xff, 0x1b);
    const int pyramid = (int)dContactApprox1_1 | (int)dContactApprox1_2;
    EXPECT_EQ(CONTACT_MODE_PLAIN & pyramid, pyramid);
    EXPECT_EQ(CONTACT_MODE_PLAIN & (int)dContactBounce, 0);
}

TEST(Contact, FillSetsOnlyWhatTheModeUses) {
    contact_desc s{};
    s.mode = CONTACT_MODE_PLAIN;
    s.mu = 0.7f;
    s.mu2 = 0.3f;
    s.kp = 2500;
    s.kd = 250;
    s.depth = 0.01f;
    s.normal[1] = 1;
    s.fdir1[0] = 1;
    dContact c;
    contact_fill(&c, &s);
    EXPECT_EQ(c.surface.mode, CONTACT_MODE_PLAIN);
    EXPECT_FLOAT_EQ(c.surface.mu, 0.7f);
    EXPECT_EQ(c.surface.mu2, 0);
    EXPECT_EQ(c.fdir1[0], 0);
    EXPECT_EQ(c.surface.bounce, 0);
    EXPECT_EQ(c.geom.g1, nullptr);
    s.mode = CONTACT_MODE_FDIR_MU2;
    contact_fill(&c, &s);
    EXPECT_FLOAT_EQ(c.surface.mu2, 0.3f);
    EXPECT_EQ(c.fdir1[0], 1);
}

struct ContactWorld : ::testing::Test {
    void SetUp() override {
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -sim_gravity, 0);
        contact_group = dJointGroupCreate(0);
    }
    void TearDown() override {
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        ode_world = nullptr;
        contact_group = nullptr;
        dCloseODE();
    }
    dBodyID ball(float y) {
        dBodyID b = dBodyCreate(ode_world);
        dMass m;
        dMassSetSphereTotal(&m, 1.0, 0.5);
        dBodySetMass(b, &m);
        dBodySetPosition(b, 0, y, 0);
        return b;
    }
    static contact_desc ground_contact(float depth) {
        contact_desc s{};
        s.mode = CONTACT_MODE_PLAIN;
        s.mu = 1;
        s.kp = CONTACT_SPHERE_TERRAIN_KP;
        s.kd = CONTACT_SPHERE_TERRAIN_KD;
        s.normal[1] = 1;
        s.depth = depth;
        return s;
    }
};

TEST_F(ContactWorld, OneSlugSphereSettlesAtWeightOverSpring) {
    // Radius 0.5 over ground y = 0: the contact behaves like a spring of 2500
    // lbf/ft, so 32 lbf of weight compresses it 32/2500 ft.
    dBodyID b = ball(0.5f);
    dJointFeedback fb{};
    for (int i = 0; i < 128 * 20; i++) {
        float depth = 0.5f - (float)dBodyGetPosition(b)[1];
        contact_desc s = ground_contact(depth);
        s.pos[1] = 0;
        contact_create(&s, b, nullptr, &fb);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
    }
    EXPECT_NEAR(0.5 - dBodyGetPosition(b)[1], 32.0 / 2500.0, 2e-5);
    EXPECT_NEAR(fb.f1[1], 32.0, 0.05);  // the feedback block holds the ground's push
}

TEST_F(ContactWorld, NoJointForNoDepthOrBadValues) {
    dBodyID b = ball(1);
    contact_desc s = ground_contact(0);
    EXPECT_EQ(contact_create(&s, b, nullptr, nullptr), nullptr);
    s.depth = -0.1f;
    EXPECT_EQ(contact_create(&s, b, nullptr, nullptr), nullptr);
    s.depth = 0.1f;
    s.normal[0] = NAN;
    EXPECT_EQ(contact_create(&s, b, nullptr, nullptr), nullptr);
    s.normal[0] = 0;
    s.mode = CONTACT_MODE_FDIR;
    s.fdir1[2] = INFINITY;
    EXPECT_EQ(contact_create(&s, b, nullptr, nullptr), nullptr);
    s.mode = CONTACT_MODE_PLAIN;  // fdir1 unused without the flag
    EXPECT_NE(contact_create(&s, b, nullptr, nullptr), nullptr);
}

TEST_F(ContactWorld, FixedObjectPushesTheBodyAlone) {
    // A contact binding only the second body: the body is pushed against the
    // normal (away from a statue whose centre lies toward +x).
    dBodyID b = ball(0);
    dWorldSetGravity(ode_world, 0, 0, 0);
    for (int i = 0; i < 20; i++) {
        contact_desc s = ground_contact(0.05f);
        s.normal[0] = 1;  // from the body's sphere toward the statue's
        s.normal[1] = 0;
        contact_create(&s, nullptr, b, nullptr);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
    }
    EXPECT_LT(dBodyGetLinearVel(b)[0], -0.1);
}

TEST_F(ContactWorld, SoftRowIsOneSided) {
    dBodyID a = ball(0), c = ball(0);
    dWorldSetGravity(ode_world, 0, 0, 0);
    float pos[3] = {0, 0, 0}, n[3] = {0, 0, 2};  // not of unit length
    EXPECT_EQ(contact_soft_row(a, c, pos, n, -0.1f, 5000, 500), nullptr);
    ASSERT_NE(contact_soft_row(a, c, pos, n, 0.1f, 5000, 500), nullptr);
    dWorldStep(ode_world, sim_dt);
    dJointGroupEmpty(contact_group);
    EXPECT_GT(dBodyGetLinearVel(a)[2], 0.0);
    EXPECT_LT(dBodyGetLinearVel(c)[2], 0.0);
}
