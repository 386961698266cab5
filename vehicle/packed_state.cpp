/*
 * Converts a bike between its live physics bodies and compact byte records, and can drive a bike
 * from such records during a run. Packing reads body poses and joint angles and quantises them;
 * unpacking rebuilds the whole chain of bodies outward from the frame, since the record holds
 * joint values for most parts instead of poses. Records carry no body velocities, so
 * bike_drive_from_states derives them from the records before and after the current one, or hands
 * a version 5 record to the control path when the bike is active enough. Snapshots are a separate
 * float format with full poses. Positions are scaled by the extent and minimum height of the
 * global track_terrain, so the same terrain must be loaded for writing and reading.
 */
#include "vehicle/packed_state.h"

#include <cmath>
#include <cstring>

#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/crash.h"
#include "vehicle/world.h"

namespace {

const double pi = 3.14159265358979323846;

// Quantisation: q = floor((clamp(v) - lo) / (hi - lo) * (2^N - 1)). A value
// that decodes to a bin edge comes back from the physics a hair below it, so
// the floor allows 1/100 of a bin of rounding before dropping a bin.
uint32_t quantise(double v, double lo, double hi, int bits) {
    double top = (double)((1u << bits) - 1);
    // Out-of-range input saturates at the nearer end instead of wrapping, and the negated test
    // sends NaN to lo, so the cast to an integer below is always defined.
    if (!(v >= lo)) v = lo;  // NaN too
    if (v > hi) v = hi;
    // Steering straight ahead (0 in -pi/4..pi/4, 8 bits) gives 0.5 * 255 + 0.01 = 127.51, stored
    // as 127, which decodes to about -0.003 rad.
    double q = std::floor((v - lo) / (hi - lo) * top + 0.01);
    if (q > top) q = top;
    return (uint32_t)q;
}
// Returns the lower edge of the bin, not its middle, so a decoded value can lie up to about one
// bin below the one written. The top code gives exactly hi, up to rounding.
double dequantise(uint32_t q, double lo, double hi, int bits) {
    return lo + (hi - lo) * (double)q / (double)((1u << bits) - 1);
}

// Lowest byte first, whatever the byte order of the machine: 0x123456 in three bytes becomes 56 34
// 12. Bits above the given byte count are dropped, so the caller must quantise to 8 * bytes bits
// or fewer.
void put(uint8_t *p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) v |= (uint32_t)p[i] << (8 * i);
    return v;
}

// Eight bytes, the four components in ODE's order with the scalar first, each in bins of 2/65535.
void put_quat(uint8_t *p, const dReal *q) {
    for (int i = 0; i < 4; i++) put(p + 2 * i, quantise(q[i], -1, 1, 16), 2);
}

// The unit quaternion inside the record's bins, so that writing it again
// gives the same bytes (normalising the decoded corner alone can move a
// component into the next bin). Along the segment from the bin point nearest
// the origin to the one farthest from it the length passes 1; that point is
// found by bisection. A record whose bins miss the unit sphere (not written
// from a real orientation) takes the normalised corner.
void get_quat(const uint8_t *p, dQuaternion q) {
    const double unit = 2.0 / 65535;
    double near_point[4], far_point[4];
    for (int i = 0; i < 4; i++) {
        q[i] = dequantise(get(p + 2 * i, 2), -1, 1, 16);
        // The 5% margins keep the chosen point off both bin edges, so neither rounding nor the
        // 1/100 bin allowance in quantise can push a component into a neighbouring bin when it is
        // packed again.
        double lo = q[i] + 0.05 * unit, hi = q[i] + 0.95 * unit;
        // This is zero clamped into [lo, hi]: a bin that straddles zero contributes 0, any other
        // its edge nearer to zero.
        near_point[i] = lo > 0 ? lo : (hi < 0 ? hi : 0);
        far_point[i] = std::fabs(lo) > std::fabs(hi) ? lo : hi;
    }
    auto length = [](const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]); };
    if (length(near_point) <= 1 && length(far_point) >= 1) {
        double a = 0, b = 1, point[4];
        // Sixty halvings shrink the interval to the limit of a double. Length below 1 stays on the
        // a side and length 1 or more on the b side, so b ends at the crossing.
        for (int k = 0; k < 60; k++) {
            double s = 0.5 * (a + b);
            for (int i = 0; i < 4; i++) point[i] = near_point[i] + s * (far_point[i] - near_point[i]);
            if (length(point) < 1)
                a = s;
            else
                b = s;
        }
        for (int i = 0; i < 4; i++) q[i] = near_point[i] + b * (far_point[i] - near_point[i]);
    }
    double n = length(q);
    if (!(n > 1e-9)) {
        q[0] = 1;
        q[1] = q[2] = q[3] = 0;
        return;
    }
    // After the bisection the length is already 1 up to rounding, so this division does not move a
    // component out of its bin. It does real work only for the fallback corner.
    for (int i = 0; i < 4; i++) q[i] /= n;
}

