// Rider posing over plain values: the two-bone solve (lengths kept, the
// reach cap, degenerate targets and poles), the foot targets (pegs, the dab
// side by lean, the crash retraction and blend toward the loose feet), the
// limbs reaching grips and pegs, and the helmet looking along the body.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "front/pose.h"
#include "vehicle/bike_info.h"

namespace {

float dist(const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

void identity(body_frame &f, float x, float y, float z) {
    std::memset(&f, 0, sizeof f);
    f.rotation[0] = f.rotation[4] = f.rotation[8] = 1;
    f.position[0] = x, f.position[1] = y, f.position[2] = z;
}

float ground_minus_one(float, float) { return -1.0f; }

// A rider seated on a bike at rest with the frame at the origin, the rider
// body and the steering body where the bike's table puts them (near enough).
struct PoseInput : ::testing::Test {
    rider_pose_input in;
    void SetUp() override {
        std::memset(&in, 0, sizeof in);
        in.info = bike_info_at(0);
        ASSERT_NE(in.info, nullptr);
        identity(in.frame, 0, 2.5f, 0);
        identity(in.rider, 0, 4.4f, 0.3f);
        identity(in.fork, 0, 3.0f, -1.9f);
        in.ground_height = ground_minus_one;
    }
    void peg_world(const float *peg, float out[3]) const {
        for (int i = 0; i < 3; i++) out[i] = in.frame.position[i] + peg[i];
    }
};

TEST(TwoBoneIk, KeepsTheSegmentLengthsAndCapsTheReach) {
    const float root[3] = {0, 0, 0}, pole[3] = {0, 0, -5};
    struct {
        float target[3];
        bool in_reach;
    } cases[] = {{{1.2f, -1.0f, 0}, true}, {{0, -1.9f, 0.3f}, true}, {{0.5f, 0.2f, 0.1f}, true}, {{0, -5, 0}, false}};
    for (const auto &c : cases) {
        float joint[3];
        EXPECT_EQ(two_bone_ik(joint, root, 0.9f, c.target, 1.15f, pole), 1);
        EXPECT_NEAR(dist(joint, root), 0.9f, 1e-4);
        if (c.in_reach) {
            EXPECT_NEAR(dist(joint, c.target), 1.15f, 1e-4);
        } else {
            // As if the target sat at 0.95 of the full reach along the same line.
            const float L = 0.95f * (0.9f + 1.15f), d = dist(c.target, root);
            const float near[3] = {c.target[0] * L / d, c.target[1] * L / d, c.target[2] * L / d};
            float same[3];
            two_bone_ik(same, root, 0.9f, near, 1.15f, pole);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(joint[i], same[i], 1e-4);
        }
        // Bent toward the pole.
        EXPECT_LT(joint[2], 0.0f);
    }
    // The joint may be written over the pole.
    float p[3] = {0, 0, -5}, expected[3];
    const float target[3] = {1.2f, -1.0f, 0};
    two_bone_ik(expected, root, 0.9f, target, 1.15f, p);
    two_bone_ik(p, root, 0.9f, target, 1.15f, p);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(p[i], expected[i]);
}

TEST(TwoBoneIk, DegenerateLimbsStayFinite) {
    const float root[3] = {1, 2, 3};
    struct {
        const char *name;
        float target[3], pole[3];
    } cases[] = {
        {"target on the root", {1, 2, 3}, {1, 2, 0}},
        {"pole along the limb", {1, 0.5f, 3}, {1, -4, 3}},
        {"pole on the root", {1, 0.5f, 3}, {1, 2, 3}},
        {"target nearer than the segments' difference", {1, 1.9f, 3}, {5, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        float joint[3];
        const int solved = two_bone_ik(joint, root, 0.9f, c.target, 1.5f, c.pole);
        for (float v : joint) EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(dist(joint, root), 0.9f, 1e-4);
        if (std::strncmp(c.name, "target nearer", 13) != 0) {
            EXPECT_EQ(solved, 0);
        }
    }
}

TEST_F(PoseInput, FeetStayOnThePegsWithoutDabOrCrash) {
    float l[3], r[3], wl = -1, wr = -1, pl[3], pr[3];
    pose_feet_targets(&in, l, &wl, r, &wr);
    peg_world(in.info->peg_left, pl);
    peg_world(in.info->peg_right, pr);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(l[i], pl[i]);
        EXPECT_FLOAT_EQ(r[i], pr[i]);
    }
    EXPECT_EQ(wl, 0.0f);
    EXPECT_EQ(wr, 0.0f);
    // Weights are optional outputs.
    pose_feet_targets(&in, l, nullptr, r, nullptr);
}

TEST_F(PoseInput, TheLeanChoosesTheFootThatGoesDown) {
    in.dab_ramp = 1;
    struct {
        float lean;
        bool left_down, right_down;
    } cases[] = {{0.2f, true, false}, {-0.2f, false, true}, {0.05f, true, true}, {-0.05f, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lean);
        in.frame_lean = c.lean;
        float l[3], r[3], wl, wr, pl[3], pr[3];
        pose_feet_targets(&in, l, &wl, r, &wr);
        peg_world(in.info->peg_left, pl);
        peg_world(in.info->peg_right, pr);
        EXPECT_EQ(wl, c.left_down ? 1.0f : 0.0f);
        EXPECT_EQ(wr, c.right_down ? 1.0f : 0.0f);
        // A foot that goes down stands 1/8 ft above the ground.
        EXPECT_FLOAT_EQ(l[1], c.left_down ? -0.875f : pl[1]);
        EXPECT_FLOAT_EQ(r[1], c.right_down ? -0.875f : pr[1]);
    }
    // Half the ramp: half-way down.
    in.dab_ramp = 0.5f;
    in.frame_lean = 0.2f;
    float l[3], r[3], wl, pl[3];
    pose_feet_targets(&in, l, &wl, r, nullptr);
    peg_world(in.info->peg_left, pl);
    EXPECT_FLOAT_EQ(wl, 0.5f);
    EXPECT_NEAR(l[1], (pl[1] - 0.875f) / 2, 1e-5);
}

TEST_F(PoseInput, ACrashLetsTheFeetGoToTheLooseFeet) {
    const float free_l[3] = {3, 0, 7}, free_r[3] = {-3, 1, 8};
    std::memcpy(in.free_left_foot, free_l, sizeof free_l);
    std::memcpy(in.free_right_foot, free_r, sizeof free_r);
    in.dab_ramp = 1;
    for (int T : {128, 200}) {
        in.crash_timer = T;
        float l[3], r[3], wl, wr;
        pose_feet_targets(&in, l, &wl, r, &wr);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(l[i], free_l[i]) << T;
            EXPECT_FLOAT_EQ(r[i], free_r[i]) << T;
        }
        EXPECT_EQ(wl, 1.0f);
        EXPECT_EQ(wr, 1.0f);
    }
    // At 96 ticks: half-way between the retracted pegs and the loose feet.
    // f = 0.75: pegs up 1.75 ft, back 1 ft, out 0.25 ft.
    in.crash_timer = 96;
    in.dab_ramp = 0;
    float l[3], r[3];
    pose_feet_targets(&in, l, nullptr, r, nullptr);
    const float *pl = in.info->peg_left;
    const float moved[3] = {pl[0] - 0.25f, pl[1] + 2.5f + 1.75f, pl[2] + 1.0f};
    for (int i = 0; i < 3; i++) EXPECT_NEAR(l[i], (moved[i] + free_l[i]) / 2, 1e-5) << i;
}

TEST_F(PoseInput, ArmsReachTheGripsAndLegsThePegs) {
    rider_pose pose;
    pose_rider(&in, &pose);
    const bike_info *info = in.info;
    float SL[3], GL[3], HL[3], FL[3], FR[3];
    for (int i = 0; i < 3; i++) {
        SL[i] = in.rider.position[i] + info->shoulder_left[i];
        GL[i] = in.fork.position[i] + info->grip_left[i];
        HL[i] = in.rider.position[i] + info->hip_left[i];
    }
    pose_feet_targets(&in, FL, nullptr, FR, nullptr);
    // The upper arm from the shoulder, the forearm from the elbow to the grip.
    EXPECT_NEAR(dist(pose.positions[BONE_LEFT_UPPER_ARM], SL), 0, 1e-5);
    EXPECT_NEAR(dist(pose.positions[BONE_LEFT_FOREARM], SL), info->upper_arm_length, 1e-4);
    ASSERT_LT(dist(SL, GL), 0.95f * (info->upper_arm_length + info->forearm_length));
    EXPECT_NEAR(dist(pose.positions[BONE_LEFT_FOREARM], GL), info->forearm_length, 1e-4);
    EXPECT_NEAR(dist(pose.positions[BONE_LEFT_SHIN], HL), info->thigh_length, 1e-4);
    ASSERT_LT(dist(HL, FL), 0.95f * (info->thigh_length + info->shin_length));
    EXPECT_NEAR(dist(pose.positions[BONE_LEFT_SHIN], FL), info->shin_length, 1e-4);
    // Every bone's rows are an orthonormal frame.
    for (int k = 0; k < RIDER_BONES; k++) {
        const float *r = pose.rotations[k];
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) {
                const float d = r[3 * a] * r[3 * b] + r[3 * a + 1] * r[3 * b + 1] + r[3 * a + 2] * r[3 * b + 2];
                EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-4) << "bone " << k;
            }
    }
    // The forearm's x axis points from the grip back to the elbow.
    float along[3];
    for (int i = 0; i < 3; i++) along[i] = pose.positions[BONE_LEFT_FOREARM][i] - GL[i];
    const float l = std::sqrt(along[0] * along[0] + along[1] * along[1] + along[2] * along[2]);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(pose.rotations[BONE_LEFT_FOREARM][i], along[i] / l, 1e-4);
}

