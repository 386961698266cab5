/*
 * Checks the compact bike record in both directions: a live bike's ODE bodies and joints are
 * written to bytes, and bytes are read back onto a bike. Expected records come from an independent
 * encoder in the test code, so an error shared by the packer and the unpacker still shows up. The
 * fixture's world and bike must exist before a record is applied, because unpacking moves real
 * bodies and joints. Later tests feed records to the per-tick drive, which places an inactive bike
 * outright but only sets the controls of an active one. The last test checks the rotation maths
 * without a world.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/packed_state.h"
#include "vehicle_fixture.h"

namespace {

// Owns one bike per test. The base SetUp has to run first because the bike is built in its world,
// and the bike has to be destroyed before the base TearDown takes that world away.
struct packed_test : vtest::world_test {
    bike *b = nullptr;
    void SetUp() override {
        vtest::world_test::SetUp();
        b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_translate(b, 100, 0, 100);
    }
    void TearDown() override {
        bike_destroy(b);
        vtest::world_test::TearDown();
    }
    // Packs the given bike, or the fixture's own when passed null, into a fresh buffer, so
    // successive results can be compared without sharing storage.
    std::vector<uint8_t> pack(const bike *which = nullptr) {
        std::vector<uint8_t> out(PACKED_STATE_BYTES);
        bike_pack_state(which ? which : b, out.data());
        return out;
    }
};

// Reads n bytes as a little-endian integer, lowest byte first. n must be at most 4 and at + n must
// stay inside the record.
uint32_t le(const std::vector<uint8_t> &p, int at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v |= (uint32_t)p[at + i] << (8 * i);
    return v;
}

// A record with a real rotation quantised, and chosen joint bytes.
std::vector<uint8_t> record(double x, double y, double z, double angle, const double axis[3], uint8_t steer,
                            uint8_t swing, uint8_t fork, uint8_t front, uint8_t rear, uint8_t status, uint16_t rpm) {
    std::vector<uint8_t> r(PACKED_STATE_BYTES, 0);
    // Writes the low n bytes of v, lowest first, the mirror of le().
    auto put = [&](int at, uint32_t v, int n) {
        for (int i = 0; i < n; i++) r[at + i] = (uint8_t)(v >> (8 * i));
    };
    const double e = 512;
    // Positions map 0..512 ft onto 24 bits, rounded down: 200 gives 6553599.6, so 0x63FFFF, stored
    // FF FF 63. Nothing is clamped here, so callers must pass coordinates within 0..512; a
    // negative one would not convert to unsigned properly.
    put(0, (uint32_t)std::floor(x / e * 16777215), 3);
    put(3, (uint32_t)std::floor(y / e * 16777215), 3);
    put(6, (uint32_t)std::floor(z / e * 16777215), 3);
    // The axis may have any length except zero, since it is divided by its length to make a unit
    // quaternion, w first.
    double l = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    double q[4] = {std::cos(angle / 2), 0, 0, 0};
    for (int i = 0; i < 3; i++) q[i + 1] = std::sin(angle / 2) * axis[i] / l;
    // Each component maps -1..1 onto 16 bits, rounded down, so 0 becomes 32767. The stored
    // quaternion is therefore only nearly unit length.
    for (int i = 0; i < 4; i++) put(9 + 2 * i, (uint32_t)std::floor((q[i] + 1) / 2 * 65535), 2);
    r[17] = steer;
    r[18] = swing;
    r[19] = fork;
    // rider 0.1 ft right, 2.5 up, 0.5 back of the frame, turned like the frame
    double off[3] = {0.1, 2.5, 0.5};
    // Rider offsets map -16..16 ft onto 16 bits; 0.5 becomes floor(16.5 / 32 * 65535) = 33791.
    for (int i = 0; i < 3; i++) put(20 + 2 * i, (uint32_t)std::floor((off[i] + 16) / 32 * 65535), 2);
    for (int i = 0; i < 4; i++) put(26 + 2 * i, (uint32_t)std::floor((q[i] + 1) / 2 * 65535), 2);
    r[34] = front;
    r[35] = rear;
    r[36] = status;
    put(37, rpm, 2);
    return r;
}

}  // namespace

// Values outside 0..512 saturate instead of wrapping. 256 falls at 8388607.5 and is rounded down
// to 0x7FFFFF, which tells rounding down from rounding to nearest.
TEST_F(packed_test, PositionBytesSpanTheTerrainBox) {
    struct {
        double x;
        uint32_t bytes;
    } cases[] = {{-3, 0}, {0, 0}, {512, 0xFFFFFF}, {600, 0xFFFFFF}, {256, 0x7FFFFF}};
    for (const auto &c : cases) {
        // This moves the frame alone and leaves the other bodies behind, so only the frame's own
        // position bytes are meaningful in this loop.
        dBodySetPosition(b->bodies[BODY_FRAME], c.x, 1, 1);
        std::vector<uint8_t> p = pack();
        EXPECT_EQ(le(p, 0, 3), c.bytes) << c.x;
    }
    dBodySetPosition(b->bodies[BODY_FRAME], 256, 1, 1);
    std::vector<uint8_t> p = pack();
    // Checked byte by byte as well, to pin the byte order without relying on le().
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0xFF);
    EXPECT_EQ(p[2], 0x7F);
    // A rider further than 16 ft from its frame is written at 16 ft.
    dBodySetPosition(b->bodies[BODY_RIDER], 256 + 40, 1 - 40, 1);
    p = pack();
    EXPECT_EQ(le(p, 20, 2), 0xFFFFu);
    EXPECT_EQ(le(p, 22, 2), 0u);
}

// Steering spans -pi/4..pi/4 and the axles -pi..pi, so a zero angle falls at 127.5 and is stored
// as 127. The swingarm spans -0.55..0 and the fork -1..0, so their rest positions lie at the top
// of the byte.
TEST_F(packed_test, JointBytesAtRestAndAtTheStops) {
    std::vector<uint8_t> p = pack();
    EXPECT_EQ(p[17], 127);  // steering 0
    EXPECT_EQ(p[18], 254);  // swingarm 0 quantises to 255, bit 0 reserved
    EXPECT_EQ(p[19], 254);  // fork fully extended
    EXPECT_EQ(p[34], 127);
    EXPECT_EQ(p[35], 127);

    const double y_axis[3] = {0, 1, 0};
    // Steering and fork sit at opposite ends of their ranges, and the two axle bytes differ so
    // that swapping them would fail. Swingarm byte 254 is one step below the top: (254 / 255 - 1)
    // * 0.55, about -0.002 rad.
    std::vector<uint8_t> r = record(200, 3, 300, 0.4, y_axis, 255, 254, 0, 200, 60, 0x00, 0);
    ASSERT_EQ(bike_unpack_state(b, r.data(), 5), 1);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_STEERING]), M_PI / 4, 1e-6);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_SWINGARM]), -0.55 / 255, 1e-6);
    EXPECT_NEAR(dJointGetSliderPosition(b->joints[JOINT_FORK]), -1, 1e-6);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_FRONT_AXLE]), 200 / 255.0 * 2 * M_PI - M_PI, 1e-6);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_REAR_AXLE]), 60 / 255.0 * 2 * M_PI - M_PI, 1e-6);
    p = pack();
    EXPECT_EQ(p[17], 255);
    EXPECT_EQ(p[18], 254);
    EXPECT_EQ(p[19], 0);
    EXPECT_EQ(p[34], 200);
    EXPECT_EQ(p[35], 60);
}

TEST_F(packed_test, StatusByteBothWays) {
    struct {
        int crash_timer, gear;
        float dab, throttle;
        uint8_t status;
    } writes[] = {
        {512, 2, 0, 0.9f, 0xF7},  {128, 0, 0, 0, 0xF7}, {127, 0, 0, 0, 0xE7},    {1, 0, 0, 0, 0x07},
        {0, 4, 0.3f, 0.5f, 0x7C}, {0, 0, 0, 1, 0xF0},   {0, 0, 0, 0.999f, 0xE0}, {0, 3, 0, 0, 0x03},
    };
    for (const auto &w : writes) {
        b->crash_timer = w.crash_timer;
        b->gear = w.gear;
        b->dab_ramp = w.dab;
        b->throttle = w.throttle;
        EXPECT_EQ(pack()[36], w.status) << w.crash_timer << " " << w.gear;
    }
    b->crash_timer = 0;
    // The field covers 0..32768 rpm, so 40000 saturates at the top and a negative speed at 0.
    b->engine_speed = 40000 / 9.549296f;
    EXPECT_EQ(le(pack(), 37, 2), 0xFFFFu);
    b->engine_speed = -100;
    EXPECT_EQ(le(pack(), 37, 2), 0u);

    const double y_axis[3] = {0, 1, 0};
    struct {
        const char *model;
        uint8_t status;
        int gear, crash_timer;
        float throttle;
    } reads[] = {
        {"yz125", 0x06, 5, 0, 0},  {"crf450(2013)", 0x06, 4, 0, 0},  // gear 6 reads as 5, stepped down
        {"yz125", 0x0B, 3, 0, 0},  {"yz125", 0xF7, 0, 128, 0},
        {"yz125", 0x87, 0, 68, 0}, {"yz125", 0xA2, 2, 0, 10 / 15.0f},
    };
    // Reading 0x87 gives 8 * 128 / 15 = 68.3, so a timer of 68. A new bike per row keeps one row's
    // gear or detached rider out of the next.
    for (const auto &r : reads) {
        bike *one = bike_create(r.model, 0, "1", nullptr, nullptr, nullptr, nullptr);
        std::vector<uint8_t> rec = record(200, 3, 300, 0.4, y_axis, 127, 254, 254, 127, 127, r.status, 0);
        ASSERT_EQ(bike_unpack_state(one, rec.data(), 5), 1);
        EXPECT_EQ(one->gear, r.gear) << r.model << " " << (int)r.status;
        EXPECT_EQ(one->crash_timer, r.crash_timer) << (int)r.status;
        EXPECT_FLOAT_EQ(one->throttle, r.throttle) << (int)r.status;
        EXPECT_EQ(one->sit_dab, 0);  // the dab bit is not read here
        if (r.crash_timer) {
            EXPECT_EQ(dJointGetBody(one->joints[JOINT_RIDER], 0), nullptr);  // rider let go
            // a running record re-seats the rider
            rec[36] = 0x01;
            bike_unpack_state(one, rec.data(), 5);
            EXPECT_EQ(one->crash_timer, 0);
            EXPECT_EQ(dJointGetBody(one->joints[JOINT_RIDER], 0), one->bodies[BODY_RIDER]);
        }
        bike_destroy(one);
    }
}

// An unknown version has size 0, and unpacking it returns 0 without moving the frame.
TEST_F(packed_test, VersionsAndTheOlderRecord) {
    EXPECT_EQ(packed_state_size(4), 26);
    EXPECT_EQ(packed_state_size(5), 39);
    for (int v : {0, 3, 6, -1, 1000}) EXPECT_EQ(packed_state_size(v), 0);

    const double y_axis[3] = {0, 1, 0};
    std::vector<uint8_t> r = record(200, 3, 300, 0.4, y_axis, 127, 254, 254, 127, 127, 0x12, 1000);
    double before[3];
    // The body's position has to be copied, since ODE returns a pointer into the live body. Using
    // sizeof before, an array of doubles, also relies on dReal being double.
    std::memcpy(before, dBodyGetPosition(b->bodies[BODY_FRAME]), sizeof before);
    EXPECT_EQ(bike_unpack_state(b, r.data(), 3), 0);
    EXPECT_EQ(bike_unpack_state(b, r.data(), 6), 0);
    EXPECT_EQ(std::memcmp(before, dBodyGetPosition(b->bodies[BODY_FRAME]), sizeof before), 0);

    // Version 4: bytes 0-19 as version 5, then the slide byte, angles, status, rpm.
    std::vector<uint8_t> v4(r.begin(), r.begin() + 20);
    v4.push_back(255);  // the far end of the slide range
    v4.push_back(127);
    v4.push_back(127);
    v4.push_back(0x13);
    v4.push_back(0);
    v4.push_back(0);
    ASSERT_EQ(v4.size(), 26u);
    ASSERT_EQ(bike_unpack_state(b, v4.data(), 4), 1);
    EXPECT_EQ(b->gear, 3);
    const dReal *fq = dBodyGetQuaternion(b->bodies[BODY_FRAME]);
    const dReal *rq = dBodyGetQuaternion(b->bodies[BODY_RIDER]);
    // Version 4 carries no rider rotation, so the rider takes the frame's; the tight tolerance
    // fits a copy, not a requantised value.
    for (int i = 0; i < 4; i++) EXPECT_NEAR(rq[i], fq[i], 1e-12);
    dVector3 local;
    const dReal *rp = dBodyGetPosition(b->bodies[BODY_RIDER]);
    // Converts the rider's world position into the frame's axes, where the rest offset is (0,
    // 2.52, 0.52). Slide byte 255 adds 0.354 to both y and z, giving about (0, 2.874, 0.874).
    dBodyGetPosRelPoint(b->bodies[BODY_FRAME], rp[0], rp[1], rp[2], local);
    double s = 0.5 / std::sqrt(2.0);  // 0.5 ft along the unit slide axis
    EXPECT_NEAR(local[0], 0, 1e-5);
    EXPECT_NEAR(local[1], 4.5 - 1.98 + s, 1e-4);
    EXPECT_NEAR(local[2], 4.12 - 3.6 + s, 1e-4);
}

// Writing what was read gives the same bytes, and the poses agree within the
// quantisation, over a spread of orientations and joint positions.
TEST_F(packed_test, PackUnpackPackGivesIdenticalBytes) {
    const double axes[][3] = {{0, 1, 0}, {1, 0.2, 0}, {0.3, -0.8, 0.5}, {-1, -1, 1}, {0, 0, 1}};
    int n = 0;
    for (const auto &axis : axes) {
        for (double angle : {0.0, 0.37, 1.9, -2.8, 3.1}) {
            // The bytes wrap modulo 256 as n grows, to spread the joint positions. Swingarm and
            // fork are masked to even values because a set bit 0 would not come back from packing,
            // and the byte comparison would fail.
            uint8_t steer = (uint8_t)(17 + 37 * n), swing = (uint8_t)((60 + 29 * n) & 0xFE),
                    fork = (uint8_t)((200 - 13 * n) & 0xFE), front = (uint8_t)(5 + 47 * n % 240),
                    rear = (uint8_t)(250 - 31 * n % 240);
            // The gear stays within 0..4, which avoids the crash code 7 and the gears that reading
            // steps down; either would change the byte on the way back.
            uint8_t status = (uint8_t)((n % 5) | (n % 2 ? 8 : 0) | ((n % 16) << 4));
            std::vector<uint8_t> r0 = record(10 + 19.3 * n, 2 + 0.7 * n, 480 - 17.1 * n, angle, axis, steer, swing,
                                             fork, front, rear, status, (uint16_t)(1000 + 2011 * n));
            // Unpacking does not read the dab bit, while packing derives it from dab_ramp. The
            // ramp is therefore set by hand to agree with bit 3 of the status.
            b->dab_ramp = (n % 2) ? 0.5f : 0;
            ASSERT_EQ(bike_unpack_state(b, r0.data(), 5), 1);
            std::vector<uint8_t> p1 = pack();
            double pose[7][7];
            for (int k = 0; k < 7; k++) {
                std::memcpy(pose[k], dBodyGetPosition(b->bodies[k]), 3 * sizeof(double));
                std::memcpy(pose[k] + 3, dBodyGetQuaternion(b->bodies[k]), 4 * sizeof(double));
            }
            ASSERT_EQ(bike_unpack_state(b, p1.data(), 5), 1);
            std::vector<uint8_t> p2 = pack();
            EXPECT_EQ(p1, p2) << "pose " << n;
            // Comparing with the original record is the stronger check: a packer that drifted once
            // and then settled would still pass p1 == p2.
            EXPECT_EQ(p1, r0) << "pose " << n;
            for (int k = 0; k < 7; k++) {
                const dReal *p = dBodyGetPosition(b->bodies[k]);
                for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], pose[k][i], 1e-6) << "pose " << n << " body " << k;
            }
            for (int k = 0; k < 7; k++) ASSERT_TRUE(vtest::body_finite(b->bodies[k]));
            n++;
        }
    }
}

// Records from the network or a file are outside input: whatever the bytes,
// the bike stays finite and inside the bounds.
TEST_F(packed_test, HostileRecordsStayBounded) {
    // 0x7F and 0x80 put every quaternion component within about 0.004 of zero, so the length
    // before normalising is only about 0.008. 0x00 and 0xFF put the components at their limits,
    // and 0xFF and 0x7F also read as crashed.
    for (int fill : {0x00, 0xFF, 0x7F, 0x80, 0x5A}) {
        std::vector<uint8_t> r(PACKED_STATE_BYTES, (uint8_t)fill);
        ASSERT_EQ(bike_unpack_state(b, r.data(), 5), 1);
        for (int k = 0; k < 7; k++) ASSERT_TRUE(vtest::body_finite(b->bodies[k])) << fill;
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        EXPECT_GE(p[0], 0);
        EXPECT_LE(p[0], 512);
        const dReal *q = dBodyGetQuaternion(b->bodies[BODY_FRAME]);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-9);
        EXPECT_LE(b->gear, 5);
        EXPECT_LE(b->crash_timer, 128);
        EXPECT_LE(b->engine_speed, 32768 * 0.1048f);
        EXPECT_GE(b->throttle, 0);
        EXPECT_LE(b->throttle, 1);
    }
}

TEST_F(packed_test, KinematicDriveDerivesVelocitiesAndKeepsTheWheelUp) {
    // An inactive bike is placed by the records, and its velocities come from the change between
    // them, over the tick count passed as the fifth argument at 128 ticks per second.
    bike_set_inactive(b);
    const double y_axis[3] = {0, 1, 0};
    std::vector<uint8_t> a = record(100, 3, 100, 0.3, y_axis, 127, 200, 200, 127, 127, 0x01, 3000);
    ASSERT_EQ(bike_unpack_state(b, a.data(), 5), 1);
    double rest_y = dBodyGetPosition(b->bodies[BODY_FRAME])[1];
    // Identical records must give zero velocity for every body, linear and angular.
    bike_drive_from_states(b, a.data(), a.data(), a.data(), 4, 5);
    for (dBodyID body : b->bodies) {
        const dReal *v = dBodyGetLinearVel(body), *w = dBodyGetAngularVel(body);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(v[i], 0, 1e-6);
            EXPECT_NEAR(w[i], 0, 1e-6);
        }
    }
    EXPECT_NEAR(dBodyGetPosition(b->bodies[BODY_FRAME])[1], rest_y, 1e-6);  // above the ground already

    std::vector<uint8_t> later = record(105, 3, 100, 0.3, y_axis, 127, 200, 200, 127, 127, 0x01, 3000);
    bike_drive_from_states(b, a.data(), a.data(), later.data(), 5, 5);
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    // 5 ft over 5 ticks is 1 ft per tick, so 128 ft/s. The rear wheel must match, since the whole
    // bike moves together.
    EXPECT_NEAR(v[0], 128, 0.01);
    EXPECT_NEAR(v[1], 0, 0.01);
    EXPECT_NEAR(dBodyGetLinearVel(b->bodies[BODY_REAR_WHEEL])[0], 128, 0.01);

    std::vector<uint8_t> turned = record(100, 3, 100, 0.3 + 0.05, y_axis, 127, 200, 200, 127, 127, 0x01, 3000);
    bike_drive_from_states(b, a.data(), a.data(), turned.data(), 2, 5);
    const dReal *w = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
    // 0.05 rad over 2 ticks is 3.2 rad/s about the vertical.
    EXPECT_NEAR(w[1], 0.05 / 2 * 128, 0.05);
    EXPECT_NEAR(w[0], 0, 0.05);

    // A record below the ground is lifted until the rear tyre's ring clears it.
    std::vector<uint8_t> low = record(100, 0.2, 100, 0.3, y_axis, 127, 200, 200, 127, 127, 0x09, 3000);
    // Taken before the drive, because one call with the dab bit set raises the ramp by 8/128 =
    // 0.0625.
    float ramp = b->dab_ramp;
    bike_drive_from_states(b, low.data(), low.data(), low.data(), 1, 5);
    const dReal *rw = dBodyGetPosition(b->bodies[BODY_REAR_WHEEL]);
    EXPECT_NEAR(rw[1] - b->info.rear_wheel.ring_radius, 0, 1e-3);
    EXPECT_NEAR(b->dab_ramp, ramp + 8.0f / 128, 1e-6);  // the dab bit
    EXPECT_EQ(b->crash_timer, 0);

    // Crashing in the records places the loose feet once.
    std::vector<uint8_t> crash = record(100, 3, 100, 0.3, y_axis, 127, 200, 200, 127, 127, 0xF7, 0);
    bike_drive_from_states(b, crash.data(), crash.data(), crash.data(), 1, 5);
    EXPECT_EQ(b->crash_timer, 128);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), nullptr);
}

TEST_F(packed_test, ControlledDriveSteersTowardTheRecord) {
    // An active bike stays under the physics: the record sets its controls, and the frame is not
    // moved.
    bike_set_active(b);
    const double y_axis[3] = {0, 1, 0};
    std::vector<uint8_t> r = record(100, 3, 100, 0, y_axis, 255, 254, 254, 127, 127, 0x5A, 6000);
    double before = dBodyGetPosition(b->bodies[BODY_FRAME])[0];
    bike_drive_from_states(b, r.data(), r.data(), r.data(), 1, 5);
    EXPECT_EQ(dBodyGetPosition(b->bodies[BODY_FRAME])[0], before);  // not placed
    // One call leaves the steering at a quarter of the recorded pi/4, about 0.196 rad, not at the
    // full angle.
    EXPECT_NEAR(b->steer, M_PI / 4 * 0.25, 1e-3);
    EXPECT_EQ(b->gear, 2);
    EXPECT_FLOAT_EQ(b->throttle, 5 / 15.0f);
    // Unlike plain unpacking, this path does act on the dab bit: 0x5A is throttle 5, dab, gear 2.
    EXPECT_EQ(b->sit_dab, 1);
    EXPECT_NEAR(b->engine_speed * 9.5492966, 6000 * 32768.0 / 65535, 0.5);  // the rpm field is 16 bits over 0..32768
    // The record's rider sits 2.5 up and 0.5 back against a rest of 2.52 and 0.52:
    // lean = 1 * (2.52 - 2.5) - (0.52 - 0.5).
    EXPECT_NEAR(b->lean, 0.0, 2e-3);

    // A crash record overrides the controls set just before: seat, lean and throttle go to 0 and
    // the rider is released.
    r[36] = 0xF7;
    bike_drive_from_states(b, r.data(), r.data(), r.data(), 1, 5);
    EXPECT_EQ(b->crash_timer, 128);
    EXPECT_EQ(b->sit_dab, 0);
    EXPECT_EQ(b->lean, 0);
    EXPECT_EQ(b->throttle, 0);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), nullptr);
}

TEST(PackedRotations, AngularVelocityFromTwoOrientations) {
    struct {
        double axis[3], angle;
    } cases[] = {{{0, 1, 0}, 0.01}, {{0.3, 0.8, -0.5}, 0.02}, {{1, 0, 0}, -0.015}, {{0, 0, 1}, 0.0}};
    for (const auto &c : cases) {
        double l = std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
        dQuaternion base, turn, q2;
        // A tilted starting orientation makes world and body axes differ, so a result given in the
        // body's frame would fail.
        dQFromAxisAndAngle(base, 0.2, 1, 0.1, 0.7);
        dQFromAxisAndAngle(turn, c.axis[0], c.axis[1], c.axis[2], c.angle);
        dQMultiply0(q2, turn, base);  // a world-frame turn
        double q1d[4] = {base[0], base[1], base[2], base[3]}, q2d[4] = {q2[0], q2[1], q2[2], q2[3]}, w[3];
        quat_delta_to_angular_velocity(q1d, q2d, w);
        // The expected rate is the unit axis times angle times 128: 0.01 rad in one tick is 1.28
        // rad/s. The zero-angle row must give zero, not a division by zero.
        for (int i = 0; i < 3; i++) EXPECT_NEAR(w[i], c.axis[i] / l * c.angle * 128, 0.02) << c.angle;
    }
    float m[9];
    // The matrix is nine packed floats in row order, without the padding column of ODE's dMatrix3.
    // The opposite signs of m[2] and m[6] would reveal a transposed result.
    quat_to_matrix3f(std::cos(0.5f), 0, std::sin(0.5f), 0, m);  // 1 rad about y
    EXPECT_NEAR(m[0], std::cos(1.0), 1e-6);
    EXPECT_NEAR(m[2], std::sin(1.0), 1e-6);
    EXPECT_NEAR(m[6], -std::sin(1.0), 1e-6);
    EXPECT_NEAR(m[4], 1, 1e-6);
}
