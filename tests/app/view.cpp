// View modes: the choice each frame, Tab, the watched rider, the chase camera
// and the spectator's cameras.
#include <gtest/gtest.h>

#include <cmath>

#include "app/dispatch.h"
#include "app/view.h"
#include "core/settings.h"
#include "editor/editor.h"
#include "front/front.h"
#include "front/widgets.h"
#include "net/net.h"
#include "race/race_state.h"
#include "race/track.h"
#include "race/track_cameras.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

bike *const some_bike = reinterpret_cast<bike *>(0x10);  // only ever compared with null

// Resets the globals that the view functions read and write, so a test starts from a loaded track,
// first person and no riders. The sliders and the spectator's yaw, distance and height are not
// reset here, so tests that change them put them back at their end.
struct view_test : ::testing::Test {
    terrain ground{};
    void SetUp() override {
        // Each slot starts without a bike and remote; a test fills only the slots it needs.
        for (auto &s : rider_slot_table) s = {nullptr, SLOT_REMOTE};
        viewed_slot = 0;
        view_mode = VIEW_FIRST_PERSON;
        track_loaded = 1;
        editor_flag = 0;
        spy_mode = 0;
        race_state.live_count = 0;
        app_terrain = nullptr;
        for (float &c : rider_controls) c = 0;
    }
    void TearDown() override {
        for (auto &s : rider_slot_table) s = {nullptr, SLOT_REMOTE};
        // app_terrain doubles as the sign that ground holds an allocated terrain, so it is tested
        // before the free and cleared after it.
        if (app_terrain) terrain_free(&ground);
        app_terrain = nullptr;
    }
    // A failed ASSERT returns from this helper before app_terrain is set, so TearDown won't free a
    // terrain that was never made.
    void flat_ground(float height) {
        ASSERT_TRUE(terrain_create_flat(&ground, 6, 4, height));
        app_terrain = &ground;
    }
};

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

TEST_F(view_test, TheViewIsChosenByTrackRiderAndBike) {
    const view_mode_code first = VIEW_FIRST_PERSON, editor = VIEW_EDITOR, chase = VIEW_CHASE,
                         trackside = VIEW_TRACKSIDE, title = VIEW_TITLE;
    // Without a track the result is the title view whatever else holds. With a track, a slot
    // without a bike gives trackside. Otherwise the mode in force stays, except that title becomes
    // first person, and so does trackside for a local rider.
    struct {
        int track;
        view_mode_code mode;
        slot_kind kind;
        int has_bike;
        view_mode_code expected;
    } cases[] = {
        {1, title, SLOT_LOCAL, 1, first},      {1, trackside, SLOT_LOCAL, 1, first},
        {1, chase, SLOT_LOCAL, 1, chase},      {1, editor, SLOT_LOCAL, 1, editor},
        {1, first, SLOT_LOCAL, 1, first},      {1, trackside, SLOT_REMOTE, 1, trackside},
        {1, chase, SLOT_ROBOT, 1, chase},      {1, title, SLOT_REMOTE, 1, first},
        {1, first, SLOT_REMOTE, 0, trackside}, {1, chase, SLOT_LOCAL, 0, trackside},
        {0, chase, SLOT_LOCAL, 1, title},      {0, first, SLOT_REMOTE, 0, title},
    };
    for (auto &c : cases) {
        track_loaded = c.track;
        view_mode = c.mode;
        rider_slot_table[0] = {c.has_bike ? some_bike : nullptr, c.kind};
        view_choose();
        EXPECT_EQ(view_mode, c.expected) << c.track << " " << c.mode << " " << c.kind << " " << c.has_bike;
    }
}

