// The seven stock sphere sets of the bike and rider, placed from the bike's
// own rest geometry (every model shares it), and one rider setup file.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "datagen.h"
#include "vehicle/bike_info.h"

namespace {

struct sphere {
    double x, y, z, r;
};

const double friction = 0.8, spring = 2500, damper = 250;
const int SPINE_SPHERES = 6, SWINGARM_SPHERES = 5;

std::string shape_text(const std::vector<sphere> &spheres) {
    std::string text = std::to_string(spheres.size()) + "\n";
    char line[160];
    for (const sphere &s : spheres) {
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", s.x, s.y, s.z, s.r, friction, spring,
                      damper);
        text += line;
    }
    return text;
}

sphere between(const float *a, const float *b, double t, const float *body, double r) {
    return {a[0] + (b[0] - a[0]) * t - body[0], a[1] + (b[1] - a[1]) * t - body[1], a[2] + (b[2] - a[2]) * t - body[2],
            r};
}

std::vector<sphere> ring(const wheel_geometry &w) {
    std::vector<sphere> out;
    for (int k = 0; k < 8; k++) {
        double a = k * 3.14159265358979323846 / 4;
        double y = w.ring_radius * std::cos(a), z = w.ring_radius * std::sin(a);
        if (y > -1e-9 && y < 1e-9) y = 0;
        if (z > -1e-9 && z < 1e-9) z = 0;
        out.push_back({0, y, z, w.tube_radius});
    }
    return out;
}

}  // namespace

