// The Graphics/Sound Setup page (presets, video mode, cameras, volumes) and
// the Advanced Graphics Setup page (the twelve quality settings one by one).
#include <GL/gl.h>

#include <cstdio>
#include <initializer_list>

#include "core/settings.h"
#include "core/util.h"
#include "front/menu.h"
#include "front/menu_layout.h"
#include "front/overlay.h"
#include "front/widget_draw.h"
#include "front/widgets.h"
#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "gfx/scene.h"
#include "platform/modes.h"

// Builds the two graphics pages from tables of menu items and carries out the switch to a chosen
// video mode. A menu_page ties each table to its screen function, which draws the header, has
// menu_draw_items go through the rows and then closes the overlay. The rows work on shared
// widgets, so what the player picks in video_mode_choice is what switch_video_mode reads later.
// The mode row has no action of its own; the button under it makes the request. The first page
// changes frames before its presets, so its closing overlay_end belongs to the second frame.
button_widget graphics_back_button = {"Back to Main Menu", {}};
button_widget graphics_advanced_button = {"Advanced Graphics Setup", {}};
// Titles pair with actions by position: graphics_items gives button 0 PRESET_COMPATIBILITY, button
// 1 PRESET_HIGH_FPS and so on, so reordering the titles alone would apply the wrong preset.
button_widget preset_buttons[PRESET_COUNT] = {{"Use Compatibility Settings", {}},
                                              {"Use High FPS Settings", {}},
                                              {"Use Normal Settings", {}},
                                              {"Use High Detail Settings", {}}};
button_widget switch_mode_button = {"Switch To Selected Mode Now", {}};
button_widget advanced_back_button = {"Back to Graphics/Sound Menu", {}};
// Holds pointers that switch_video_mode tests before use: a null width or height counts as 0, and
// a null mode_in_effect means the new mode is not recorded.
display_links_t display_links;

