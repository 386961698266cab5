// Rider posing: the nine bones that bend the skinned rider (forearms, upper
// arms, shins, thighs, torso) from the rider body, the grips, the pegs and the
// ground; where the feet go (pegs, a dab, the loose feet of a crash); and the
// helmet's frame, looking where the rider goes. Everything is recomputed
// from the bodies each time; the pose functions work on plain values
// (rider_pose_input) and the bike versions read those from the bodies.
// Private to front/: the other layers' folders never include it.
#pragma once

struct bike;
struct bike_info;

enum { RIDER_BONES = 9 };
enum {
    BONE_LEFT_FOREARM,
    BONE_RIGHT_FOREARM,
    BONE_LEFT_UPPER_ARM,
    BONE_RIGHT_UPPER_ARM,
    BONE_LEFT_SHIN,
    BONE_RIGHT_SHIN,
    BONE_LEFT_THIGH,
    BONE_RIGHT_THIGH,
    BONE_TORSO
};

// A body's placement: rotation row-major (its columns are the body's x, y, z
// axes in world space) and its linear velocity.
struct body_frame {
    float position[3];
    float rotation[9];
    float velocity[3];
};

// Everything the pose reads, in world space.
struct rider_pose_input {
    const bike_info *info;          // limb points, segment lengths, rest skeleton
    body_frame rider, frame, fork;  // fork: the upper fork (steering) body
    float throttle;
    float dab_ramp;
    int crash_timer;  // ticks, above 0 while crashed
    float free_left_foot[3], free_right_foot[3];
    float frame_lean;                          // body_lean_angle of the frame: positive leaning left
    float (*ground_height)(float x, float z);  // null: ground at height 0
};

// The posed skeleton: per bone its position and the world images of the
// model's x, y and z axes (rows r0, r1, r2).
struct rider_pose {
    float positions[RIDER_BONES][3];
    float rotations[RIDER_BONES][9];
};

// The middle joint of a two-segment limb from root toward target, bent
// toward pole; the reach is capped at 0.95 of the two lengths. out may be the
// pole's array. 1 when solved; 0 when the target sits on the root or the pole
// lies along the limb, with out then one first length along the limb (or
// straight down).
int two_bone_ik(float out[3], const float root[3], float first, const float target[3], float second,
                const float pole[3]);

// The bodies and controls of a bike as pose input (the ground is the loaded terrain).
void rider_pose_input_from_bike(const bike *b, rider_pose_input *in);

// Bones 0 to 3, 4 to 7, 8. A limb whose solve is degenerate keeps its rest
// placement on the rider body for that call.
void pose_arms(const rider_pose_input *in, rider_pose *pose);
void pose_legs(const rider_pose_input *in, rider_pose *pose);
void pose_torso(const rider_pose_input *in, rider_pose *pose);
// All nine bones.
void pose_rider(const rider_pose_input *in, rider_pose *pose);
// A bone placed as the rider-body model has it at rest.
void pose_rest_bone(const rider_pose_input *in, int bone, rider_pose *pose);
// Where the feet are drawn and, when asked, how far each is planted (0..1).
void pose_feet_targets(const rider_pose_input *in, float left[3], float *left_weight, float right[3],
                       float *right_weight);
// The helmet: the head point and a rotation whose columns are its axes.
void pose_upper_body_frame(const rider_pose_input *in, float position[3], float rotation[9]);

// The same read from a bike's bodies. bone positions 9 x 3 floats, rotations 9 x 9.
void rider_arm_pose(const bike *b, float positions[][3], float rotations[][9]);
void rider_leg_pose(const bike *b, float positions[][3], float rotations[][9]);
void rider_feet_targets(bike *b, float left[3], float *left_weight, float right[3], float *right_weight);
void rider_upper_body_frame(const bike *b, float position[3], float rotation[9]);