void sub3(double *d, const float *a, const float *b) {
    for (int i = 0; i < 3; i++) d[i] = (double)a[i] - b[i];
}

void body_point(dBodyID body, const double *p, dVector3 out) { dBodyGetRelPointPos(body, p[0], p[1], p[2], out); }

// orientation = base * rotation(angle about axis in the base's frame)
void set_rotated(dBodyID body, dBodyID base, const double *axis, double angle) {
    // The base's orientation is read here, so the base must already have its final pose.
    // dQFromAxisAndAngle normalises the axis, which lets callers pass a plain difference of two
    // points.
    dQuaternion r, q;
    dQFromAxisAndAngle(r, axis[0], axis[1], axis[2], angle);
    dQMultiply0(q, dBodyGetQuaternion(base), r);
    dBodySetQuaternion(body, q);
}

// One record in physical units. Which rider fields are filled depends on v5: rider_offset and
// rider_q when it is set, slide when it is not; the others stay uninitialised and must not be
// read.
struct decoded {
    double frame_pos[3];
    dQuaternion frame_q;
    double steer, swingarm, fork;
    int v5;
    double rider_offset[3];
    dQuaternion rider_q;
    double slide;  // version 4
    double front_angle, rear_angle;
    int status;
    double rpm;
};

// Bytes 0 to 19 are common to both versions: frame position, frame orientation, steering,
// swingarm, fork. Version 5 then has 14 bytes of rider offset and orientation, version 4 a single
// slide byte, and the same five-byte tail follows at 34 or 21. Any version other than 5 is read as
// 4, so callers check the version first.
void decode(const bike *b, const uint8_t *r, int version, decoded *d) {
    const terrain &t = track_terrain;
    double e = t.extent, h = t.min_height;
    d->frame_pos[0] = dequantise(get(r, 3), 0, e, 24);
    d->frame_pos[1] = dequantise(get(r + 3, 3), h, h + e, 24);
    d->frame_pos[2] = dequantise(get(r + 6, 3), 0, e, 24);
    get_quat(r + 9, d->frame_q);
    d->steer = r[17] / 255.0 * (pi / 2) - pi / 4;
    double a = b->info.swingarm_max_angle;
    // Maps 0 to -a and 255 to 0. The fork below uses the same one-sided scale over its travel.
    d->swingarm = a * r[18] / 255.0 - a;
    double tr = b->info.fork_travel;
    d->fork = tr * r[19] / 255.0 - tr;
    d->v5 = version == 5;
    int k;
    if (d->v5) {
        for (int i = 0; i < 3; i++) d->rider_offset[i] = dequantise(get(r + 20 + 2 * i, 2), -16, 16, 16);
        get_quat(r + 26, d->rider_q);
        k = 34;
    } else {
        d->slide = dequantise(r[20], b->info.rider_slide_range[0], b->info.rider_slide_range[1], 8);
        k = 21;
    }
    d->front_angle = r[k] / 255.0 * 2 * pi - pi;
    d->rear_angle = r[k + 1] / 255.0 * 2 * pi - pi;
    d->status = r[k + 2];
    d->rpm = dequantise(get(r + k + 3, 2), 0, 32768, 16);
}

