// NOT YET BUILT: minimal stand-in until the presentation and front end is built.
// The widget records and their setters are real; drawing, menus and sound do
// nothing yet.
#include "front/front.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/util.h"

static const char *no_yes[] = {"No", "Yes"};
static const char *no_yes_always[] = {"No", "Yes", "Always"};
static const char *resolutions[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char *terrain_methods[] = {"Software", "Shaders/Copy", "Shaders/Direct"};
static const char *skills[] = {"Novice", "Amateur", "Expert"};
static const char *gate_kinds[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
// The 45 bike identifiers; NOT YET BUILT: the menu's own order (only
// "450sxf(2013)" first is settled), the rest follow the parameter table.
static const char *bikes[] = {
    "450sxf(2013)", "crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)", "350sxf(2013)",
    "crf450(2011)", "kx450f(2011)", "rmz450(2011)", "yz450f(2011)", "450sxf(2011)", "350sxf(2011)",
    "250sx(2012)", "cr250(2007)", "kx250(2006)", "rm250(2008)", "yz250(2012)", "crf250(2013)",
    "kx250f(2013)", "rmz250(2013)", "yz250f(2013)", "250sxf(2013)", "crf250(2009)", "kx250f(2009)",
    "rmz250(2009)", "yz250f(2009)", "250sxf(2009)", "crf250(2008)", "kx250f(2008)", "rmz250(2008)",
    "yz250f(2008)", "cr125", "kx125", "rm125", "yz125", "125sx", "crf250(2007)", "kx250f(2007)",
    "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)", "rs50cr", "rs50kx", "rs50rm", "rs50yz"};
static const char *default_only[] = {"default"};

choice_widget track_choice = {"Track", nullptr, 0, 0};
choice_widget video_mode_choice = {"Video Mode", nullptr, 0, 1};
choice_widget bike_choice = {"Bike", bikes, 45, 0};
choice_widget ground_mipmaps_choice = {"Enable Ground Mipmaps", no_yes, 2, 1};
choice_widget texture_compress_choice = {"Compress Textures", no_yes_always, 3, 0};
choice_widget ground_texture_resolution_choice = {"Ground Texture Resolution", resolutions, 6, 1};
choice_widget terrain_method_choice = {"Terrain Rendering Method", terrain_methods, 3, 0};
choice_widget use_shaders_choice = {"Use Shader Programs", no_yes, 2, 1};
choice_widget lens_flares_choice = {"Enable Lens Flares", no_yes, 2, 1};
choice_widget reflections_choice = {"Enable Reflections", no_yes, 2, 1};
choice_widget record_demo_choice = {"Record Demo", no_yes, 2, 0};
choice_widget robot_skill_choice = {"Robot Skill", skills, 3, 0};
choice_widget gate_choices[40];
static const int gate_choices_ready = [] {
    for (int i = 0; i < 40; i++) gate_choices[i] = {"Gate", gate_kinds, 5, 0};
    return 1;
}();
slider_widget ground_detail_slider = {"Ground Geometric Detail", 70, 1, 0, 100};
slider_widget ground_texture_levels_slider = {"Ground Texture Levels", 9, 1, 0, 10};
slider_widget model_detail_slider = {"Model Geometric Detail", 50, 1, 0, 100};
slider_widget model_texture_detail_slider = {"Model Texture Detail", 9, 1, 0, 10};
slider_widget roost_density_slider = {"Roost Density", 1000, 50, 0, 1000};
slider_widget stability_slider = {"Stability", 100, 1, 0, 100};
slider_widget fov_slider = {"Field Of View", 75, 1, 10, 150};
slider_widget volume_slider = {"Volume", 10, 1, 0, 10};
slider_widget competitor_volume_slider = {"Competitor Volume", 8, 1, 0, 10};
slider_widget minutes_slider = {"Minutes", 0, 1, 0, 60};
slider_widget laps_slider = {"Laps", 3, 1, 1, 100};
text_field_widget server_text_field = {"Server", 127, ""};

texture_variants skin_lists[SKIN_LIST_COUNT];
choice_widget skin_choices[SKIN_LIST_COUNT] = {
    {"Wheel Graphics", default_only, 1, 0}, {"Bike Graphics", default_only, 1, 0},
    {"Helmet", default_only, 1, 0}, {"Riding Gear", default_only, 1, 0}};

int video_mode_sizes[2][2];
int video_mode_count;

menu_state_t menu_state = {-1, 0, nullptr, nullptr, nullptr};
const widget_rect *const *menu_page_items[32];
volatile int quit_requested;

view_camera_t view_camera;
float view_extent[2];
render_stats_t render_stats;
engine_sound_state engine_sounds[160];

int choice_set_by_name(choice_widget *choice, const char *text) {
    if (!choice || !text) return 0;
    for (int i = 0; i < choice->option_count; i++)
        if (choice->options[i] && std::strcmp(choice->options[i], text) == 0) {
            choice->selected = i;
            return 1;
        }
    return 0;
}

int slider_set_from_text(slider_widget *slider, const char *text) {
    double v;
    if (!slider || !text || std::sscanf(text, "%lf", &v) != 1 || v != v) return 0;
    if (v < slider->minimum) v = slider->minimum;
    if (v > slider->maximum) v = slider->maximum;
    slider->value = v;
    return 1;
}

void text_field_set(text_field_widget *field, const char *text) {
    int max = field->max_length;
    if (max > (int)sizeof field->text - 1) max = (int)sizeof field->text - 1;
    if (max < 0) max = 0;
    std::snprintf(field->text, (size_t)max + 1, "%s", text ? text : "");
}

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

void build_video_mode_list() {
    static const char *modes[] = {"Default Fullscreen", "Windowed"};
    video_mode_choice.options = modes;
    video_mode_choice.option_count = 2;
    video_mode_sizes[0][0] = video_mode_sizes[0][1] = 0;
    video_mode_sizes[1][0] = video_mode_sizes[1][1] = 0;
    video_mode_count = 2;
}

void graphics_preset_compatibility() {
    ground_detail_slider.value = 70;
    ground_texture_resolution_choice.selected = 1;  // 64x64
    ground_mipmaps_choice.selected = 1;
    texture_compress_choice.selected = 0;
    ground_texture_levels_slider.value = 9;
    terrain_method_choice.selected = 0;  // Software
    model_detail_slider.value = 50;
    use_shaders_choice.selected = 1;
    model_texture_detail_slider.value = 9;
    lens_flares_choice.selected = 1;
    reflections_choice.selected = 1;
    roost_density_slider.value = 1000;
}

void menu_key(int) {}
int mouse_hit_list(const widget_rect *const *) { return -1; }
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