namespace {

using namespace menu_layout;
constexpr float preset_width = 23.33f;
constexpr float graphics_width = 47.33f;
constexpr float method_width = 31.67f;
const int fullscreen_flag = 0x200;
// An option index of terrain_method_choice, so it must follow any reordering of that choice's
// options.
const int terrain_hardware_direct = 2;
const float red[4] = {1, 0, 0, 1};
const float white[4] = {1, 1, 1, 1};
// Indexed by the result of graphics_preset_matching, so the order must follow the PRESET_
// constants.
const char *const preset_names[PRESET_COUNT] = {"Compatibility", "High FPS", "Normal", "High Detail"};

// The text is centred between -12.5 and 12.5, that is on the current GL origin, so callers place a
// line by moving the origin to its middle.
void centred_line(const float colour[4], const char *text, bool shadow) {
    if (shadow)
        text_draw_centred_shadowed(colour[0], colour[1], colour[2], colour[3], -12.5f, 12.5f, text);
    else
        text_draw_centred(colour[0], colour[1], colour[2], colour[3], -12.5f, 12.5f, text);
}

// "Available" or "Not Available" to the right of a choice.
void indicator(bool available, layout_cursor *c) {
    // The shift here and the T in the box width cancel out: 31.67 + 3T + 10.996668 - 3T - 0.67 =
    // 41.996668, whatever T is. The second translate undoes the first, so the next row starts from
    // an unmoved cursor.
    overlay_translate(c, method_width + 3 * T, 0);
    const ui_colour_pair &p = available ? ui_theme.available : ui_theme.not_available;
    draw_text_box(available ? "Available" : "Not Available", p.text, p.background, 10.996668f - 3 * T - 0.67f, 0.5f);
    overlay_translate(c, -(method_width + 3 * T), 0);
}
void terrain_method_available(int, layout_cursor *c) {
    // Only the hardware direct option depends on framebuffer objects; with another method selected
    // the box says "Available" even when fbo_available is 0.
    indicator(!(terrain_method_choice.selected == terrain_hardware_direct && !fbo_available), c);
}
void shaders_indicator(int, layout_cursor *c) { indicator(shaders_available != 0, c); }

// ---- Graphics/Sound Setup ----

void draw_graphics_setup_screen();
// Declared ahead because the page objects need the addresses of the screen functions, while those
// functions in turn pass the page objects to menu_draw_items.
void draw_advanced_graphics_screen();

// The presets, the video mode and the rest on a frame of their own, under
// the settings' current preset.
void begin_settings_block(layout_cursor *c, pixels_per_unit *ppu) {
    // The header's frame has to be closed before another is begun. The cursor and scale are handed
    // on to the new frame, so the rows after this one are laid out in it.
    overlay_end();
    overlay_begin_4x3(36, 0, -6 - T, c, ppu);
    // Centres the narrower presets over the wide rows: (47.33 - 23.33) / 2 = 12. The video mode
    // row takes the 12 back with its -12.
    overlay_translate(c, 12, -(0.5f + L));
    char current[64];
    current_settings_text(current, sizeof current);
    draw_text_box(current, ui_theme.label.text, ui_theme.label.background, preset_width, 0);
}
// Fits switch_video_mode to the signature of a menu action. The result can be dropped because a
// refused switch has already been reported on the console.
void switch_mode(int) { switch_video_mode(); }

// Offsets are relative to the row before, so inserting, removing or moving a row shifts everything
// below it.
constexpr menu_item graphics_items[] = {
    menu_button(&graphics_back_button, SW).does(menu_open_page, PAGE_MAIN),
    menu_button(&graphics_advanced_button, SW).at(0, -L).does(menu_open_page, PAGE_ADVANCED_GRAPHICS),
    menu_button(&preset_buttons[0], preset_width)
        .preceded_by(begin_settings_block)
        .at(0, -L)
        .does(graphics_preset_apply, PRESET_COMPATIBILITY),
    menu_button(&preset_buttons[1], preset_width).at(0, -L).does(graphics_preset_apply, PRESET_HIGH_FPS),
    menu_button(&preset_buttons[2], preset_width).at(0, -L).does(graphics_preset_apply, PRESET_NORMAL),
    menu_button(&preset_buttons[3], preset_width).at(0, -L).does(graphics_preset_apply, PRESET_HIGH_DETAIL),
    menu_choice(&video_mode_choice, graphics_width, 0.5f).at(-12, -(0.5f + L)),
    menu_button(&switch_mode_button, graphics_width).at(0, -L).does(switch_mode),
    menu_choice(&hide_rider_choice, graphics_width, 0.5f).at(0, -(0.5f + L)),
    menu_choice(&rigid_camera_choice, graphics_width, 0.5f).at(0, -L),
    menu_slider(&fov_slider, graphics_width, 0.5f).at(0, -L),
    menu_slider(&first_person_height_slider, graphics_width, 0.5f).at(0, -L),
    menu_slider(&first_person_angle_slider, graphics_width, 0.5f).at(0, -L),
    menu_slider(&third_person_height_slider, graphics_width, 0.5f).at(0, -L),
    menu_slider(&third_person_distance_slider, graphics_width, 0.5f).at(0, -L),
    menu_slider(&volume_slider, graphics_width, 0.5f).at(0, -L),
    menu_slider(&competitor_volume_slider, graphics_width, 0.5f).at(0, -L),
};

// ---- Advanced Graphics Setup ----

constexpr menu_item advanced_graphics_items[] = {
    menu_button(&advanced_back_button, SW).does(menu_open_page, PAGE_GRAPHICS_SOUND),
    menu_slider(&ground_detail_slider, UI_FULL_WIDTH, 0.5f).at(UI_LEFT_EDGE, -(1.5f + L)),
    menu_slider(&ground_texture_levels_slider, UI_FULL_WIDTH, 0.5f).at(0, -L),
    menu_choice(&ground_texture_resolution_choice, UI_FULL_WIDTH, 0.5f).at(0, -L),
    menu_choice(&ground_mipmaps_choice, UI_FULL_WIDTH, 0.5f).at(0, -L),
    menu_choice(&texture_compress_choice, UI_FULL_WIDTH, 0.5f).at(0, -L),
    menu_choice(&terrain_method_choice, method_width, 0.663f).at(0, -L).beside(terrain_method_available),
    menu_choice(&use_shaders_choice, method_width, 0.663f).at(0, -L).beside(shaders_indicator),
    menu_slider(&model_detail_slider, UI_FULL_WIDTH, 0.5f).at(0, -L),
    menu_slider(&model_texture_detail_slider, UI_FULL_WIDTH, 0.5f).at(0, -L),
    menu_slider(&roost_density_slider, UI_FULL_WIDTH, 0.5f).at(0, -L).does([](int) {
        // Copies the slider to the render settings as it changes; the cast drops any fraction, so
        // 7.9 becomes 7.
        render_settings.roost_frequency = (int)roost_density_slider.value;
    }),
    menu_choice(&lens_flares_choice, UI_FULL_WIDTH, 0.5f).at(0, -L),
    menu_choice(&reflections_choice, UI_FULL_WIDTH, 0.5f).at(0, -L).does([](int) {
        render_settings.reflections = reflections_choice.selected;
    }),
};

}  // namespace