// dBodyGetPointVel takes a world point and uses the rider's present velocities, so the foot
// positions must be set first and the rider body must already be moving as intended when this is
// called.
void place_feet_for_crash(bike *b) {
    rider_feet_hook(b, b->left_foot, nullptr, b->right_foot, nullptr);
    dVector3 v;
    dBodyGetPointVel(b->bodies[BODY_RIDER], b->left_foot[0], b->left_foot[1], b->left_foot[2], v);
    for (int i = 0; i < 3; i++) b->left_foot_velocity[i] = (float)v[i];
    dBodyGetPointVel(b->bodies[BODY_RIDER], b->right_foot[0], b->right_foot[1], b->right_foot[2], v);
    for (int i = 0; i < 3; i++) b->right_foot_velocity[i] = (float)v[i];
}

// Levels 0 to 15 become 1 to 128 ticks. The added 1 matters: a timer of 0 means not crashed. A
// timer of 64 packs as level 63 * 15 / 127 = 7 and comes back as 7 * 127 / 15 + 1 = 60.
int crash_ticks_of_status(int status) { return ((status >> 4) & 15) * 127 / 15 + 1; }

// For status bytes whose low three bits are not 7, as 7 marks a crash and its high bits then hold
// the timer level instead of the throttle. A stored gear of 6 is read as 5.
void set_running_status(bike *b, int status) {
    b->gear = bike_present_gear(&b->info, (status & 7) > 5 ? 5 : (status & 7));
    b->throttle = (float)((status >> 4) & 15) / 15.0f;
}

}  // namespace

// Zero doubles as the answer for an unsupported version, which the unpacking functions use as
// their validity check.
int packed_state_size(int version) {
    return version == 4 ? PACKED_STATE_V4_BYTES : (version == 5 ? PACKED_STATE_BYTES : 0);
}

// Writes the version 5 layout, and must stay in step with decode byte for byte.
void bike_pack_state(const bike *b, uint8_t out[PACKED_STATE_BYTES]) {
    const terrain &t = track_terrain;
    double e = t.extent, h = t.min_height;
    dBodyID frame = b->bodies[BODY_FRAME], rider = b->bodies[BODY_RIDER];
    const dReal *fp = dBodyGetPosition(frame);
    put(out, quantise(fp[0], 0, e, 24), 3);
    put(out + 3, quantise(fp[1], h, h + e, 24), 3);
    put(out + 6, quantise(fp[2], 0, e, 24), 3);
    put_quat(out + 9, dBodyGetQuaternion(frame));
    out[17] = (uint8_t)quantise(dJointGetHingeAngle(b->joints[JOINT_STEERING]), -pi / 4, pi / 4, 8);
    // The lowest bit is cleared here and for the fork, so codes are even: an angle of 0 quantises
    // to 255, is stored as 254 and decodes to -swingarm_max_angle / 255.
    out[18] =
        (uint8_t)(quantise(dJointGetHingeAngle(b->joints[JOINT_SWINGARM]), -b->info.swingarm_max_angle, 0, 8) & ~1u);
    out[19] = (uint8_t)(quantise(dJointGetSliderPosition(b->joints[JOINT_FORK]), -b->info.fork_travel, 0, 8) & ~1u);
    const dReal *rp = dBodyGetPosition(rider);
    // The offset is taken along world axes, not the frame's, and saturates at 16 units per axis.
    // The narrow range gives steps of 32/65535, about 0.0005.
    for (int i = 0; i < 3; i++) put(out + 20 + 2 * i, quantise(rp[i] - fp[i], -16, 16, 16), 2);
    put_quat(out + 26, dBodyGetQuaternion(rider));
    out[34] = (uint8_t)quantise(dJointGetHingeAngle(b->joints[JOINT_FRONT_AXLE]), -pi, pi, 8);
    out[35] = (uint8_t)quantise(dJointGetHingeAngle(b->joints[JOINT_REAR_AXLE]), -pi, pi, 8);
    int status;
    if (b->crash_timer > 0) {
        // Inverse scale of crash_ticks_of_status, rounded down: timer 1 gives level 0 and timer
        // 128 gives level 15, where longer timers are capped to fit four bits.
        int level = (b->crash_timer * 15 - 15) / 127;
        status = 7 | ((level > 15 ? 15 : level) << 4);
    } else {
        // Capped at 6 because 7 in these three bits means crashed.
        int gear = b->gear < 0 ? 0 : (b->gear > 6 ? 6 : b->gear);
        // The 1e-4 keeps a throttle that came from a record, such as 7/15 held in a float, from
        // dropping a level when packed again. Other values round down: 0.5 gives level 7.
        double th = std::trunc((double)b->throttle * 15 + 1e-4);
        int throttle = th < 0 ? 0 : (th > 15 ? 15 : (int)th);
        status = gear | (b->dab_ramp > 0 ? 8 : 0) | (throttle << 4);
    }
    out[36] = (uint8_t)status;
    // Radians per second to revolutions per minute, in steps of about half a revolution.
    put(out + 37, quantise((double)b->engine_speed * 9.549296, 0, 32768, 16), 2);
}

