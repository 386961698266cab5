// NOT YET BUILT: minimal stand-in until the presentation and front end is built.
// Menus, the HUD, results, skin lists and sound do nothing yet (the setting
// widgets live in front/widgets.cpp; the drawing of the race in its own
// components: world_view, bike_draw, pose, statue_draw, particles, flares,
// camera, loading, overlay).
// What it does now: the view records and the start-up hooks.
#include "front/front.h"

#include "core/util.h"
#include "race/race.h"
#include "vehicle/crash.h"
#include "vehicle/roost.h"

texture_variants skin_lists[SKIN_LIST_COUNT];

menu_state_t menu_state = {PAGE_NONE, 0, nullptr, nullptr, nullptr};
const widget_rect *const *menu_page_items[MENU_PAGE_COUNT];
volatile int quit_requested;

engine_sound_state engine_sounds[RIDER_SLOTS];

int view_mode;
int viewed_slot;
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

void list_texture_variants(const char *, char ***names, char ***paths) {
    char **n = (char **)xmalloc(sizeof(char *));
    char **p = (char **)xmalloc(sizeof(char *));
    n[0] = xstrdup("default");
    p[0] = xstrdup("default");
    *names = n;
    *paths = p;
}

const char *bike_graphics_prefix() { return "450sxf-"; }

// NOT YET BUILT: the variant search; the list holds "default" alone.
void rebuild_bike_graphics_list() { setup_skin_list_default(SKIN_BIKE); }

void menu_key(int) {}
void draw_menu() {}

void draw_race_hud(int) {}
void draw_results_table(int) {}

void front_install_hooks() {
    roost_spawn = spawn_particle;
    rider_feet_hook = rider_feet_targets;
    setup_bike_changed_hook = rebuild_bike_graphics_list;
}

void engine_sound_update(bike *, engine_sound_state *, int, float) {}
void engine_sound_cache_free() {}
