/*
 * Holds the rider and bike settings as global widgets and moves them between text, widgets and a
 * bike. One table ties a text key to its widget and the widget's kind: writing walks it in order,
 * and setting a key looks it up and passes the text to the code for that kind. Reading a file
 * sends its key=value lines through the same setter. The widgets reach a bike through
 * setup_apply_to_bike, which refuses while the bike moves. Setting Stability overwrites fifteen
 * handling sliders, so in a file it has to come before them.
 */
#include "vehicle/setup.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "core/stream.h"
#include "core/util.h"
#include "vehicle/bike.h"

namespace {
// The 45 bike identifiers in menu order, "450sxf(2013)" first.
const char *bikes[] = {
    "450sxf(2013)",    "crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)", "350sxf(2013)", "450sxf(2011)",
    "crf450(2011)",    "kx450f(2011)", "rmz450(2011)", "yz450f(2011)", "350sxf(2011)", "250sx(2012)",  "cr250(2007)",
    "kx250(2006)",     "rm250(2008)",  "yz250(2012)",  "250sxf(2013)", "crf250(2013)", "kx250f(2013)", "rmz250(2013)",
    "yz250f(2013)",    "250sxf(2009)", "crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "crf250(2008)",
    "kx250f(2008)",    "rmz250(2008)", "yz250f(2008)", "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)",
    "yz250f_se(2006)", "125sx",        "cr125",        "kx125",        "rm125",        "yz125",        "rs50cr",
    "rs50kx",          "rs50rm",       "rs50yz"};
const char *default_only[] = {"default"};
const char *no_yes[] = {"No", "Yes"};
const char *normal_antilock[] = {"Normal", "Antilock"};
const char *stop_wheelie_items[] = {"No", "Yes", "Front Only"};
}  // namespace

// The count is written by hand and has to follow the list above when a bike is added or removed.
choice_widget bike_choice = {"Bike", bikes, 45, 0, {}};
slider_widget stability_slider = {"Stability", 100, 1, 0, 100, {}, 0, 0};
// Indexed by the SKIN_ constants, so the order of these entries has to agree with them.
choice_widget skin_choices[SKIN_LIST_COUNT] = {{"Wheel Graphics", default_only, 1, 0},
                                               {"Bike Graphics", default_only, 1, 0},
                                               {"Helmet", default_only, 1, 0},
                                               {"Riding Gear", default_only, 1, 0}};

// Stands in until a front end sets its own hook: after a change of bike the graphics list falls
// back to the single default entry.
static void no_graphics_rebuild() { setup_skin_list_default(SKIN_BIKE); }
static int arcade_allowed() { return 1; }
// Called without a null test in setup_set_key, so a replacement has to be a real function.
void (*setup_bike_changed_hook)() = no_graphics_rebuild;
// Asked each time settings are applied; a result of 0 turns arcade physics off whatever the rider
// chose. It is called without a null test.
int (*setup_arcade_allowed_hook)() = arcade_allowed;

// Puts a list back to its one built-in entry. The selection is reset along with the options, since
// an old index could lie past the end of the shorter list. The caller must pass a valid list
// number.
void setup_skin_list_default(int list) {
    skin_choices[list].options = default_only;
    skin_choices[list].option_count = 1;
    skin_choices[list].selected = 0;
}

text_field_widget setup_name_field = {"Name", 63, "Joe Motocross"};
// The race number's digits are typed over in place.
constexpr int OVERWRITE_MODE = 0;
text_field_widget setup_number_field = {"Number", 3, "999", 0, OVERWRITE_MODE};

