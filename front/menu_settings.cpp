// The Graphics/Sound Setup page (presets, video mode, cameras, volumes) and
// the Advanced Graphics Setup page (the twelve quality settings one by one).
#include <GL/gl.h>

#include <cstdio>
#include <initializer_list>

#include "core/settings.h"
#include "core/util.h"
#include "front/menu.h"
#include "front/overlay.h"
#include "front/widget_draw.h"
#include "front/widgets.h"
#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "gfx/scene.h"
#include "platform/modes.h"

button_widget graphics_back_button = {"Back to Main Menu", {}};
button_widget graphics_advanced_button = {"Advanced Graphics Setup", {}};
button_widget preset_buttons[PRESET_COUNT] = {{"Use Compatibility Settings", {}},
                                              {"Use High FPS Settings", {}},
                                              {"Use Normal Settings", {}},
                                              {"Use High Detail Settings", {}}};
button_widget switch_mode_button = {"Switch To Selected Mode Now", {}};
button_widget advanced_back_button = {"Back to Graphics/Sound Menu", {}};
display_links_t display_links;

extern const widget_rect *const graphics_items[], *const advanced_graphics_items[];
const widget_rect *const graphics_items[] = {&graphics_back_button.hit,
                                             &graphics_advanced_button.hit,
                                             &preset_buttons[0].hit,
                                             &preset_buttons[1].hit,
                                             &preset_buttons[2].hit,
                                             &preset_buttons[3].hit,
                                             &video_mode_choice.hit,
                                             &switch_mode_button.hit,
                                             &hide_rider_choice.hit,
                                             &rigid_camera_choice.hit,
                                             &fov_slider.hit,
                                             &first_person_height_slider.hit,
                                             &first_person_angle_slider.hit,
                                             &third_person_height_slider.hit,
                                             &third_person_distance_slider.hit,
                                             &volume_slider.hit,
                                             &competitor_volume_slider.hit,
                                             nullptr};
const widget_rect *const advanced_graphics_items[] = {
    &advanced_back_button.hit,         &ground_detail_slider.hit,
    &ground_texture_levels_slider.hit, &ground_texture_resolution_choice.hit,
    &ground_mipmaps_choice.hit,        &texture_compress_choice.hit,
    &terrain_method_choice.hit,        &use_shaders_choice.hit,
    &model_detail_slider.hit,          &model_texture_detail_slider.hit,
    &roost_density_slider.hit,         &lens_flares_choice.hit,
    &reflections_choice.hit,           nullptr};

namespace {

const float T = ui_theme.frame;
const float SW = ui_theme.standard_width;
const float L = UI_LINE_PITCH;
const float preset_width = 23.33f;
const float page11_width = 47.33f;
const float method_width = 31.67f;
const int fullscreen_flag = 0x200;
const int terrain_hardware_direct = 2;
const float red[4] = {1, 0, 0, 1};
const float white[4] = {1, 1, 1, 1};
const char *const preset_names[PRESET_COUNT] = {"Compatibility", "High FPS", "Normal", "High Detail"};

// The page-11 items from Video Mode down, in cursor order.
choice_widget *const camera_choices[2] = {&hide_rider_choice, &rigid_camera_choice};
slider_widget *const page11_sliders[7] = {&fov_slider,
                                          &first_person_height_slider,
                                          &first_person_angle_slider,
                                          &third_person_height_slider,
                                          &third_person_distance_slider,
                                          &volume_slider,
                                          &competitor_volume_slider};

void header(const char *title, layout_cursor *c, pixels_per_unit *ppu) {
    draw_menu_backdrop();
    overlay_begin_4x3(32, 0, -1 - T, c, ppu);
    draw_text_box(title, ui_theme.label.text, ui_theme.label.background, SW, 0);
    overlay_translate(c, 0, -2);
}

void centred_line(const float colour[4], const char *text, bool shadow) {
    if (shadow)
        text_draw_centred_shadowed(colour[0], colour[1], colour[2], colour[3], -12.5f, 12.5f, text);
    else
        text_draw_centred(colour[0], colour[1], colour[2], colour[3], -12.5f, 12.5f, text);
}

void indicator(bool available, const layout_cursor *c) {
    (void)c;
    const ui_colour_pair &p = available ? ui_theme.available : ui_theme.not_available;
    draw_text_box(available ? "Available" : "Not Available", p.text, p.background, 10.996668f - 3 * T - 0.67f, 0.5f);
}

}  // namespace

