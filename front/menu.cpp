// The menu framework (the menu state, the table of page records, the
// drawing and keys of a page's items, the backdrop) and the main, quit and
// console pages.
#include "front/menu.h"

#include <GL/gl.h>

#include "core/util.h"
#include "front/console.h"
#include "front/controls.h"
#include "front/loading.h"
#include "front/menu_layout.h"
#include "front/overlay.h"
#include "front/widget_draw.h"
#include "gfx/font.h"
#include "gfx/scene.h"
#include "platform/input.h"

// Runs the menus from one shared state, chiefly the page code and the selected index, and a table
// that maps each code to a page record. Drawing goes from draw_menu to the page's draw function,
// which can hand its items to menu_draw_items; the rectangles the mouse is tested against belong
// to those items' widgets. Keys go from menu_key to menu_page_key, which offers them to the page,
// then the cursor, then the selected item and its action. Actions change the page through
// menu_go_to, and the next draw or key looks the record up again.
menu_state_t menu_state = {PAGE_NONE, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, PAGE_MAIN, 0, {}};
int menu_page_changed;
volatile int quit_requested;
int menu_rotate_lineup;

button_widget main_buttons[9] = {
    {"New Race", {}},    {"Playback Race", {}}, {"Points Series", {}},        {"Time Trial", {}},
    {"Multiplayer", {}}, {"Bike Setup", {}},    {"Graphics/Sound Setup", {}}, {"Customize Controls", {}},
    {"Quit", {}}};

namespace {

const float notice_seconds = 10.0f;

// Opening Playback Race lists the demos afresh; no further press of the
// frame that opened the quit page reaches it.
void open_playback(int) {
    menu_go_to(PAGE_PLAYBACK);
    playback_page_opened();
}
void open_quit(int) {
    menu_go_to(PAGE_QUIT);
    menu_page_changed = 1;
}

using namespace menu_layout;
// Each offset is relative to the item before, since menu_draw_items keeps moving one drawing
// position. The order here is also the cursor order.
constexpr menu_item main_items[] = {
    menu_button(&main_buttons[0], SW).does(menu_open_page, PAGE_NEW_RACE),
    menu_button(&main_buttons[1], SW).at(0, -L).does(open_playback),
    menu_button(&main_buttons[2], SW).at(0, -L).does(menu_open_page, PAGE_SERIES_LIST),
    menu_button(&main_buttons[3], SW).at(0, -L).does(menu_open_page, PAGE_TIME_TRIAL),
    menu_button(&main_buttons[4], SW).at(0, -L).does(menu_open_page, PAGE_MULTIPLAYER),
    menu_button(&main_buttons[5], SW).at(0, -L).does(menu_open_page, PAGE_BIKE_SETUP),
    menu_button(&main_buttons[6], SW).at(0, -L).does(menu_open_page, PAGE_GRAPHICS_SOUND),
    menu_button(&main_buttons[7], SW).at(0, -L).does(menu_open_page, PAGE_CONTROLS),
    menu_button(&main_buttons[8], SW).at(0, -L).does(open_quit),
};
constexpr menu_item console_items[] = {menu_text_field(&console_field, 0, 0)};

// The code is not looked at: whatever reaches the page sets the flag, the mouse drag code
// included.
void quit_key(int) { quit_requested = 1; }

}  // namespace

void draw_title_screen();
void draw_quit_screen();

const menu_page main_page = {draw_title_screen, main_items, (int)std::size(main_items), nullptr, nullptr, nullptr};
const menu_page quit_page = {draw_quit_screen, nullptr, 0, quit_key, nullptr, nullptr};
// Having a key handler of its own, the console gets every code there and none through its item;
// the item still lets menu_mouse_moved find the field.
const menu_page console_page = {draw_console_screen, console_items, (int)std::size(console_items),
                                console_input_key,   nullptr,       nullptr};
// The extern is needed because a const object at namespace scope is otherwise private to its
// source file, and the table below could not link to these.
extern const menu_page new_race_page, chooser_page, playback_page, points_series_page, series_standings_page,
    time_trial_page, bike_setup_page, suspension_page, stability_page, controls_page, graphics_page,
    advanced_graphics_page, multiplayer_page;

// In the order of the page codes, one for each.
const menu_page *const menu_pages[MENU_PAGE_COUNT] = {
    &main_page,
    &new_race_page,
    &chooser_page,
    &playback_page,
    &points_series_page,
    &series_standings_page,
    &time_trial_page,
    &bike_setup_page,
    &suspension_page,
    &stability_page,
    &controls_page,
    &graphics_page,
    &advanced_graphics_page,
    &multiplayer_page,
    &console_page,
    &quit_page,
};

