// The track folders' course and furniture: "timing_gates" (grid, gates and
// lap lists), "statues" (hay bales, and the fences round the field),
// "billboards" (trees), "flaggers" (the start and lap boards and two
// flaggers), "lighting" and "cameras" for "rabbithill", a small
// straight-start course for "flats", and the models,
// pictures and sphere sets they name. The three files the editor saves are
// written in the savers' own layout, so that saving them unchanged gives the
// same bytes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "datagen.h"

namespace {

const double pi = 3.14159265358979323846;

std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Values go through float, as the game stores them, before "%f" prints them.
double f32(double v) { return (double)(float)v; }

// ---- Assets ------------------------------------------------------------------

struct box_vertex {
    float p[3], n[3], u, v;
};

// A DM1 model of boxes (centre, half sizes), one part in the given colour.
std::string box_model(const std::vector<std::array<float, 6>> &boxes, float r, float g, float b) {
    std::vector<box_vertex> vertices;
    std::vector<int> triangles;
    for (const auto &bx : boxes) {
        for (int axis = 0; axis < 3; axis++)
            for (int side = -1; side <= 1; side += 2) {
                int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
                int base = (int)vertices.size();
                for (int k = 0; k < 4; k++) {
                    float s1 = (k == 1 || k == 2) ? 1.0f : -1.0f, s2 = k >= 2 ? 1.0f : -1.0f;
                    box_vertex v{};
                    v.p[axis] = bx[axis] + side * bx[3 + axis];
                    v.p[a1] = bx[a1] + s1 * bx[3 + a1];
                    v.p[a2] = bx[a2] + s2 * bx[3 + a2];
                    v.n[axis] = (float)side;
                    v.u = (s1 + 1) / 2;
                    v.v = (s2 + 1) / 2;
                    vertices.push_back(v);
                }
                // Counter-clockwise seen from outside.
                if (side > 0)
                    triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
                else
                    triangles.insert(triangles.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
            }
    }
    std::string out = "DM1\n";
    out += fmt("1 1 %g %g %g %d %d\n", r, g, b, (int)vertices.size(), (int)triangles.size() / 3);
    for (const box_vertex &v : vertices)
        out += fmt("%.4g %.4g %.4g %g %g %g %g %g\n", v.p[0], v.p[1], v.p[2], v.n[0], v.n[1], v.n[2], v.u, v.v);
    for (size_t i = 0; i < triangles.size(); i += 3)
        out += fmt("%d %d %d\n", triangles[i], triangles[i + 1], triangles[i + 2]);
    return out;
}

struct sphere {
    float x, y, z, r;
};
// How a sphere set meets a bike: friction, spring (lbf/ft), damping (lbf s/ft).
struct sphere_contact {
    double friction, spring, damping;
};
constexpr sphere_contact SOFT_CONTACT = {0.6, 3000, 300};
// The fence's rails are stiffer: a front wheel driven hard into the soft
// lower rail sinks until the rail lies inside the wheel's ring, and the
// wheel's contact then holds it there.
constexpr sphere_contact FENCE_CONTACT = {0.6, 6000, 600};
std::string shape_file(const std::vector<sphere> &spheres, sphere_contact contact = SOFT_CONTACT) {
    std::string out = std::to_string(spheres.size()) + "\n";
    for (const sphere &s : spheres)
        out += fmt("%.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", s.x, s.y, s.z, s.r, contact.friction, contact.spring,
                   contact.damping);
    return out;
}

std::vector<uint8_t> noise_rgb(int w, int h, const uint8_t hue[3], uint32_t seed, int channels = 3) {
    std::vector<uint8_t> px((size_t)w * h * channels);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double k = 0.75 + 0.5 * datagen_unit_random(seed ^ (uint32_t)(y * w + x) * 2654435761U);
            uint8_t *p = &px[((size_t)y * w + x) * channels];
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)std::min(255.0, hue[c] * k);
            if (channels == 4) p[3] = 255;
        }
    return px;
}