void current_settings_text(char *out, size_t size) {
    int preset = graphics_preset_matching();
    std::snprintf(out, size, "Current Settings: %s", preset >= 0 ? preset_names[preset] : "Custom");
}

int switch_video_mode() {
    int option = video_mode_choice.selected;
    if (option < 0 || option >= video_mode_choice.option_count) return 0;
    int ok;
    if (option == 1) {
        int w = display_links.window_width ? *display_links.window_width : 0;
        int h = display_links.window_height ? *display_links.window_height : 0;
        ok = app_window && window_request_mode(app_window, w, h, 0);
    } else {
        int w = video_mode_sizes && option < video_mode_count ? video_mode_sizes[option][0] : 0;
        int h = video_mode_sizes && option < video_mode_count ? video_mode_sizes[option][1] : 0;
        ok = app_window && window_request_mode(app_window, w, h, fullscreen_flag);
    }
    if (!ok) {
        console_printf("Can't switch to %.60s\n", video_mode_choice.options[option]);
        return 0;
    }
    if (display_links.mode_in_effect) *display_links.mode_in_effect = option;
    return 1;
}

void draw_graphics_setup_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    int s = menu_state.selected;
    header("Graphics/Sound Setup", &c, &ppu);
    draw_button(&graphics_back_button, s == 0, &c, &ppu, SW, 0);
    overlay_translate(&c, 0, -L);
    draw_button(&graphics_advanced_button, s == 1, &c, &ppu, SW, 0);
    overlay_end();

    overlay_begin_4x3(36, 0, -6 - T, &c, &ppu);
    overlay_translate(&c, 12, -(0.5f + L));
    char current[64];
    current_settings_text(current, sizeof current);
    draw_text_box(current, ui_theme.label.text, ui_theme.label.background, preset_width, 0);
    for (int i = 0; i < PRESET_COUNT; i++) {
        overlay_translate(&c, 0, -L);
        draw_button(&preset_buttons[i], s == 2 + i, &c, &ppu, preset_width, 0);
    }
    overlay_translate(&c, -12, -(0.5f + L));
    draw_choice(&video_mode_choice, s == 6, &c, &ppu, page11_width, 0, 0.5f);
    overlay_translate(&c, 0, -L);
    draw_button(&switch_mode_button, s == 7, &c, &ppu, page11_width, 0);
    overlay_translate(&c, 0, -(0.5f + L));
    for (int i = 0; i < 2; i++) {
        if (i) overlay_translate(&c, 0, -L);
        draw_choice(camera_choices[i], s == 8 + i, &c, &ppu, page11_width, 0, 0.5f);
    }
    for (int i = 0; i < 7; i++) {
        overlay_translate(&c, 0, -L);
        draw_slider(page11_sliders[i], s == 10 + i, &c, &ppu, page11_width, 0, 0.5f);
    }
    overlay_translate(&c, 23.67f, -1.5f);
    centred_line(red, "Some settings will not take effect until next restart", true);
    glTranslatef(0, -1, 0);
    glScalef(0.75f, 0.75f, 0.75f);
    centred_line(white, "Driver info:", false);
    for (const char *line : {gl_caps.vendor, gl_caps.renderer, gl_caps.version}) {
        glTranslatef(0, -1, 0);
        centred_line(white, line ? line : "", false);
    }
    overlay_end();
}