TEST_F(view_test, TabCyclesTheViewsAndTheLocalRiderSkipsTheTracksideOnes) {
    rider_slot_table[0] = {some_bike, SLOT_REMOTE};
    // Tab steps from first person to chase to trackside and round again. view_choose runs after
    // each Tab, as in a frame, and must leave the choice alone for a remote rider with a bike.
    view_mode_code expected[] = {VIEW_CHASE, VIEW_TRACKSIDE, VIEW_FIRST_PERSON, VIEW_CHASE};
    for (view_mode_code e : expected) {
        view_tab();
        view_choose();
        EXPECT_EQ(view_mode, e);
    }
    rider_slot_table[0] = {nullptr, SLOT_LOCAL};  // no bike yet: nothing to lift
    view_mode = VIEW_FIRST_PERSON;
    view_mode_code local[] = {VIEW_CHASE, VIEW_FIRST_PERSON, VIEW_CHASE};
    for (view_mode_code e : local) {
        view_tab();
        // The bike is put back before view_choose, which would otherwise turn the view to
        // trackside for an empty slot.
        rider_slot_table[0].bike = some_bike;
        view_choose();
        EXPECT_EQ(view_mode, e);
    }
    // In editor mode the editor's view comes between.
    editor_flag = 1;
    // Here view_tab is checked alone: with no bike in the slot, view_choose would replace the
    // editor and chase views by trackside.
    view_mode = VIEW_FIRST_PERSON;
    rider_slot_table[0].bike = nullptr;
    view_tab();
    EXPECT_EQ(view_mode, VIEW_EDITOR);
    view_tab();
    EXPECT_EQ(view_mode, VIEW_CHASE);
    // The title screen has no views to switch to.
    view_mode = VIEW_TITLE;
    view_tab();
    EXPECT_EQ(view_mode, VIEW_TITLE);
}

