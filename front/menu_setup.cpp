// The three bike setup pages: Bike Setup (bike, rider identity and gear, the
// riding aids), Suspension and Gearing (with the bike's real values beside
// the sliders) and Advanced Stability Setup. A change goes at once to the
// viewed bike when that is the local player's.
#include <cstdio>

#include "core/settings.h"
#include "front/front.h"
#include "front/menu.h"
#include "front/overlay.h"
#include "front/variants.h"
#include "front/widget_draw.h"
#include "front/widgets.h"
#include "gfx/font.h"
#include "net/net.h"
#include "race/race_state.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/setup.h"

button_widget setup_back_button = {"Back to Main Menu", {}};
button_widget setup_suspension_button = {"Suspension and Gearing", {}};
button_widget setup_stability_button = {"Advanced Stability Setup", {}};
button_widget suspension_back_button = {"Back to Bike Setup Menu", {}};
button_widget stability_back_button = {"Back to Bike Setup Menu", {}};

namespace {

const float T = ui_theme.frame;
const float SW = ui_theme.standard_width;
const float L = UI_LINE_PITCH;
const double radians_per_degree = 0.017453292519943295;
const int star_code = 42;  // "*" on Stability opens Advanced Stability Setup
const float info_text[4] = {0.5f, 0.5f, 0.5f, 0.8f};

choice_widget *const skin_items[4] = {&skin_choices[SKIN_GEAR], &skin_choices[SKIN_HELMET], &skin_choices[SKIN_BIKE],
                                      &skin_choices[SKIN_WHEELS]};
const char *const skin_titles[4] = {"Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics",
                                    "Choose Wheel Graphics"};
slider_widget *const page7_sliders[5] = {&stability_slider, &setup_auto_clutch_rpms, &setup_brake_torque,
                                         &setup_rear_brake_torque, &setup_max_dab_speed};
choice_widget *const page7_choices[10] = {
    &setup_arcade,   &setup_front_brake, &setup_rear_brake, &setup_stop_wheelies,    &setup_auto_shift,
    &setup_auto_dab, &setup_sticky_dab,  &setup_auto_align, &setup_reverse_steering, &setup_lean_indicator};
slider_widget *const page8_sliders[16] = {
    &setup_fork_compression, &setup_fork_rebound,      &setup_fork_spring_rate, &setup_fork_preload,
    &setup_fork_oil_level,   &setup_shock_compression, &setup_shock_rebound,    &setup_shock_spring_rate,
    &setup_shock_preload,    &setup_front_sprocket,    &setup_rear_sprocket,    &setup_rider_yspring,
    &setup_rider_ydamping,   &setup_rider_zspring,     &setup_rider_zdamping,   &setup_rider_mass_distribution};

// Page 9's sliders and the setter each feeds; angles are given in degrees.
struct stability_item {
    slider_widget *slider;
    void (*setter)(bike *, float);
    int degrees;
};
const stability_item page9_items[15] = {
    {&setup_leveling, bike_set_leveling, 0},
    {&setup_roll_damping, bike_set_roll_damping, 0},
    {&setup_roll_limit_angle, bike_set_roll_limit_angle, 1},
    {&setup_roll_limit_factor, bike_set_roll_limit_factor, 0},
    {&setup_steering_damping, bike_set_steering_damping, 0},
    {&setup_steering_strength, bike_set_steering_strength, 0},
    {&setup_max_steering_force, bike_set_max_steering_force, 0},
    {&setup_direct_steering, bike_set_direct_steering, 0},
    {&setup_slow_damping_speed, bike_set_slow_damping_speed, 0},
    {&setup_slow_damping_factor, bike_set_slow_damping_factor, 0},
    {&setup_land_damping_falloff, bike_set_landing_damping_falloff, 0},
    {&setup_land_damping_factor, bike_set_landing_damping_factor, 0},
    {&setup_full_lock_speed, bike_set_full_lock_speed, 0},
    {&setup_restricted_lock_speed, bike_set_restricted_lock_speed, 0},
    {&setup_restricted_lock, bike_set_restricted_lock_angle, 1},
};

bool opens_chooser(int code) {
    return key_is(code, KEY_ENTER) || key_is(code, KEY_KP_ENTER) || code == 32 || key_is(code, KEY_MOUSE_LEFT);
}
// The bike that receives changes: the viewed one when it is the player's.
bike *receiver() {
    if (viewed_slot < 0 || viewed_slot >= RIDER_SLOTS) return nullptr;
    const rider_slot &s = rider_slot_table[viewed_slot];
    return s.kind == SLOT_LOCAL ? s.bike : nullptr;
}

void setup_page_header(const char *title, layout_cursor *c, pixels_per_unit *ppu) {
    draw_menu_backdrop();
    overlay_begin_4x3(32, 0, -1 - T, c, ppu);
    draw_text_box(title, ui_theme.label.text, ui_theme.label.background, SW, 0);
    overlay_translate(c, 0, -2);
}

}  // namespace