// The starting values of the fifteen handling sliders equal the last column of stability_table,
// because Stability starts at 100. Change both together, or the handling would shift the first
// time Stability is set to 100.
slider_widget setup_leveling = {"Leveling", 20, 1, 0, 100};
slider_widget setup_roll_damping = {"Roll Damping", 80, 1, 0, 100};
slider_widget setup_roll_limit_angle = {"Roll Limit Angle", 35, 1, 0, 180};
slider_widget setup_roll_limit_factor = {"Roll Limit Factor", 32, 1, 0, 64};
slider_widget setup_steering_damping = {"Steering Damping", 45, 1, 0, 100};
slider_widget setup_steering_strength = {"Steering Strength", 75, 1, 0, 100};
slider_widget setup_max_steering_force = {"Max Steering Force", 400, 5, 0, 1000};
slider_widget setup_direct_steering = {"Direct Steering", 0, 0.125, 0, 1};
slider_widget setup_slow_damping_speed = {"Slow Damping Speed", 40, 1, 0, 100};
slider_widget setup_slow_damping_factor = {"Slow Damping Factor", 2, 0.25, 1, 10};
slider_widget setup_land_damping_falloff = {"Landing Damping Falloff", 0.25, 0.0625, 0, 0.5};
slider_widget setup_land_damping_factor = {"Landing Damping Factor", 2, 0.25, 1, 3};
slider_widget setup_full_lock_speed = {"Full Lock Speed", 10, 1, 1, 100};
slider_widget setup_restricted_lock_speed = {"Restricted Lock Speed", 50, 1, 1, 100};
slider_widget setup_restricted_lock = {"Restricted Lock Angle", 5, 0.125, 0, 45};

choice_widget setup_arcade = {"Arcade Physics", no_yes, 2, 1};
choice_widget setup_front_brake = {"Front Brake", normal_antilock, 2, 1};
choice_widget setup_rear_brake = {"Rear Brake", normal_antilock, 2, 0};
// The selection is not the value given to the bike: setup_apply_to_bike maps it through
// stop_wheelie_bits, so the order of the items matters there.
choice_widget setup_stop_wheelies = {"Stop Wheelies", stop_wheelie_items, 3, 0};
choice_widget setup_auto_shift = {"Automatic Shifting", no_yes, 2, 1};
choice_widget setup_auto_dab = {"Dab When Stopped", no_yes, 2, 1};
choice_widget setup_auto_align = {"Realign After Fall", no_yes, 2, 1};
choice_widget setup_sticky_dab = {"Sticky Sit/Dab", no_yes, 2, 0};
choice_widget setup_reverse_steering = {"Reversed Steering", no_yes, 2, 1};
choice_widget setup_lean_indicator = {"Lean Indicator", no_yes, 2, 1};

