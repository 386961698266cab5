// The three bike setup pages: Bike Setup (bike, rider identity and gear, the
// riding aids), Suspension and Gearing (with the bike's real values beside
// the sliders) and Advanced Stability Setup. A change goes at once to the
// viewed bike when that is the local player's.
#include <cstdio>

#include "core/settings.h"
#include "front/front.h"
#include "front/menu.h"
#include "front/menu_layout.h"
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

// Lays out the three bike setup pages and passes changed widget values on to a bike. Menu rows
// edit shared widgets, then run an action that asks receiver for the bike; when the viewed slot is
// not the local player's, the action does nothing and the value stays in the widget. Most sliders
// reapply the whole setup, the riding aids call one setter each, and the stability page finds its
// setter in a table that also generates its rows. Name, number and skin changes set
// net_client.identity_changed instead. The suspension page also turns slider positions into real
// units for the chosen bike.
button_widget setup_back_button = {"Back to Main Menu", {}};
button_widget setup_suspension_button = {"Suspension and Gearing", {}};
button_widget setup_stability_button = {"Advanced Stability Setup", {}};
button_widget suspension_back_button = {"Back to Bike Setup Menu", {}};
button_widget stability_back_button = {"Back to Bike Setup Menu", {}};

namespace {

using namespace menu_layout;
const double radians_per_degree = 0.017453292519943295;
const int star_code = 42;  // "*" on Stability opens Advanced Stability Setup
const float info_text[4] = {0.5f, 0.5f, 0.5f, 0.8f};

// The bike that receives changes: the viewed one when it is the player's.
bike *receiver() {
    // The range check has to come before the table is indexed, as viewed_slot may name no slot at
    // all.
    if (viewed_slot < 0 || viewed_slot >= RIDER_SLOTS) return nullptr;
    const rider_slot &s = rider_slot_table[viewed_slot];
    // The result is null for another kind of slot and also when the local slot has no bike, so
    // callers test it before each use.
    return s.kind == SLOT_LOCAL ? s.bike : nullptr;
}

// ---- Bike Setup ----

void identity_changed(int) { net_client.identity_changed = 1; }
// Applies the complete setup rather than one value, so a single action serves many sliders. The
// argument is ignored, including the row numbers that the suspension table passes.
void setup_to_receiver(int) {
    if (bike *b = receiver()) setup_apply_to_bike(b);
}

// Another bike rebuilds the graphics list the skins offer.
void bike_key(int code) {
    // Kept for comparison, so a key that leaves the bike unchanged does not cause a rebuild or
    // mark the identity as changed.
    int before = bike_choice.selected;
    if (menu_opens_chooser(code))
        chooser_open("Choose Bike", &bike_choice, on_bike_chosen, PAGE_BIKE_SETUP);
    else
        choice_key(&bike_choice, code);
    if (bike_choice.selected != before) {
        // The bike graphics on offer depend on the bike, so the list has to be rebuilt after the
        // selection has changed.
        rebuild_bike_graphics_list();
        net_client.identity_changed = 1;
    }
}

// A whole step of Stability sets the aids it stands for.
void stability_key(int code) {
    // Compares whole numbers: going from 41.3 to 41.8 gives 41 both times and leaves the aids
    // alone, while going on to 42.1 applies step 42. Aids set by hand thus survive moves within
    // one step.
    int before = (int)stability_slider.value;
    slider_key(&stability_slider, code);
    int after = (int)stability_slider.value;
    if (after != before) setup_apply_stability(after);
}

// The riding aids the bike takes at once; Sticky Sit/Dab, Reversed Steering
// and Lean Indicator are read where used.
void arcade_to_receiver(int) {
    // When arcade physics is forbidden the bike gets 0 whatever the widget says; the player's
    // selection itself is kept.
    if (bike *b = receiver()) bike_set_arcade_physics(b, net_client.arcade_forbidden ? 0 : setup_arcade.selected);
}
void front_antilock_to_receiver(int) {
    if (bike *b = receiver()) bike_set_front_antilock(b, setup_front_brake.selected);
}
void rear_antilock_to_receiver(int) {
    if (bike *b = receiver()) bike_set_rear_antilock(b, setup_rear_brake.selected);
}
void stop_wheelies_to_receiver(int) {
    // The option index is not the value the bike expects, so it is translated first: "Yes" is
    // option 1 but is sent as 3.
    if (bike *b = receiver()) bike_set_stop_wheelies(b, stop_wheelies_setting(setup_stop_wheelies.selected));
}
void auto_shift_to_receiver(int) {
    if (bike *b = receiver()) bike_set_automatic_shifting(b, setup_auto_shift.selected);
}
void auto_dab_to_receiver(int) {
    if (bike *b = receiver()) bike_set_dab_when_stopped(b, setup_auto_dab.selected);
}
void auto_align_to_receiver(int) {
    if (bike *b = receiver()) bike_set_realign_after_fall(b, setup_auto_align.selected);
}

// The aids in two columns of five: the cursor runs down the left column,
// then down the right one.
constexpr float aid_width = UI_HALF_WIDTH, aid_split = 0.67f, column_step = UI_RIGHT_COLUMN - UI_LEFT_EDGE;
// Offsets add up from row to row. The fifth aid on the left sits 4 * L below the first, so the
// sixth goes up by 4 * L and across by column_step to start the right column level with the left.
// Adding an aid on the left means changing that 4.
constexpr menu_item bike_setup_items[] = {
    menu_button(&setup_back_button, SW).does(menu_open_page, PAGE_MAIN),
    menu_button(&setup_suspension_button, SW).at(0, -L).does(menu_open_page, PAGE_SUSPENSION),
    menu_button(&setup_stability_button, SW).at(0, -L).does(menu_open_page, PAGE_STABILITY),
    // The right column starts L - 0.5 above the last button.
    menu_choice(&bike_choice, UI_HALF_WIDTH, 0.33f).at(UI_RIGHT_COLUMN, 2 * L - 0.5f).keys(bike_key),
    menu_text_field(&setup_name_field, UI_HALF_WIDTH, 0.33f).at(0, -L).does(identity_changed),
    menu_text_field(&setup_number_field, UI_HALF_WIDTH, 0.33f).at(0, -L).does(identity_changed),
    menu_choice(&skin_choices[SKIN_GEAR], UI_FULL_WIDTH, 0.33f)
        .at(UI_LEFT_EDGE - UI_RIGHT_COLUMN, -(0.5f + L))
        .chooser("Choose Riding Gear", list_choice_callback)
        .does(identity_changed),
    menu_choice(&skin_choices[SKIN_HELMET], UI_FULL_WIDTH, 0.33f)
        .at(0, -L)
        .chooser("Choose Helmet", list_choice_callback)
        .does(identity_changed),
    menu_choice(&skin_choices[SKIN_BIKE], UI_FULL_WIDTH, 0.33f)
        .at(0, -L)
        .chooser("Choose Bike Graphics", list_choice_callback)
        .does(identity_changed),
    menu_choice(&skin_choices[SKIN_WHEELS], UI_FULL_WIDTH, 0.33f)
        .at(0, -L)
        .chooser("Choose Wheel Graphics", list_choice_callback)
        .does(identity_changed),
    menu_slider(&stability_slider, UI_FULL_WIDTH, 0.5f).at(0, -(0.5f + L)).keys(stability_key).does(setup_to_receiver),
    menu_slider(&setup_auto_clutch_rpms, UI_FULL_WIDTH, 0.5f).at(0, -L).does(setup_to_receiver),
    menu_slider(&setup_brake_torque, UI_FULL_WIDTH, 0.5f).at(0, -L).does(setup_to_receiver),
    menu_slider(&setup_rear_brake_torque, UI_FULL_WIDTH, 0.5f).at(0, -L).does(setup_to_receiver),
    menu_slider(&setup_max_dab_speed, UI_FULL_WIDTH, 0.5f).at(0, -L).does(setup_to_receiver),
    menu_choice(&setup_arcade, aid_width, aid_split).at(0, -(0.5f + L)).does(arcade_to_receiver),
    menu_choice(&setup_front_brake, aid_width, aid_split).at(0, -L).does(front_antilock_to_receiver),
    menu_choice(&setup_rear_brake, aid_width, aid_split).at(0, -L).does(rear_antilock_to_receiver),
    menu_choice(&setup_stop_wheelies, aid_width, aid_split).at(0, -L).does(stop_wheelies_to_receiver),
    menu_choice(&setup_auto_shift, aid_width, aid_split).at(0, -L).does(auto_shift_to_receiver),
    menu_choice(&setup_auto_dab, aid_width, aid_split).at(column_step, 4 * L).does(auto_dab_to_receiver),
    menu_choice(&setup_sticky_dab, aid_width, aid_split).at(0, -L),
    menu_choice(&setup_auto_align, aid_width, aid_split).at(0, -L).does(auto_align_to_receiver),
    menu_choice(&setup_reverse_steering, aid_width, aid_split).at(0, -L),
    menu_choice(&setup_lean_indicator, aid_width, aid_split).at(0, -L),
};

// "*" on Stability opens the advanced page before anything else sees it.
int bike_setup_first_look(int code) {
    // The selection is checked against the table before it is used as an index. The row is
    // recognised by its slider pointer, not by its number, so the shortcut still works if rows are
    // moved.
    if (code != star_code || menu_state.selected < 0 || menu_state.selected >= (int)std::size(bike_setup_items) ||
        bike_setup_items[menu_state.selected].slider != &stability_slider)
        return 0;
    // Returning 1 after the page change marks the key as used; the 0 above leaves it to normal
    // handling.
    menu_go_to(PAGE_STABILITY);
    return 1;
}

// ---- Suspension and Gearing ----

// The bike's real value beside a slider.
void suspension_value_beside(int item, layout_cursor *);

// Row numbers matter here: Back is row 0 and the sliders are rows 1 to 16. suspension_value_text
// indexes this table and picks the unit by row, for example 3 for the fork spring and 8 for the
// shock spring. A row inserted in between means renumbering its cases and the .does arguments as
// well.
constexpr menu_item suspension_items[] = {
    menu_button(&suspension_back_button, SW).does(menu_open_page, PAGE_BIKE_SETUP),
    menu_slider(&setup_fork_compression, UI_FULL_WIDTH, 0.5f)
        .at(UI_LEFT_EDGE, -(1.5f + L))
        .does(setup_to_receiver, 1)
        .beside(suspension_value_beside),
    menu_slider(&setup_fork_rebound, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .does(setup_to_receiver, 2)
        .beside(suspension_value_beside),
    menu_slider(&setup_fork_spring_rate, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .does(setup_to_receiver, 3)
        .beside(suspension_value_beside),
    menu_slider(&setup_fork_preload, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .does(setup_to_receiver, 4)
        .beside(suspension_value_beside),
    menu_slider(&setup_fork_oil_level, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .does(setup_to_receiver, 5)
        .beside(suspension_value_beside),
    menu_slider(&setup_shock_compression, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .gap_below(0.5f)
        .does(setup_to_receiver, 6)
        .beside(suspension_value_beside),
    menu_slider(&setup_shock_rebound, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .does(setup_to_receiver, 7)
        .beside(suspension_value_beside),
    menu_slider(&setup_shock_spring_rate, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .does(setup_to_receiver, 8)
        .beside(suspension_value_beside),
    menu_slider(&setup_shock_preload, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .does(setup_to_receiver, 9)
        .beside(suspension_value_beside),
    menu_slider(&setup_front_sprocket, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .gap_below(0.5f)
        .does(setup_to_receiver, 10)
        .beside(suspension_value_beside),
    menu_slider(&setup_rear_sprocket, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .does(setup_to_receiver, 11)
        .beside(suspension_value_beside),
    menu_slider(&setup_rider_yspring, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .gap_below(0.5f)
        .does(setup_to_receiver, 12)
        .beside(suspension_value_beside),
    menu_slider(&setup_rider_ydamping, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .does(setup_to_receiver, 13)
        .beside(suspension_value_beside),
    menu_slider(&setup_rider_zspring, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .gap_below(0.5f)
        .does(setup_to_receiver, 14)
        .beside(suspension_value_beside),
    menu_slider(&setup_rider_zdamping, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .does(setup_to_receiver, 15)
        .beside(suspension_value_beside),
    menu_slider(&setup_rider_mass_distribution, UI_FULL_WIDTH, 0.5f)
        .at(0, -L)
        .gap_below(0.5f)
        .does(setup_to_receiver, 16)
        .beside(suspension_value_beside),
};

// ---- Advanced Stability Setup ----

// The sliders and the setter each feeds; angles are given in degrees.
struct stability_setting {
    // The page row edits this same widget, so the setter reads the value the player sees.
    slider_widget *slider;
    // Any function taking a bike and a float fits, which lets one action drive every setting.
    void (*setter)(bike *, float);
    // Nonzero when the slider shows degrees and the setter must be given radians.
    int degrees;
};
// The order of entries is the order of rows on the page. It is constexpr because
// stability_items_of reads it at compile time; a new setting needs just one more entry, as the
// count and the rows follow from it.
constexpr stability_setting stability_settings[] = {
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
// Taken from the table, so the array size, the loop and the page's item count stay in step.
constexpr int stability_setting_count = (int)std::size(stability_settings);

// k is the index that stability_items_of stored with the row. Only this one value is sent, not the
// whole setup.
void stability_setting_to_receiver(int k) {
    const stability_setting &it = stability_settings[k];
    if (bike *b = receiver()) {
        // For a setting in degrees, a slider at 45 becomes 45 * 0.0174533, about 0.7854 radians.
        // Other values are multiplied by 1 and pass unchanged.
        double v = it.slider->value * (it.degrees ? radians_per_degree : 1.0);
        it.setter(b, (float)v);
    }
}

// Back, then a slider per setting.
constexpr std::array<menu_item, 1 + stability_setting_count> stability_items_of() {
    // One item more than there are settings: with 15 settings there are 16 items, Back at 0 and
    // setting k at 1 + k.
    std::array<menu_item, 1 + stability_setting_count> items{};
    items[0] = menu_button(&stability_back_button, SW).does(menu_open_page, PAGE_BIKE_SETUP);
    for (int k = 0; k < stability_setting_count; k++)
        items[1 + k] = menu_slider(stability_settings[k].slider, UI_FULL_WIDTH, 0.5f)
                           .at(0, -L)
                           .does(stability_setting_to_receiver, k);
    // The first slider is given the same offset as the first one on Suspension and Gearing, moving
    // to the left edge with a wider gap under Back. The later rows step 0 across and so stay in
    // its column.
    items[1] = items[1].at(UI_LEFT_EDGE, -(1.5f + L));
    return items;
}
// Built at compile time, so the table is complete before stability_page takes its address and
// size.
constexpr auto stability_items = stability_items_of();

// The pages below need these addresses, and the function bodies need the pages, so the
// declarations have to come first.
void draw_bike_setup_screen();
void draw_suspension_screen();
void draw_stability_screen();

}  // namespace

// Without extern these const objects would be private to this source file.
extern const menu_page bike_setup_page, suspension_page, stability_page;
// The only page of the three with a first-look hook, which gives bike_setup_first_look the key
// ahead of the selected row.
const menu_page bike_setup_page = {draw_bike_setup_screen, bike_setup_items, (int)std::size(bike_setup_items), nullptr,
                                   bike_setup_first_look,  nullptr};
const menu_page suspension_page = {
    draw_suspension_screen, suspension_items, (int)std::size(suspension_items), nullptr, nullptr, nullptr};
const menu_page stability_page = {
    draw_stability_screen, stability_items.data(), (int)stability_items.size(), nullptr, nullptr, nullptr};

int stop_wheelies_setting(int option) {
    static const int values[3] = {0, 3, 2};  // No, Yes, Front Only
    // An index outside the three options gives 0, the same as "No".
    return option >= 0 && option < 3 ? values[option] : 0;
}

namespace {

void draw_bike_setup_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    menu_page_header("Bike Setup", &c, &ppu);
    // Continues from the cursor and scale that the header filled in, so the header has to be drawn
    // first.
    menu_draw_items(&bike_setup_page, &c, &ppu);
    overlay_end();
}

void draw_suspension_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    menu_page_header("Suspension and Gearing", &c, &ppu);
    menu_draw_items(&suspension_page, &c, &ppu);
    overlay_end();
}

void draw_stability_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    menu_page_header("Advanced Stability Setup", &c, &ppu);
    // Draws from the generated table, so a setting added to stability_settings shows up here
    // without further work.
    menu_draw_items(&stability_page, &c, &ppu);
    overlay_end();
}

// Looked up by the text of the current choice on each call, so the values beside the sliders
// follow a change of bike.
const bike_info *chosen_bike_info() { return bike_info_find(widget_choice_text(&bike_choice)); }

void suspension_value_beside(int item, layout_cursor *) {
    char text[64];
    // Runs again whenever the row is drawn, so the figure moves with the slider.
    suspension_value_text(item, chosen_bike_info(), text, sizeof text);
    // Rows without a real value, and a bike that was not found, leave the text empty and draw
    // nothing.
    if (text[0])
        text_draw_centred(info_text[0], info_text[1], info_text[2], info_text[3], 20.998335f - UI_LEFT_EDGE,
                          UI_FULL_WIDTH - UI_LEFT_EDGE, text);
}

}  // namespace

// The bike's real value beside a Suspension and Gearing slider; empty for
// the rows without one or a bike id not found.
void suspension_value_text(int item, const bike_info *info, char *out, size_t size) {
    // Cleared before anything else, so the early return and the default case both leave a valid
    // empty string. The buffer must hold at least one byte.
    out[0] = 0;
    if (!info) return;
    // The slider is read before the switch, so item must be one of the slider rows, 1 to 16; Back
    // at row 0 is a button.
    const slider_widget *slider = suspension_items[item].slider;
    // Turns a percentage into a fraction for the display functions: a slider at 50 gives 0.5.
    float t = (float)(slider->value * 0.01);
    // The sprocket rows use the slider value itself, as a number of teeth to add.
    float v = (float)slider->value;
    // Rows 1, 2, 6, 7 and 12 to 16, the damping and rider settings, have no case and so no text.
    switch (item) {
    case 3: std::snprintf(out, size, "%.3f kg/mm", bike_info_fork_spring_display(info, t)); break;
    case 4: std::snprintf(out, size, "%.2f mm", bike_info_fork_preload_display(info, t)); break;
    case 5: std::snprintf(out, size, "%.2f mm", bike_info_fork_oil_display(info, t)); break;
    case 8: std::snprintf(out, size, "%.2f kg/mm", bike_info_shock_spring_display(info, t)); break;
    case 9: std::snprintf(out, size, "%.2f mm", bike_info_shock_preload_display(info, t)); break;
    // The slider is an offset from the bike's own sprocket: with 13 teeth and a slider at 1 the
    // text is "14.00 teeth".
    case 10: std::snprintf(out, size, "%.2f teeth", bike_info_countershaft_teeth(info) + v); break;
    case 11: std::snprintf(out, size, "%.2f teeth", bike_info_rear_sprocket_teeth(info) + v); break;
    default: break;
    }
}