// Item lists in cursor order (menu_page_items points at them).
extern const widget_rect *const bike_setup_items[], *const suspension_items[], *const stability_items[];
const widget_rect *const bike_setup_items[] = {&setup_back_button.hit,       &setup_suspension_button.hit,
                                               &setup_stability_button.hit,  &bike_choice.hit,
                                               &setup_name_field.hit,        &setup_number_field.hit,
                                               &skin_choices[SKIN_GEAR].hit, &skin_choices[SKIN_HELMET].hit,
                                               &skin_choices[SKIN_BIKE].hit, &skin_choices[SKIN_WHEELS].hit,
                                               &stability_slider.hit,        &setup_auto_clutch_rpms.hit,
                                               &setup_brake_torque.hit,      &setup_rear_brake_torque.hit,
                                               &setup_max_dab_speed.hit,     &setup_arcade.hit,
                                               &setup_front_brake.hit,       &setup_rear_brake.hit,
                                               &setup_stop_wheelies.hit,     &setup_auto_shift.hit,
                                               &setup_auto_dab.hit,          &setup_sticky_dab.hit,
                                               &setup_auto_align.hit,        &setup_reverse_steering.hit,
                                               &setup_lean_indicator.hit,    nullptr};
const widget_rect *const suspension_items[] = {&suspension_back_button.hit,
                                               &setup_fork_compression.hit,
                                               &setup_fork_rebound.hit,
                                               &setup_fork_spring_rate.hit,
                                               &setup_fork_preload.hit,
                                               &setup_fork_oil_level.hit,
                                               &setup_shock_compression.hit,
                                               &setup_shock_rebound.hit,
                                               &setup_shock_spring_rate.hit,
                                               &setup_shock_preload.hit,
                                               &setup_front_sprocket.hit,
                                               &setup_rear_sprocket.hit,
                                               &setup_rider_yspring.hit,
                                               &setup_rider_ydamping.hit,
                                               &setup_rider_zspring.hit,
                                               &setup_rider_zdamping.hit,
                                               &setup_rider_mass_distribution.hit,
                                               nullptr};
const widget_rect *const stability_items[] = {&stability_back_button.hit,
                                              &setup_leveling.hit,
                                              &setup_roll_damping.hit,
                                              &setup_roll_limit_angle.hit,
                                              &setup_roll_limit_factor.hit,
                                              &setup_steering_damping.hit,
                                              &setup_steering_strength.hit,
                                              &setup_max_steering_force.hit,
                                              &setup_direct_steering.hit,
                                              &setup_slow_damping_speed.hit,
                                              &setup_slow_damping_factor.hit,
                                              &setup_land_damping_falloff.hit,
                                              &setup_land_damping_factor.hit,
                                              &setup_full_lock_speed.hit,
                                              &setup_restricted_lock_speed.hit,
                                              &setup_restricted_lock.hit,
                                              nullptr};

int stop_wheelies_setting(int option) {
    static const int values[3] = {0, 3, 2};  // No, Yes, Front Only
    return option >= 0 && option < 3 ? values[option] : 0;
}