// PAGE_NONE is -1, so a closed menu fails the range test and gives null, which callers check
// before using the record.
const menu_page *menu_page_shown() {
    int page = menu_state.page;
    return page >= 0 && page < MENU_PAGE_COUNT ? menu_pages[page] : nullptr;
}

// Only the pointer that matches the item's kind is set, so a new kind needs its own case here as
// well as in the drawing and key switches.
widget_rect *menu_item_hit(const menu_item *item) {
    switch (item->kind) {
    case ITEM_BUTTON:
    case ITEM_GO_BUTTON:
    case ITEM_LIST_ROW: return &item->button->hit;
    case ITEM_CHOICE: return &item->choice->hit;
    case ITEM_SLIDER: return &item->slider->hit;
    case ITEM_TEXT_FIELD: return &item->field->hit;
    case ITEM_BINDING: return &item->binding->hit;
    }
    return nullptr;
}

bool menu_item_shown(const menu_item *item) {
    // A row's argument is its row number and its visibility comes from the label alone; a shown
    // function on a list row is not consulted.
    if (item->kind == ITEM_LIST_ROW) return item->button->label != nullptr;
    return !item->shown || item->shown(item->arg);
}

bool menu_opens_chooser(int code) {
    return key_is(code, KEY_ENTER) || key_is(code, KEY_KP_ENTER) || code == INPUT_CHAR_SPACE ||
           key_is(code, KEY_MOUSE_LEFT);
}

void menu_open_page(int page) { menu_go_to((menu_page_code)page); }

// Leaves the overlay begun so the page can go on drawing its items from the cursor; the page ends
// it with overlay_end.
void menu_page_header(const char *title, layout_cursor *c, pixels_per_unit *ppu) {
    draw_menu_backdrop();
    overlay_begin_4x3(32, 0, -1 - ui_theme.frame, c, ppu);
    draw_text_box(title, ui_theme.label.text, ui_theme.label.background, SW, 0);
    overlay_translate(c, 0, -2);
}

void menu_draw_items(const menu_page *page, layout_cursor *c, pixels_per_unit *ppu) {
    for (int i = 0; i < page->item_count; i++) {
        const menu_item &it = page->items[i];
        // The lead and the moves come before the visibility test, so a hidden item keeps its
        // space: with three items each L below the last and the second hidden, the third still
        // lands 2L below the first.
        if (it.lead) it.lead(c, ppu);
        if (it.dx != 0 || it.dy != 0) overlay_translate(c, it.dx, it.dy);
        if (it.gap != 0) overlay_translate(c, 0, -it.gap);
        if (!menu_item_shown(&it)) {
            // Without this the rectangle from an earlier drawing would remain, and the mouse could
            // still select the hidden item.
            widget_rect_reset(menu_item_hit(&it));
            continue;
        }
        int lit = menu_state.selected == i;
        switch (it.kind) {
        case ITEM_BUTTON: draw_button(it.button, lit, c, ppu, it.width, 0); break;
        case ITEM_GO_BUTTON: {
            const ui_colour_pair &pair = lit ? ui_theme.go_highlighted : ui_theme.go;
            draw_button_coloured(it.button, c, ppu, it.width, 0, pair.text, pair.background);
            break;
        }
        case ITEM_LIST_ROW: draw_toggle(it.button, lit, c, ppu, it.width, 0, it.arg); break;
        case ITEM_CHOICE: draw_choice(it.choice, lit, c, ppu, it.width, 0, it.split); break;
        case ITEM_SLIDER: draw_slider(it.slider, lit, c, ppu, it.width, 0, it.split); break;
        case ITEM_TEXT_FIELD: draw_text_field(it.field, lit, c, ppu, it.width, 0, it.split); break;
        case ITEM_BINDING: draw_binding_row(it.binding, lit, c, ppu, it.width, 0, it.split); break;
        }
        if (it.trail) it.trail(it.arg, c);
    }
}