// Returns 0 and leaves the bike untouched for an unknown version or a null record. Otherwise it
// sets poses, throttle or gear, crash timer and engine speed, but no body velocities; the caller
// must set those. The order is fixed: each part is placed from its parent's pose, so the frame
// comes first and the wheels last.
int bike_unpack_state(bike *b, const uint8_t *record, int version) {
    if (!packed_state_size(version) || !record) return 0;
    decoded d;
    decode(b, record, version, &d);
    const bike_info &i = b->info;
    dBodyID *bd = b->bodies;

    dBodySetPosition(bd[BODY_FRAME], d.frame_pos[0], d.frame_pos[1], d.frame_pos[2]);
    dBodySetQuaternion(bd[BODY_FRAME], d.frame_q);

    double steering_axis[3], p[3];
    sub3(steering_axis, i.steering_head, i.fork_lower_position);
    dVector3 w;
    // Positions in bike_info share one model space, so subtracting a part's own position turns
    // them into coordinates local to that body.
    sub3(p, i.steering_head, i.frame_position);
    body_point(bd[BODY_FRAME], p, w);
    dBodySetPosition(bd[BODY_FORK_UPPER], w[0], w[1], w[2]);
    set_rotated(bd[BODY_FORK_UPPER], bd[BODY_FRAME], steering_axis, d.steer);

    // swingarm: pivot + R (position - pivot) - frame position, in frame coordinates
    double s = d.swingarm, arm[3];
    sub3(arm, i.swingarm_position, i.swingarm_pivot);
    double c = std::cos(s), sn = std::sin(s);
    // The arm turns about the x axis through its pivot, so x is unchanged. Rotating the
    // pivot-to-body offset and adding the pivot back is what keeps the pivot fixed on the frame.
    double turned[3] = {arm[0], c * arm[1] - sn * arm[2], sn * arm[1] + c * arm[2]};
    for (int k = 0; k < 3; k++) p[k] = (double)i.swingarm_pivot[k] + turned[k] - i.frame_position[k];
    body_point(bd[BODY_FRAME], p, w);
    dBodySetPosition(bd[BODY_SWINGARM], w[0], w[1], w[2]);
    const double x_axis[3] = {1, 0, 0}, minus_x[3] = {-1, 0, 0};
    set_rotated(bd[BODY_SWINGARM], bd[BODY_FRAME], x_axis, s);

    double down[3];
    sub3(down, i.fork_lower_position, i.steering_head);
    double len = std::sqrt(down[0] * down[0] + down[1] * down[1] + down[2] * down[2]);
    // The fork upper's origin sits at the steering head, so this point is measured from there.
    // d.fork is zero or negative and shortens the leg: with len 2 and fork -0.5 the distance
    // becomes 1.5. The two model points must differ, or len is zero.
    for (int k = 0; k < 3; k++) p[k] = down[k] + d.fork * down[k] / len;
    body_point(bd[BODY_FORK_UPPER], p, w);
    dBodySetPosition(bd[BODY_FORK_LOWER], w[0], w[1], w[2]);
    dBodySetQuaternion(bd[BODY_FORK_LOWER], dBodyGetQuaternion(bd[BODY_FORK_UPPER]));

    if (d.v5) {
        dBodySetPosition(bd[BODY_RIDER], d.frame_pos[0] + d.rider_offset[0], d.frame_pos[1] + d.rider_offset[1],
                         d.frame_pos[2] + d.rider_offset[2]);
        dBodySetQuaternion(bd[BODY_RIDER], d.rider_q);
    } else {
        // Version 4 knows the rider only as a slide along one axis fixed to the frame. The axis is
        // scaled to unit length so that slide is a distance, and the rider takes the frame's
        // orientation.
        double ax[3] = {i.rider_slide_axis[0], i.rider_slide_axis[1], i.rider_slide_axis[2]};
        double al = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
        for (int k = 0; k < 3; k++) p[k] = ax[k] / al * d.slide + (double)i.rider_point[k] - i.frame_position[k];
        body_point(bd[BODY_FRAME], p, w);
        dBodySetPosition(bd[BODY_RIDER], w[0], w[1], w[2]);
        dBodySetQuaternion(bd[BODY_RIDER], dBodyGetQuaternion(bd[BODY_FRAME]));
    }

    sub3(p, i.front_wheel.centre, i.fork_lower_position);
    body_point(bd[BODY_FORK_LOWER], p, w);
    dBodySetPosition(bd[BODY_FRONT_WHEEL], w[0], w[1], w[2]);
    set_rotated(bd[BODY_FRONT_WHEEL], bd[BODY_FORK_LOWER], minus_x, d.front_angle);
    sub3(p, i.rear_wheel.centre, i.swingarm_position);
    body_point(bd[BODY_SWINGARM], p, w);
    dBodySetPosition(bd[BODY_REAR_WHEEL], w[0], w[1], w[2]);
    set_rotated(bd[BODY_REAR_WHEEL], bd[BODY_SWINGARM], minus_x, d.rear_angle);

    if ((d.status & 7) == 7) {
        // Attaching to no bodies takes the joint out of action, which frees the rider from the
        // bike.
        dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
        b->throttle = 0;
        b->crash_timer = crash_ticks_of_status(d.status);
    } else {
        if (b->crash_timer != 0) {
            // re-seat so the joint attaches at its rest relation, then restore the pose
            dVector3 rider_pos;
            // dBodyGetPosition returns a pointer into the body itself, so the values must be
            // copied before bike_seat_rider runs.
            const dReal *rpos = dBodyGetPosition(bd[BODY_RIDER]);
            for (int k = 0; k < 3; k++) rider_pos[k] = rpos[k];
            dQuaternion rider_q;
            std::memcpy(rider_q, dBodyGetQuaternion(bd[BODY_RIDER]), sizeof rider_q);
            bike_seat_rider(b);
            dBodySetPosition(bd[BODY_RIDER], rider_pos[0], rider_pos[1], rider_pos[2]);
            dBodySetQuaternion(bd[BODY_RIDER], rider_q);
        }
        b->crash_timer = 0;
        set_running_status(b, d.status);
    }
    b->engine_speed = (float)(d.rpm * 0.10471975511965977);
    return 1;
}