void draw_bike_setup_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    int s = menu_state.selected;
    setup_page_header("Bike Setup", &c, &ppu);
    draw_button(&setup_back_button, s == 0, &c, &ppu, SW, 0);
    overlay_translate(&c, 0, -L);
    draw_button(&setup_suspension_button, s == 1, &c, &ppu, SW, 0);
    overlay_translate(&c, 0, -L);
    draw_button(&setup_stability_button, s == 2, &c, &ppu, SW, 0);
    // The right column starts L - 0.5 above the last button.
    overlay_translate(&c, UI_RIGHT_COLUMN, 2 * L - 0.5f);
    draw_choice(&bike_choice, s == 3, &c, &ppu, UI_HALF_WIDTH, 0, 0.33f);
    overlay_translate(&c, 0, -L);
    draw_text_field(&setup_name_field, s == 4, &c, &ppu, UI_HALF_WIDTH, 0, 0.33f);
    overlay_translate(&c, 0, -L);
    draw_text_field(&setup_number_field, s == 5, &c, &ppu, UI_HALF_WIDTH, 0, 0.33f);
    overlay_translate(&c, UI_LEFT_EDGE - UI_RIGHT_COLUMN, -(0.5f + L));
    for (int i = 0; i < 4; i++) {
        if (i) overlay_translate(&c, 0, -L);
        draw_choice(skin_items[i], s == 6 + i, &c, &ppu, UI_FULL_WIDTH, 0, 0.33f);
    }
    overlay_translate(&c, 0, -(0.5f + L));
    for (int i = 0; i < 5; i++) {
        if (i) overlay_translate(&c, 0, -L);
        draw_slider(page7_sliders[i], s == 10 + i, &c, &ppu, UI_FULL_WIDTH, 0, 0.5f);
    }
    overlay_translate(&c, 0, -(0.5f + L));
    for (int i = 0; i < 5; i++) {
        draw_choice(page7_choices[i], s == 15 + i, &c, &ppu, UI_HALF_WIDTH, 0, 0.67f);
        overlay_translate(&c, UI_RIGHT_COLUMN - UI_LEFT_EDGE, 0);
        draw_choice(page7_choices[5 + i], s == 20 + i, &c, &ppu, UI_HALF_WIDTH, 0, 0.67f);
        overlay_translate(&c, UI_LEFT_EDGE - UI_RIGHT_COLUMN, -L);
    }
    overlay_end();
}

void menu_bike_setup_key(int code) {
    // "*" on Stability opens the advanced page before anything else sees it.
    if (menu_state.selected == 10 && code == star_code) {
        menu_go_to(PAGE_STABILITY);
        return;
    }
    menu_cursor(code, 25);
    int item = menu_state.selected;
    bike *b = receiver();
    switch (item) {
    case 0:
        if (button_key(&setup_back_button, code)) menu_go_to(PAGE_MAIN);
        return;
    case 1:
        if (button_key(&setup_suspension_button, code)) menu_go_to(PAGE_SUSPENSION);
        return;
    case 2:
        if (button_key(&setup_stability_button, code)) menu_go_to(PAGE_STABILITY);
        return;
    case 3: {
        int before = bike_choice.selected;
        if (opens_chooser(code))
            chooser_open("Choose Bike", &bike_choice, on_bike_chosen, PAGE_BIKE_SETUP);
        else
            choice_key(&bike_choice, code);
        if (bike_choice.selected != before) {
            rebuild_bike_graphics_list();
            net_client.identity_changed = 1;
        }
        return;
    }
    case 4:
    case 5:
        text_field_key(item == 4 ? &setup_name_field : &setup_number_field, code);
        net_client.identity_changed = 1;
        return;
    case 6:
    case 7:
    case 8:
    case 9:
        if (opens_chooser(code))
            chooser_open(skin_titles[item - 6], skin_items[item - 6], list_choice_callback, PAGE_BIKE_SETUP);
        else
            choice_key(skin_items[item - 6], code);
        net_client.identity_changed = 1;
        return;
    case 10: {
        int before = (int)stability_slider.value;
        slider_key(&stability_slider, code);
        int after = (int)stability_slider.value;
        if (after != before) setup_apply_stability(after);
        if (b) setup_apply_to_bike(b);
        return;
    }
    case 11:
    case 12:
    case 13:
    case 14:
        slider_key(page7_sliders[item - 10], code);
        if (b) setup_apply_to_bike(b);
        return;
    default: break;
    }
    choice_widget *choice = page7_choices[item - 15];
    choice_key(choice, code);
    if (!b) return;
    int v = choice->selected;
    if (choice == &setup_arcade)
        bike_set_arcade_physics(b, net_client.arcade_forbidden ? 0 : v);
    else if (choice == &setup_front_brake)
        bike_set_front_antilock(b, v);
    else if (choice == &setup_rear_brake)
        bike_set_rear_antilock(b, v);
    else if (choice == &setup_stop_wheelies)
        bike_set_stop_wheelies(b, stop_wheelies_setting(v));
    else if (choice == &setup_auto_shift)
        bike_set_automatic_shifting(b, v);
    else if (choice == &setup_auto_dab)
        bike_set_dab_when_stopped(b, v);
    else if (choice == &setup_auto_align)
        bike_set_realign_after_fall(b, v);
    // Sticky Sit/Dab, Reversed Steering and Lean Indicator are read where used.
}

