// The front end's view records, its start-up hooks on the engine and on the
// race (the setup the pages hold, engine sounds, dirt, the chase camera and
// the loading screens); the widgets, menus, overlays, HUD, variant lists, engine sound and the drawing of
// the race have components of their own.
#include "front/front.h"

#include "core/settings.h"
#include "core/util.h"
#include "front/engine_sound.h"
#include "front/loading.h"
#include "front/menu.h"
#include "front/particles.h"
#include "front/pose.h"
#include "front/variants.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/scene.h"
#include "net/net.h"
#include "platform/audio.h"
#include "platform/window.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/race_setup.h"
#include "race/track_cameras.h"
#include "vehicle/bike.h"
#include "vehicle/crash.h"
#include "vehicle/roost.h"
#include "vehicle/setup.h"

view_mode_code view_mode;
int track_camera_index = -1;
int auto_camera;
float chase_centre[3] = {0.0f, 2.52f, 0.52f};
int spy_mode;
track_camera free_camera = {0, 0, 0, 0, 0, 0, 0, 90, 0};
float free_camera_speed;
float spectator_yaw;
float spectator_distance = 10;
float spectator_height = 5;
float chase_camera_eye[3];

void front_install_hooks() {
    roost_spawn = spawn_particle;
    rider_feet_hook = rider_feet_targets;
    setup_bike_changed_hook = rebuild_bike_graphics_list;
}

namespace {

// The chase camera starts above the viewed bike.
constexpr float CHASE_START_HEIGHT = 5.0f;

void show_loading_frame(const char *caption) {
    if (!app_window) return;
    if (!gl_frame_begin(app_window)) return;
    draw_loading_screen(caption);
    gl_frame_end(app_window);
}

void show_track_loading_frame(double view_angle) {
    if (!app_window) return;
    if (dorl_frame *frame = gl_frame_begin(app_window)) {
        set_projection((float)frame->width, (float)frame->height, (float)view_angle);
        draw_loading_screen("Loading track...");
        gl_frame_end(app_window);
    }
}

void start_engine_sound(int slot, bike *b, const char *graphics) {
    engine_sound_init(&engine_sounds[slot], b, graphics);
}

void free_engine_sound(int slot) {
    if (engine_sounds[slot].sample) {
        sample_free(engine_sounds[slot].sample);
        engine_sounds[slot].sample = nullptr;
    }
}

// A replayed rider without states falls silent.
void hear_replayed_rider(int slot, int has_state) { engine_sounds[slot].gain = has_state ? 1 : 0; }

// The identity update waits while the rider is being changed.
int rider_pages_open() { return menu_state.page == PAGE_BIKE_SETUP || menu_state.page == PAGE_LIST_CHOOSER; }

void place_chase_camera(bike *viewed) {
    if (!viewed) return;
    const dReal *p = dBodyGetPosition(bike_frame_body(viewed));
    chase_camera_eye[0] = (float)p[0];
    chase_camera_eye[1] = (float)p[1] + CHASE_START_HEIGHT;
    chase_camera_eye[2] = (float)p[2];
}

}  // namespace

void front_fill_race_setup(race_setup *setup) {
    setup->track = track_choice.selected;
    setup->bike = widget_choice_text(&bike_choice);
    setup->number = setup_number_field.text;
    setup->name = setup_name_field.text;
    for (int list = 0; list < SKIN_LIST_COUNT; list++) setup->skins[list] = skin_path(list);
    setup->terrain_mode = terrain_method_choice.selected;
    setup->view_angle = fov_slider.value;
    setup->record_demo = record_demo_choice.selected;
}

void front_install_race_hooks() {
    race_hooks.fill_setup = front_fill_race_setup;
    race_hooks.rider_made = start_engine_sound;
    race_hooks.rider_freeing = free_engine_sound;
    race_hooks.rider_replayed = hear_replayed_rider;
    race_hooks.riders_made = particles_reset;
    race_hooks.reset_done = place_chase_camera;
    race_hooks.tick_done = update_particles;
    race_hooks.track_loading_screen = show_track_loading_frame;
    race_hooks.dirt_billboard_made = particle_attach_billboard;
    reset_loading_screen = show_loading_frame;
    net_identity_update_held = rider_pages_open;
}
