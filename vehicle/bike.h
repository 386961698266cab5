// The per-rider bike record: seven rigid bodies and six joints in the physics
// world built from the model's parameter block, with its controls, setup,
// race and crash state; creation, destruction, reset, placement, activity,
// accessors, option bits and setters.
#pragma once

#include <cstdint>

#include <ode/ode.h>

#include "platform/array.h"
#include "vehicle/bike_info.h"

struct shape;
struct mesh_part;

// Body and joint indexes in the record's arrays.
enum {
    BODY_FRAME,
    BODY_FRONT_WHEEL,
    BODY_REAR_WHEEL,
    BODY_FORK_UPPER,
    BODY_FORK_LOWER,
    BODY_SWINGARM,
    BODY_RIDER,
    BIKE_BODY_COUNT
};
enum { JOINT_FRONT_AXLE, JOINT_REAR_AXLE, JOINT_STEERING, JOINT_FORK, JOINT_SWINGARM, JOINT_RIDER, BIKE_JOINT_COUNT };

// options bits
enum {
    BIKE_OPT_AIR_STEERING = 1 << 0,
    BIKE_OPT_STOP_WHEELIES = 1 << 1,
    BIKE_OPT_FRONT_BRAKE_CUT = 1 << 2,
    BIKE_OPT_FRONT_ANTILOCK = 1 << 3,
    BIKE_OPT_REAR_ANTILOCK = 1 << 4,
    BIKE_OPT_AUTO_SHIFT = 1 << 5,
    BIKE_OPT_DAB_WHEN_STOPPED = 1 << 6,
    BIKE_OPT_REALIGN = 1 << 7,
    BIKE_DEFAULT_OPTIONS =
        BIKE_OPT_AIR_STEERING | BIKE_OPT_FRONT_BRAKE_CUT | BIKE_OPT_FRONT_ANTILOCK | BIKE_OPT_REALIGN,
};
enum { BIKE_OPT2_ARCADE = 1 << 0 };

enum { WHEEL_TRACK_ENTRIES = 1024, LINE_POINT_BYTES = 20 };

// The contact record of one wheel; creation sets the first four fields, the
// terrain contact code the rest every tick.
struct bike_wheel {
    dBodyID body;
    float axle[3];  // in the wheel body's frame, always (1, 0, 0)
    float ring_radius;
    float tube_radius;
    float contact_point[3];
    float contact_velocity[3];
    float contact_normal[3];
    float depth;  // above 0 while touching
    dJointFeedback feedback;
};

struct handling_setup {
    float roll_damping;
    float leveling;
    float roll_limit_factor;
    float roll_limit_angle;
    float steering_damping;
    float steering_strength;
    float max_steering_force;
    float direct_steering;
    float slow_damping_speed;
    float slow_damping_factor;
    float landing_damping_falloff;
    float landing_damping_factor;
    float auto_clutch_rpm;
    float brake_torque;
    float rear_brake_torque;
    float max_dab_speed;
    float full_lock_speed;
    float restricted_lock_speed;
    float restricted_lock_angle;
};

struct bike {
    bike_info info;  // the model's parameters, copied at creation

    dBodyID bodies[BIKE_BODY_COUNT];
    dJointID joints[BIKE_JOINT_COUNT];
    dJointFeedback joint_feedback[BIKE_JOINT_COUNT];
    bike_wheel front_contact, rear_contact;

    // controls
    float throttle, clutch, front_brake_control, rear_brake_control, steer, sit_dab, dab_ramp, back_up, lean;
    // gearbox
    int gear;
    int shift_request;  // the last shift request -1, 0 or 1
    // drivetrain
    float windup, engine_speed, engine_inertia, final_drive;
    // suspension setup
    float fork_compression_damping, fork_rebound_damping, fork_spring_rate, fork_preload, fork_oil;
    float shock_compression_damping, shock_rebound_damping, shock_spring_rate, shock_preload;
    // rider coupling setup (fractions 0..1)
    float rider_vertical_spring, rider_vertical_damping, rider_forward_spring, rider_forward_damping;

    // race progress and robot rider (owned by the race logic)
    int gates_passed;
    growable_array gate_ticks;  // int, -1 for a skipped gate
    // robot rider and line learning: made empty here, used by the race logic
    int personality;            // 0 for a rider that is not a robot
    growable_array robot_path;  // line points
    int path_index;
    int robot_segment;
    int last_advance_tick;
    int recovery_countdown;
    float start_timer;        // seconds into the start sequence
    float smoothed_throttle;  // the previous tick's throttle
    int grip_limit_tick;
    int recent_line_ids[4];          // by segment number mod 4
    growable_array line_samples[2];  // line points, by the segment number's parity
    int cancelled_parities;          // bit p: samples of parity p may not become a line