// A const object at namespace scope is private to its source file by default. The extern
// declaration gives these pages external linkage so that other sources can refer to them.
extern const menu_page graphics_page, advanced_graphics_page;
const menu_page graphics_page = {
    draw_graphics_setup_screen, graphics_items, (int)std::size(graphics_items), nullptr, nullptr, nullptr};
const menu_page advanced_graphics_page = {draw_advanced_graphics_screen,
                                          advanced_graphics_items,
                                          (int)std::size(advanced_graphics_items),
                                          nullptr,
                                          nullptr,
                                          nullptr};

void current_settings_text(char *out, size_t size) {
    int preset = graphics_preset_matching();
    // A negative preset means that no preset matches, shown as "Custom". The longest text, with
    // "Compatibility", takes 31 characters and the terminator, well within the caller's 64 bytes.
    std::snprintf(out, size, "Current Settings: %s", preset >= 0 ? preset_names[preset] : "Custom");
}

// Returns 1 once the window has accepted the mode and 0 otherwise.
int switch_video_mode() {
    int option = video_mode_choice.selected;
    // Turns away an empty list or a stale selection before the index is used.
    if (option < 0 || option >= video_mode_choice.option_count) return 0;
    int ok;
    // Option 1 is the windowed mode and takes its size from display_links with no flags. Every
    // other option takes the row of video_mode_sizes with its own index and asks for fullscreen.
    if (option == 1) {
        int w = display_links.window_width ? *display_links.window_width : 0;
        int h = display_links.window_height ? *display_links.window_height : 0;
        // Without a window the && stops before the request, and the switch counts as failed.
        ok = app_window && window_request_mode(app_window, w, h, 0);
    } else {
        int w = video_mode_sizes && option < video_mode_count ? video_mode_sizes[option][0] : 0;
        int h = video_mode_sizes && option < video_mode_count ? video_mode_sizes[option][1] : 0;
        ok = app_window && window_request_mode(app_window, w, h, fullscreen_flag);
    }
    if (!ok) {
        const char *mode = widget_choice_text(&video_mode_choice);
        console_printf("Can't switch to %.60s\n", mode ? mode : "");
        return 0;
    }
    // Recorded after success only, so a refused mode leaves the one in effect as it was.
    if (display_links.mode_in_effect) *display_links.mode_in_effect = option;
    return 1;
}

namespace {

void draw_graphics_setup_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    menu_page_header("Graphics/Sound Setup", &c, &ppu);
    menu_draw_items(&graphics_page, &c, &ppu);
    // Moves to the middle of the wide rows, 47.33 / 2 being about 23.67, since centred_line
    // centres on the origin.
    overlay_translate(&c, 23.67f, -1.5f);
    centred_line(red, "Some settings will not take effect until next restart", true);
    glTranslatef(0, -1, 0);
    // The scale also shrinks the moves that follow: each later step of -1 covers 0.75 of a unit,
    // matching the smaller text.
    glScalef(0.75f, 0.75f, 0.75f);
    centred_line(white, "Driver info:", false);
    for (const char *line : {gl_caps.vendor, gl_caps.renderer, gl_caps.version}) {
        glTranslatef(0, -1, 0);
        // glGetString can return null, so a missing string is drawn as an empty line and the
        // others keep their places.
        centred_line(white, line ? line : "", false);
    }
    overlay_end();
}

void draw_advanced_graphics_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    menu_page_header("Advanced Graphics Setup", &c, &ppu);
    menu_draw_items(&advanced_graphics_page, &c, &ppu);
    overlay_end();
}

}  // namespace
