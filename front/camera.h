// The cameras: the orientation builders every camera uses (kept as the
// view's rows right, up, back), the television view with its trackside
// cameras, free camera, running-order ticker and lap box, the pan, tilt and
// zoom controller, the first-person view and the camera keyframes.
#pragma once

#include <cstdint>

struct track_camera;
struct standings_entry;

// The rows of a view orientation from a matrix whose columns are the axes.
void orientation_from_columns(const float columns[9], float rows[3][3]);
// Yaw 0, pitch 0 look along +z; positive yaw turns toward +x, positive pitch looks up.
void matrix_from_yaw_pitch(float orientation[3][3], float pitch, float yaw);
// The rotation of the unit quaternion (w, x, y, z), row-major.
void matrix_from_quat(float out[9], float w, float x, float y, float z);

// One simulation step of a camera; automatic: aim at the target, else fly by
// the controls (steering 0 turns, shift 4 tilts).
void aim_camera_step(track_camera *camera, const float controls[], const float target[3], const float velocity[3],
                     int reset, int automatic);
// The same with the television view's aiming flag.
void aim_track_camera(track_camera *camera, const float controls[], const float target[3],
                      const float target_velocity[3], int reset);
// Angle into -pi..pi by adding or subtracting 2 pi once.
float wrap_angle(float a);

// The television view of this frame.
void render_camera_view();

// The running-order ticker's first entry for h = game clock / 2.
int ticker_first_entry(double h, int entries);
// The gap (s) of an entry behind the leader; 0 when there is none to show.
float ticker_gap(int leader_gates, int leader_tick, const int *leader_gate_ticks, int leader_gate_count, int gates,
                 int tick, const int *gate_ticks, int gate_count);
// The lap box.
enum lap_box_state { LAP_BOX_GREEN, LAP_BOX_WHITE, LAP_BOX_CHEQUERED };
lap_box_state lap_box(int leader_gates, int first_lap_gates, int lap_gates, int total_laps, int *lap);

// The helmet camera of a rider body; slot: the rider seen from it.
void render_first_person_view(void *rider_body, int slot);
// The eye (world) and orientation rows of the helmet camera for a body
// placement (rotation row-major) and the height and angle settings.
void first_person_eye(const float position[3], const float rotation[9], float height, float angle_degrees, float eye[3],
                      float orientation[3][3]);
// "--print-orientation": the first-person view prints its eye and axes each frame.
extern int print_orientation;

// A keyframe of the keyframed camera.
struct camera_keyframe {
    float x, y, z;
    float qx, qy, qz, qw;
    float fov;
    int32_t tick;
};
// The television view flies the keyframes (console "togglekeycam").
extern int keyframe_mode;
// Appends the free camera's pose at the current race tick, in tick order.
void keyframe_add();
// Removes the keyframe nearest to the current race tick.
void keyframe_delete_nearest();
// Empties the list.
void keyframe_clear();
// The same over a tick.
void keyframe_add_at(int tick);
void keyframe_delete_nearest_at(int tick);
// The keyframed camera at a tick; 0 when there are no keyframes.
int keyframe_camera(int tick, float position[3], float orientation[3][3], float *fov);
