// The built-in bike parameter table: 45 models, their lookups and the
// conversions the setup page uses to show suspension values in workshop units.
#pragma once

enum { BIKE_INFO_COUNT = 45, TORQUE_CURVE_ENTRIES = 50 };

// One wheel at rest: the tyre is a torus of ring and tube radius around the axle.
struct wheel_geometry {
    float centre[3];
    float ring_radius;
    float tube_radius;
    float tyre_mass;
    float hub_radius;
    float hub_mass;
};

// Units: feet, seconds, radians, slugs, pounds-force. Positions are in the
// bike's own frame at rest with the ground at height 0 (+y up, +x right, -z forward).
struct bike_info {
    const char *model_id;
    const char *class_name;
    wheel_geometry front_wheel;
    wheel_geometry rear_wheel;
    float frame_position[3];
    float frame_mass;
    float frame_box[3];
    float steering_head[3];
    float swingarm_position[3];
    float swingarm_pivot[3];
    float fork_lower_position[3];
    float fork_spacing;
    float fork_length;
    float fork_mass;
    float fork_spring_range[2];
    float fork_preload_range[2];
    float fork_oil_range[2];
    float fork_compression_damping;
    float fork_rebound_damping;
    float fork_travel;
    float swingarm_mass;
    float shock_spring_range[2];
    float shock_preload_range[2];
    float shock_compression_damping;
    float shock_rebound_damping;
    float swingarm_max_angle;
    float shock_leverage[2];
    float primary_ratio;
    float countershaft_teeth;
    float rear_sprocket_teeth;
    float gear_ratio[6];  // <= 0: the model lacks that gear (absent gears follow the present ones)
    float engine_inertia;
    float driveline_stiffness;
    float driveline_damping;
    float closed_torque[TORQUE_CURVE_ENTRIES];  // entry k at 500*k rpm
    float full_torque[TORQUE_CURVE_ENTRIES];
    float downshift_rpm;
    float upshift_rpm;
    float max_rpm;
    float rider_slide_axis[3];
    float rider_point[3];
    float rider_slide_range[2];
    float rider_mass;
    const char *frame_model;
    const char *frame_shape;
    const char *default_bike_texture;
    const char *fork_upper_model;
    const char *fork_upper_shape;
    const char *fork_lower_model;
    const char *fork_lower_shape;
    const char *swingarm_model;
    const char *swingarm_shape;
    const char *front_wheel_model;
    const char *front_wheel_shape;
    const char *rear_wheel_model;
    const char *rear_wheel_shape;
    const char *default_wheels_texture;
    const char *head_model;
    const char *default_head_texture;
    const char *body_model;
    const char *body_fp_model;
    const char *rider_shape;
    const char *default_body_texture;
    const char *side_plates_model;
    const char *front_plate_model;
    const char *rider_plate_model;
    float head_point[3];
    float shoulder_left[3], shoulder_right[3];
    float hip_left[3], hip_right[3];
    float grip_left[3], grip_right[3];
    float peg_left[3], peg_right[3];
    float upper_arm_length, forearm_length, thigh_length, shin_length;
    const float *rider_pose;  // the shared reference pose: 9 points of 3 floats, then 5 zeros
};

// The record at a table index 0..44, or null outside the table.
const bike_info *bike_info_at(int index);
// First record whose model_id equals the text exactly; null when none does.
const bike_info *bike_info_find(const char *model_id);
// Old bike ids and the current ids they stand for: {old, current}.
extern const char *const bike_alias[4][2];
// The current id of an old bike id; any other id unchanged.
const char *bike_alias_apply(const char *model_id);
// Never null: the exact match, else the first record containing "125" (when
// the identifier does) or "250f", else the first record; the fallback prints
// a console message.
const bike_info *bike_info_lookup_or_fallback(const char *model_id);

// Setup-page values for a setting fraction t (clamped to 0..1).
float bike_info_fork_spring_display(const bike_info *info, float t);    // kg/mm per leg
float bike_info_shock_spring_display(const bike_info *info, float t);   // kg/mm
float bike_info_fork_preload_display(const bike_info *info, float t);   // mm
float bike_info_fork_oil_display(const bike_info *info, float t);       // mm
float bike_info_shock_preload_display(const bike_info *info, float t);  // mm
float bike_info_countershaft_teeth(const bike_info *info);
float bike_info_rear_sprocket_teeth(const bike_info *info);

// Engine torque at an engine speed in rpm and a throttle 0..1, from the two curves.
float bike_info_torque(const bike_info *info, float rpm, float throttle);
