// The television camera's aiming: at rest on a still target straight ahead,
// the shorter way round to a target behind it, the zoom that keeps a size in
// frame, and the manual pan and tilt by the controls.
#include <gtest/gtest.h>

#include <cmath>

#include "front/camera.h"
#include "front/front.h"
#include "race/track_cameras.h"

namespace {

track_camera camera_at(float x, float y, float z) {
    track_camera c{};
    c.x = x, c.y = y, c.z = z;
    c.fov = 90;
    return c;
}

const float still[3] = {0, 0, 0};
const float no_controls[9] = {};

}  // namespace

TEST(TrackCameraAim, AStillTargetAheadNeedsNoTurn) {
    auto_camera = 1;
    track_camera c = camera_at(0, 0, 0);
    const float target[3] = {0, 0, 50};
    for (int i = 0; i < 64; i++) aim_track_camera(&c, no_controls, target, still, 0);
    EXPECT_EQ(c.yaw, 0.0f);
    EXPECT_EQ(c.pitch, 0.0f);
    EXPECT_EQ(c.yaw_rate, 0.0f);
    EXPECT_EQ(c.fov, 90.0f);  // no automatic field of view
    auto_camera = 0;
}

TEST(TrackCameraAim, ATargetBehindTurnsTheShorterWayAndTheResetJumpsToIt) {
    auto_camera = 1;
    // Just left of straight behind: yaw now is a little below pi, so the
    // camera turns through positive yaw at most pi/2 rad/s, gaining pi dt² a tick.
    track_camera c = camera_at(0, 0, 0);
    const float target[3] = {0.5f, 0, -50};
    aim_track_camera(&c, no_controls, target, still, 0);
    EXPECT_GT(c.yaw_rate, 0.0f);
    EXPECT_NEAR(c.yaw_rate, 3.1415927f / 128, 1e-6);
    for (int i = 0; i < 128 * 3; i++) aim_track_camera(&c, no_controls, target, still, 0);
    EXPECT_LE(c.yaw_rate, 1.5707964f + 1e-5f);
    // With the reset flag the camera looks at the target at once.
    track_camera d = camera_at(0, 10, 0);
    const float low[3] = {30, 0, 30};
    aim_track_camera(&d, no_controls, low, still, 1);
    EXPECT_NEAR(d.yaw, std::atan2(30.0f, 30.0f), 1e-5);
    EXPECT_NEAR(d.pitch, std::atan2(-10.0f, std::sqrt(1800.0f)), 1e-5);
    auto_camera = 0;
}

TEST(TrackCameraAim, TheZoomKeepsTheSizeInFrameWithoutOvershoot) {
    auto_camera = 1;
    track_camera c = camera_at(0, 0, 0);
    c.auto_fov_size = 20;
    const float target[3] = {0, 0, 100};
    float wanted = std::atan2(20.0f, 100.0f) * 114.59155902616465f;
    aim_track_camera(&c, no_controls, target, still, 1);
    EXPECT_NEAR(c.fov, wanted, 1e-4);
    c.fov = wanted + 10;
    float previous = c.fov;
    for (int i = 0; i < 128 * 20; i++) {
        aim_track_camera(&c, no_controls, target, still, 0);
        EXPECT_LE(c.fov, previous);
        EXPECT_GE(c.fov, wanted - 1e-4f);
        previous = c.fov;
    }
    EXPECT_NEAR(c.fov, wanted, 1e-3);
    auto_camera = 0;
}

TEST(TrackCameraAim, ManualAimingFollowsSteeringAndShift) {
    auto_camera = 0;
    track_camera c = camera_at(0, 0, 0);
    float controls[9] = {};
    controls[0] = 1;   // steer left
    controls[4] = -1;  // shift down
    for (int i = 0; i < 128 * 2; i++) aim_track_camera(&c, controls, still, still, 0);
    EXPECT_NEAR(c.yaw_rate, 1.1780972f, 1e-5);
    EXPECT_NEAR(c.pitch_rate, -0.7853982f, 1e-5);
    EXPECT_GT(c.yaw, 0.0f);
    EXPECT_LT(c.pitch, 0.0f);
}