slider_widget setup_auto_clutch_rpms = {"Auto Clutch RPMs", 5000, 100, 0, 5000};
slider_widget setup_brake_torque = {"Braking Torque (Front)", 250, 10, 0, 500};
slider_widget setup_rear_brake_torque = {"Braking Torque (Rear)", 250, 10, 0, 500};
// Kept in miles per hour for display and converted to feet per second when applied.
slider_widget setup_max_dab_speed = {"Max Dab Speed (MPH)", 20, 1, 5, 60};
slider_widget setup_front_sprocket = {"Countershaft Sprocket", 0, 1, -2, 2};
slider_widget setup_rear_sprocket = {"Rear Sprocket", 0, 1, -2, 2};
// For the four damping adjustments of fork and shock, 50 is the neutral middle: damping_factor
// turns it into a factor of 1.
slider_widget setup_fork_compression = {"Fork Compression Damping", 50, 1, 0, 100};
slider_widget setup_fork_rebound = {"Fork Rebound Damping", 50, 1, 0, 100};
slider_widget setup_fork_spring_rate = {"Fork Spring Rate", 50, 1, 0, 100};
slider_widget setup_fork_preload = {"Fork Preload", 50, 1, 0, 100};
slider_widget setup_fork_oil_level = {"Fork Oil Level", 50, 1, 0, 100};
slider_widget setup_shock_compression = {"Shock Compression Damping", 50, 1, 0, 100};
slider_widget setup_shock_rebound = {"Shock Rebound Damping", 50, 1, 0, 100};
slider_widget setup_shock_spring_rate = {"Shock Spring Rate", 50, 1, 0, 100};
slider_widget setup_shock_preload = {"Shock Preload", 50, 1, 0, 100};
slider_widget setup_rider_yspring = {"Rider Vertical Spring", 50, 1, 0, 100};
slider_widget setup_rider_ydamping = {"Rider Vertical Damping", 50, 1, 0, 100};
slider_widget setup_rider_zspring = {"Rider Forward Spring", 50, 1, 0, 100};
slider_widget setup_rider_zdamping = {"Rider Forward Damping", 50, 1, 0, 100};
slider_widget setup_rider_mass_distribution = {"Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5};

// The kind decides which type the widget pointer is cast to, so the two must agree. The order is
// also the file order and matters on reading: "bike" comes before "bike_texture" because a change
// of bike may reset the graphics list, and "stability" comes before the handling sliders so that
// their own lines restore values the rider tuned by hand.
const setup_key setup_keys[SETUP_KEY_COUNT] = {
    {"bike", SETUP_CHOICE, &bike_choice},
    {"name", SETUP_TEXT, &setup_name_field},
    {"number", SETUP_TEXT, &setup_number_field},
    {"rider_texture", SETUP_CHOICE, &skin_choices[SKIN_GEAR]},
    {"head_texture", SETUP_CHOICE, &skin_choices[SKIN_HELMET]},
    {"bike_texture", SETUP_CHOICE, &skin_choices[SKIN_BIKE]},
    {"wheel_texture", SETUP_CHOICE, &skin_choices[SKIN_WHEELS]},
    {"stability", SETUP_SLIDER, &stability_slider},
    {"leveling", SETUP_SLIDER, &setup_leveling},
    {"roll_damping", SETUP_SLIDER, &setup_roll_damping},
    {"roll_limit_angle", SETUP_SLIDER, &setup_roll_limit_angle},
    {"roll_limit_factor", SETUP_SLIDER, &setup_roll_limit_factor},
    {"steering_damping", SETUP_SLIDER, &setup_steering_damping},
    {"steering_strength", SETUP_SLIDER, &setup_steering_strength},
    {"max_steering_force", SETUP_SLIDER, &setup_max_steering_force},
    {"direct_steering", SETUP_SLIDER, &setup_direct_steering},
    {"slow_damping_speed", SETUP_SLIDER, &setup_slow_damping_speed},
    {"slow_damping_factor", SETUP_SLIDER, &setup_slow_damping_factor},
    {"land_damping_falloff", SETUP_SLIDER, &setup_land_damping_falloff},
    {"land_damping_factor", SETUP_SLIDER, &setup_land_damping_factor},
    {"full_lock_speed", SETUP_SLIDER, &setup_full_lock_speed},
    {"restricted_lock_speed", SETUP_SLIDER, &setup_restricted_lock_speed},
    {"restricted_lock", SETUP_SLIDER, &setup_restricted_lock},
    {"arcade", SETUP_CHOICE, &setup_arcade},
    {"front_brake", SETUP_CHOICE, &setup_front_brake},
    {"rear_brake", SETUP_CHOICE, &setup_rear_brake},
    {"stop_wheelies", SETUP_CHOICE, &setup_stop_wheelies},
    {"auto_shift", SETUP_CHOICE, &setup_auto_shift},
    {"auto_dab", SETUP_CHOICE, &setup_auto_dab},
    {"auto_align", SETUP_CHOICE, &setup_auto_align},
    {"sticky_dab", SETUP_CHOICE, &setup_sticky_dab},
    {"reverse_steering", SETUP_CHOICE, &setup_reverse_steering},
    {"lean_indicator", SETUP_CHOICE, &setup_lean_indicator},
    {"auto_clutch_rpms", SETUP_SLIDER, &setup_auto_clutch_rpms},
    {"brake_torque", SETUP_SLIDER, &setup_brake_torque},
    {"rear_brake_torque", SETUP_SLIDER, &setup_rear_brake_torque},
    {"max_dab_speed", SETUP_SLIDER, &setup_max_dab_speed},
    {"front_sprocket_adjustment", SETUP_SLIDER, &setup_front_sprocket},
    {"rear_sprocket_adjustment", SETUP_SLIDER, &setup_rear_sprocket},
    {"fork_compression_adjustment", SETUP_SLIDER, &setup_fork_compression},
    {"fork_rebound_adjustment", SETUP_SLIDER, &setup_fork_rebound},
    {"fork_spring_rate_adjustment", SETUP_SLIDER, &setup_fork_spring_rate},
    {"fork_preload_adjustment", SETUP_SLIDER, &setup_fork_preload},
    {"fork_oil_level_adjustment", SETUP_SLIDER, &setup_fork_oil_level},
    {"shock_compression_adjustment", SETUP_SLIDER, &setup_shock_compression},
    {"shock_rebound_adjustment", SETUP_SLIDER, &setup_shock_rebound},
    {"shock_spring_rate_adjustment", SETUP_SLIDER, &setup_shock_spring_rate},
    {"shock_preload_adjustment", SETUP_SLIDER, &setup_shock_preload},
    {"rider_yspring", SETUP_SLIDER, &setup_rider_yspring},
    {"rider_ydamping", SETUP_SLIDER, &setup_rider_ydamping},
    {"rider_zspring", SETUP_SLIDER, &setup_rider_zspring},
    {"rider_zdamping", SETUP_SLIDER, &setup_rider_zdamping},
    {"rider_mass_distribution", SETUP_SLIDER, &setup_rider_mass_distribution},
};

namespace {

// The Stability table: the fifteen handling sliders by assist level L0..L5.
struct stability_row {
    slider_widget *slider;
    // Values at Stability 0, 20, 40, 60, 80 and 100; levels between them are interpolated.
    double column[6];
};
// Neighbouring columns are blended even where a setting looks like a switch: direct steering is 1
// at 80 and 0 at 100, so Stability 90 gives 0.5.
const stability_row stability_table[SETUP_HANDLING_KEYS] = {
    {&setup_leveling, {20, 20, 20, 20, 20, 20}},
    {&setup_roll_damping, {40, 50, 60, 70, 75, 80}},
    {&setup_roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {&setup_roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&setup_steering_damping, {45, 45, 45, 45, 45, 45}},
    {&setup_steering_strength, {75, 75, 75, 75, 75, 75}},
    {&setup_max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&setup_direct_steering, {1, 1, 1, 1, 1, 0}},
    {&setup_slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&setup_slow_damping_factor, {1, 1, 1.5, 2, 2, 2}},
    {&setup_land_damping_falloff, {0, 0.125, 0.25, 0.25, 0.25, 0.25}},
    {&setup_land_damping_factor, {1, 1.5, 2, 2, 2, 2}},
    {&setup_full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {&setup_restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {&setup_restricted_lock, {45, 15, 10, 5, 5, 5}},
};

// The game clock at the latest refusal. The start value lies far enough back that a refusal at
// clock 0 does not count as a repeat.
double last_refusal = -20;

// Radians in one degree.
const double degrees = 0.017453292519943295;

float sv(const slider_widget &s) { return (float)s.value; }
// An exponential scale, so equal slider steps change damping by equal ratios: 0 gives 0.5, 50
// gives 1 and 100 gives 2.
float damping_factor(const slider_widget &s) { return (float)std::pow(2.0, s.value * 0.02 - 1); }
// Percent to a share: 50 becomes 0.5.
float fraction(const slider_widget &s) { return (float)(s.value * 0.01); }

// An empty list, an index out of range or a null entry gives an empty string, so the writer has
// text to print in every case.
const char *choice_text(const choice_widget *c) {
    if (!c->options || c->selected < 0 || c->selected >= c->option_count || !c->options[c->selected]) return "";
    return c->options[c->selected];
}

}  // namespace

// The match is exact, case included. The result points into the static table and must not be
// freed; an unknown or null key gives null.
const setup_key *setup_find_key(const char *key) {
    if (!key) return nullptr;
    for (const setup_key &k : setup_keys)
        if (!std::strcmp(k.key, key)) return &k;
    return nullptr;
}

// Writes one key=value line per table entry, in table order, which setup_read_file depends on.
void setup_write_keys(data_stream *out) {
    for (const setup_key &k : setup_keys) {
        switch (k.kind) {
        case SETUP_TEXT: stream_printf(out, "%s=%s\n", k.key, static_cast<text_field_widget *>(k.widget)->text); break;
        case SETUP_CHOICE:
            stream_printf(out, "%s=%s\n", k.key, choice_text(static_cast<choice_widget *>(k.widget)));
            break;
        // Six decimals hold even the finest slider step, 0.0625, without loss.
        case SETUP_SLIDER: stream_printf(out, "%s=%f\n", k.key, static_cast<slider_widget *>(k.widget)->value); break;
        }
    }
}

// The result tells whether the key is known, not whether the value was accepted: a known key gives
// 1 even if its widget rejects the text.
int setup_set_key(const char *key, const char *value) {
    const setup_key *k = setup_find_key(key);
    if (!k) return 0;
    if (!value) value = "";
    // The bike is handled apart from the other choices because its name goes through the alias
    // step first and the hook must run afterwards, when the new selection is in place.
    if (!std::strcmp(k->key, "bike")) {
        value = bike_alias_apply(value);
        choice_set_by_name(&bike_choice, value);
        setup_bike_changed_hook();
        return 1;
    }
    switch (k->kind) {
    case SETUP_TEXT: text_field_set(static_cast<text_field_widget *>(k->widget), value); break;
    case SETUP_CHOICE: choice_set_by_name(static_cast<choice_widget *>(k->widget), value); break;
    case SETUP_SLIDER: {
        slider_widget *s = static_cast<slider_widget *>(k->widget);
        // Stability spreads to the handling sliders when its text was accepted; rejected text
        // leaves them as they are. A fractional value is cut to a whole level.
        if (slider_set_from_text(s, value) && s == &stability_slider) setup_apply_stability((int)s->value);
        break;
    }
    }
    return 1;
}

// Maps 0..100 onto the six columns and blends the two nearest. Level 50 gives l = 2.5 and i = 2,
// so roll damping becomes 60 + 0.5 * (70 - 60) = 65.
void setup_apply_stability(int level) {
    double l = level * 5 * 0.01;
    if (l < 0) l = 0;
    if (l > 5) l = 5;
    int i = (int)std::floor(l);
    // At level 100 l is 5; holding i at 4 keeps column[i + 1] inside the row, and the weight of 1
    // then yields the last column exactly.
    if (i > 4) i = 4;
    // Values are stored directly and may fall between a slider's steps: level 10 sets the roll
    // limit angle to 67.5.
    for (const stability_row &row : stability_table)
        row.slider->value = row.column[i] + (l - i) * (row.column[i + 1] - row.column[i]);
}

// Makes the next refusal count as a first one again, without a message.
void setup_reset_refusals() { last_refusal = -20; }

// Copies all settings or none: the speed test comes before the first setter, so a refused call
// leaves the bike as it was.
void setup_apply_to_bike(bike *b) {
    const dReal *v = dBodyGetLinearVel(bike_frame_body(b));
    if (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) > 0.125) {
        // A message appears when the previous refusal is less than 10 on the game clock ago; a
        // lone refusal stays silent. The time is stored either way, so continued attempts keep the
        // message coming.
        if (game_clock - last_refusal < 10) console_print("Settings not applied.  Mechanic can't keep up error.");
        last_refusal = game_clock;
        return;
    }
    bike_set_leveling(b, sv(setup_leveling));
    bike_set_roll_damping(b, sv(setup_roll_damping));
    bike_set_roll_limit_angle(b, (float)(setup_roll_limit_angle.value * degrees));
    bike_set_roll_limit_factor(b, sv(setup_roll_limit_factor));
    bike_set_steering_damping(b, sv(setup_steering_damping));
    bike_set_steering_strength(b, sv(setup_steering_strength));
    bike_set_max_steering_force(b, sv(setup_max_steering_force));
    bike_set_arcade_physics(b, setup_arcade_allowed_hook() ? setup_arcade.selected : 0);
    bike_set_front_antilock(b, setup_front_brake.selected);
    bike_set_rear_antilock(b, setup_rear_brake.selected);
    // Indexed by the menu selection: "No" gives 0, "Yes" gives both bits and "Front Only" just the
    // second. A selection outside the table counts as "No".
    static const int stop_wheelie_bits[3] = {0, 3, 2};
    int sw = setup_stop_wheelies.selected;
    bike_set_stop_wheelies(b, sw >= 0 && sw < 3 ? stop_wheelie_bits[sw] : 0);
    bike_set_automatic_shifting(b, setup_auto_shift.selected);
    bike_set_dab_when_stopped(b, setup_auto_dab.selected);
    bike_set_realign_after_fall(b, setup_auto_align.selected);
    bike_set_direct_steering(b, sv(setup_direct_steering));
    bike_set_slow_damping_speed(b, sv(setup_slow_damping_speed));
    bike_set_slow_damping_factor(b, sv(setup_slow_damping_factor));
    bike_set_landing_damping_falloff(b, sv(setup_land_damping_falloff));
    bike_set_landing_damping_factor(b, sv(setup_land_damping_factor));
    bike_set_full_lock_speed(b, sv(setup_full_lock_speed));
    bike_set_restricted_lock_speed(b, sv(setup_restricted_lock_speed));
    bike_set_restricted_lock_angle(b, (float)(setup_restricted_lock.value * degrees));
    bike_set_auto_clutch_rpm(b, sv(setup_auto_clutch_rpms));
    bike_set_front_brake_torque(b, sv(setup_brake_torque));
    bike_set_rear_brake_torque(b, sv(setup_rear_brake_torque));
    // One mile per hour is 22/15 feet per second, so the default of 20 becomes about 29.3.
    bike_set_max_dab_speed(b, (float)(setup_max_dab_speed.value * 1.4666666666666666));
    bike_set_gearing(b, sv(setup_front_sprocket), sv(setup_rear_sprocket));
    // Damping goes over as a factor around 1, while spring rate, preload and oil level go over as
    // shares from 0 to 1.
    bike_set_fork(b, damping_factor(setup_fork_compression), damping_factor(setup_fork_rebound),
                  fraction(setup_fork_spring_rate), fraction(setup_fork_preload), fraction(setup_fork_oil_level));
    bike_set_shock(b, damping_factor(setup_shock_compression), damping_factor(setup_shock_rebound),
                   fraction(setup_shock_spring_rate), fraction(setup_shock_preload));
    bike_set_rider_springs(b, fraction(setup_rider_yspring), fraction(setup_rider_zspring));
    bike_set_rider_damping(b, fraction(setup_rider_ydamping), fraction(setup_rider_zdamping));
    bike_set_rider_mass_distribution(b, sv(setup_rider_mass_distribution));
}

// The name is appended to "@setups/", so separators and ".." are refused to keep the path in that
// folder. The test is plain: a name such as "a..b" is refused too.
int setup_file_name_ok(const char *name) {
    if (name && *name && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..")) return 1;
    // The precision limits how much of a long name is printed, and a null name prints as empty.
    console_printf("Bad setup name '%.100s': use a plain file name\n", name ? name : "");
    return 0;
}

// Changes the widgets; setup_apply_to_bike has to be called separately to bring them to a bike.
// The result is 0 when the name is refused or the file does not open.
int setup_read_file(const char *name) {
    if (!setup_file_name_ok(name)) return 0;
    std::string path = std::string("@setups/") + name;
    data_stream *in = stream_open(path.c_str(), "rb");
    if (!in) return 0;
    char line[1024];
    while (stream_gets(in, line, sizeof line)) {
        // Trailing CR and LF are both stripped, so files with either kind of line ending give the
        // same values.
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
        // Splits at the first '=', so a value may contain more of them; a line without one is
        // skipped.
        char *eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        // Lines take effect in file order, so a repeated key ends with its last value. The result
        // is ignored, which lets unknown keys pass.
        setup_set_key(line, eq + 1);
    }
    stream_close(in);
    return 1;
}

int setup_write_file(const char *name) {
    if (!setup_file_name_ok(name)) return 0;
    std::string path = std::string("@setups/") + name;
    data_stream *out = stream_open(path.c_str(), "wb");
    if (!out) return 0;
    setup_write_keys(out);
    // Buffered output can still fail here or on closing, so both results count toward success. The
    // stream is closed even when the flush fails.
    int ok = stream_flush(out) == 0;
    if (stream_close(out) != 0) ok = 0;
    return ok;
}