bool write_ppm(const std::string &path, const std::vector<uint8_t> &rgb, int w, int h) {
    std::string text = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    text.append(rgb.begin(), rgb.end());
    return datagen_write_text(path, text);
}

// A vertical gradient from top to bottom colour.
std::vector<uint8_t> gradient(int size, const double top[3], const double bottom[3]) {
    std::vector<uint8_t> px((size_t)size * size * 3);
    for (int y = 0; y < size; y++) {
        double t = (y + 0.5) / size;
        for (int x = 0; x < size; x++)
            for (int c = 0; c < 3; c++)
                px[((size_t)y * size + x) * 3 + c] = (uint8_t)std::lround(255 * (top[c] + (bottom[c] - top[c]) * t));
    }
    return px;
}

// A board picture: a coloured panel with a number of white bars.
std::vector<uint8_t> board_picture(const uint8_t panel[3], int bars) {
    const int w = 64, h = 64;
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &px[((size_t)y * w + x) * 4];
            bool edge = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
            bool bar = false;
            for (int b = 0; b < bars; b++) bar |= y >= 10 + b * 12 && y < 16 + b * 12 && x >= 12 && x < 52;
            for (int c = 0; c < 3; c++) p[c] = edge ? 20 : bar ? 250 : panel[c];
            p[3] = 255;
        }
    return px;
}

// A flagger: a figure with its flag down (frame 0) or up (frame 1).
std::vector<uint8_t> flagger_picture(int frame) {
    const int w = 32, h = 64;
    std::vector<uint8_t> px((size_t)w * h * 4, 0);
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = std::max(0, y0); y < std::min(h, y1); y++)
            for (int x = std::max(0, x0); x < std::min(w, x1); x++) {
                uint8_t *p = &px[((size_t)y * w + x) * 4];
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
    };
    fill(12, 4, 20, 12, 230, 190, 160);  // head
    fill(10, 12, 22, 40, 240, 120, 20);  // vest
    fill(11, 40, 15, 64, 40, 40, 90);    // legs
    fill(17, 40, 21, 64, 40, 40, 90);
    if (frame == 0)
        fill(22, 30, 30, 44, 240, 230, 30);  // the flag held low
    else
        fill(22, 0, 31, 12, 240, 230, 30);  // and raised
    return px;
}

std::vector<uint8_t> tree_picture() {
    const int w = 64, h = 128;
    std::vector<uint8_t> px((size_t)w * h * 4, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &px[((size_t)y * w + x) * 4];
            double u = (x + 0.5) / w - 0.5, v = (y + 0.5) / h;
            bool trunk = v > 0.8 && std::fabs(u) < 0.06;
            double crown = (v - 0.42) / 0.4;
            bool leaves = u * u / 0.2 + crown * crown < 1.0;
            if (leaves) {
                double k = 0.7 + 0.5 * datagen_unit_random((uint32_t)(y * w + x) + 99);
                p[0] = (uint8_t)(40 * k), p[1] = (uint8_t)std::min(255.0, 120 * k), p[2] = (uint8_t)(35 * k),
                p[3] = 255;
            } else if (trunk) {
                p[0] = 90, p[1] = 60, p[2] = 35, p[3] = 255;
            }
        }
    return px;
}

