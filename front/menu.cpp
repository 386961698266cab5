// The menu framework (the menu state, every page's item list, the drawing
// and key dispatch, the backdrop) and the main and quit pages.
#include "front/menu.h"

#include <GL/gl.h>

#include "core/util.h"
#include "front/console.h"
#include "front/overlay.h"
#include "front/widget_draw.h"
#include "gfx/font.h"
#include "gfx/scene.h"

menu_state_t menu_state = {PAGE_NONE, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, {}};
int menu_page_changed;
volatile int quit_requested;
int menu_rotate_lineup;

button_widget main_buttons[9] = {
    {"New Race", {}},    {"Playback Race", {}}, {"Points Series", {}},        {"Time Trial", {}},
    {"Multiplayer", {}}, {"Bike Setup", {}},    {"Graphics/Sound Setup", {}}, {"Customize Controls", {}},
    {"Quit", {}}};

namespace {

const char *const build_tag = "2015-04-07-1258c";
const float notice_seconds = 10.0f;

const int main_targets[9] = {PAGE_NEW_RACE,   PAGE_PLAYBACK,       PAGE_SERIES_LIST, PAGE_TIME_TRIAL, PAGE_MULTIPLAYER,
                             PAGE_BIKE_SETUP, PAGE_GRAPHICS_SOUND, PAGE_CONTROLS,    PAGE_QUIT};

const widget_rect *const main_items[] = {
    &main_buttons[0].hit, &main_buttons[1].hit, &main_buttons[2].hit, &main_buttons[3].hit, &main_buttons[4].hit,
    &main_buttons[5].hit, &main_buttons[6].hit, &main_buttons[7].hit, &main_buttons[8].hit, nullptr};

const widget_rect *const console_items[] = {&console_field.hit, nullptr};

}  // namespace

extern const widget_rect *const new_race_items[];
extern const widget_rect *const chooser_items[];
extern const widget_rect *const playback_items[];
extern const widget_rect *const series_list_items[];
extern const widget_rect *const series_items[];
extern const widget_rect *const time_trial_items[];
extern const widget_rect *const bike_setup_items[];
extern const widget_rect *const suspension_items[];
extern const widget_rect *const stability_items[];
extern const widget_rect *const graphics_items[];
extern const widget_rect *const advanced_graphics_items[];
extern const widget_rect *const controls_items[];
extern const widget_rect *const multiplayer_items[];

const widget_rect *const *menu_page_items[MENU_PAGE_COUNT] = {
    main_items,
    new_race_items,
    chooser_items,
    playback_items,
    series_list_items,
    series_items,
    time_trial_items,
    bike_setup_items,
    suspension_items,
    stability_items,
    controls_items,
    graphics_items,
    advanced_graphics_items,
    multiplayer_items,
    nullptr,
    nullptr,
    console_items,
    nullptr,
    nullptr,
};

void menu_mouse_moved(int left_held) {
    int page = menu_state.page;
    if (page < 0 || page >= MENU_PAGE_COUNT) return;
    if (left_held) {
        menu_key(WIDGET_DRAG_CODE);
    } else if (!menu_state.waiting && menu_page_items[page]) {
        int hit = mouse_hit_list(menu_page_items[page]);
        if (hit >= 0) menu_state.selected = hit;
    }
}

void menu_cursor(int code, int count) {
    if (key_codes[KEY_DOWN] && code == key_codes[KEY_DOWN])
        menu_state.selected++;
    else if (key_codes[KEY_UP] && code == key_codes[KEY_UP])
        menu_state.selected--;
    if (menu_state.selected > count - 1) menu_state.selected = count - 1;
    if (menu_state.selected < 0) menu_state.selected = 0;
}

void draw_menu_backdrop() {
    float w = view_extent[0], h = view_extent[1];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    const float *b = ui_theme.backdrop;
    glColor4f(b[0], b[1], b[2], b[3]);
    glBegin(GL_QUADS);
    glVertex3f(-w, -h, -1);
    glVertex3f(w, -h, -1);
    glVertex3f(w, h, -1);
    glVertex3f(-w, h, -1);
    glEnd();
    glLoadIdentity();
    glTranslatef(w, -h, -1);
    glScalef(h / 16, h / 16, h / 16);
    text_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, build_tag);
    glPopMatrix();
}