// The bike's real value beside a Suspension and Gearing slider; empty for
// the rows without one or a bike id not found.
void suspension_value_text(int item, const bike_info *info, char *out, size_t size) {
    out[0] = 0;
    if (!info) return;
    float t = (float)(page8_sliders[item - 1]->value * 0.01);
    float v = (float)page8_sliders[item - 1]->value;
    switch (item) {
    case 3: std::snprintf(out, size, "%.3f kg/mm", bike_info_fork_spring_display(info, t)); break;
    case 4: std::snprintf(out, size, "%.2f mm", bike_info_fork_preload_display(info, t)); break;
    case 5: std::snprintf(out, size, "%.2f mm", bike_info_fork_oil_display(info, t)); break;
    case 8: std::snprintf(out, size, "%.2f kg/mm", bike_info_shock_spring_display(info, t)); break;
    case 9: std::snprintf(out, size, "%.2f mm", bike_info_shock_preload_display(info, t)); break;
    case 10: std::snprintf(out, size, "%.2f teeth", bike_info_countershaft_teeth(info) + v); break;
    case 11: std::snprintf(out, size, "%.2f teeth", bike_info_rear_sprocket_teeth(info) + v); break;
    default: break;
    }
}

const bike_info *chosen_bike_info() {
    int i = bike_choice.selected;
    if (!bike_choice.options || i < 0 || i >= bike_choice.option_count) return nullptr;
    return bike_info_find(bike_choice.options[i]);
}

void draw_suspension_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    int s = menu_state.selected;
    const bike_info *info = chosen_bike_info();
    setup_page_header("Suspension and Gearing", &c, &ppu);
    draw_button(&suspension_back_button, s == 0, &c, &ppu, SW, 0);
    overlay_translate(&c, UI_LEFT_EDGE, -(1.5f + L));
    for (int item = 1; item <= 16; item++) {
        if (item > 1) overlay_translate(&c, 0, -L);
        if (item == 6 || item == 10 || item == 12 || item == 14 || item == 16) overlay_translate(&c, 0, -0.5f);
        draw_slider(page8_sliders[item - 1], s == item, &c, &ppu, UI_FULL_WIDTH, 0, 0.5f);
        char text[64];
        suspension_value_text(item, info, text, sizeof text);
        if (text[0])
            text_draw_centred(info_text[0], info_text[1], info_text[2], info_text[3], 20.998335f - UI_LEFT_EDGE,
                              UI_FULL_WIDTH - UI_LEFT_EDGE, text);
    }
    overlay_end();
}

void menu_suspension_key(int code) {
    menu_cursor(code, 17);
    int item = menu_state.selected;
    if (item == 0) {
        if (button_key(&suspension_back_button, code)) menu_go_to(PAGE_BIKE_SETUP);
        return;
    }
    slider_key(page8_sliders[item - 1], code);
    if (bike *b = receiver()) setup_apply_to_bike(b);
}

void draw_stability_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    int s = menu_state.selected;
    setup_page_header("Advanced Stability Setup", &c, &ppu);
    draw_button(&stability_back_button, s == 0, &c, &ppu, SW, 0);
    overlay_translate(&c, UI_LEFT_EDGE, -(1.5f + L));
    for (int item = 1; item <= 15; item++) {
        if (item > 1) overlay_translate(&c, 0, -L);
        draw_slider(page9_items[item - 1].slider, s == item, &c, &ppu, UI_FULL_WIDTH, 0, 0.5f);
    }
    overlay_end();
}

void menu_stability_key(int code) {
    menu_cursor(code, 16);
    int item = menu_state.selected;
    if (item == 0) {
        if (button_key(&stability_back_button, code)) menu_go_to(PAGE_BIKE_SETUP);
        return;
    }
    const stability_item &it = page9_items[item - 1];
    slider_key(it.slider, code);
    if (bike *b = receiver()) {
        double v = it.slider->value * (it.degrees ? radians_per_degree : 1.0);
        it.setter(b, (float)v);
    }
}