    float total_mass;
    handling_setup handling;

    // assets: models and textures belong to their caches; the sphere-set
    // copies and the plate texture belong to the bike
    mesh_part *frame_model;
    shape *frame_shape;
    uint32_t bike_texture, bike_normal_map, bike_specular_map;
    mesh_part *fork_upper_model;
    shape *fork_upper_shape;
    mesh_part *fork_lower_model;
    shape *fork_lower_shape;
    mesh_part *swingarm_model;
    shape *swingarm_shape;
    mesh_part *front_wheel_model;
    shape *front_wheel_shape;
    mesh_part *rear_wheel_model;
    shape *rear_wheel_shape;
    uint32_t wheels_texture, wheels_normal_map, wheels_specular_map;
    mesh_part *head_model, *body_model, *body_fp_model;
    shape *rider_shape;
    uint32_t head_texture, head_normal_map, head_specular_map;
    uint32_t body_texture, body_normal_map, body_specular_map;
    mesh_part *side_plates_model, *front_plate_model, *rider_plate_model;
    uint32_t plate_texture;
    long plate_texture_bytes;  // what its upload added to texture_bytes_used

    char number_text[8];
    int rider_id;

    // contact and crash state
    int last_bike_contact_tick;  // -1 none
    int stall_flag;
    float landing_multiplier;
    int crash_timer;  // above 0 while crashed
    int crash_count;
    float left_foot[3], left_foot_velocity[3], right_foot[3], right_foot_velocity[3];
    float rider_velocity_ring[4][3];
    int finished;
    float grace_counter;
    float lean_factor;
    float activity;
    int first_bike_contact_tick;  // -1 none

    float wheel_track_ring[WHEEL_TRACK_ENTRIES][4];
    int wheel_track_index[2];

    uint8_t options;
    uint8_t options2;
};

// --- creation and destruction ---------------------------------------------

// Never fails: unknown models fall back, missing files cost warnings. Texture
// names may be null (the model's default). Needs the physics world.
bike *bike_create(const char *model_id, int rider_id, const char *number, const char *gear_texture,
                  const char *helmet_texture, const char *bike_texture, const char *wheel_texture);
void bike_destroy(bike *b);
void set_wheel_mass(dBodyID wheel, const wheel_geometry *geometry);
// The variant of a file name for a texture name with two dashes (xmalloc'ed), or null.
[[nodiscard]] char *variant_model_name(const char *file_name, const char *texture_name, const char *suffix);
mesh_part *load_model_variant(const char *model_name, const char *texture_name, int warn);
uint32_t load_normal_map(const char *texture_name, const char *alternative);
uint32_t load_specular_map(const char *texture_name, const char *alternative);

// --- reset, placement and activity ----------------------------------------

void bike_reset(bike *b);
void bike_translate(bike *b, float dx, float dy, float dz);
// Turns a bike in its rest pose about the world origin.
void bike_rotate(bike *b, float ax, float ay, float az, float angle);
void bike_set_active(bike *b);
void bike_set_inactive(bike *b);
void bike_wake(bike *b);
void bike_decay_activity(bike *b);
// Seats the rider on the frame at its rest offset and attaches its joint again.
void bike_seat_rider(bike *b);

// The height step and the reach of the search of bike_stand_on_ground (ft).
constexpr float BIKE_STAND_STEP = 0.25f;
constexpr int BIKE_STAND_MAX_STEPS = 400;  // 100 ft
// How far callers that ride at once let a bike down after standing it: the
// lower tyre pressed in a little, since a bike released in perfect free fall
// has every joint force exactly zero, a degenerate start for the world step.
constexpr float BIKE_STAND_SET_DOWN = 0.2f;
// Stands a bike on track_terrain at ground point (x, z). The bike is in its
// rest pose, turned as wanted about the world origin (bike_reset, then
// bike_rotate); it is moved to (x, ground height, z) and raised
// BIKE_STAND_STEP at a time while any of its parts touches the ground (the
// contact joints of each touching test are emptied from contact_group, and the
// stall flag is left as it was), then lowered by set_down (0 leaves it hanging
// just clear). 1 when it stands clear; 0 when the search gave up
// BIKE_STAND_MAX_STEPS steps up (a broken ground), the bike left there.
int bike_stand_on_ground(bike *b, float x, float z, float set_down);

// The record's invariants: the seven bodies finite (position, orientation,
// velocities), the five joints of the machine attaching both their bodies, the
// rider's joint attached exactly while not crashed, and the timers in range
// (crash timer not negative, activity and dab ramp in 0..1, grace counter,
// landing multiplier, engine speed and windup finite). 1 when all hold; 0 with
// a log line naming the first that fails. bike_step checks it on every return
// in the builds with assertions.
int bike_validate(const bike *b);