int gen_shape_data(const std::string &root) {
    const bike_info &b = *bike_info_at(0);
    // Every sphere is placed at a point of the bike at rest (+x right, +y up,
    // +z back, the ground at height 0) and stored relative to its body.
    auto part = [](const float *body, double x, double y, double z, double r) {
        return sphere{x - body[0], y - body[1], z - body[2], r};
    };
    const float *frame_at = b.frame_position, *head_at = b.steering_head, *rider_at = b.rider_point;
    const float *pivot = b.swingarm_pivot, *axle = b.rear_wheel.centre;
    // The fork's axis, up from the front axle toward the steering head.
    double fork_y = b.steering_head[1] - b.fork_lower_position[1],
           fork_z = b.steering_head[2] - b.fork_lower_position[2];
    double fork_len = std::sqrt(fork_y * fork_y + fork_z * fork_z);
    fork_y /= fork_len;
    fork_z /= fork_len;
    const float *front = b.front_wheel.centre;
    // The rider's points, given in the rider's axes.
    auto rider_point = [&](const float *p, double &x, double &y, double &z) {
        x = p[0];
        y = rider_at[1] + p[1];
        z = rider_at[2] + p[2];
    };
    double hip_x, hip_y, hip_z, shoulder_x, shoulder_y, shoulder_z;  // the right-hand ones
    rider_point(b.hip_right, hip_x, hip_y, hip_z);
    rider_point(b.shoulder_right, shoulder_x, shoulder_y, shoulder_z);

    // Along the bike each set's spheres overlap their neighbours, so that
    // another set pressed against it from the side meets a smooth wall and is
    // pushed straight out sideways, never into a notch between two spheres
    // where it could slip through and the two bikes' contacts, pointing every
    // way, would hold them together. The sets keep to the width of the bike's
    // middle (the tank, the fork legs, the rider's knees): wider parts low
    // down (boots, engine cases, shins) are met by the front wheels and forks
    // of riders alongside and turn their steering.

    // Frame: the spine from the steering head to the swingarm pivot, the down
    // tube, the engine, the tank, the seat and the rear fender.
    std::vector<sphere> frame;
    for (int k = 0; k < SPINE_SPHERES; k++)
        frame.push_back(between(head_at, pivot, k / (SPINE_SPHERES - 1.0), frame_at, 0.45));
    frame.push_back(part(frame_at, 0, 1.75, 2.65, 0.4));                                      // down tube
    frame.push_back(part(frame_at, 0, 1.55, 3.2, 0.45));                                      // engine
    frame.push_back(part(frame_at, 0, 2.55, 3.05, 0.6));                                      // tank
    frame.push_back(part(frame_at, 0, 2.0, 4.9, 0.35));                                       // under the seat
    for (int k = 0; k < 4; k++) frame.push_back(part(frame_at, 0, 2.6, 3.8 + 0.5 * k, 0.4));  // seat
    for (int k = 0; k < 3; k++)                                                               // rear fender
        frame.push_back(part(frame_at, 0, 2.5 - 0.05 * k, axle[2] - 0.2 + 0.5 * k, 0.33 - 0.04 * k));

    // Upper fork: the steering head, the clamps and the handlebar's middle,
    // the stanchions below the lower clamp and the front fender.
    std::vector<sphere> fork_upper = {
        part(head_at, 0, head_at[1], head_at[2], 0.4),
        part(head_at, 0, head_at[1] + 0.45, head_at[2] + 0.3, 0.35),
        part(head_at, 0, head_at[1] + 0.8, head_at[2] + 0.55, 0.35),
        part(head_at, 0, b.grip_right[1] + head_at[1], b.grip_right[2] + head_at[2], 0.45),
        part(head_at, 0, front[1] + 1.45, front[2] + 0.3, 0.3),  // front fender
        part(head_at, 0, front[1] + 1.35, front[2] - 0.3, 0.25),
    };
    for (double side : {-1.0, 1.0})
        fork_upper.push_back(
            part(head_at, side * b.fork_spacing / 2, head_at[1] - 0.45 * fork_y, head_at[2] - 0.45 * fork_z, 0.25));
    // Lower fork: the two legs up from the axle.
    std::vector<sphere> fork_lower;
    for (double side : {-1.0, 1.0})
        for (double up : {0.35, 0.85})
            fork_lower.push_back(part(b.fork_lower_position, side * b.fork_spacing / 2, front[1] + up * fork_y,
                                      front[2] + up * fork_z, 0.25));
    // Swingarm: from the pivot to the rear axle.
    std::vector<sphere> swingarm;
    for (int k = 0; k < SWINGARM_SPHERES; k++)
        swingarm.push_back(between(pivot, axle, k / (SWINGARM_SPHERES - 1.0), b.swingarm_position, 0.32));
    // Rider: head, neck, chest, belly, hips and the seat of the pants down to
    // the seat, the thighs and the knees.
    const double knee_x = 0.57, knee_y = 3.4, knee_z = 3.7;
    const double chest_y = shoulder_y - 0.3, chest_z = shoulder_z + 0.2;
    const double head_y = b.head_point[1] + 0.6 + rider_at[1], head_z = b.head_point[2] + rider_at[2];
    std::vector<sphere> rider = {
        {b.head_point[0], b.head_point[1] + 0.6, b.head_point[2], 0.5},
        part(rider_at, 0, chest_y, chest_z, 0.6),
        part(rider_at, 0, (chest_y + hip_y) / 2, (chest_z + hip_z) / 2, 0.55),  // belly
        part(rider_at, 0, hip_y, hip_z, 0.55),
        part(rider_at, 0, (head_y + chest_y) / 2, (head_z + chest_z) / 2, 0.35),  // neck
        part(rider_at, 0, hip_y - 0.55, hip_z - 0.2, 0.35),                       // seat of the pants
    };
    for (double side : {-1.0, 1.0}) {
        rider.push_back(part(rider_at, side * (hip_x + knee_x) / 2, (hip_y + knee_y) / 2, (hip_z + knee_z) / 2, 0.35));
        rider.push_back(part(rider_at, side * knee_x, knee_y, knee_z, 0.33));
    }

    struct file {
        const char *name;
        std::vector<sphere> spheres;
    } files[] = {
        {"generic_frame.shp", frame},
        {"generic_fork_upper.shp", fork_upper},
        {"generic_fork_lower.shp", fork_lower},
        {"generic_swingarm.shp", swingarm},
        {"front_wheel.shp", ring(b.front_wheel)},
        {"rear_wheel.shp", ring(b.rear_wheel)},
        {"generic_rider.shp", rider},
    };
    for (const file &f : files)
        if (!datagen_write_text(root + f.name, shape_text(f.spheres))) return 0;

    // A beginner's setup: every assist on, softer roll damping, an old bike name.
    const char *setup =
        "bike=yz250f\n"
        "name=Sample Rider\n"
        "number=12345\n"
        "stability=0.000000\n"
        "roll_damping=55.000000\n"
        "front_brake=Antilock\n"
        "rear_brake=Antilock\n";
    return datagen_write_text(root + "setups/beginner", setup) ? 1 : 0;
}
