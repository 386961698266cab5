// The rider and bike setup: 53 keys held by the menu's widget records, their
// writer and parser, the Stability assist level and the push into a bike.
#pragma once

struct bike;
struct data_stream;
struct choice_widget;
struct slider_widget;
struct text_field_widget;

enum { SETUP_KEY_COUNT = 53, SETUP_HANDLING_KEYS = 15 };

enum setup_kind { SETUP_TEXT, SETUP_CHOICE, SETUP_SLIDER };

struct setup_key {
    const char *key;
    setup_kind kind;
    void *widget;  // text_field_widget, choice_widget or slider_widget
};

// The keys in writing order.
extern const setup_key setup_keys[SETUP_KEY_COUNT];
// The widget of a key, or null when it is not one of the 53.
const setup_key *setup_find_key(const char *key);

// Writes every key as "key=value\n": choices and text with "%s", sliders with "%f".
void setup_write_keys(data_stream *out);
// 1 when the key is a setup key (the value is then applied as far as it
// fits), else 0 with nothing changed.
int setup_set_key(const char *key, const char *value);
// Rewrites the fifteen handling sliders from a Stability level 0..100.
void setup_apply_stability(int level);
// Pushes the setup into a bike through its setters; refused while the bike moves.
void setup_apply_to_bike(bike *b);
// Forgets the last refusal (start-up and tests).
void setup_reset_refusals();

// Setup files "@setups/<name>": the name must be a plain file name (no "/",
// "\", ".." and not empty); others are refused with a console message.
int setup_file_name_ok(const char *name);
// Reads every "key=value" line of a setup file; 1 when it was read.
[[nodiscard]] int setup_read_file(const char *name);
// Writes all keys to a setup file; 1 only when every byte was written.
int setup_write_file(const char *name);

// The Bike choice (the 45 bike identifiers in menu order), the Stability
// assist level 0..100 and the four skin choices (their options are the front
// end's variant lists; "default" alone until it fills them).
enum { SKIN_WHEELS, SKIN_BIKE, SKIN_HELMET, SKIN_GEAR, SKIN_LIST_COUNT };
extern choice_widget bike_choice;
extern slider_widget stability_slider;
extern choice_widget skin_choices[SKIN_LIST_COUNT];
// Points a skin choice at the one-entry list "default" and selects it.
void setup_skin_list_default(int list);

// Set by the front end and the network client at start-up. After the "bike"
// key changed the Bike choice: rebuild the Bike Graphics list (default: the
// list becomes "default" alone). Whether arcade physics may be applied
// (default: yes; a race server can forbid it).
extern void (*setup_bike_changed_hook)();
extern int (*setup_arcade_allowed_hook)();

// The widget records of the keys that the front end does not hold itself.
extern text_field_widget setup_name_field, setup_number_field;
extern slider_widget setup_leveling, setup_roll_damping, setup_roll_limit_angle, setup_roll_limit_factor,
    setup_steering_damping, setup_steering_strength, setup_max_steering_force, setup_direct_steering,
    setup_slow_damping_speed, setup_slow_damping_factor, setup_land_damping_falloff, setup_land_damping_factor,
    setup_full_lock_speed, setup_restricted_lock_speed, setup_restricted_lock;
extern choice_widget setup_arcade, setup_front_brake, setup_rear_brake, setup_stop_wheelies, setup_auto_shift,
    setup_auto_dab, setup_auto_align, setup_sticky_dab, setup_reverse_steering, setup_lean_indicator;
extern slider_widget setup_auto_clutch_rpms, setup_brake_torque, setup_rear_brake_torque, setup_max_dab_speed,
    setup_front_sprocket, setup_rear_sprocket, setup_fork_compression, setup_fork_rebound, setup_fork_spring_rate,
    setup_fork_preload, setup_fork_oil_level, setup_shock_compression, setup_shock_rebound, setup_shock_spring_rate,
    setup_shock_preload, setup_rider_yspring, setup_rider_ydamping, setup_rider_zspring, setup_rider_zdamping,
    setup_rider_mass_distribution;