// Steers a simulated bike toward a record through its controls instead of moving bodies; only the
// rider joint, crash timer and engine speed are set directly. The record is always read as version
// 5.
void bike_apply_packed_controls(bike *b, const uint8_t *record) {
    decoded d;
    decode(b, record, 5, &d);
    dJointID steering = b->joints[JOINT_STEERING];
    // A spring with damping: the hinge rate is subtracted so that steering already moving toward
    // the target is pushed less. Target 0.4, angle 0.1 and rate 0.1 give (0.4 - 0.1 - 0.1) * 0.25
    // = 0.05.
    double s = (d.steer - dJointGetHingeAngle(steering) - dJointGetHingeAngleRate(steering)) * 0.25;
    b->steer = (float)(s < -1 ? -1 : (s > 1 ? 1 : s));
    bool crashed = (d.status & 7) == 7;
    if (crashed) {
        // Feet are placed only on the tick the crash begins, so the timer must be tested before it
        // is overwritten below.
        if (b->crash_timer == 0) place_feet_for_crash(b);
        dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
        b->throttle = 0;
        b->crash_timer = crash_ticks_of_status(d.status);
    } else {
        if (b->crash_timer != 0) bike_seat_rider(b);
        b->crash_timer = 0;
        set_running_status(b, d.status);
    }
    b->sit_dab = crashed ? 0 : ((d.status & 8) ? 1.0f : 0.0f);
    if (crashed) {
        b->lean = 0;
    } else {
        // The recorded offset along the recorded frame's up and backward axes.
        float m[9];
        quat_to_matrix3f((float)d.frame_q[0], (float)d.frame_q[1], (float)d.frame_q[2], (float)d.frame_q[3], m);
        const double *o = d.rider_offset;
        // Columns 1 and 2 of the row-major matrix are the frame's y and z axes in world space, so
        // these dot products undo the frame's rotation.
        double along_y = o[0] * m[1] + o[1] * m[4] + o[2] * m[7];
        double along_z = o[0] * m[2] + o[1] * m[5] + o[2] * m[8];
        const bike_info &i = b->info;
        double rest_y = (double)i.rider_point[1] - i.frame_position[1];
        double rest_z = (double)i.rider_point[2] - i.frame_position[2];
        // Lean is the rider's displacement from rest, with the vertical share weighted 0.5, or 1
        // when sit_dab is set. A drop of 0.2 and a z displacement of -0.1 give 0.5 * 0.2 - 0.1 =
        // 0.0, and 0.1 with sit_dab.
        double lean = (0.5 * b->sit_dab + 0.5) * (rest_y - along_y) - (rest_z - along_z);
        b->lean = (float)(lean < -1 ? -1 : (lean > 1 ? 1 : lean));
    }
    b->engine_speed = (float)(d.rpm * 0.10471975511965977);
}

