// The cameras over plain values: the orientation builders, the trackside
// controller (no turn when aimed, the short way round, the acceleration
// limit, the zoom), the ticker and the lap box, the first-person eye and the
// keyframes (insertion, deletion, clamping, jumps and the short arc).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/settings.h"
#include "front/camera.h"
#include "front/front.h"
#include "front/widgets.h"
#include "platform/array.h"
#include "race/track_cameras.h"

namespace {

const float PI = 3.14159265f;

void look_direction(const float o[3][3], float d[3]) {
    for (int i = 0; i < 3; i++) d[i] = -o[2][i];
}

track_camera camera_at(float x, float y, float z) {
    track_camera c = {};
    c.x = x, c.y = y, c.z = z;
    c.fov = 50;
    return c;
}

TEST(CameraMatrices, YawAndPitchLookWhereTheySay) {
    float o[3][3];
    matrix_from_yaw_pitch(o, 0, 0);
    const float expected[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(o[i][j], expected[i][j]);
    struct {
        float yaw, pitch;
    } cases[] = {{PI / 2, 0}, {-PI / 2, 0}, {0.3f, 0.4f}, {2.5f, -0.7f}, {PI, 0.1f}};
    for (const auto &c : cases) {
        matrix_from_yaw_pitch(o, c.pitch, c.yaw);
        float d[3];
        look_direction(o, d);
        EXPECT_NEAR(d[0], std::sin(c.yaw) * std::cos(c.pitch), 1e-6);
        EXPECT_NEAR(d[1], std::sin(c.pitch), 1e-6);
        EXPECT_NEAR(d[2], std::cos(c.yaw) * std::cos(c.pitch), 1e-6);
        // The rows are right, up and back: a right-handed orthonormal frame.
        const float cx = o[0][1] * o[1][2] - o[0][2] * o[1][1], cy = o[0][2] * o[1][0] - o[0][0] * o[1][2],
                    cz = o[0][0] * o[1][1] - o[0][1] * o[1][0];
        EXPECT_NEAR(cx, o[2][0], 1e-6);
        EXPECT_NEAR(cy, o[2][1], 1e-6);
        EXPECT_NEAR(cz, o[2][2], 1e-6);
        EXPECT_NEAR(o[0][1], 0, 1e-7);  // no roll: right stays level
    }
    // A quarter turn looks along +x.
    matrix_from_yaw_pitch(o, 0, PI / 2);
    float d[3];
    look_direction(o, d);
    EXPECT_NEAR(d[0], 1, 1e-6);
    EXPECT_NEAR(d[2], 0, 1e-6);
}

TEST(CameraMatrices, QuaternionMatrixIsARotation) {
    float m[9];
    matrix_from_quat(m, 1, 0, 0, 0);
    for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(m[i], i % 4 == 0 ? 1.0f : 0.0f);
    // A quarter turn about y takes +z to +x.
    const float h = std::sqrt(0.5f);
    matrix_from_quat(m, h, 0, h, 0);
    EXPECT_NEAR(m[2], 1, 1e-6);  // row 0, column 2: x of the image of z
    EXPECT_NEAR(m[8], 0, 1e-6);
}

TEST(TrackCamera, ATargetStraightAheadNeedsNoTurn) {
    track_camera c = camera_at(0, 0, 0);
    const float target[3] = {0, 0, 50}, still[3] = {0, 0, 0}, controls[9] = {};
    aim_camera_step(&c, controls, target, still, 1, 1);
    for (int i = 0; i < 200; i++) aim_camera_step(&c, controls, target, still, 0, 1);
    EXPECT_FLOAT_EQ(c.yaw, 0);
    EXPECT_FLOAT_EQ(c.pitch, 0);
    EXPECT_FLOAT_EQ(c.yaw_rate, 0);
    EXPECT_FLOAT_EQ(c.pitch_rate, 0);
    EXPECT_FLOAT_EQ(c.fov, 50);  // autofovsize 0: the field of view stays
}

TEST(TrackCamera, ATargetBehindIsTurnedToTheShortWay) {
    const float still[3] = {0, 0, 0}, controls[9] = {};
    for (float side : {-1.0f, 1.0f}) {
        track_camera c = camera_at(0, 0, 0);
        const float target[3] = {0.5f * side, 0, -10};  // just past straight behind, on one side
        aim_camera_step(&c, controls, target, still, 0, 1);
        // The error (almost pi) is capped at pi/2; the rate starts by pi/128.
        EXPECT_NEAR(c.yaw_rate, side * PI / 128, 1e-5) << side;
        for (int i = 0; i < 2000; i++) aim_camera_step(&c, controls, target, still, 0, 1);
        EXPECT_NEAR(c.yaw, std::atan2(target[0], target[2]), 0.02) << side;
    }
}

TEST(TrackCamera, RatesAccelerateByPiPerSecondSquared) {
    const float target[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    float controls[9] = {};
    controls[0] = 1.0f / 1.1780972f;  // steering for 1 rad/s
    track_camera c = camera_at(0, 0, 0);
    aim_camera_step(&c, controls, target, still, 0, 0);
    EXPECT_NEAR(c.yaw_rate, PI / 128, 1e-6);
    EXPECT_NEAR(c.yaw, PI / 128 / 128, 1e-7);
    for (int i = 0; i < 128; i++) aim_camera_step(&c, controls, target, still, 0, 0);
    EXPECT_NEAR(c.yaw_rate, 1.0f, 1e-5);  // reached, no overshoot
    // Tilting up is clamped at straight up.
    controls[0] = 0;
    controls[4] = 1;
    for (int i = 0; i < 128 * 10; i++) aim_camera_step(&c, controls, target, still, 0, 0);
    EXPECT_FLOAT_EQ(c.pitch, 1.5707964f);
    EXPECT_GE(c.yaw, -PI);
    EXPECT_LE(c.yaw, PI);
}

TEST(TrackCamera, TheZoomFollowsWithoutOvershoot) {
    const float still[3] = {0, 0, 0}, controls[9] = {}, target[3] = {0, 0, 100};
    track_camera c = camera_at(0, 0, 0);
    c.auto_fov_size = 10;
    const float wanted = 2 * std::atan2(10.0f, 100.0f) * 180 / PI;
    aim_camera_step(&c, controls, target, still, 1, 1);
    EXPECT_NEAR(c.fov, wanted, 1e-3);
    c.fov = wanted + 30;
    float last = c.fov;
    for (int i = 0; i < 128 * 20; i++) {
        aim_camera_step(&c, controls, target, still, 0, 1);
        EXPECT_LE(c.fov, last);
        EXPECT_GE(c.fov, wanted - 1e-4);
        last = c.fov;
    }
    EXPECT_NEAR(c.fov, wanted, 1e-3);
    // At least a degree a second near the target.
    c.fov = wanted + 0.5f;
    aim_camera_step(&c, controls, target, still, 0, 1);
    EXPECT_LE(c.fov, wanted + 0.5f - 1.0f / 128 + 1e-5);
}

TEST(TrackCameraOverlay, TickerAndLapBox) {
    // One entry: entry, blank, entry, one every two seconds.
    const int expected[] = {0, 1, 0, 1};
    for (int k = 0; k < 4; k++) EXPECT_EQ(ticker_first_entry(k + 0.5, 1), expected[k]);
    EXPECT_EQ(ticker_first_entry(7.9, 5), 1);
    EXPECT_EQ(ticker_first_entry(0.0, 0), 0);  // nobody: blank blocks only

    // Gaps: same gate count by the standings ticks; otherwise at the last
    // gate both passed; nothing before either has passed a gate.
    const int leader_ticks[] = {100, 300, 500}, ticks[] = {164, 428};
    EXPECT_FLOAT_EQ(ticker_gap(3, 500, leader_ticks, 3, 3, 756, ticks, 2), 2.0f);
    EXPECT_FLOAT_EQ(ticker_gap(3, 500, leader_ticks, 3, 2, 428, ticks, 2), 1.0f);
    EXPECT_FLOAT_EQ(ticker_gap(3, 500, leader_ticks, 3, 0, 0, nullptr, 0), 0.0f);
    const int unset[] = {-1, 0};
    EXPECT_FLOAT_EQ(ticker_gap(3, 500, leader_ticks, 3, 2, 428, unset, 2), 0.0f);

    // Laps of 10 gates after a first lap of 12, a race of 3 laps.
    struct {
        int gates;
        lap_box_state state;
        int lap;
    } cases[] = {{0, LAP_BOX_GREEN, 0},  {11, LAP_BOX_GREEN, 0}, {12, LAP_BOX_GREEN, 1},
                 {22, LAP_BOX_WHITE, 2}, {31, LAP_BOX_WHITE, 2}, {32, LAP_BOX_CHEQUERED, 3}};
    for (const auto &c : cases) {
        int lap = -1;
        EXPECT_EQ(lap_box(c.gates, 12, 10, 3, &lap), c.state) << c.gates;
        EXPECT_EQ(lap, c.lap) << c.gates;
    }
    int lap = -1;
    EXPECT_EQ(lap_box(40, 12, 0, 3, &lap), LAP_BOX_GREEN);  // a course without laps never divides by zero
    EXPECT_EQ(lap, 0);
}

TEST(FirstPerson, EyeHeightAndAngle) {
    const float position[3] = {10, 20, 30}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float eye[3], o[3][3];
    first_person_eye(position, rotation, 0, 0, eye, o);
    EXPECT_FLOAT_EQ(eye[0], 10);
    EXPECT_FLOAT_EQ(eye[1], 20.5f);
    EXPECT_FLOAT_EQ(eye[2], 29.6f);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(o[i][j], i == j ? 1.0f : 0.0f);
    first_person_eye(position, rotation, 0.5f, 40, eye, o);
    EXPECT_NEAR(eye[1], 20 + (0.5f + 1.058383f) / 2, 1e-5);
    EXPECT_NEAR(eye[2], 30 + (-0.4f - 1.1933695f) / 2, 1e-5);
    float d[3];
    look_direction(o, d);
    EXPECT_NEAR(std::asin(-d[1]) * 180 / PI, 40, 1e-3);  // 40 degrees down
    EXPECT_NEAR(d[2], -std::cos(40 * PI / 180), 1e-5);
    // The body turned a quarter about y: the eye point turns with it.
    const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    first_person_eye(position, turned, 0, 0, eye, o);
    EXPECT_NEAR(eye[0], 10 - 0.4f, 1e-5);
    EXPECT_NEAR(eye[2], 30, 1e-5);
}

struct Keyframes : ::testing::Test {
    void SetUp() override {
        growable_array_free(&camera_keyframes);
        free_camera = {0, 0, 0, 0, 0, 0, 0, 90, 0};
    }
    void TearDown() override { growable_array_free(&camera_keyframes); }
    void add(int tick, float x, float yaw = 0, float pitch = 0) {
        free_camera.x = x;
        free_camera.yaw = yaw;
        free_camera.pitch = pitch;
        keyframe_add_at(tick);
    }
    const camera_keyframe &at(int i) const { return *growable_array_at<camera_keyframe>(&camera_keyframes, i); }
};

TEST_F(Keyframes, DeleteTheNearest) {
    struct {
        int now, kept;
    } cases[] = {{140, 200}, {160, 100}, {150, 200}, {50, 200}, {250, 100}};
    for (const auto &c : cases) {
        growable_array_free(&camera_keyframes);
        add(100, 1);
        add(200, 2);
        keyframe_delete_nearest_at(c.now);
        ASSERT_EQ(camera_keyframes.count, 1) << c.now;
        EXPECT_EQ(at(0).tick, c.kept) << c.now;
    }
    keyframe_delete_nearest_at(0);
    EXPECT_EQ(camera_keyframes.count, 0);
    keyframe_delete_nearest_at(0);  // nothing to delete
    EXPECT_EQ(camera_keyframes.count, 0);
}

TEST_F(Keyframes, KeptInTickOrderAndFlownBetween) {
    add(200, 20);
    add(100, 10);
    add(100, 11);  // after the one of the same tick
    add(300, 30);
    ASSERT_EQ(camera_keyframes.count, 4);
    EXPECT_EQ(at(0).x, 10);
    EXPECT_EQ(at(1).x, 11);
    EXPECT_EQ(at(2).x, 20);
    float p[3], o[3][3], fov;
    struct {
        int now;
        float x;
    } cases[] = {{0, 10}, {99, 10}, {100, 11}, {150, 15.5f}, {250, 25}, {300, 30}, {5000, 30}};
    for (const auto &c : cases) {
        ASSERT_EQ(keyframe_camera(c.now, p, o, &fov), 1);
        EXPECT_NEAR(p[0], c.x, 1e-4) << c.now;
        EXPECT_FLOAT_EQ(fov, (float)fov_slider.value);  // the Field Of View setting the free camera flies with
    }
    growable_array_free(&camera_keyframes);
    EXPECT_EQ(keyframe_camera(0, p, o, &fov), 0);
}

TEST_F(Keyframes, OneKeyframeIsTheFreeCamerasView) {
    add(0, 0);
    EXPECT_FLOAT_EQ(at(0).qx, 0);
    EXPECT_FLOAT_EQ(at(0).qy, 0);
    EXPECT_FLOAT_EQ(at(0).qz, 0);
    EXPECT_FLOAT_EQ(at(0).qw, 1);
    struct {
        float yaw, pitch;
    } cases[] = {{0, 0}, {0.7f, 0}, {-2.0f, 0.5f}, {3.0f, -1.2f}};
    for (const auto &c : cases) {
        growable_array_free(&camera_keyframes);
        add(0, 0, c.yaw, c.pitch);
        float p[3], o[3][3], fov, expected[3][3];
        keyframe_camera(10, p, o, &fov);
        matrix_from_yaw_pitch(expected, c.pitch, c.yaw);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_NEAR(o[i][j], expected[i][j], 1e-5) << c.yaw << " " << c.pitch;
    }
}

TEST_F(Keyframes, TurnsTheShortWay) {
    add(0, 0, 3.0f);
    add(100, 0, -3.0f);  // 0.28 rad apart across the back, not 6
    float p[3], o[3][3], fov, expected[3][3];
    keyframe_camera(50, p, o, &fov);
    matrix_from_yaw_pitch(expected, 0, PI);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(o[i][j], expected[i][j], 1e-4);
}

}  // namespace
