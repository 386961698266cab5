// The robot riders: personalities, segment numbering, path following and
// steering, speed control and avoidance, launch control, and the driver that
// runs a robot for one tick.
// Private to race/: the other layers' folders never include it.
#pragma once

struct autopilot_line;
struct bike;
struct terrain;

struct autopilot_personality {
    const char *name;
    int line_mode;
    int leading_line_mode;
    float lead_gap_s;
    float reaction_min_s;
    float reaction_max_s;
};
enum { PERSONALITY_COUNT = 5 };
extern const autopilot_personality autopilot_personalities[PERSONALITY_COUNT];

// Line-choice modes; 0 to 2 have a best chain each.
enum { LINE_MODE_FAST = 0, LINE_MODE_CAREFUL = 1, LINE_MODE_SAFE = 2, LINE_MODE_EXPLORE = 3, BEST_CHAIN_MODES = 3 };

// Sets the personality by name; unknown names log and give "brell".
void autopilot_set_personality(bike *b, const char *name);

// The table's first-lap and per-lap segment counts.
int autopilot_first_lap_segments();
int autopilot_lap_segments();
// The table index of segment number k (k < F: k, else F + (k - F) mod L); -1 without a table.
int autopilot_segment_index(int k);

// The robot's heading basis from its frame velocity.
struct heading_basis {
    float right[3], up[3], back[3];
};
void autopilot_heading_basis(const float velocity[3], heading_basis *basis);

// Fractional index along the path of the first point ahead.
float autopilot_path_progress(bike *b);
// Signed radius (ft) of the arc the bike's lean holds at its speed (ft/s)
// under k g; exactly upright, or standing, a straight line: UPRIGHT_RADIUS.
const float UPRIGHT_RADIUS = 1e6f;  // ft
float autopilot_lean_radius(float speed, float lean, float k);
// Signed radius of the arc from the bike through the target.
float autopilot_turn_radius(bike *b, const float target[3], float r0, const heading_basis &basis);
// The most lean the ground's grip at (x, z) allows: atan of the tile's first
// friction value, at most 3 pi / 8.
float autopilot_grip_lean(const terrain *t, float x, float z);
// One tick of normal riding.
void autopilot_steer(bike *b);

// Throttle, clutch and brakes from the present and the target speed.
void autopilot_speed_control(bike *b, float speed, float target);
// Corners of a box around centre in the basis; s across (right), u along back.
void box_corners(const float centre[3], const heading_basis &basis, float a, float b, float c, float d,
                 float out[4][3]);
// 1 when the two rider boxes touch (same-side edges crossing).
int rider_boxes_touch(const float robot[4][3], const float other[4][3]);
// The pack factor at tick.
float autopilot_pack_factor(int tick);
// The target speed behind other.
float autopilot_avoid(bike *b, float r0, const heading_basis &basis, float speed, float target, bike *other);
// Launch control ts seconds after the reaction moment.
void autopilot_set_pace(bike *b, float ts);
// Distance to the nearest other rider on the sign side of direction heading against it.
float nearest_rider_ahead(bike *b, float sign, const float direction[3]);

// Everything a robot does in one tick.
void autopilot_drive(bike *b);
// The line pick for the robot's next segment (part of autopilot_drive); 1 when a line was appended.
int autopilot_pick_next_line(bike *b);
// Splices line onto the robot's path with a smooth join.
void autopilot_append_line(bike *b, const autopilot_line *line);
