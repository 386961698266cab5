// The steering law's cases: direct and lean-servo blends, the air, the
// collision grace, the grip-limited lock, the steering servo and the
// crashed rider.
#include "vehicle_fixture.h"

#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/steering.h"
#include "vehicle/world.h"

namespace {

struct steering : vtest::world_test {
    bike *b = nullptr;
    void SetUp() override {
        world_test::SetUp();
        b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_reset(b);
        handling_setup &h = b->handling;
        h.roll_damping = 80;
        h.leveling = 20;
        h.roll_limit_factor = 32;
        h.roll_limit_angle = 0.610865f;
        h.steering_strength = 75;
        h.max_steering_force = 400;
        h.direct_steering = 1;
        h.slow_damping_speed = 40;
        h.slow_damping_factor = 1;  // no slow-speed scaling unless a case sets it
        h.landing_damping_falloff = 0.25f;
        h.landing_damping_factor = 2;
        h.max_dab_speed = 29.333f;
        h.full_lock_speed = 10;
        h.restricted_lock_speed = 50;
        h.restricted_lock_angle = 0.0872665f;
        b->landing_multiplier = 1;
        b->grace_counter = 0;
    }
    void TearDown() override {
        bike_destroy(b);
        world_test::TearDown();
    }
    // Rolling on the ground at 20 ft/s, slightly leaned and rolling.
    static steering_inputs rolling() {
        steering_inputs in{};
        in.wheel_speed = 20;
        in.front_axle_rate = 20;
        in.lean = 0.2f;
        in.roll_rate = 0.1f;
        in.frame_speed = 20;
        in.front_touching = 1;
        in.ground_friction = 1;
        in.clearance = 2;  // no slide limits
        return in;
    }
    float roll_terms(const steering_inputs &in) const {
        return in.roll_rate * b->handling.roll_damping * b->landing_multiplier + in.lean * b->handling.leveling;
    }
};

}  // namespace

TEST_F(steering, DirectAndLeanServoBlends) {
    steering_inputs in = rolling();
    b->steer = 0.3f;
    float roll = roll_terms(in);
    EXPECT_NEAR(player_steering_command(b, &in), 1.5f * (roll + 75 * 0.3f), 1e-3f);

    // Direct steering 0: the lean servo alone. At 40 ft/s, above the dab
    // speed, the target lean -steer x 2 pi is far away: the servo saturates.
    b->handling.direct_steering = 0;
    in.frame_speed = 40;
    roll = roll_terms(in);
    EXPECT_NEAR(player_steering_command(b, &in), 1.5f * (roll + 75), 1e-3f);
    // Rolling at the target rate, inside the 1/8 rad/s band: no servo.
    b->steer = 0;
    in.lean = 0.2f;
    in.roll_rate = -0.5f;  // target rate (0 - 0.2) x 2.5 = -0.5
    roll = roll_terms(in);
    EXPECT_NEAR(player_steering_command(b, &in), 1.5f * roll, 1e-3f);
}

TEST_F(steering, InTheAirTheForkOnlyCentres) {
    steering_inputs in = rolling();
    in.front_touching = 0;
    in.steer_angle = 0.2f;
    b->steer = 0.5f;
    b->options &= ~BIKE_OPT_AIR_STEERING;
    EXPECT_NEAR(player_steering_command(b, &in), 1.5f * -50 * 0.2f, 1e-4f);
    EXPECT_EQ(b->landing_multiplier, 2.0f);
    // With in-air steering the direct part is added.
    b->options |= BIKE_OPT_AIR_STEERING;
    EXPECT_NEAR(player_steering_command(b, &in), 1.5f * (-10 + 75 * 0.5f), 1e-4f);
    // Back on the ground the raised damping decays at (2 - 1) / 0.25 per second.
    in.front_touching = 1;
    b->steer = 0;
    player_steering_command(b, &in);
    EXPECT_NEAR(b->landing_multiplier, 2 - (float)sim_dt * 4, 1e-5f);
}

