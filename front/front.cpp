// NOT YET BUILT: minimal stand-in until the presentation and front end is built.
// Drawing, menus and sound do nothing yet (the setting widgets live in
// front/widgets.cpp).
#include "front/front.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/util.h"

static const char *default_only[] = {"default"};

texture_variants skin_lists[SKIN_LIST_COUNT];
choice_widget skin_choices[SKIN_LIST_COUNT] = {
    {"Wheel Graphics", default_only, 1, 0}, {"Bike Graphics", default_only, 1, 0},
    {"Helmet", default_only, 1, 0}, {"Riding Gear", default_only, 1, 0}};

menu_state_t menu_state = {-1, 0, nullptr, nullptr, nullptr};
const widget_rect *const *menu_page_items[32];
volatile int quit_requested;

view_camera_t view_camera;
float view_extent[2];
render_stats_t render_stats;
engine_sound_state engine_sounds[160];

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
void rebuild_bike_graphics_list() {
    skin_choices[SKIN_BIKE].options = default_only;
    skin_choices[SKIN_BIKE].option_count = 1;
    skin_choices[SKIN_BIKE].selected = 0;
}

void menu_key(int) {}
void draw_menu() {}

void set_projection(float width, float height, float) {
    view_extent[0] = width > 0 ? 1.0f : 0.0f;
    view_extent[1] = width > 0 ? height / width : 0.0f;
}
void render_world_view(const float *, const float (*)[3], float) {}
void render_first_person_view(void *, int) {}
void render_camera_view() {}
void draw_race_hud(int) {}
void draw_results_table(int) {}
void draw_loading_screen(const char *) {}
void overlay_begin_text(int) {}
void overlay_end() {}
void draw_bike(bike *, int) {}
void draw_statue(int) {}
void draw_statues() {}

void rider_feet_targets(bike *, float left[3], float *left_weight, float right[3], float *right_weight) {
    for (int i = 0; i < 3; i++) left[i] = right[i] = 0;
    if (left_weight) *left_weight = 0;
    if (right_weight) *right_weight = 0;
}

particle *spawn_particle(const float *, const float *, const roost_params *) { return nullptr; }

void aim_track_camera(track_camera *, const float *, const float *, const float *, int) {}

void engine_sound_update(bike *, engine_sound_state *, int, float) {}
void engine_sound_cache_free() {}