void bike_drive_from_states(bike *b, const uint8_t *current, const uint8_t *previous, const uint8_t *next, int ticks,
                            int version) {
    if (!packed_state_size(version) || !current) return;
    // Above this activity the physics keeps control of the bodies. A version 4 record then changes
    // nothing.
    if (b->activity > 0.25f) {
        if (version == 5) bike_apply_packed_controls(b, current);
        return;
    }
    // Taken before any unpacking, because each bike_unpack_state call rewrites crash_timer.
    bool was_crashed = b->crash_timer > 0;
    dVector3 pos[BIKE_BODY_COUNT];
    dQuaternion quat[BIKE_BODY_COUNT];
    bool have_motion = previous && next;
    // The bike itself serves as scratch space: it is posed as previous, copied, then posed as
    // next, so that every body's movement can be measured. Unpacking current afterwards restores
    // the intended state, so that call must stay last.
    if (have_motion) {
        bike_unpack_state(b, previous, version);
        for (int k = 0; k < BIKE_BODY_COUNT; k++) {
            std::memcpy(pos[k], dBodyGetPosition(b->bodies[k]), sizeof(dReal) * 3);
            std::memcpy(quat[k], dBodyGetQuaternion(b->bodies[k]), sizeof(dQuaternion));
        }
        bike_unpack_state(b, next, version);
    }
    int n = ticks < 1 ? 1 : ticks;
    // Zero unless both neighbouring records are given, so a bike with only a current record is set
    // at rest.
    double vel[BIKE_BODY_COUNT][3] = {}, ang[BIKE_BODY_COUNT][3] = {};
    if (have_motion) {
        for (int k = 0; k < BIKE_BODY_COUNT; k++) {
            const dReal *p = dBodyGetPosition(b->bodies[k]);
            for (int c = 0; c < 3; c++) vel[k][c] = (p[c] - pos[k][c]) / (n * sim_dt);
            double q1[4], q2[4];
            const dReal *q = dBodyGetQuaternion(b->bodies[k]);
            for (int c = 0; c < 4; c++) {
                q1[c] = quat[k][c];
                q2[c] = q[c];
            }
            quat_delta_to_angular_velocity(q1, q2, ang[k]);
            // The helper treats the whole turn as made in one step, so it is spread over the n
            // ticks between the two records.
            for (int c = 0; c < 3; c++) ang[k][c] /= n;
        }
    }
    bike_unpack_state(b, current, version);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        dBodySetLinearVel(b->bodies[k], vel[k][0], vel[k][1], vel[k][2]);
        dBodySetAngularVel(b->bodies[k], ang[k][0], ang[k][1], ang[k][2]);
    }

    // keep the rear tyre out of the ground
    dVector3 low;
    // The point one ring radius from the wheel centre along the frame's own down direction, so it
    // tilts with the bike.
    dBodyVectorToWorld(b->bodies[BODY_FRAME], 0, -b->rear_contact.ring_radius, 0, low);
    const dReal *rw = dBodyGetPosition(b->bodies[BODY_REAR_WHEEL]);
    double lx = rw[0] + low[0], ly = rw[1] + low[1], lz = rw[2] + low[2];
    if (track_terrain.heights) {
        double ground = terrain_height(&track_terrain, (float)lx, (float)lz);
        // The whole bike is only ever raised; a wheel above the ground is left there.
        if (ly < ground) bike_translate(b, 0, (float)(ground - ly), 0);
    }

    bool crashed_now = b->crash_timer > 0;
    // Done after the velocities and the lift, since the feet take both position and speed from the
    // rider body.
    if (!was_crashed && crashed_now) place_feet_for_crash(b);
    int status = current[version == 5 ? 36 : 23];
    if ((status & 7) == 7 || (status & 8)) {
        // Grows by 8 per simulated second, so calls covering an eighth of a second take it from 0
        // to its cap of 1. Nothing here lowers it.
        b->dab_ramp += (float)(8 * sim_dt);
        if (b->dab_ramp > 1) b->dab_ramp = 1;
    }
}