TEST_F(steering, CollisionGrace) {
    steering_inputs in = rolling();
    in.roll_rate = 2;  // roll terms 80 x 2 + 20 x 0.2 = 164
    b->steer = 0;
    float roll = roll_terms(in);
    struct {
        float grace, factor;
    } cases[] = {{0, 1}, {192, 0}, {224, -0.5f}, {256, -1}, {400, -1}, {-50, 1}};
    for (auto &c : cases) {
        b->grace_counter = c.grace;
        EXPECT_NEAR(player_steering_command(b, &in), 1.5f * roll * c.factor, 1e-3f) << c.grace;
    }
    // Just above zero the roll terms are limited to about 200.
    in.roll_rate = 10;
    b->grace_counter = 1;
    EXPECT_NEAR(player_steering_command(b, &in), 1.5f * 200 * 191 / 192, 1e-2f);
}

TEST_F(steering, LockByGripAndSpeed) {
    // Fast and near the ground, sliding past the lock: the torque toward the
    // slide is cut. The grip of the ground sets the lock above the full-lock
    // speed, never using less than 0.125 for the friction.
    steering_inputs in = rolling();
    in.wheel_speed = 60;
    in.clearance = 0;
    in.lean = 0;
    in.roll_rate = 0;
    in.slip_angle = 0.78f;
    b->steer = -1;  // asks for -1.5 x 75 = -112.5
    float cmds[3];
    float mu[3] = {0.1f, 0.125f, 0.5f};
    for (int i = 0; i < 3; i++) {
        in.ground_friction = mu[i];
        cmds[i] = player_steering_command(b, &in);
    }
    EXPECT_FLOAT_EQ(cmds[0], cmds[1]);
    // lock = 0.0873 / 0.125 = 0.698 < 0.78: the lower limit (1.25 q - 0.25) x -400.
    float lock = 0.0872665f / 0.125f, bb = 1.125f * lock + 0.015f;
    float q = (0.78f - bb) / (lock - bb);
    EXPECT_NEAR(cmds[1], (1.25f * q - 0.25f) * -400, 1e-2f);
    // On grip 0.5 the lock is 0.175: far past it the limit reverses to +100.
    EXPECT_NEAR(cmds[2], 100, 1e-3f);
    // Below the full-lock speed the lock is pi/4 on any ground: 0.78 is inside it.
    in.wheel_speed = 5;
    in.ground_friction = 0.1f;
    EXPECT_NEAR(player_steering_command(b, &in), -112.5f, 1e-3f);
}

TEST_F(steering, LeanFactorStaysDefinedWithoutALock) {
    // Remote riders use a restricted lock of 0: at speed the lock is then 0.
    steering_inputs in = rolling();
    in.wheel_speed = 60;
    in.slip_angle = -0.3f;
    b->handling.restricted_lock_angle = 0;
    player_steering_command(b, &in);
    EXPECT_TRUE(std::isfinite(b->lean_factor));
    EXPECT_EQ(b->lean_factor, 1.0f);
}

TEST_F(steering, ServoDeadZones) {
    // The fork is still at 0 in the rest pose.
    EXPECT_EQ(bike_steering_pd(b, 0.03f), 0.0f);
    EXPECT_EQ(bike_steering_pd(b, -0.03f), 0.0f);
    EXPECT_NEAR(bike_steering_pd(b, 0.1f), 0.5f * (8 * (0.1f - 1.0f / 32) - 1.0f / 2400), 1e-6f);
    EXPECT_NEAR(bike_steering_pd(b, 2.0f), 0.6666667f, 1e-6f);
    EXPECT_NEAR(bike_steering_pd(b, -2.0f), -0.6666667f, 1e-6f);
}