void menu_graphics_key(int code) {
    menu_cursor(code, 17);
    int item = menu_state.selected;
    switch (item) {
    case 0:
        if (button_key(&graphics_back_button, code)) menu_go_to(PAGE_MAIN);
        return;
    case 1:
        if (button_key(&graphics_advanced_button, code)) menu_go_to(PAGE_ADVANCED_GRAPHICS);
        return;
    case 2:
    case 3:
    case 4:
    case 5:
        if (button_key(&preset_buttons[item - 2], code)) graphics_preset_apply(item - 2);
        return;
    case 6: choice_key(&video_mode_choice, code); return;
    case 7:
        if (button_key(&switch_mode_button, code)) switch_video_mode();
        return;
    case 8:
    case 9: choice_key(camera_choices[item - 8], code); return;
    default: slider_key(page11_sliders[item - 10], code); return;
    }
}

void draw_advanced_graphics_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    int s = menu_state.selected;
    header("Advanced Graphics Setup", &c, &ppu);
    draw_button(&advanced_back_button, s == 0, &c, &ppu, SW, 0);
    overlay_translate(&c, UI_LEFT_EDGE, -(1.5f + L));
    struct row {
        choice_widget *choice;
        slider_widget *slider;
    } rows[12] = {{nullptr, &ground_detail_slider},
                  {nullptr, &ground_texture_levels_slider},
                  {&ground_texture_resolution_choice, nullptr},
                  {&ground_mipmaps_choice, nullptr},
                  {&texture_compress_choice, nullptr},
                  {&terrain_method_choice, nullptr},
                  {&use_shaders_choice, nullptr},
                  {nullptr, &model_detail_slider},
                  {nullptr, &model_texture_detail_slider},
                  {nullptr, &roost_density_slider},
                  {&lens_flares_choice, nullptr},
                  {&reflections_choice, nullptr}};
    for (int i = 0; i < 12; i++) {
        int item = i + 1;
        if (i) overlay_translate(&c, 0, -L);
        if (item == 6 || item == 7) {
            draw_choice(rows[i].choice, s == item, &c, &ppu, method_width, 0, 0.663f);
            overlay_translate(&c, method_width + 3 * T, 0);
            bool available = item == 7 ? shaders_available != 0
                                       : !(terrain_method_choice.selected == terrain_hardware_direct && !fbo_available);
            indicator(available, &c);
            overlay_translate(&c, -(method_width + 3 * T), 0);
        } else if (rows[i].choice) {
            draw_choice(rows[i].choice, s == item, &c, &ppu, UI_FULL_WIDTH, 0, 0.5f);
        } else {
            draw_slider(rows[i].slider, s == item, &c, &ppu, UI_FULL_WIDTH, 0, 0.5f);
        }
    }
    overlay_end();
}

void menu_advanced_graphics_key(int code) {
    menu_cursor(code, 13);
    int item = menu_state.selected;
    switch (item) {
    case 0:
        if (button_key(&advanced_back_button, code)) menu_go_to(PAGE_GRAPHICS_SOUND);
        return;
    case 1: slider_key(&ground_detail_slider, code); return;
    case 2: slider_key(&ground_texture_levels_slider, code); return;
    case 3: choice_key(&ground_texture_resolution_choice, code); return;
    case 4: choice_key(&ground_mipmaps_choice, code); return;
    case 5: choice_key(&texture_compress_choice, code); return;
    case 6: choice_key(&terrain_method_choice, code); return;
    case 7: choice_key(&use_shaders_choice, code); return;
    case 8: slider_key(&model_detail_slider, code); return;
    case 9: slider_key(&model_texture_detail_slider, code); return;
    case 10:
        slider_key(&roost_density_slider, code);
        render_settings.roost_frequency = (int)roost_density_slider.value;
        return;
    case 11: choice_key(&lens_flares_choice, code); return;
    case 12:
        choice_key(&reflections_choice, code);
        render_settings.reflections = reflections_choice.selected;
        return;
    }
}