// A page handler takes everything; otherwise first_look may swallow the code, and then the cursor
// moves before the item sees it. An arrow key is therefore passed to the newly selected item, not
// the one left.
void menu_page_key(const menu_page *page, int code) {
    if (page->key) {
        page->key(code);
        return;
    }
    if (page->first_look && page->first_look(code)) return;
    if (page->cursor)
        page->cursor(code);
    else
        menu_cursor(code, page->item_count);
    // Also covers a page without items, where menu_cursor leaves the selection at 0 and there is
    // no item 0 to read.
    if (menu_state.selected < 0 || menu_state.selected >= page->item_count) return;
    const menu_item &it = page->items[menu_state.selected];
    if (!menu_item_shown(&it)) return;
    if (it.key) {
        it.key(code);
    } else {
        switch (it.kind) {
        case ITEM_BUTTON:
        case ITEM_GO_BUTTON:
        case ITEM_LIST_ROW:
            // Buttons return here so that their action runs once, on a press, and not again at the
            // shared call below.
            if (button_key(it.button, code) && it.action) it.action(it.arg);
            return;
        case ITEM_CHOICE:
            // The current page is passed as the one to return to. Opening the chooser still falls
            // through to the item's action, if it has one.
            if (it.chooser_title && menu_opens_chooser(code))
                chooser_open(it.chooser_title, it.choice, it.chosen, menu_state.page);
            else
                choice_key(it.choice, code);
            break;
        case ITEM_SLIDER: slider_key(it.slider, code); break;
        case ITEM_TEXT_FIELD: text_field_key(it.field, code); break;
        case ITEM_BINDING:
            // A click has to lie inside the row because the row stays selected after the mouse
            // leaves it. Enter needs no such test.
            if (key_is(code, KEY_ENTER) || key_is(code, KEY_KP_ENTER) ||
                (key_is(code, KEY_MOUSE_LEFT) && mouse_in_rect(&it.binding->hit)))
                watch_pots(it.binding);
            return;
        }
    }
    if (it.action) it.action(it.arg);
}

void menu_mouse_moved(int left_held) {
    const menu_page *page = menu_page_shown();
    if (!page) return;
    if (left_held) {
        menu_key(WIDGET_DRAG_CODE);
    } else if (!menu_state.waiting) {
        // The first item hit wins, and with none hit the old selection stays. While a binding
        // waits this branch is skipped, so moving the mouse cannot shift the highlight off its
        // row.
        for (int i = 0; i < page->item_count; i++)
            if (mouse_in_rect(menu_item_hit(&page->items[i]))) {
                menu_state.selected = i;
                break;
            }
    }
}

void menu_cursor(int code, int count) {
    // A key code of zero means no match, so an unset arrow key cannot react to a code of 0.
    if (key_codes[KEY_DOWN] && code == key_codes[KEY_DOWN])
        menu_state.selected++;
    else if (key_codes[KEY_UP] && code == key_codes[KEY_UP])
        menu_state.selected--;
    // The upper limit comes first: with count 0 it gives -1, which the next line raises to 0, so
    // the selection never ends up negative.
    if (menu_state.selected > count - 1) menu_state.selected = count - 1;
    if (menu_state.selected < 0) menu_state.selected = 0;
}

void draw_menu_backdrop() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    overlay_fill_view(ui_theme.backdrop);
    glPushMatrix();  // the build tag loads a matrix of its own
    draw_build_tag(view_extent[0], view_extent[1]);
    glPopMatrix();
}

void draw_title_screen() {
    draw_menu_backdrop();
    layout_cursor c;
    pixels_per_unit ppu;
    overlay_begin_4x3(32, 0, -4.5f, &c, &ppu);
    menu_draw_items(&main_page, &c, &ppu);
    overlay_end();

    float alpha = (float)(notice_seconds - game_clock);
    // The notice is opaque until the clock reaches 9 seconds, then fades over the last one: at
    // 9.25 alpha is 0.25, and from 10 on nothing is drawn.
    alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
    if (alpha <= 0) return;
    overlay_begin_text(40);
    glTranslatef(0, -37, 0);
    // The centring width follows the view's shape: a 2:1 view gives 80 units. The test avoids
    // dividing by a zero height.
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

// Touches only the page and the selection. A running capture and the chooser's fields stay as they
// are, and menu_page_changed is left to the caller.
void menu_go_to(menu_page_code page) {
    menu_state.page = page;
    menu_state.selected = 0;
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
    if (menu_state.page < 0) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    if (const menu_page *page = menu_page_shown()) page->draw();
    // Puts back blending, texturing and colour whatever the page's draw function left set, so
    // later drawing does not inherit them. Depth testing and lighting stay off.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

void menu_key(int code) {
    // A press in the frame that changed the page is not taken by the new page.
    if (menu_page_changed) return;
    if (const menu_page *page = menu_page_shown()) menu_page_key(page, code);
}