TEST_F(view_test, TheChaseCameraSitsBehindTheBikeOrItsTravel) {
    third_person_distance_slider.value = 10;
    third_person_height_slider.value = 5;
    rigid_camera_choice.selected = 0;
    const float target[3] = {100, 3, 50};
    const float forward[3] = {0, 0.2f, 0.98f};  // nose a little up, heading +z
    // Between 10 and 30 ft/s the direction blends from the bike's axis to its velocity, by the
    // horizontal speed alone. For {20, 7, 0}, f = (20 - 10) / 20 = 0.5, which gives 0.5 * 20 = 10
    // in x and 0.5 * 0.98 = 0.49 in z. The camera sits on the opposite side, so the expected
    // direction is {-10, 0, -0.49}.
    struct {
        float velocity[3];
        int rigid;
        float direction[3];  // expected horizontal direction from the target
    } cases[] = {
        {{0, 0, 0}, 0, {0, 0, -1}},                                      // at rest: along its own axis
        {{5, 0, 0}, 0, {0, 0, -1}},                                      // below 10 ft/s: still its axis
        {{20, 7, 0}, 0, {-10, 0, -0.49f}},                               // f = 0.5: half way to the (unscaled) velocity
        {{30, 0, 0}, 0, {-1, 0, 0}},                                     // 30 ft/s: behind the travel
        {{-40, 0, 40}, 0, {1, 0, -1}},     {{30, 0, 0}, 1, {0, 0, -1}},  // rigid: always the bike's axis
    };
    for (auto &c : cases) {
        rigid_camera_choice.selected = c.rigid;
        float eye[3], orientation[3][3];
        // The leading 1 selects the rider's own camera, which follows the two sliders. No terrain
        // is passed, so nothing lifts the eye and its height is just the target's plus 5.
        chase_camera_compute(1, target, forward, c.velocity, nullptr, eye, orientation);
        float n[3] = {c.direction[0], 0, c.direction[2]};
        float len = std::sqrt(dot(n, n));
        // The slider's 10 ft are measured on the level, with the height added separately. In the
        // blended case the eye lands near x = 90.01, z = 49.51.
        EXPECT_NEAR(eye[0], target[0] + n[0] / len * 10, 1e-3) << c.velocity[0];
        EXPECT_NEAR(eye[2], target[2] + n[2] / len * 10, 1e-3) << c.velocity[0];
        EXPECT_FLOAT_EQ(eye[1], target[1] + 5);
        // Rows right, up and back: orthonormal, looking from the eye to the target.
        float w[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
        float wl = std::sqrt(dot(w, w));
        // The third row points from the target back to the eye, against the direction of view.
        for (int i = 0; i < 3; i++) EXPECT_NEAR(orientation[2][i], w[i] / wl, 1e-5);
        EXPECT_NEAR(dot(orientation[0], orientation[1]), 0, 1e-5);
        EXPECT_NEAR(dot(orientation[0], orientation[2]), 0, 1e-5);
        EXPECT_NEAR(orientation[0][1], 0, 1e-6);  // level right axis
        EXPECT_GT(orientation[1][1], 0);          // up is up
    }
    rigid_camera_choice.selected = 0;
    // Someone else's bike: the spectator's yaw, distance and height.
    spectator_yaw = 3.14159265f / 2;
    // A quarter turn of yaw puts the eye on the +x side: 100 + 6, 3 + 2 and an unchanged 50. The
    // sliders' 10 and 5 and the bike's heading play no part.
    spectator_distance = 6;
    spectator_height = 2;
    float eye[3], orientation[3][3];
    const float still[3] = {0, 0, 0};
    chase_camera_compute(0, target, forward, still, nullptr, eye, orientation);
    EXPECT_NEAR(eye[0], 106, 1e-4);
    EXPECT_NEAR(eye[1], 5, 1e-4);
    EXPECT_NEAR(eye[2], 50, 1e-4);
    // Later tests in the same process would see these globals, so they go back to their usual
    // values.
    spectator_yaw = 0;
    spectator_distance = 10;
    spectator_height = 5;
}

TEST_F(view_test, TheChaseCameraStaysFiveFeetAboveTheGround) {
    flat_ground(20);
    third_person_height_slider.value = 5;
    const float target[3] = {200, 21, 200}, forward[3] = {0, 0, 1}, still[3] = {0, 0, 0};
    float eye[3], orientation[3][3];
    chase_camera_compute(1, target, forward, still, app_terrain, eye, orientation);
    EXPECT_NEAR(eye[1], 26, 1e-3);  // 21 + 5 is clear of 20 + 5 already
    // 21 + 0 lies under the floor of 20 + 5, so the eye is raised to 25.
    third_person_height_slider.value = 0;
    chase_camera_compute(1, target, forward, still, app_terrain, eye, orientation);
    EXPECT_NEAR(eye[1], 25, 1e-3);
    third_person_height_slider.value = 5;
}

TEST_F(view_test, TheSpectatorsChaseCameraMovesUnderTheControls) {
    view_mode = VIEW_CHASE;
    rider_slot_table[0] = {some_bike, SLOT_REMOTE};
    spectator_distance = 10;
    spectator_height = 5;
    spectator_yaw = 0;
    // Full throttle draws the camera in by 2 ft a second at 128 ticks a second: 256 ticks take 10
    // down to 6.
    rider_controls[CONTROL_THROTTLE] = 1;
    for (int i = 0; i < 256; i++) view_spectator_tick();  // two seconds
    EXPECT_FLOAT_EQ(spectator_distance, 6);
    // 1000 ticks would take off more than 15 ft, so the distance stops at its lower limit of 0.25.
    for (int i = 0; i < 1000; i++) view_spectator_tick();
    EXPECT_FLOAT_EQ(spectator_distance, 0.25f);
    rider_controls[CONTROL_THROTTLE] = 0;
    rider_controls[CONTROL_FRONT_BRAKE] = 1;
    // The front brake backs away at the same rate: half a second adds 1 ft to 0.25.
    for (int i = 0; i < 64; i++) view_spectator_tick();
    EXPECT_FLOAT_EQ(spectator_distance, 1.25f);
    rider_controls[CONTROL_FRONT_BRAKE] = 0;
    rider_controls[CONTROL_SHIFT] = 1;  // Upshift held for a second
    for (int i = 0; i < 128; i++) view_spectator_tick();
    EXPECT_NEAR(spectator_height, 6, 1e-4);
    rider_controls[CONTROL_SHIFT] = 0;
    rider_controls[CONTROL_STEER] = 1;
    for (int i = 0; i < 512; i++) view_spectator_tick();  // a half turn
    // Four seconds of full steer make half a turn, just where the yaw wraps. Rounding decides
    // whether it ends near plus or minus pi, hence the absolute value.
    EXPECT_NEAR(std::fabs(spectator_yaw), 3.14159265f, 1e-3);
    // 700 ticks are about 1.37 half turns, enough to cross the wrap; the yaw must stay within plus
    // or minus pi after every tick.
    for (int i = 0; i < 700; i++) {
        view_spectator_tick();
        ASSERT_LE(std::fabs(spectator_yaw), 3.1416f);
    }
    spectator_distance = 10;
    spectator_height = 5;
    spectator_yaw = 0;
}

TEST_F(view_test, TheFreeCameraSpeedsUpToJustUnderAHundredAndComesToRest) {
    flat_ground(10);
    view_mode = VIEW_TRACKSIDE;
    track_camera_index = -1;
    // The camera starts at height 0, which is 10 ft under the ground, so the very first tick has
    // to lift it to at least 2 ft above.
    free_camera = {200, 0, 100, 0, 0, 0, 0, 90, 0};
    free_camera_speed = 0;
    fov_slider.value = 110;
    rider_controls[CONTROL_THROTTLE] = 1;
    int ticks = 0;
    float lowest_above_ground = 1e9f;
    // The speed approaches 100 without reaching it, so the loop waits for 99: 99 / 20 is 4.95 s,
    // or about 634 ticks. The tick limit ends the loop if the speed never gets there.
    while (free_camera_speed < 99 && ticks < 2000) {
        view_spectator_tick();
        lowest_above_ground = std::fmin(lowest_above_ground, free_camera.y - 10);
        ticks++;
    }
    EXPECT_NEAR(ticks / 128.0, 5.0, 0.1);  // a net 20 ft/s per second
    // Another 1.5 seconds of throttle show that the speed settles between 99 and 100.
    for (int i = 0; i < 200; i++) view_spectator_tick();
    EXPECT_LT(free_camera_speed, 100);
    EXPECT_GT(free_camera_speed, 99);
    EXPECT_GT(free_camera.z, 100 + 200);  // it flew along its heading
    EXPECT_NEAR(free_camera.x, 200, 1e-2);
    EXPECT_GE(lowest_above_ground, 2 - 1e-3);  // never below 2 ft over the ground
    EXPECT_FLOAT_EQ(free_camera.fov, 110);
    rider_controls[CONTROL_THROTTLE] = 0;
    ticks = 0;
    // The speed must land on exactly 0. If it swung about zero, the loop would run to 1000 ticks,
    // about 7.8 s, and fail the limit of 1.7 s below.
    while (free_camera_speed != 0 && ticks < 1000) {
        view_spectator_tick();
        ticks++;
    }
    EXPECT_LE(ticks / 128.0, 1.7);
    // Backwards with the front brake, never faster than 100.
    rider_controls[CONTROL_FRONT_BRAKE] = 1;
    // Over 15 seconds of braking, far more than the speed needs to settle at its backward limit.
    for (int i = 0; i < 2000; i++) view_spectator_tick();
    EXPECT_GE(free_camera_speed, -100);
    EXPECT_LT(free_camera_speed, -99);
    rider_controls[CONTROL_FRONT_BRAKE] = 0;
}

TEST_F(view_test, SitDabTogglesTheAutoCameraOnItsRise) {
    view_mode = VIEW_TRACKSIDE;
    auto_camera = 0;
    rider_controls[CONTROL_SIT_DAB] = 1;
    view_spectator_tick();
    view_spectator_tick();  // held: no second toggle
    EXPECT_EQ(auto_camera, 1);
    rider_controls[CONTROL_SIT_DAB] = 0;
    // A tick with the control released is needed for the next press to count as a new rise.
    view_spectator_tick();
    rider_controls[CONTROL_SIT_DAB] = 1;
    view_spectator_tick();
    EXPECT_EQ(auto_camera, 0);
    rider_controls[CONTROL_SIT_DAB] = 0;
}

TEST_F(view_test, PreviousAndNextBikeWalkTheStandingsWhenAllowed) {
    race_state.live_count = 3;
    // The first field is the rider's slot, so the order from first to last place is 5, 0, 7. A
    // step of 1 moves toward the last place and -1 toward the first.
    race_state.live_standings[0] = {5, 0, 0};
    race_state.live_standings[1] = {0, 0, 0};
    race_state.live_standings[2] = {7, 0, 0};
    rider_slot_table[0] = {some_bike, SLOT_LOCAL};
    viewed_slot = 0;
    view_change_rider(1);
    EXPECT_EQ(viewed_slot, 0);  // offline, the local rider stays in view
    spy_mode = 1;
    view_change_rider(1);
    EXPECT_EQ(viewed_slot, 7);
    spy_mode = 0;
    view_change_rider(1);  // someone else in view: allowed, and stays at the end
    EXPECT_EQ(viewed_slot, 7);
    view_change_rider(-1);
    EXPECT_EQ(viewed_slot, 0);
    // Online without a place in the race the local rider may look around.
    net_client.socket = 3;
    net_client.race_slot = 160;
    // From slot 0 in second place, -1 leads to slot 5; the same step again finds no one ahead and
    // keeps it.
    view_change_rider(-1);
    EXPECT_EQ(viewed_slot, 5);
    view_change_rider(-1);
    EXPECT_EQ(viewed_slot, 5);
    net_client.socket = -1;
    // A rider not in the standings goes to the last place's neighbours.
    viewed_slot = 40;
    // Slot 40 counts as standing just past the end, at index 3, so -1 gives index 2, which is slot
    // 7.
    view_change_rider(-1);
    EXPECT_EQ(viewed_slot, 7);
    // With empty standings there is no one to move to, and the viewed slot stays as it is.
    race_state.live_count = 0;
    view_change_rider(1);
    EXPECT_EQ(viewed_slot, 7);
}