// --- option bits ----------------------------------------------------------

void bike_set_option_bit0(bike *b, int value);
void bike_set_stop_wheelies(bike *b, int value);  // 0 none, 3 both, 2 front only
void bike_set_front_antilock(bike *b, int value);
void bike_set_rear_antilock(bike *b, int value);
void bike_set_automatic_shifting(bike *b, int value);
void bike_set_dab_when_stopped(bike *b, int value);
void bike_set_realign_after_fall(bike *b, int value);
void bike_set_arcade_physics(bike *b, int value);
int bike_option_bit0(const bike *b);
int bike_stop_wheelies_mode(const bike *b);
int bike_front_antilock(const bike *b);
int bike_rear_antilock(const bike *b);
int bike_automatic_shifting(const bike *b);
int bike_dab_when_stopped(const bike *b);
int bike_realign_after_fall(const bike *b);
int bike_arcade_physics(const bike *b);

// --- controls -------------------------------------------------------------

void bike_set_throttle(bike *b, float value);
void bike_set_clutch(bike *b, float value);
void bike_set_front_brake(bike *b, float value);
void bike_set_rear_brake(bike *b, float value);
void bike_set_steer(bike *b, float value);
void bike_set_sit_dab(bike *b, float value);
void bike_set_back_up(bike *b, float value);
void bike_set_lean(bike *b, float value);
void bike_shift(bike *b, int request);  // -1, 0 or +1, edge-triggered
void bike_set_gear(bike *b, int gear);
// The gear clamped to 0..5 and stepped down past absent gears.
int bike_present_gear(const bike_info *info, int gear);

// --- handling setters -----------------------------------------------------

void bike_set_roll_damping(bike *b, float v);
void bike_set_leveling(bike *b, float v);
void bike_set_roll_limit_factor(bike *b, float v);
void bike_set_roll_limit_angle(bike *b, float v);
void bike_set_steering_damping(bike *b, float v);
void bike_set_steering_strength(bike *b, float v);
void bike_set_max_steering_force(bike *b, float v);
void bike_set_direct_steering(bike *b, float v);
void bike_set_slow_damping_speed(bike *b, float v);
void bike_set_slow_damping_factor(bike *b, float v);
void bike_set_landing_damping_falloff(bike *b, float v);
void bike_set_landing_damping_factor(bike *b, float v);
void bike_set_auto_clutch_rpm(bike *b, float v);
void bike_set_front_brake_torque(bike *b, float v);
void bike_set_rear_brake_torque(bike *b, float v);
void bike_set_max_dab_speed(bike *b, float v);
void bike_set_full_lock_speed(bike *b, float v);
void bike_set_restricted_lock_speed(bike *b, float v);
void bike_set_restricted_lock_angle(bike *b, float v);

// --- suspension, gearing and rider setters --------------------------------

void bike_set_gearing(bike *b, float countershaft_offset, float rear_offset);
void bike_set_fork(bike *b, float compression, float rebound, float spring, float preload, float oil);
void bike_set_shock(bike *b, float compression, float rebound, float spring, float preload);
void bike_set_rider_springs(bike *b, float vertical, float forward);
void bike_set_rider_damping(bike *b, float vertical, float forward);
void bike_set_rider_mass_distribution(bike *b, float share);
void bike_setup_defaults(bike *b);

// --- getters --------------------------------------------------------------

dBodyID bike_frame_body(const bike *b);
dBodyID bike_rider_body(const bike *b);
float bike_throttle(const bike *b);
float bike_clutch(const bike *b);
int bike_gear(const bike *b);
const char *bike_model_name(const bike *b);
const char *bike_class_name(const bike *b);
const char *bike_number(const bike *b);
const char *bike_riding_gear_texture_name(const bike *b);
const char *bike_helmet_texture_name(const bike *b);
const char *bike_graphics_texture_name(const bike *b);
const char *bike_wheels_texture_name(const bike *b);
int bike_mishap_pending(const bike *b);
float bike_speed_mph(const bike *b);
float bike_leveling(const bike *b);
float bike_roll_damping(const bike *b);
float bike_roll_limit_angle(const bike *b);
float bike_roll_limit_factor(const bike *b);
float bike_steering_damping(const bike *b);
float bike_steering_strength(const bike *b);
float bike_max_steering_force(const bike *b);
float bike_direct_steering(const bike *b);
float bike_slow_damping_speed(const bike *b);
float bike_slow_damping_factor(const bike *b);
float bike_max_rpm(const bike *b);
