// The "cameras" file: the lines before an "addcamera" describe its camera,
// fields of view are kept positive, gate lists stop at the first bad entry,
// the later camera takes a gate listed twice, and a trailing gate line maps
// to the index past the last camera.
#include <gtest/gtest.h>

#include "core/util.h"
#include "platform/array.h"
#include "race/track_cameras.h"
#include "terrain/terrain.h"
#include "track_fixture.h"

using racetest::track_world;

TEST_F(track_world, CamerasTakeTheLinesBeforeThemAndMapTheirGates) {
    put("flats", "cameras",
        "fov 60\n"
        "gate 3 7 x 9\n"
        "addcamera 100 10 120\n"
        "fov -60\n"
        "autofovsize -20\n"
        "gate 300 4\n"
        "gate 7\n"
        " addcamera 1 2 3\n"
        "addcamera 200 5 220\n"
        "fov 30\n"
        "gate 12\n"
        "gates 13\n"
        "addcamera 50 1\n");
    debug_level = 1;
    ASSERT_EQ(load("flats"), 1);
    ASSERT_EQ(track_cameras.count, 2);
    const track_camera *a = growable_array_at<track_camera>(&track_cameras, 0);
    const track_camera *b = growable_array_at<track_camera>(&track_cameras, 1);
    EXPECT_FLOAT_EQ(a->fov, 60);
    EXPECT_FLOAT_EQ(a->auto_fov_size, 0);
    EXPECT_FLOAT_EQ(a->x, 100);
    EXPECT_FLOAT_EQ(a->y, terrain_height(&track_terrain, 100, 120) + 10);
    EXPECT_FLOAT_EQ(a->z, 120);
    EXPECT_FLOAT_EQ(b->fov, 60);
    EXPECT_FLOAT_EQ(b->auto_fov_size, 20);
    EXPECT_FLOAT_EQ(b->yaw + b->pitch + b->yaw_rate + b->pitch_rate, 0);
    EXPECT_EQ(checkpoint_cameras[3], 0);
    EXPECT_EQ(checkpoint_cameras[7], 1);   // the later camera wins
    EXPECT_EQ(checkpoint_cameras[9], -1);  // after the letter
    EXPECT_EQ(checkpoint_cameras[4], -1);  // after 300
    EXPECT_EQ(checkpoint_cameras[12], 2);  // past the last camera: the free camera
    EXPECT_EQ(checkpoint_cameras[13], -1);
    std::string log = rvtest::read_file(home.file("lastlog.txt"));
    EXPECT_NE(log.find("2 cameras found\n"), std::string::npos);

    // Without the file there are none.
    track_cameras_load("@nosuch/cameras");
    EXPECT_EQ(track_cameras.count, 0);
    for (int i = 0; i < GATE_CAMERA_ENTRIES; i++) EXPECT_EQ(checkpoint_cameras[i], -1) << i;
}