// Row-major, for a unit quaternion: column k (m[k], m[3 + k], m[6 + k]) is body axis k in world
// coordinates.
void quat_to_matrix3f(float w, float x, float y, float z, float m[9]) {
    m[0] = 1 - 2 * y * y - 2 * z * z;
    m[1] = 2 * x * y - 2 * w * z;
    m[2] = 2 * w * y + 2 * x * z;
    m[3] = 2 * w * z + 2 * x * y;
    m[4] = 1 - 2 * z * z - 2 * x * x;
    m[5] = 2 * y * z - 2 * w * x;
    m[6] = 2 * x * z - 2 * w * y;
    m[7] = 2 * y * z + 2 * w * x;
    m[8] = 1 - 2 * x * x - 2 * y * y;
}

// Gives the rotation vector about the line of v_in that carries u_in to u_in + d. With v_in
// (0,0,2), u_in (1,0,5) and d (-1,1,0), the part of u_in across the axis is (1,0,0), it moves to
// (0,1,0), and the result is (0,0,pi/2).
void axis_angle_between(const double v_in[3], const double u_in[3], const double d[3], double out[3]) {
    double vv = v_in[0] * v_in[0] + v_in[1] * v_in[1] + v_in[2] * v_in[2];
    if (!(vv > 0)) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    double uv = u_in[0] * v_in[0] + u_in[1] * v_in[1] + u_in[2] * v_in[2];
    double u[3], v[3];
    double vl = std::sqrt(vv);
    for (int i = 0; i < 3; i++) {
        u[i] = u_in[i] - v_in[i] * uv / vv;
        v[i] = v_in[i] / vl;
    }
    double vxu[3] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2], v[0] * u[1] - v[1] * u[0]};
    // The axis line has two directions; the one whose positive turn moves u toward d is kept, so
    // the angle never needs a sign.
    if (d[0] * vxu[0] + d[1] * vxu[1] + d[2] * vxu[2] < 0)
        for (double &c : v) c = -c;
    double ud[3] = {u[0] + d[0], u[1] + d[1], u[2] + d[2]};
    double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    double lud = std::sqrt(ud[0] * ud[0] + ud[1] * ud[1] + ud[2] * ud[2]);
    double angle = 0;
    if (lu > 0 && lud > 0) {
        double cosine = (u[0] * ud[0] + u[1] * ud[1] + u[2] * ud[2]) / (lu * lud);
        // Rounding can put the cosine slightly outside [-1, 1], where acos returns NaN.
        angle = std::acos(cosine < -1 ? -1 : (cosine > 1 ? 1 : cosine));
    }
    for (int i = 0; i < 3; i++) out[i] = v[i] * angle;
}

