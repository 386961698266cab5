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

// A point given in the bike's rest frame, relative to a body's rest position.
sphere at(const float *point, const float *body, double r, double dx = 0, double dy = 0, double dz = 0) {
    return {point[0] - body[0] + dx, point[1] - body[1] + dy, point[2] - body[2] + dz, r};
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

    // Frame: the spine from the steering head to the swingarm pivot, the tank and the seat.
    std::vector<sphere> frame = {
        between(b.steering_head, b.swingarm_pivot, 0.0, b.frame_position, 0.45),
        between(b.steering_head, b.swingarm_pivot, 0.5, b.frame_position, 0.5),
        between(b.steering_head, b.swingarm_pivot, 1.0, b.frame_position, 0.45),
        at(b.frame_position, b.frame_position, 0.6, 0, 0.55, -0.4),
        at(b.frame_position, b.frame_position, 0.5, 0, 0.6, 1.0),
    };
    // Upper fork: the steering head and the handlebar.
    std::vector<sphere> fork_upper = {
        at(b.steering_head, b.steering_head, 0.4),
        {0, b.grip_right[1], b.grip_right[2], 0.45},
    };
    // Lower fork: the two legs above the axle.
    double axle_y = b.front_wheel.centre[1] - b.fork_lower_position[1];
    double axle_z = b.front_wheel.centre[2] - b.fork_lower_position[2];
    std::vector<sphere> fork_lower = {
        {b.fork_spacing / 2, axle_y * 0.5, axle_z * 0.5, 0.3},
        {-b.fork_spacing / 2, axle_y * 0.5, axle_z * 0.5, 0.3},
    };
    // Swingarm: from the pivot to the rear axle.
    std::vector<sphere> swingarm = {
        between(b.swingarm_pivot, b.rear_wheel.centre, 0.1, b.swingarm_position, 0.3),
        between(b.swingarm_pivot, b.rear_wheel.centre, 0.5, b.swingarm_position, 0.3),
        between(b.swingarm_pivot, b.rear_wheel.centre, 0.9, b.swingarm_position, 0.3),
    };
    // Rider: head, chest, hips and the two knees.
    std::vector<sphere> rider = {
        {b.head_point[0], b.head_point[1] + 0.6, b.head_point[2], 0.5},
        {0, b.shoulder_right[1] - 0.3, b.shoulder_right[2] + 0.2, 0.6},
        {0, b.hip_right[1], b.hip_right[2], 0.55},
        {b.hip_right[0] + 0.3, b.hip_right[1] - 0.4, b.hip_right[2] - 1.0, 0.35},
        {b.hip_left[0] - 0.3, b.hip_left[1] - 0.4, b.hip_left[2] - 1.0, 0.35},
    };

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
