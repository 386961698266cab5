// Bike and rider models in the DM format for every model name of the bike
// parameter table, built from boxes, cylinders and tori at the table's
// geometry, each with coarser levels of detail ("_lod<k>" beside it). The
// rider body, its first-person variant and the back plate are skinned with
// the nine bones of the rider drawing; everything else is rigid.
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "datagen.h"
#include "vehicle/bike_info.h"

namespace {

// Turns the bike table into model files: gen_model_data passes the model names of each entry to a
// build function, which fills a model with parts through box, cylinder and torus, and write_model
// prints the result once per detail level through format_model. A part carries the current bone
// weights, which its add method copies into every new vertex, so a caller must set them before it
// adds a shape. A file name that several entries share is built only for the first of them, from
// that entry's geometry.
enum { RIDER_BONES = 9 };

struct vec {
    float x, y, z;
};
vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec operator*(vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
vec unit(vec a) {
    const float l = std::sqrt(dot(a, a));
    // A zero vector has no direction, so it gives the x axis instead of a division by zero.
    return l > 0 ? a * (1 / l) : vec{1, 0, 0};
}
vec from(const float *p) { return {p[0], p[1], p[2]}; }

struct vertex {
    vec p, n;
    float u, v;
    float w[RIDER_BONES];
};

// One material part of a model.
struct part {
    // The order of these fields is the order of the initialiser in model::add, so a new field
    // placed among them shifts the values there.
    float material, strength, r, g, b;
    std::vector<vertex> vertices;
    std::vector<int> triangles;
    // Bone weights of the vertices added next (all zero for rigid models).
    float weights[RIDER_BONES] = {};

    // Returns the index of the new vertex within this part, which the triangles refer to; the
    // normal may have any length, as it is scaled to 1 here.
    int add(vec p, vec n, float u, float v) {
        vertex x{p, unit(n), u, v, {}};
        for (int k = 0; k < RIDER_BONES; k++) x.w[k] = weights[k];
        vertices.push_back(x);
        return (int)vertices.size() - 1;
    }
    // A triangle wound counter-clockwise seen from the side its normals face.
    void triangle(int a, int b, int c) {
        const vec face = cross(vertices[b].p - vertices[a].p, vertices[c].p - vertices[a].p);
        const vec normal = vertices[a].n + vertices[b].n + vertices[c].n;
        // Swapping two corners reverses the winding, so callers may pass the corners in either
        // order as long as the vertex normals point outwards.
        if (dot(face, normal) < 0) std::swap(b, c);
        triangles.insert(triangles.end(), {a, b, c});
    }
    // The corners must go round the edge in order, since the two triangles share the diagonal from
    // a to c.
    void quad(int a, int b, int c, int d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
    // Binds the vertices added next wholly to bone k; a negative k clears the weights.
    void bone(int k) {
        for (float &w : weights) w = 0;
        if (k >= 0) weights[k] = 1;
    }

    // Each face gets four vertices of its own, 24 in all, because a corner shared between faces
    // could hold only one normal and the edges would look rounded.
    void box(vec centre, vec half) {
        const vec axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const float h[3] = {half.x, half.y, half.z};
        for (int a = 0; a < 3; a++)
            for (int s = -1; s <= 1; s += 2) {
                const vec n = axes[a] * (float)s;
                // The two other axes follow cyclically, scaled to their half sizes: for the x
                // faces (a = 0) e1 runs along y and e2 along z.
                const vec e1 = axes[(a + 1) % 3] * h[(a + 1) % 3], e2 = axes[(a + 2) % 3] * h[(a + 2) % 3];
                const vec c = centre + n * h[a];
                const int i0 = add(c - e1 - e2, n, 0, 0), i1 = add(c + e1 - e2, n, 1, 0);
                const int i2 = add(c + e1 + e2, n, 1, 1), i3 = add(c - e1 + e2, n, 0, 1);
                quad(i0, i1, i2, i3);
            }
    }

    // A closed cylinder from a to b; rings along its length let skinned
    // limbs bend; weight_at (when given) sets the bone weights per ring.
    void cylinder(vec a, vec b, float radius, int segments, int rings = 1,
                  void (*weight_at)(part &, float t, int limb) = nullptr, int limb = 0) {
        const vec axis = unit(b - a);
        // The helper vector must not be parallel to the axis, or the cross product would vanish;
        // an axis close to vertical therefore uses x instead of y.
        const vec side = unit(std::fabs(axis.y) < 0.9f ? cross(axis, vec{0, 1, 0}) : cross(axis, vec{1, 0, 0}));
        const vec up = cross(side, axis);
        std::vector<int> ring_start;
        for (int r = 0; r <= rings; r++) {
            // rings must be at least 1 because of this division; it gives rings + 1 rows of
            // vertices, with t from 0 at a to 1 at b.
            const float t = (float)r / rings;
            if (weight_at) weight_at(*this, t, limb);
            ring_start.push_back((int)vertices.size());
            // The last vertex of a row repeats the place of the first with u = 1 instead of 0, so
            // the texture does not run backwards across the closing quad.
            for (int s = 0; s <= segments; s++) {
                const float angle = 2 * (float)M_PI * s / segments;
                const vec n = side * std::cos(angle) + up * std::sin(angle);
                add(a + (b - a) * t + n * radius, n, (float)s / segments, t);
            }
        }
        for (int r = 0; r < rings; r++)
            for (int s = 0; s < segments; s++) {
                const int i = ring_start[r] + s, j = ring_start[r + 1] + s;
                quad(i, i + 1, j + 1, j);
            }
        for (int end = 0; end < 2; end++) {
            // The caps come after the side, so the weights are set again for the end being closed:
            // t = 0 at a, t = 1 at b. They stay in the part afterwards.
            if (weight_at) weight_at(*this, (float)end, limb);
            const vec c = end ? b : a, n = end ? axis : axis * -1.0f;
            // The caps have their own centre and rim vertices, with the normal along the axis,
            // which keeps the rim a sharp edge.
            const int centre = add(c, n, 0.5f, 0.5f);
            std::vector<int> rim;
            for (int s = 0; s <= segments; s++) {
                const float angle = 2 * (float)M_PI * s / segments;
                const vec d = side * std::cos(angle) + up * std::sin(angle);
                rim.push_back(add(c + d * radius, n, 0.5f + 0.5f * std::cos(angle), 0.5f + 0.5f * std::sin(angle)));
            }
            for (int s = 0; s < segments; s++) triangle(centre, rim[s], rim[s + 1]);
        }
    }

    // A torus around the x axis (a tyre).
    void torus(vec centre, float ring, float tube, int major, int minor) {
        std::vector<int> start;
        for (int i = 0; i <= major; i++) {
            const float a = 2 * (float)M_PI * i / major;
            const vec out{0, std::cos(a), std::sin(a)};
            start.push_back((int)vertices.size());
            for (int j = 0; j <= minor; j++) {
                const float b = 2 * (float)M_PI * j / minor;
                const vec n = out * std::cos(b) + vec{1, 0, 0} * std::sin(b);
                add(centre + out * ring + n * tube, n, (float)i / major, (float)j / minor);
            }
        }
        for (int i = 0; i < major; i++)
            for (int j = 0; j < minor; j++) {
                const int p = start[i] + j, q = start[i + 1] + j;
                quad(p, q, q + 1, p + 1);
            }
    }
};

struct model {
    std::vector<part> parts;
    // The reference points into the vector, and the next add may move its elements, so finish one
    // part before adding another, as the builders here do.
    part &add(float material, float strength, float r, float g, float b) {
        parts.push_back(part{material, strength, r, g, b, {}, {}});
        return parts.back();
    }
};

std::string format_model(const model &m, int bones) {
    std::string out = bones > 0 ? "DM2 " + std::to_string(bones) + " rider\n" : "DM1\n";
    char line[512];
    for (const part &p : m.parts) {
        // Triangles are stored as a flat list of indices, three to a triangle, hence the division
        // by 3. The indices start again from 0 in each part.
        std::snprintf(line, sizeof line, "%g %g %g %g %g %d %d\n", p.material, p.strength, p.r, p.g, p.b,
                      (int)p.vertices.size(), (int)p.triangles.size() / 3);
        out += line;
        for (const vertex &v : p.vertices) {
            int n = std::snprintf(line, sizeof line, "%.4g %.4g %.4g %.3g %.3g %.3g %.3g %.3g", v.p.x, v.p.y, v.p.z,
                                  v.n.x, v.n.y, v.n.z, v.u, v.v);
            // n counts the characters written so far, so each weight is appended after the last.
            // With bones = 0 the loop does nothing and a rigid model has no weight columns.
            for (int k = 0; k < bones; k++) n += std::snprintf(line + n, sizeof line - n, " %.3g", v.w[k]);
            out += line;
            out += '\n';
        }
        for (size_t i = 0; i < p.triangles.size(); i += 3) {
            std::snprintf(line, sizeof line, "%d %d %d\n", p.triangles[i], p.triangles[i + 1], p.triangles[i + 2]);
            out += line;
        }
    }
    return out;
}

// Detail levels: 0 the full model, higher ones coarser.
int segments_for(int detail, int full) {
    // Each level halves the count, but never below 4, so that round shapes keep some volume: 12
    // gives 12, 6 and then 4 instead of 3.
    int s = full >> detail;
    return s < 4 ? 4 : s;
}

// ---- The bike's rigid parts, each in its own body's frame -------------------------

vec steering_axis(const bike_info *b) { return unit(from(b->steering_head) - from(b->fork_lower_position)); }

model frame_model(const bike_info *b, int detail) {
    // The shapes below are written in the coordinates of the table's frame_position; subtracting
    // it moves them into the frame's own coordinates.
    const vec o = from(b->frame_position);
    const int seg = segments_for(detail, 12);
    model m;
    part &body = m.add(32, 1, 0.6f, 0.6f, 0.6f);
    body.box(vec{0, 2.85f, 3.1f} - o, {0.35f, 0.25f, 0.9f});                   // tank and spine
    body.box(vec{0, 3.05f, 4.6f} - o, {0.3f, 0.12f, 0.9f});                    // seat
    body.box(vec{0, 1.75f, 3.5f} - o, {0.3f, 0.45f, 0.55f});                   // engine
    body.box(vec{0, 2.95f, 5.9f} - o, {0.25f, 0.04f, 0.6f});                   // rear fender
    body.cylinder(vec{0, 2.8f, 2.3f} - o, vec{0, 1.5f, 3.0f} - o, 0.1f, seg);  // down tube
    part &pipe = m.add(-1, 0.6f, 1, 1, 1);                                     // the exhaust shines
    pipe.cylinder(vec{0.32f, 1.6f, 3.2f} - o, vec{0.38f, 2.5f, 5.6f} - o, 0.12f, seg);
    return m;
}

model fork_upper_model(const bike_info *b, int detail) {
    const vec axis = steering_axis(b);
    const int seg = segments_for(detail, 12);
    const float half = b->fork_spacing / 2;
    model m;
    part &clamp = m.add(24, 1, 0.5f, 0.5f, 0.5f);
    clamp.box({0, 0, 0}, {half + 0.12f, 0.08f, 0.15f});
    // The grips are used without subtracting an origin, so the table must give them relative to
    // this part, unlike the wheel centres and the pivot in the builders below.
    clamp.cylinder(from(b->grip_left), from(b->grip_right), 0.06f, seg);  // handlebar
    part &tubes = m.add(-1, 0.8f, 1, 1, 1);
    for (float x : {-half, half}) tubes.cylinder({x, 0, 0}, vec{x, 0, 0} - axis * 1.0f, 0.09f, seg);
    return m;
}

model fork_lower_model(const bike_info *b, int detail) {
    const vec o = from(b->fork_lower_position), axis = steering_axis(b);
    const vec axle = from(b->front_wheel.centre) - o;
    const int seg = segments_for(detail, 12);
    const float half = b->fork_spacing / 2;
    model m;
    part &legs = m.add(40, 1, 0.7f, 0.7f, 0.7f);
    // Each leg starts at the axle's height and depth but takes its x from the fork spacing, and
    // ends 0.3 beyond this part's origin along the steering axis.
    for (float x : {-half, half}) legs.cylinder({x, axle.y, axle.z}, vec{x, 0, 0} + axis * 0.3f, 0.11f, seg);
    legs.box(axle + axis * 1.05f, {0.3f, 0.04f, 0.5f});  // front fender
    return m;
}

model swingarm_model(const bike_info *b, int detail) {
    const vec o = from(b->swingarm_position);
    const vec pivot = from(b->swingarm_pivot) - o, axle = from(b->rear_wheel.centre) - o;
    const int seg = segments_for(detail, 10);
    model m;
    part &arms = m.add(24, 1, 0.5f, 0.5f, 0.5f);
    for (float x : {-0.35f, 0.35f}) arms.cylinder({x, pivot.y, pivot.z}, {x, axle.y, axle.z}, 0.08f, seg);
    arms.cylinder({-0.4f, pivot.y, pivot.z}, {0.4f, pivot.y, pivot.z}, 0.1f, seg);
    return m;
}

model wheel_model(const wheel_geometry &w, int detail) {
    model m;
    part &tyre = m.add(4, 1, 0.15f, 0.15f, 0.15f);
    tyre.torus({0, 0, 0}, w.ring_radius, w.tube_radius, segments_for(detail, 32), segments_for(detail, 10));
    part &rim = m.add(48, 1, 0.8f, 0.8f, 0.8f);
    // The tube's inner edge lies at ring - tube, so the rim reaches a fifth of the tube radius
    // into the tyre and leaves no gap: ring 1 and tube 0.25 give an inner edge of 0.75 and a rim
    // of 0.8.
    rim.cylinder({-0.1f, 0, 0}, {0.1f, 0, 0}, w.ring_radius - 0.8f * w.tube_radius, segments_for(detail, 24));
    part &hub = m.add(-1, 0.7f, 1, 1, 1);
    hub.cylinder({-0.25f, 0, 0}, {0.25f, 0, 0}, 0.15f, segments_for(detail, 12));
    return m;
}

// The detail level is ignored, as a box cannot get coarser; the coarser file has the same shapes
// as the full one.
model side_plates_model(const bike_info *b, int) {
    const vec o = from(b->frame_position);
    model m;
    part &p = m.add(16, 1, 0.4f, 0.4f, 0.4f);
    for (float x : {-0.34f, 0.34f}) p.box(vec{x, 2.75f, 4.9f} - o, {0.02f, 0.3f, 0.4f});
    return m;
}

model front_plate_model(const bike_info *b, int) {
    const vec o = from(b->steering_head);
    model m;
    part &p = m.add(16, 1, 0.4f, 0.4f, 0.4f);
    p.box(vec{0, 3.3f, 1.8f} - o, {0.35f, 0.3f, 0.02f});
    return m;
}

model head_model(int detail) {
    model m;
    part &shell = m.add(64, 1, 0.9f, 0.9f, 0.9f);
    shell.cylinder({0, -0.4f, 0}, {0, 0.45f, 0}, 0.45f, segments_for(detail, 16), 2);
    shell.box({0, 0.2f, -0.5f}, {0.3f, 0.05f, 0.2f});  // peak
    part &visor = m.add(-1, 0.5f, 1, 1, 1);
    visor.box({0, -0.05f, -0.43f}, {0.28f, 0.12f, 0.04f});
    return m;
}

// ---- The skinned rider --------------------------------------------------------------

// The rest skeleton of the rider drawing (model coordinates): arms straight
// out along x at shoulder height, legs straight down.
const float *rest_centre(int bone) { return bike_info_at(0)->rider_pose + 3 * bone; }

// Limbs: inner bone, outer bone, and where along the cylinder (0..1) the
// joint between them lies; vertices near the joint share the two bones.
struct limb {
    int inner, outer;
    float joint;
};
// The order matters: add_limbs picks the arms as 0 and 1 and the legs as 2 and 3.
const limb limbs[4] = {{2, 0, 0.439f}, {3, 1, 0.439f}, {6, 4, 0.438f}, {7, 5, 0.438f}};

void limb_weights(part &p, float t, int which) {
    const limb &l = limbs[which];
    for (float &w : p.weights) w = 0;
    const float blend = 0.08f;
    if (t < l.joint - blend)
        p.weights[l.inner] = 1;
    else if (t > l.joint + blend)
        p.weights[l.outer] = 1;
    else {
        // s rises from 0 to 1 across the band, and the two weights sum to 1. For an arm the band
        // is 0.359 to 0.519, so t = 0.479 gives s = 0.75: 0.25 for the inner bone and 0.75 for the
        // outer.
        const float s = (t - (l.joint - blend)) / (2 * blend);
        p.weights[l.inner] = 1 - s;
        p.weights[l.outer] = s;
    }
}

void add_limbs(part &p, const bike_info *b, int detail) {
    const float shoulder_y = rest_centre(2)[1], z = rest_centre(2)[2];
    const float arm = b->upper_arm_length + b->forearm_length, leg = b->thigh_length + b->shin_length;
    // Of 12 rings, only those at 5/12 and 6/12 fall within the blend around a joint; of 4 rings,
    // only the middle one does.
    const int seg = segments_for(detail, 10), rings = detail ? 4 : 12;
    for (int side = 0; side < 2; side++) {
        // Side 0 reaches towards negative x and side 1 towards positive x; the legs also use the
        // shoulder's z, so the limbs lie in one plane.
        const float s = side ? 1.0f : -1.0f;
        const float sx = rest_centre(2 + side)[0];
        p.cylinder({sx, shoulder_y, z}, {sx + s * arm, shoulder_y, z}, 0.16f, seg, rings, limb_weights, side);
        const float hx = rest_centre(6 + side)[0], hy = rest_centre(6 + side)[1];
        p.cylinder({hx, hy, z}, {hx, hy - leg, z}, 0.2f, seg, rings, limb_weights, 2 + side);
    }
}

model rider_body_model(const bike_info *b, int detail, bool first_person) {
    model m;
    part &gear = m.add(8, 1, 0.3f, 0.3f, 0.3f);
    add_limbs(gear, b, detail);
    if (!first_person) {
        // The last leg leaves its outer bone's weights in the part, so without this call the torso
        // would follow that leg.
        gear.bone(8);
        const float hip_y = rest_centre(8)[1], shoulder_y = rest_centre(2)[1];
        // The box reaches 0.15 past the hip and the shoulder: heights of 0.2 and 1.6 give a centre
        // of 0.9 and a half height of 0.85, from 0.05 to 1.75.
        gear.box({0, (hip_y + shoulder_y) / 2, 0.01f}, {0.5f, (shoulder_y - hip_y) / 2 + 0.15f, 0.3f});
    }
    return m;
}

model rider_plate_model(int) {
    model m;
    part &p = m.add(16, 1, 0.4f, 0.4f, 0.4f);
    p.bone(8);
    p.box({0, 0.1f, 0.33f}, {0.35f, 0.35f, 0.02f});
    return m;
}

bool write_model(const std::string &root, const bike_info *b, const std::string &name, int bones, int levels,
                 model (*build)(const bike_info *, int)) {
    bool ok = datagen_write_text(root + name, format_model(build(b, 0), bones));
    // The suffix goes before the extension: "x.dm" gives "x_lod5.dm" for level 1 and "x_lod6.dm"
    // for level 2. Failed writes do not stop the later levels; they only turn the result false.
    const std::string stem = name.substr(0, name.rfind('.'));
    // Levels at 2^5 = 32 ft, 2^6 = 64 ft, ...
    for (int level = 1; level <= levels; level++)
        ok &= datagen_write_text(root + stem + "_lod" + std::to_string(4 + level) + ".dm",
                                 format_model(build(b, level), bones));
    return ok;
}

std::string bare(const char *name) { return name[0] == '@' ? name + 1 : name; }

}  // namespace

// Returns 1 when every write succeeded and 0 otherwise; a failure does not end the run.
int gen_model_data(const std::string &root) {
    bool ok = true;
    std::set<std::string> done;
    const bike_info *b = nullptr;
    // Reads b by reference, so the loop must set b before the first call for each bike.
    auto once = [&](const char *name, int bones, int levels, model (*build)(const bike_info *, int)) {
        const std::string n = bare(name);
        // The set holds names without the leading '@', so "@x.dm" and "x.dm" count as one file. If
        // a bike gives both wheels the same name, the front wheel's geometry is the one written.
        if (!done.insert(n).second) return;
        ok &= write_model(root, b, n, bones, levels, build);
    };
    for (int i = 0; i < BIKE_INFO_COUNT; i++) {
        b = bike_info_at(i);
        once(b->frame_model, 0, 1, frame_model);
        once(b->fork_upper_model, 0, 1, fork_upper_model);
        once(b->fork_lower_model, 0, 1, fork_lower_model);
        once(b->swingarm_model, 0, 1, swingarm_model);
        once(b->side_plates_model, 0, 1, side_plates_model);
        once(b->front_plate_model, 0, 1, front_plate_model);
        // These lambdas adapt builders with other parameters to the common signature; they must
        // capture nothing, or they could not convert to a plain function pointer.
        once(b->front_wheel_model, 0, 2, [](const bike_info *g, int d) { return wheel_model(g->front_wheel, d); });
        once(b->rear_wheel_model, 0, 2, [](const bike_info *g, int d) { return wheel_model(g->rear_wheel, d); });
        once(b->head_model, 0, 2, [](const bike_info *, int d) { return head_model(d); });
        once(b->body_model, RIDER_BONES, 2, [](const bike_info *g, int d) { return rider_body_model(g, d, false); });
        once(b->body_fp_model, RIDER_BONES, 1, [](const bike_info *g, int d) { return rider_body_model(g, d, true); });
        once(b->rider_plate_model, RIDER_BONES, 1, [](const bike_info *, int d) { return rider_plate_model(d); });
    }
    return ok ? 1 : 0;
}
