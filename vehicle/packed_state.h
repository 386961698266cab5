// The packed rider state: the pose of a bike and rider in 39 bytes (version 5;
// the 26-byte version 4 is still read), its writer and reader, and driving a
// bike from a sequence of records. Records come from demos and the network:
// every decoded field is bounded, and versions other than 4 and 5 are refused.
#pragma once

#include <cstdint>

struct bike;

enum { PACKED_STATE_BYTES = 39, PACKED_STATE_V4_BYTES = 26 };
// The version written, and the one placing reads unless an old demo plays.
enum { PACKED_STATE_VERSION = 5 };

// 26 for version 4, 39 for version 5, 0 for anything else.
int packed_state_size(int version);

void bike_pack_state(const bike *b, uint8_t out[PACKED_STATE_BYTES]);
// Places all seven bodies and sets gear, throttle, crash state and engine
// speed; velocities are not touched. 0 (nothing changed) for an unknown version.
int bike_unpack_state(bike *b, const uint8_t *record, int version);
// For a simulated bike: controls that make it follow a version 5 record.
void bike_apply_packed_controls(bike *b, const uint8_t *record);
// Kinematic placement with derived velocities while the bike is inactive,
// else control through bike_apply_packed_controls.
void bike_drive_from_states(bike *b, const uint8_t *current, const uint8_t *previous, const uint8_t *next, int ticks,
                            int version);

// Row-major 3x3 rotation of a quaternion.
void quat_to_matrix3f(float w, float x, float y, float z, float m[9]);
// The rotation vector (axis times angle) that turns u into u + d about axis v.
void axis_angle_between(const double v[3], const double u[3], const double d[3], double out[3]);
// The world angular velocity that turns q1 into q2 in one tick.
void quat_delta_to_angular_velocity(const double q1[4], const double q2[4], double out[3]);

enum { BIKE_SNAPSHOT_FLOATS = 51 };
void bike_save_snapshot(const bike *b, float out[BIKE_SNAPSHOT_FLOATS]);
void bike_load_snapshot(bike *b, const float in[BIKE_SNAPSHOT_FLOATS]);