bool write_assets(const std::string &root) {
    bool ok = true;
    // The starting gate's piece: a plate 3.5 ft wide that lies flat from its
    // hinge toward the rider's wheel; raised, its far edge stands above the axle.
    ok &= datagen_write_text(root + "startgate.dm",
                             box_model({{0, 0.05f, 1.75f, 1.75f, 0.05f, 1.75f}}, 0.8f, 0.8f, 0.8f));
    std::vector<sphere> gate;
    for (float x : {-1.3f, -0.45f, 0.45f, 1.3f})
        for (float z : {0.5f, 1.5f, 2.5f, 3.3f}) gate.push_back({x, -0.15f, z, 0.2f});
    ok &= datagen_write_text(root + "startgate.shp", shape_file(gate));
    const uint8_t steel[3] = {170, 175, 185};
    ok &= write_ppm(root + "startgate.ppm", noise_rgb(32, 32, steel, 7), 32, 32);

    // The hay bale: 2 ft wide, 2 ft high, 4 ft long along its heading.
    ok &= datagen_write_text(root + "haybale.dm", box_model({{0, 1, 0, 1, 1, 2}}, 1, 1, 1));
    ok &= datagen_write_text(root + "haybale.shp", shape_file({{0, 1, -1.2f, 1}, {0, 1, 0, 1}, {0, 1, 1.2f, 1}}));
    const uint8_t straw[3] = {215, 185, 100};
    std::vector<uint8_t> bale = noise_rgb(64, 64, straw, 11);
    ok &= datagen_write_png(root + "haybale.png", bale.data(), 64, 64, 3);
    std::vector<uint8_t> flat(32 * 32 * 3);
    for (size_t i = 0; i < flat.size(); i += 3) flat[i] = 128, flat[i + 1] = 128, flat[i + 2] = 255;
    ok &= datagen_write_png(root + "haybale_norm.png", flat.data(), 32, 32, 3);

    // A fence panel 40 ft long along its heading: two rails on three posts,
    // 4 ft high, solid to a bike and its rider along its whole length.
    std::vector<std::array<float, 6>> fence = {{0, 1.2f, 0, 0.12f, 0.3f, 20}, {0, 3.4f, 0, 0.12f, 0.3f, 20}};
    for (float z : {-19.7f, 0.0f, 19.7f}) fence.push_back({0, 2.1f, z, 0.3f, 2.1f, 0.3f});
    ok &= datagen_write_text(root + "fence.dm", box_model(fence, 1, 1, 1));
    std::vector<sphere> fence_spheres;
    for (float y : {1.0f, 3.0f})
        for (int k = 0; k < 40; k++) fence_spheres.push_back({0, y, -19.5f + (float)k, 1.0f});
    ok &= datagen_write_text(root + "fence.shp", shape_file(fence_spheres, FENCE_CONTACT));
    const uint8_t timber[3] = {150, 110, 70};
    std::vector<uint8_t> wood = noise_rgb(64, 64, timber, 13);
    ok &= datagen_write_png(root + "fence.png", wood.data(), 64, 64, 3);

    std::vector<uint8_t> tree = tree_picture();
    ok &= datagen_write_png(root + "tree.png", tree.data(), 64, 128, 4);

    const uint8_t red[3] = {200, 30, 30}, green[3] = {30, 170, 50}, blue[3] = {30, 70, 190};
    for (int k = 0; k < 5; k++) {
        std::vector<uint8_t> p = board_picture(k < 3 ? red : k == 3 ? blue : green, k < 3 ? 3 - k : 0);
        ok &= datagen_write_png(root + fmt("boards/start%d.png", k), p.data(), 64, 64, 4);
    }
    for (int k = 0; k < 4; k++) {
        std::vector<uint8_t> p = board_picture(k == 3 ? green : blue, k);
        ok &= datagen_write_png(root + fmt("boards/lap%d.png", k), p.data(), 64, 64, 4);
    }
    for (int k = 0; k < 2; k++) {
        std::vector<uint8_t> p = flagger_picture(k);
        ok &= datagen_write_png(root + fmt("flagger/flag%d.png", k), p.data(), 32, 64, 4);
    }
    // Waving: the two pictures in turn, 16 ticks each, looping.
    ok &= datagen_write_text(root + "flagger/wave.seq",
                             "ANIM1\n2 2 16 1\n0 1\nPNG @flagger/flag0.png\nPNG @flagger/flag1.png\n");

    // The sky: gradients from the zenith's blue to a paler horizon.
    const double zenith[3] = {0.30, 0.50, 0.85}, horizon[3] = {0.72, 0.80, 0.90}, haze[3] = {0.62, 0.72, 0.86};
    for (const char *face : {"n", "e", "s", "w"})
        ok &= write_ppm(root + "sky-" + face + ".ppm", gradient(64, zenith, horizon), 64, 64);
    ok &= write_ppm(root + "sky-u.ppm", gradient(64, zenith, zenith), 64, 64);
    ok &= write_ppm(root + "sky-env.ppm", gradient(64, haze, horizon), 64, 64);
    // The sun's flare: a soft white disc.
    std::vector<uint8_t> glow(64 * 64 * 4);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            double d = std::hypot(x - 31.5, y - 31.5) / 32.0;
            uint8_t *p = &glow[(y * 64 + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = (uint8_t)(d >= 1 ? 0 : 255 * (1 - d) * (1 - d));
        }
    ok &= datagen_write_png(root + "flare.png", glow.data(), 64, 64, 4);
    return ok;
}

// ---- File texts in the savers' layout ------------------------------------------

struct grid_slot {
    double x, z, heading;
};
struct gate {
    double x, z, dx, dz, radius;
};

std::string timing_gates_text(const std::vector<grid_slot> &slots, const std::vector<gate> &gates,
                              const std::vector<int> &first, const std::vector<int> &lap) {
    std::string out = "startinggate:\n";
    for (const grid_slot &s : slots) out += fmt("[%f %f %f] %f\n", f32(s.x), 0.0, f32(s.z), f32(s.heading));
    out += "checkpoints:\n";
    for (const gate &g : gates)
        out += fmt("%f [%f %f %f] [%f %f %f]\n", f32(g.radius), f32(g.x), 0.0, f32(g.z), f32(g.dx), 0.0, f32(g.dz));
    out += "firstlap:\n";
    for (int e : first) out += fmt("%d ", e);
    out += "\nnormallap:\n";
    for (int e : lap) out += fmt("%d ", e);
    out += "\n";
    return out;
}

std::string statue_line(double x, double z, double angle, const char *model, const char *texture, const char *shape) {
    return fmt("[%f %f %f] %f %s %s %s\n", f32(x), 0.0, f32(z), f32(angle), model, texture, shape);
}

std::string billboard_line(double x, double z, double height, double aspect, const char *name) {
    return fmt("[%f %f %f] %f %f %s\n", f32(x), 0.0, f32(z), f32(height), f32(aspect), name);
}

// A ring of fences round the field: four straight rows `at` feet inside the
// edges, panels overlapping a little so that no gap opens.
std::string bank_fences(double extent, double at) {
    const double panel = 40;
    std::string out;
    double run = extent - 2 * at;
    int count = (int)std::ceil(run / panel);
    double step = (run - panel) / (count - 1);
    for (int side = 0; side < 4; side++)
        for (int k = 0; k < count; k++) {
            double along = at + panel / 2 + step * k;
            double x = side == 0 ? along : side == 1 ? extent - at : side == 2 ? extent - along : at;
            double z = side == 0 ? at : side == 1 ? along : side == 2 ? extent - at : extent - along;
            double angle = side % 2 == 0 ? pi / 2 : 0;
            out += statue_line(x, z, angle, "@fence.dm", "@fence.png", "@fence.shp");
        }
    return out;
}

// ---- rabbithill ----------------------------------------------------------------

struct frame {
    double x, z, tx, tz, lx, lz;  // position, tangent, left
};
frame at(const std::vector<course_sample> &c, double u, double length) {
    u = std::fmod(u, length);
    if (u < 0) u += length;
    const course_sample &s = c[std::min(c.size() - 1, (size_t)u)];
    return {s.x, s.z, s.tx, s.tz, s.tz, -s.tx};
}

bool write_rabbithill(const std::string &root) {
    double L = 0;
    std::vector<course_sample> course = rabbithill_centreline(&L);
    if (course.empty()) return false;
    const std::string dir = root + "rabbithill/";
    bool ok = true;

    // The grid: the gate's places side by side in one row across the start
    // straight, facing along it (a rider at heading h faces (-sin h, -cos h)).
    const double grid_u = RABBIT_GRID_U;
    frame g = at(course, grid_u, L);
    double heading = std::atan2(-g.tx, -g.tz);
    std::vector<grid_slot> slots;
    for (int k = 0; k < RABBIT_GATE_PLACES; k++) {
        double l = rabbithill_gate_place(k);
        slots.push_back({g.x + g.lx * l, g.z + g.lz * l, heading});
    }

    // Gates about every 120 ft; the last one is the lap line on the finish tabletop.
    const double lap_line = RABBIT_FINISH_TABLE * L + 26;
    int n = (int)std::lround(L / 120);
    double spacing = L / n;
    std::vector<gate> gates;
    std::vector<double> gate_u;
    for (int k = 0; k < n; k++) {
        double u = std::fmod(lap_line + (k + 1) * spacing, L);
        frame f = at(course, u, L);
        // Across the whole track: on the start straight its middle lies
        // beside the centreline.
        const course_sample &w = course[std::min(course.size() - 1, (size_t)u)];
        gates.push_back({f.x + f.lx * w.middle, f.z + f.lz * w.middle, f.tx, f.tz, w.width / 2 + 10});
        gate_u.push_back(u);
    }
    // Every second gate does not end a line segment; the lap line always does.
    // The gate at the S-bend's entry hands its segment end on to the next
    // gate: at a segment's end a robot may pick the next segment's line of
    // another lane, and the path bends over to it in the last second before
    // the gate. Out of the east hairpin the lanes there differ by up to 15
    // ft/s, the field still abreast 4 ft apart, and a robot bending over to
    // a lane two away cut in front of the rider on the lane between, whose
    // front wheel met its rear wheel and threw it down into the left-hander.
    int s_bend_gate = -1;
    for (int k = 0; k < n; k++)
        if (std::fabs(gate_u[k] - RABBIT_S_BEND_ENTRY_U) < spacing / 2) s_bend_gate = k;
    const bool s_bend_handed_on = s_bend_gate >= 0 && s_bend_gate % 2 == 0 && s_bend_gate + 1 < n - 1;
    auto entry = [&](int k) {
        bool ends = k % 2 == 0 || k == n - 1;
        if (s_bend_handed_on && k == s_bend_gate) ends = false;
        if (s_bend_handed_on && k == s_bend_gate + 1) ends = true;
        return ends ? k : k + 100000;
    };
    std::vector<int> lap, first;
    for (int k = 0; k < n; k++) lap.push_back(entry(k));
    // The first lap: from the first gate after the grid up to the lap line.
    std::vector<std::pair<double, int>> ahead;
    for (int k = 0; k < n; k++)
        if (gate_u[k] > grid_u + 30 && gate_u[k] <= lap_line + 1e-6) ahead.push_back({gate_u[k], k});
    std::sort(ahead.begin(), ahead.end());
    // On the first lap the gate halfway down the start straight (the second
    // ahead of the grid) ends a segment too: the robots pick their first two
    // lines at the gate drop, all in the same tick, and these end before the
    // grid places that share a lane have closed up.
    const size_t straight_middle_gate = 1;
    for (size_t i = 0; i < ahead.size(); i++)
        first.push_back(i == straight_middle_gate ? ahead[i].second : entry(ahead[i].second));
    ok &= datagen_write_text(dir + "timing_gates", timing_gates_text(slots, gates, first, lap));

    // Hay bales outside every berm and beside the landings.
    std::string statues;
    for (double u = 0; u < L; u += 20) {
        const course_sample &s = course[(size_t)u];
        if (std::fabs(s.curvature) <= 0.008) continue;
        frame f = at(course, u, L);
        double side = s.curvature > 0 ? -1 : 1;  // the outside of the turn
        double off = s.width / 2 + s.middle * side + 6;
        statues += statue_line(f.x + f.lx * off * side, f.z + f.lz * off * side, std::atan2(f.tx, f.tz), "@haybale.dm",
                               "@haybale.png", "@haybale.shp");
    }
    const double landings[] = {RABBIT_TABLETOP * L + 75, RABBIT_BIG_DOUBLE * L + 75, RABBIT_FINISH_TABLE * L + 45};
    for (double u : landings)
        for (int side = -1; side <= 1; side += 2)
            for (int k = 0; k < 2; k++) {
                frame f = at(course, u + 8 * k, L);
                double off = 15 + 6;
                statues += statue_line(f.x + f.lx * off * side, f.z + f.lz * off * side, std::atan2(f.tx, f.tz),
                                       "@haybale.dm", "@haybale.png", "@haybale.shp");
            }
    statues += bank_fences(2048, RABBIT_BANK.fence);
    ok &= datagen_write_text(dir + "statues", statues);

    // Trees in the fields, well away from the course; one of them tinted.
    std::string trees;
    int placed = 0;
    for (uint32_t k = 0; placed < 40 && k < 4000; k++) {
        double x = 120 + datagen_unit_random(k * 2 + 1) * 1800, z = 120 + datagen_unit_random(k * 2 + 2) * 1800;
        double nearest = 1e30;  // from the track's edge, plus its half width
        for (size_t i = 0; i < course.size(); i += 4)
            nearest = std::min(nearest, std::hypot(course[i].x - x, course[i].z - z) - course[i].width / 2 -
                                            std::fabs(course[i].middle) + RABBIT_TRACK_HALF_FT);
        if (nearest < 70) continue;
        double height = 18 + 10 * datagen_unit_random(k * 7 + 3);
        trees += billboard_line(x, z, height, 0.5, placed == 7 ? "#c8ff96#@tree.png" : "@tree.png");
        placed++;
    }
    ok &= datagen_write_text(dir + "billboards", trees);

    // Boards on the left of the start straight, 25 ft beyond its edge;
    // flaggers at the tabletop and the big double.
    auto beside_left = [&](double u) {
        const course_sample &s = course[(size_t)u];
        return s.middle + s.width / 2 + 25;
    };
    frame board = at(course, 120, L);
    double bx = board.x + board.lx * beside_left(120), bz = board.z + board.lz * beside_left(120);
    frame lapb = at(course, 170, L);
    std::string flaggers =
        fmt("[%f %f %f] [%f %f %f] %f %f %f @boards/start0.png @boards/start1.png @boards/start2.png "
            "@boards/start3.png @boards/start4.png\n",
            bx, 6.0, bz, bx + board.lx * 15, 6.0, bz + board.lz * 15, 2.0, 4.0, 1.0);
    flaggers += fmt("[%f %f %f] %f %f @boards/lap0.png @boards/lap1.png @boards/lap2.png @boards/lap3.png\n",
                    lapb.x + lapb.lx * beside_left(170), 8.0, lapb.z + lapb.lz * beside_left(170), 4.0, 1.0);
    auto nearest_gate = [&](double u) {
        int best = 0;
        double d = 1e30;
        for (int k = 0; k < n; k++) {
            double ahead_u = std::fmod(gate_u[k] - u + L, L);
            if (ahead_u < d) d = ahead_u, best = k;
        }
        return best;
    };
    for (double u : {RABBIT_TABLETOP * L + 40, RABBIT_BIG_DOUBLE * L + 30}) {
        frame f = at(course, u, L);
        int watched = nearest_gate(u - 60);
        flaggers += fmt("[%f %f %f] %f %f %d %d -1 -1 @flagger/flag0.png @flagger/wave.seq\n", f.x - f.lx * 28, 0.0,
                        f.z - f.lz * 28, 6.0, 0.5, watched, (watched + 1) % n);
    }
    ok &= datagen_write_text(dir + "flaggers", flaggers);

    // The afternoon light of the baked shading, the sky, a light fog and the sun's flare.
    ok &= datagen_write_text(dir + "lighting",
                             "sun_vector [-0.45 0.62 0.64]\n"
                             "sun_color [1 0.95 0.85]\n"
                             "ambient [0.45 0.47 0.55]\n"
                             "global_ambient [0.2 0.2 0.2]\n"
                             "sky_n @sky-n.ppm\n"
                             "sky_e @sky-e.ppm\n"
                             "sky_s @sky-s.ppm\n"
                             "sky_w @sky-w.ppm\n"
                             "sky_u @sky-u.ppm\n"
                             "sky_env @sky-env.ppm\n"
                             "fog [0.72 0.8 0.9] 0.0003\n"
                             "dynamic_lighting 1\n"
                             "near_plane 0.25\n"
                             "far_plane 5000\n"
                             "flare_element [0 0] [1 1 0.9] 0.25 @flare.png\n"
                             "flare_element [0 0.6] [0.6 0.7 1] 0.08 @flare.png\n"
                             "flare_element [0 1.3] [1 0.8 0.6] 0.12 @flare.png\n"
                             "flare_vector [-0.45 0.62 0.64]\n");

    // Six cameras around the lap, 70 ft outside the course and 15 ft up,
    // each covering the gates of its sixth of the lap.
    std::string cameras;
    const int camera_count = 6;
    for (int c = 0; c < camera_count; c++) {
        double u0 = lap_line + c * L / camera_count, u1 = u0 + L / camera_count;
        frame f = at(course, (u0 + u1) / 2, L);
        double side = c % 2 ? 1 : -1;
        std::string list;
        for (int k = 0; k < n; k++) {
            double ahead_u = std::fmod(gate_u[k] - u0 + 2 * L, L);
            if (ahead_u > 0 && ahead_u <= L / camera_count + 1e-6) list += " " + std::to_string(k);
        }
        cameras += c % 2 ? "fov 50\n" : "autofovsize 25\n";
        cameras += "gate" + list + "\n";
        cameras += fmt("addcamera %f %f %f\n", f.x + f.lx * 70 * side, 15.0, f.z + f.lz * 70 * side);
    }
    ok &= datagen_write_text(dir + "cameras", cameras);
    return ok;
}

// ---- flats ---------------------------------------------------------------------

// The ring course around the middle of the field: the gate's places facing
// -z side by side west of the ring's middle, a straight first lap through
// (236, 250) and (236, 200) and a bend to the lap line at (256, 136) on the
// ring, then once around the ring.
bool write_flats(const std::string &root) {
    const std::string dir = root + "flats/";
    std::vector<grid_slot> slots;
    for (int k = 0; k < FLATS_GATE_PLACES; k++) slots.push_back({flats_gate_place_x(k), FLATS_GRID_Z, 0.0});
    // The straight's gates reach across the whole starting gate, and the lap
    // line on the ring is wide enough that a rider going straight on from
    // any place crosses it.
    const double r2 = std::sqrt(0.5);
    std::vector<gate> gates = {
        {FLATS_GATE_MIDDLE_X, 250, 0, -1, 45}, {FLATS_GATE_MIDDLE_X, 200, 0, -1, 45}, {256, 136, r2, -r2, 60}};
    // Around the ring from the lap line on: (256 + 120 sin a, 256 - 120 cos a).
    for (int k = 1; k < 8; k++) {
        double a = k * pi / 4;
        gates.push_back({256 + 120 * std::sin(a), 256 - 120 * std::cos(a), std::cos(a), std::sin(a), 40});
    }
    std::vector<int> first = {0, 1, 2}, lap = {3, 4, 5, 6, 7, 8, 9, 2};
    bool ok = datagen_write_text(dir + "timing_gates", timing_gates_text(slots, gates, first, lap));
    ok &= datagen_write_text(dir + "statues", statue_line(256, 100, 0, "@haybale.dm", "@haybale.png", "@haybale.shp") +
                                                  bank_fences(FLATS_EXTENT_FT, FLATS_BANK.fence));
    ok &= datagen_write_text(dir + "billboards", billboard_line(60, 60, 20, 0.5, "@tree.png"));
    ok &= datagen_write_text(dir + "cameras", "gate 0 1 2 3 4 5 6 7 8 9\naddcamera 256 20 420\n");
    return ok;
}

}  // namespace

int gen_track_objects(const std::string &root) {
    bool ok = write_assets(root);
    ok &= write_rabbithill(root);
    ok &= write_flats(root);
    return ok ? 1 : 0;
}
