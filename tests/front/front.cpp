// The race setup the pages fill from their widgets: each field from its own
// widget, the skins by list, and none where a choice selects nothing; and
// the front end's hooks on a race reset (engine sounds, the chase camera).
#include <gtest/gtest.h>

#include <cstdio>

#include "core/settings.h"
#include "front/engine_sound.h"
#include "front/front.h"
#include "front/variants.h"
#include "front/widgets.h"
#include "race/race_fixture.h"
#include "race/race_setup.h"
#include "vehicle/setup.h"

using racetest::race_world;

TEST(FrontRaceSetup, EveryFieldComesFromItsWidget) {
    char n0[] = "default", n1[] = "a", n2[] = "b";
    char *names[3] = {n0, n1, n2};
    char gear[] = "@gear.png", helmet[] = "@helmet.png", graphics[] = "@graphics.png", wheels[] = "@wheels.png";
    char *paths[SKIN_LIST_COUNT][3] = {};
    const char *const want[SKIN_LIST_COUNT] = {wheels, graphics, helmet, gear};
    for (int list = 0; list < SKIN_LIST_COUNT; list++) {
        paths[list][2] = const_cast<char *>(want[list]);
        skin_lists[list] = {names, paths[list], 3};
        skin_choices[list].selected = 2;
    }
    track_choice.selected = 3;
    bike_choice.selected = 1;
    std::snprintf(setup_number_field.text, sizeof setup_number_field.text, "17");
    std::snprintf(setup_name_field.text, sizeof setup_name_field.text, "Ria");
    terrain_method_choice.selected = 4;
    fov_slider.value = 95;
    record_demo_choice.selected = 1;

    race_setup s = {};
    front_fill_race_setup(&s);
    EXPECT_EQ(s.track, 3);
    EXPECT_STREQ(s.bike, bike_choice.options[1]);
    EXPECT_STREQ(s.number, "17");
    EXPECT_STREQ(s.name, "Ria");
    for (int list = 0; list < SKIN_LIST_COUNT; list++) EXPECT_EQ(s.skins[list], want[list]) << list;
    EXPECT_EQ(s.terrain_mode, 4);
    EXPECT_EQ(s.view_angle, 95.0);
    EXPECT_EQ(s.record_demo, 1);

    // A Bike choice outside its options and default skins give none.
    bike_choice.selected = bike_choice.option_count;
    skin_choices[SKIN_HELMET].selected = 0;
    front_fill_race_setup(&s);
    EXPECT_EQ(s.bike, nullptr);
    EXPECT_EQ(s.skins[SKIN_HELMET], nullptr);
    EXPECT_EQ(s.skins[SKIN_GEAR], gear);
    for (auto &l : skin_lists) l = {nullptr, nullptr, 0};
}

TEST_F(race_world, AResetStartsEveryRidersEngineSoundAndPutsTheChaseCameraAboveTheViewedBike) {
    for (int s = 0; s < 3; s++) engine_sounds[s].gain = 0.5f;
    chase_camera_eye[0] = chase_camera_eye[1] = chase_camera_eye[2] = -1;
    ASSERT_EQ(reset({2, 1, 2}), 1);
    for (int s = 0; s < 3; s++) EXPECT_EQ(engine_sounds[s].gain, 1.0f) << s;
    ASSERT_EQ(viewed_slot, 1);
    const dReal *p = frame_pos(1);
    EXPECT_EQ(chase_camera_eye[0], (float)p[0]);
    EXPECT_EQ(chase_camera_eye[1], (float)p[1] + 5.0f);
    EXPECT_EQ(chase_camera_eye[2], (float)p[2]);
}