TEST_F(steering, ServoRateTermDampsTheFork) {
    // The fork still at 0 and turning at w about the steering axis: u = 8 e - w
    // (e past the 1/32 dead zone), less the 1/2400 dead zone, halved, clamped.
    dJointID j = b->joints[JOINT_STEERING];
    dVector3 axis;
    dJointGetHingeAxis(j, axis);
    const float dz = 1.0f / 2400;
    struct {
        float target, rate, command;
    } cases[] = {
        {0.0f, 0.5f, 0.5f * (-0.5f + dz)},  // the rate alone holds it back
        {0.0f, -0.5f, 0.5f * (0.5f - dz)},
        {0.1f, 0.5f, 0.5f * (8 * (0.1f - 1.0f / 32) - 0.5f - dz)},  // the error less the rate
        {-0.1f, -0.25f, 0.5f * (8 * (-0.1f + 1.0f / 32) + 0.25f + dz)},
        {0.1f, 0.55f, 0.0f},        // rate matches the error
        {0.1f, 0.5499f, 0.0f},      // within the 1/2400 zone
        {0.0f, -2.0f, 0.6666667f},  // clamped
        {0.0f, 2.0f, -0.6666667f},
    };
    for (auto &c : cases) {
        // The hinge rate is the upper fork's turn against the frame's.
        dBodySetAngularVel(b->bodies[BODY_FORK_UPPER], c.rate * axis[0], c.rate * axis[1], c.rate * axis[2]);
        dBodySetAngularVel(b->bodies[BODY_FRAME], 0, 0, 0);
        ASSERT_NEAR(dJointGetHingeAngleRate(j), c.rate, 1e-5);
        EXPECT_NEAR(bike_steering_pd(b, c.target), c.command, 1e-5f) << c.target << " " << c.rate;
    }
}

TEST_F(steering, SlipAngleOnlyWhileTheWheelRollsForward) {
    // The fork in its rest pose on flat ground. Forward is -z, left is -x;
    // the angle is measured in the plane across the steering axis, so the
    // forward speed counts with the axis' upward part a.y.
    const bike_info &i = b->info;
    double a[3] = {i.steering_head[0] - i.fork_lower_position[0], i.steering_head[1] - i.fork_lower_position[1],
                   i.steering_head[2] - i.fork_lower_position[2]};
    double ay = a[1] / std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    ASSERT_LT(ay, 0.99);  // the axis leans back
    const float left = (float)std::atan2(1.0, 10 * ay);
    struct {
        const char *what;
        float v[3], angle;
    } cases[] = {
        {"straight ahead", {0, 0, -10}, 0},
        {"sliding left", {-1, 0, -10}, left},
        {"sliding right", {1, 0, -10}, -left},
        {"falling", {0, -5, 0}, 0},
        {"falling fast", {0, -30, 0}, 0},
        {"falling while sliding left", {-1, -20, -10}, left},
        {"rising off a lip", {1, 15, -10}, -left},
        {"rolling backward", {0, 0, 10}, 0},
        {"backward and sideways", {3, 0, 10}, 0},
        {"sideways only", {5, 0, 0}, 0},
        {"slower than 1 ft/s", {0.5f, 0, -0.5f}, 0},
    };
    dBodyID fw = b->bodies[BODY_FRONT_WHEEL];
    for (auto &c : cases) {
        dBodySetLinearVel(fw, c.v[0], c.v[1], c.v[2]);
        EXPECT_NEAR(bike_front_slip_angle(b), c.angle, 1e-5f) << c.what;
    }
}

TEST_F(steering, CrashedRiderGetsOnlyTheDamping) {
    b->crash_timer = 100;
    b->steer = 1;
    b->lean_factor = 0.5f;
    dBodyID fw = b->bodies[BODY_FRONT_WHEEL];
    dBodySetAngularVel(fw, 0, 3, 0);  // turning about the vertical, not spinning
    player_steering(b);
    const dReal *t = dBodyGetTorque(fw);
    EXPECT_EQ(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 0.0);
    EXPECT_EQ(b->lean_factor, 0.0f);
    b->handling.steering_damping = 45;
    steering_damping(b);
    EXPECT_NEAR(dBodyGetTorque(fw)[1], -45 * 3, 1e-6);
    EXPECT_NEAR(dBodyGetTorque(b->bodies[BODY_FRAME])[1], 45 * 3, 1e-6);
    // Spin about the axle is not damped.
    dBodySetTorque(fw, 0, 0, 0);
    dBodySetAngularVel(fw, 20, 0, 0);
    steering_damping(b);
    EXPECT_NEAR(dBodyGetTorque(fw)[0], 0, 1e-9);
}