// Under a rotation each body axis changes only at right angles to the rotation axis, so the cross
// product of two such changes points along it. Working from matrices also makes q and -q
// equivalent, so a sign flip between the two inputs adds no false turn.
void quat_delta_to_angular_velocity(const double q1[4], const double q2[4], double out[3]) {
    float m1[9], m2[9];
    quat_to_matrix3f((float)q1[0], (float)q1[1], (float)q1[2], (float)q1[3], m1);
    quat_to_matrix3f((float)q2[0], (float)q2[1], (float)q2[2], (float)q2[3], m2);
    double axis1[3][3], diff[3][3];
    for (int k = 0; k < 3; k++)
        for (int r = 0; r < 3; r++) {
            axis1[k][r] = m1[r * 3 + k];
            diff[k][r] = (double)m2[r * 3 + k] - m1[r * 3 + k];
        }
    static const int pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    double best[3] = {0, 0, 0}, best_len = 0;
    int best_pair = -1;
    for (int p = 0; p < 3; p++) {
        const double *a = diff[pairs[p][0]], *b = diff[pairs[p][1]];
        double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        double l = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        // The longest product is used because a body axis close to the rotation axis hardly moves
        // and would give a poor direction. With no turn at all every product is zero and the
        // result is zero.
        if (l > best_len) {
            best_len = l;
            best_pair = p;
            std::memcpy(best, c, sizeof best);
        }
    }
    if (best_pair < 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    int k = pairs[best_pair][0];
    double rv[3];
    axis_angle_between(best, axis1[k], diff[k], rv);
    for (int i = 0; i < 3; i++) out[i] = rv[i] / sim_dt;
}

void bike_save_snapshot(const bike *b, float out[BIKE_SNAPSHOT_FLOATS]) {
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        const dReal *p = dBodyGetPosition(b->bodies[k]);
        const dReal *q = dBodyGetQuaternion(b->bodies[k]);
        for (int c = 0; c < 3; c++) out[7 * k + c] = (float)p[c];
        for (int c = 0; c < 4; c++) out[7 * k + 3 + c] = (float)q[c];
    }
    // Slots 49 and 50 follow seven bodies of seven floats each, so they depend on the body count.
    out[49] = b->throttle;
    out[50] = (float)(b->engine_speed * 9.5492965855137211);
}

void bike_load_snapshot(bike *b, const float in[BIKE_SNAPSHOT_FLOATS]) {
    // Once the race clock runs, velocities come from the jump between the present pose and the
    // snapshot, taken over one step. They must be computed before the pose is overwritten. At tick
    // 0 existing velocities are kept.
    bool derive = race_clock.tick > 0;
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        dBodyID body = b->bodies[k];
        const float *s = in + 7 * k;
        bool finite = true;
        for (int c = 0; c < 7; c++) finite = finite && std::isfinite(s[c]);
        if (!finite) continue;  // a damaged snapshot entry leaves that body where it is
        if (derive) {
            const dReal *p = dBodyGetPosition(body);
            const dReal *q = dBodyGetQuaternion(body);
            double q1[4] = {q[0], q[1], q[2], q[3]}, q2[4] = {s[3], s[4], s[5], s[6]}, w[3];
            dBodySetLinearVel(body, (s[0] - p[0]) / sim_dt, (s[1] - p[1]) / sim_dt, (s[2] - p[2]) / sim_dt);
            quat_delta_to_angular_velocity(q1, q2, w);
            dBodySetAngularVel(body, w[0], w[1], w[2]);
        }
        dBodySetPosition(body, s[0], s[1], s[2]);
        dQuaternion q = {s[3], s[4], s[5], s[6]};
        // A quaternion of almost no length has no direction to normalise, so the body keeps its
        // orientation.
        if (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] > 1e-12) dBodySetQuaternion(body, q);
    }
    // The comparisons also send NaN to 0. The crash timer is not in the snapshot, so the bike's
    // own decides.
    b->throttle = b->crash_timer > 0 ? 0 : (in[49] >= 0 ? (in[49] <= 1 ? in[49] : 1) : 0);
    // The same for the engine: a damaged speed restarts it from rest.
    b->engine_speed = std::isfinite(in[50]) ? (float)(in[50] * 0.10471975511965977) : 0;
}