void draw_title_screen() {
    draw_menu_backdrop();
    layout_cursor c;
    pixels_per_unit ppu;
    overlay_begin_4x3(32, 0, -4.5f, &c, &ppu);
    for (int i = 0; i < 9; i++) {
        if (i > 0) overlay_translate(&c, 0, -UI_LINE_PITCH);
        draw_button(&main_buttons[i], menu_state.selected == i, &c, &ppu, ui_theme.standard_width, 0);
    }
    overlay_end();

    float alpha = (float)(notice_seconds - game_clock);
    alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
    if (alpha <= 0) return;
    overlay_begin_text(40);
    glTranslatef(0, -37, 0);
    float width = view_extent[1] > 0 ? 40 * view_extent[0] / view_extent[1] : 40;
    glEnable(GL_BLEND);
    text_draw_centred_shadowed(1, 1, 1, alpha, 0, width,
                               "Although this software depicts real objects and places, it is not");
    glTranslatef(0, -1, 0);
    text_draw_centred_shadowed(1, 1, 1, alpha, 0, width,
                               "endorsed by or affiliated with any of the subjects depicted.");
    glDisable(GL_BLEND);
    overlay_end();
}

void menu_go_to(int page) {
    menu_state.page = page;
    menu_state.selected = 0;
}

void menu_main_key(int code) {
    menu_cursor(code, 9);
    int item = menu_state.selected;
    if (!button_key(&main_buttons[item], code)) return;
    menu_go_to(main_targets[item]);
    if (main_targets[item] == PAGE_PLAYBACK) playback_page_opened();
    // No further press of this frame reaches the quit page.
    if (main_targets[item] == PAGE_QUIT) menu_page_changed = 1;
}

void draw_quit_screen() {
    draw_menu_backdrop();
    layout_cursor c;
    pixels_per_unit ppu;
    overlay_begin_4x3(25, 16.666666f, -10, &c, &ppu);
    glEnable(GL_BLEND);
    text_draw_centred_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Rutvane");
    overlay_translate(&c, 0, -1.5f);
    text_draw_centred_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Rutvane is made by its developers and players.");
    overlay_translate(&c, 0, -1);
    text_draw_centred_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Thank you for riding.");
    overlay_translate(&c, 0, -1.5f);
    text_draw_centred_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Press any key to exit or ESC to keep playing");
    glDisable(GL_BLEND);
    overlay_end();
}

void draw_menu() {
    int page = menu_state.page;
    if (page < 0) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    switch (page) {
    case PAGE_MAIN: draw_title_screen(); break;
    case PAGE_NEW_RACE: draw_new_race_screen(); break;
    case PAGE_LIST_CHOOSER: draw_list_chooser_screen(); break;
    case PAGE_PLAYBACK: draw_playback_screen(); break;
    case PAGE_SERIES_LIST: draw_series_list_screen(); break;
    case PAGE_SERIES: draw_series_standings_screen(); break;
    case PAGE_TIME_TRIAL: draw_time_trial_screen(); break;
    case PAGE_QUIT: draw_quit_screen(); break;
    case PAGE_CONSOLE: draw_console_screen(); break;
    case PAGE_BIKE_SETUP: draw_bike_setup_screen(); break;
    case PAGE_SUSPENSION: draw_suspension_screen(); break;
    case PAGE_STABILITY: draw_stability_screen(); break;
    case PAGE_GRAPHICS_SOUND: draw_graphics_setup_screen(); break;
    case PAGE_ADVANCED_GRAPHICS: draw_advanced_graphics_screen(); break;
    case PAGE_CONTROLS: draw_controls_screen(); break;
    case PAGE_MULTIPLAYER: draw_multiplayer_screen(); break;
    default: break;
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

void menu_key(int code) {
    // A press in the frame that changed the page is not taken by the new page.
    if (menu_page_changed) return;
    switch (menu_state.page) {
    case PAGE_MAIN: menu_main_key(code); break;
    case PAGE_NEW_RACE: menu_new_race_key(code); break;
    case PAGE_LIST_CHOOSER: menu_pick_list_key(code); break;
    case PAGE_PLAYBACK: menu_playback_key(code); break;
    case PAGE_SERIES_LIST: menu_series_list_key(code); break;
    case PAGE_SERIES: menu_series_key(code); break;
    case PAGE_TIME_TRIAL: menu_time_trial_key(code); break;
    case PAGE_QUIT: quit_requested = 1; break;
    case PAGE_CONSOLE: console_input_key(code); break;
    case PAGE_BIKE_SETUP: menu_bike_setup_key(code); break;
    case PAGE_SUSPENSION: menu_suspension_key(code); break;
    case PAGE_STABILITY: menu_stability_key(code); break;
    case PAGE_GRAPHICS_SOUND: menu_graphics_key(code); break;
    case PAGE_ADVANCED_GRAPHICS: menu_advanced_graphics_key(code); break;
    case PAGE_CONTROLS: menu_controls_key(code); break;
    case PAGE_MULTIPLAYER: menu_multiplayer_key(code); break;
    default: break;
    }
}