TEST_F(steering, TorqueActsAboutTheSteeringAxis) {
    apply_steering_torque(b, 10);
    const dReal *t = dBodyGetTorque(b->bodies[BODY_FRONT_WHEEL]);
    const dReal *r = dBodyGetTorque(b->bodies[BODY_FRAME]);
    const bike_info &i = b->info;
    double a[3] = {i.steering_head[0] - i.fork_lower_position[0], i.steering_head[1] - i.fork_lower_position[1],
                   i.steering_head[2] - i.fork_lower_position[2]};
    double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(t[k], 10 * a[k] / l, 1e-5);
        EXPECT_NEAR(r[k], -t[k], 1e-9);
    }
    EXPECT_GT(t[1], 0.0);  // up, and rearward (+z)
    EXPECT_GT(t[2], 0.0);
    EXPECT_EQ(bike_front_slip_angle(b), 0.0f);  // standing still
}

namespace {

// The angular motor the arcade model made on the frame this tick, or none.
dJointID frame_amotor(bike *b) {
    dBodyID frame = b->bodies[BODY_FRAME];
    for (int i = 0; i < dBodyGetNumJoints(frame); i++) {
        dJointID j = dBodyGetJoint(frame, i);
        if (dJointGetType(j) == dJointTypeAMotor) return j;
    }
    return nullptr;
}

}  // namespace

TEST_F(steering, ArcadeLeanMotorDrivesTowardTheSteeredLean) {
    // Upright and still: the motor turns about the frame's +z toward a lean of
    // -(pi/4) steer, at up to 1.5 - 0.5 r rad/s, slowing within 1/16 rad of it.
    struct {
        float roll_damping, steer, vel;
    } cases[] = {
        {60, 1, -1.25f},  // r 0.5, leaning right wanted: negative about +z
        {60, -1, 1.25f},  // to the left
        {100, 1, -1.0f},  // r 1
        {30, 1, -1.5f},   // r 0
        {60, 0.01f, -16 * 1.25f * 0.785398185f * 0.01f},
        {60, 0, 0.0f},
    };
    for (auto &c : cases) {
        b->handling.roll_damping = c.roll_damping;
        b->steer = c.steer;
        arcade_steering(b);
        dJointID m = frame_amotor(b);
        ASSERT_TRUE(m) << c.roll_damping << " " << c.steer;
        EXPECT_EQ(dJointGetBody(m, 1), nullptr);
        EXPECT_NEAR(dJointGetAMotorParam(m, dParamVel), c.vel, 1e-5) << c.roll_damping << " " << c.steer;
        EXPECT_EQ(dJointGetAMotorParam(m, dParamFMax), 1000);
        dVector3 ax;
        dJointGetAMotorAxis(m, 0, ax);
        EXPECT_NEAR(ax[2], 1, 1e-9);  // the rest pose's +z
        dJointGroupEmpty(contact_group);
    }
    // Crashed: no motor and no force at all.
    b->crash_timer = 100;
    b->steer = 1;
    arcade_steering(b);
    EXPECT_EQ(frame_amotor(b), nullptr);
    EXPECT_EQ(dBodyGetForce(b->bodies[BODY_FRAME])[0], 0.0);
}