TEST_F(PoseInput, ALimbWithNowhereToReachKeepsItsRestPlace) {
    // The grips moved onto the shoulders: the arms stay as modelled.
    in.fork.position[0] = in.rider.position[0] + in.info->shoulder_left[0] - in.info->grip_left[0];
    in.fork.position[1] = in.rider.position[1] + in.info->shoulder_left[1] - in.info->grip_left[1];
    in.fork.position[2] = in.rider.position[2] + in.info->shoulder_left[2] - in.info->grip_left[2];
    rider_pose pose, rest;
    pose_rider(&in, &pose);
    pose_rest_bone(&in, BONE_LEFT_FOREARM, &rest);
    pose_rest_bone(&in, BONE_LEFT_UPPER_ARM, &rest);
    for (int k : {BONE_LEFT_FOREARM, BONE_LEFT_UPPER_ARM}) {
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(pose.positions[k][i], rest.positions[k][i]);
        for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(pose.rotations[k][i], rest.rotations[k][i]);
    }
    for (int k = 0; k < RIDER_BONES; k++)
        for (float v : pose.rotations[k]) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(PoseInput, TheHelmetFacesAlongTheBodyEvenMovingBackward) {
    float still_p[3], still_r[9], back_p[3], back_r[9];
    pose_upper_body_frame(&in, still_p, still_r);
    in.rider.velocity[2] = 60;  // +z: rearward in the body
    pose_upper_body_frame(&in, back_p, back_r);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(back_r[i], still_r[i], 1e-5);
    // The helmet's rearward axis points back along the body, tilted up so
    // the rider looks down the track; the helmet sits on the head point.
    EXPECT_GT(still_r[8], 0.8f);
    EXPECT_GT(still_r[5], 0.0f);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(still_p[i], in.rider.position[i] + in.info->head_point[i]);
    // Fast forward (-z) the head looks along the travel; to the side it turns, within limits.
    in.rider.velocity[2] = 0;
    in.rider.velocity[0] = 40;
    float side_p[3], side_r[9];
    pose_upper_body_frame(&in, side_p, side_r);
    EXPECT_LT(side_r[2], 0.0f);  // the rearward axis turns away from +x
    EXPECT_GT(side_r[8], 0.0f);  // but not past the limit
    float det = side_r[0] * (side_r[4] * side_r[8] - side_r[5] * side_r[7]) -
                side_r[1] * (side_r[3] * side_r[8] - side_r[5] * side_r[6]) +
                side_r[2] * (side_r[3] * side_r[7] - side_r[4] * side_r[6]);
    EXPECT_NEAR(det, 1.0f, 1e-4);
}

}  // namespace