TEST_F(steering, ArcadeTailDragDampsYawAndTravel) {
    // A damper 20 ft behind the frame: -0.25 x the velocity of that point.
    // Rolling straight ahead it pulls back; yawing it resists the turn.
    b->steer = 0;
    dBodyID frame = b->bodies[BODY_FRAME];
    dBodySetLinearVel(frame, 0, 0, -10);
    // Yawing left as a whole, so the fork is still against the frame and the
    // steering servo has nothing to do.
    for (dBodyID body : b->bodies) dBodySetAngularVel(body, 0, 1, 0);
    arcade_steering(b);
    const dReal *f = dBodyGetForce(frame), *t = dBodyGetTorque(frame);
    // Point velocity (20, 0, -10): force (-5, 0, 2.5) at (0, 0, 20) from the centre.
    EXPECT_NEAR(f[0], -5, 1e-6);
    EXPECT_NEAR(f[1], 0, 1e-6);
    EXPECT_NEAR(f[2], 2.5, 1e-6);
    EXPECT_NEAR(t[1], -100, 1e-4);  // against the yaw
}

TEST_F(steering, LeanServoTargetGrowsWithSpeed) {
    // The lean the servo aims for: 0 at a standstill, a quartic rise to the roll
    // limit angle up to 15 ft/s, then linear in v^2 to 2 pi at the dab speed.
    // Rolling 0.175 rad/s faster than the target rate leaves 0.05 beyond the
    // 1/8 band: a servo of 75 x 4 x 0.05 = 15.
    b->handling.direct_steering = 0;
    b->handling.max_steering_force = 1e5f;  // no clamp in the way
    const float rla = 0.610865f, md2 = 29.333f * 29.333f;
    const float k10 = 1 - 100 / md2;
    struct {
        float speed, g;
    } cases[] = {
        {0, 0},
        {10, rla * (1 - k10 * k10 * k10 * k10)},
        {20, rla + (6.2831853f - rla) * (400 - 225) / (md2 - 225)},
        {30, 6.2831853f},
    };
    for (auto &c : cases) {
        steering_inputs in = rolling();
        in.frame_speed = c.speed;
        in.lean = 0.1f;
        b->steer = 0.5f;
        float rt = (-0.5f * c.g - 0.1f) * 2.5f;
        if (rt < -9.817477f) rt = -9.817477f;
        in.roll_rate = rt + 0.175f;
        float roll = roll_terms(in);
        EXPECT_NEAR(player_steering_command(b, &in), 1.5f * (roll + 15), 2e-2f) << c.speed;
    }
}

TEST_F(steering, SlideLimitsAreMirrored) {
    // Sliding past the lock to the right cuts the torque toward the slide just
    // as sliding to the left does, and the clearance above the ground widens
    // the lock on the way up to 0.5 ft.
    b->handling.direct_steering = 1;
    for (float clearance : {0.0f, 0.1f, 0.25f, 0.4f})
        for (float slip : {0.5f, 0.7f, 0.78f, 0.9f, 1.2f}) {
            steering_inputs in = rolling();
            in.wheel_speed = 60;
            in.clearance = clearance;
            in.lean = 0;
            in.roll_rate = 0;
            in.ground_friction = 0.125f;
            in.slip_angle = slip;
            b->steer = -1;
            float left = player_steering_command(b, &in);
            in.slip_angle = -slip;
            b->steer = 1;
            float right = player_steering_command(b, &in);
            EXPECT_NEAR(right, -left, 1e-3f) << clearance << " " << slip;
        }
    // Higher above the ground the same slide is cut less.
    steering_inputs in = rolling();
    in.wheel_speed = 60;
    in.lean = 0;
    in.roll_rate = 0;
    in.ground_friction = 0.125f;
    in.slip_angle = 0.79f;
    b->steer = -1;
    in.clearance = 0;
    float low = player_steering_command(b, &in);
    in.clearance = 0.25f;
    float high = player_steering_command(b, &in);
    EXPECT_GT(low, -112.5f + 1);        // cut near the ground
    EXPECT_NEAR(high, -112.5f, 1e-3f);  // the wider lock leaves it whole
}
