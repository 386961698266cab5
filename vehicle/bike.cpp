// Bike creation, destruction, reset, placement and activity.
#include "vehicle/bike.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/util.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/assert.h"
#include "platform/log.h"
#include "terrain/terrain.h"
#include "vehicle/collide.h"
#include "vehicle/shape.h"
#include "vehicle/world.h"

namespace {

// The installed physics library refuses a mass whose centre is off the body
// origin by more than rounding, so every mass is re-centred before it is set.
void set_centred_mass(dBodyID body, dMass *m) {
    // dMassTranslate moves the inertia tensor together with the centre, so the body ends up with
    // the inertia about its own centre of mass.
    if (m->c[0] != 0 || m->c[1] != 0 || m->c[2] != 0) dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
    dBodySetMass(body, m);
}

// Puts a body upright and at rest. The force and torque accumulators are cleared as well, or a
// push added earlier would still act in the next physics step.
void place_body(dBodyID body, const float *position) {
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetPosition(body, position[0], position[1], position[2]);
    dBodySetRotation(body, identity);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

// Where a body sits in the bike's unturned pose, in the model's own coordinates. The default case
// serves BODY_RIDER.
const float *rest_position(const bike *b, int body) {
    const bike_info &i = b->info;
    switch (body) {
    case BODY_FRAME: return i.frame_position;
    case BODY_FRONT_WHEEL: return i.front_wheel.centre;
    case BODY_REAR_WHEEL: return i.rear_wheel.centre;
    case BODY_FORK_UPPER: return i.steering_head;
    case BODY_FORK_LOWER: return i.fork_lower_position;
    case BODY_SWINGARM: return i.swingarm_position;
    default: return i.rider_point;
    }
}

// A disabled body is not stepped, so forces added to it meanwhile would pile up and act all at
// once when it is enabled again.
void zero_forces(bike *b) {
    for (dBodyID body : b->bodies) {
        dBodySetForce(body, 0, 0, 0);
        dBodySetTorque(body, 0, 0, 0);
    }
}

// The whole bike is switched together, because ODE enables a disabled body again when it is joined
// to an enabled one.
void enable_bodies(bike *b, bool on) {
    for (dBodyID body : b->bodies) {
        if (on)
            dBodyEnable(body);
        else
            dBodyDisable(body);
    }
}

// Splits the rider's mass between the frame's box and the rider's own body, leaving the sum
// unchanged. With a share of 1/3 and a rider of 150, the frame carries 100 of it and the rider's
// body, a sphere of radius 1, carries 50.
void frame_box_mass(bike *b, float share) {
    const bike_info &i = b->info;
    dMass m;
    dMassSetZero(&m);
    dMassSetBoxTotal(&m, (double)i.frame_mass + (1.0 - (double)share) * (double)i.rider_mass, i.frame_box[0],
                     i.frame_box[1], i.frame_box[2]);
    set_centred_mass(b->bodies[BODY_FRAME], &m);
    dMassSetZero(&m);
    dMassSetSphereTotal(&m, (double)share * (double)i.rider_mass, 1.0);
    set_centred_mass(b->bodies[BODY_RIDER], &m);
}

// Two upright cylinders, each half of fork_mass, stand fork_spacing apart and are then tilted
// about the x axis to the fork's rake. With the lower fork 2 below and 1 ahead of the steering
// head, dy is -2 and dz is -1, so the tilt is atan(0.5), about 27 degrees.
void fork_mass(dBodyID body, const bike_info &i) {
    dMass total, leg;
    dMassSetZero(&total);
    for (int side = -1; side <= 1; side += 2) {
        dMassSetZero(&leg);
        dMassSetCylinderTotal(&leg, (double)i.fork_mass / 2, 2, (double)i.fork_spacing / 8,
                              (double)i.fork_length * 2 / 3);
        dMassTranslate(&leg, side * (double)i.fork_spacing / 2, 0, 0);
        dMassAdd(&total, &leg);
    }
    double dy = (double)i.fork_lower_position[1] - i.steering_head[1];
    double dz = (double)i.fork_lower_position[2] - i.steering_head[2];
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, std::atan(dz / dy));
    dMassRotate(&total, r);
    set_centred_mass(body, &total);
}

// Models the arm as two square bars lying along z on either side, as long as the distance from
// pivot to rear axle, then tilts them onto that line. The angle is negated because a positive turn
// about x carries +z toward -y.
void swingarm_mass(dBodyID body, const bike_info &i) {
    double w = i.frame_box[0];
    double dy = (double)i.rear_wheel.centre[1] - i.swingarm_pivot[1];
    double dz = (double)i.rear_wheel.centre[2] - i.swingarm_pivot[2];
    double dx = (double)i.rear_wheel.centre[0] - i.swingarm_pivot[0];
    double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    dMass total, arm;
    dMassSetZero(&total);
    for (int side = -1; side <= 1; side += 2) {
        dMassSetZero(&arm);
        dMassSetBoxTotal(&arm, i.swingarm_mass, w / 4, w / 4, length);
        dMassTranslate(&arm, side * w / 2, 0, 0);
        dMassAdd(&total, &arm);
    }
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, -std::atan(dy / dz));
    dMassRotate(&total, r);
    set_centred_mass(body, &total);
}

void set_stops(dJointID j, int lo_param, double lo, int hi_param, double hi) {
    dJointSetHingeParam(j, lo_param, lo);
    dJointSetHingeParam(j, hi_param, hi);
}

// Anchors and axes are given in world coordinates, and ODE ties them to the bodies as they stand
// at the call. Every body must therefore be at its rest position already, and that pose becomes
// the zero of each joint's angle or travel. No joint group is used, so bike_destroy has to destroy
// each joint itself.
void build_joints(bike *b) {
    const bike_info &i = b->info;
    dBodyID *bd = b->bodies;
    // Points from the lower fork up to the steering head. The steering hinge and the fork slider
    // share it, so the fork slides along the line it steers about.
    double axis[3] = {(double)i.steering_head[0] - i.fork_lower_position[0],
                      (double)i.steering_head[1] - i.fork_lower_position[1],
                      (double)i.steering_head[2] - i.fork_lower_position[2]};

    dJointID j = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(j, bd[BODY_FORK_LOWER], bd[BODY_FRONT_WHEEL]);
    dJointSetHingeAnchor(j, i.front_wheel.centre[0], i.front_wheel.centre[1], i.front_wheel.centre[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    b->joints[JOINT_FRONT_AXLE] = j;

    j = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(j, bd[BODY_SWINGARM], bd[BODY_REAR_WHEEL]);
    dJointSetHingeAnchor(j, i.rear_wheel.centre[0], i.rear_wheel.centre[1], i.rear_wheel.centre[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    b->joints[JOINT_REAR_AXLE] = j;

    j = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(j, bd[BODY_FORK_UPPER], bd[BODY_FRAME]);
    dJointSetHingeAnchor(j, i.steering_head[0], i.steering_head[1], i.steering_head[2]);
    dJointSetHingeAxis(j, axis[0], axis[1], axis[2]);
    // The handlebars turn at most 45 degrees either way.
    set_stops(j, dParamLoStop, -M_PI / 4, dParamHiStop, M_PI / 4);
    b->joints[JOINT_STEERING] = j;

    j = dJointCreateSlider(ode_world, nullptr);
    dJointAttach(j, bd[BODY_FORK_UPPER], bd[BODY_FORK_LOWER]);
    dJointSetSliderAxis(j, axis[0], axis[1], axis[2]);
    // The rest pose is the fork fully extended, at 0. Compression brings the upper fork toward the
    // lower one, against the axis, so the travel is negative: a fork_travel of 1 allows -1 to 0.
    // Zero bounce keeps the stops from throwing the fork back.
    dJointSetSliderParam(j, dParamLoStop, -(double)i.fork_travel);
    dJointSetSliderParam(j, dParamHiStop, 0);
    dJointSetSliderParam(j, dParamBounce, 0);
    b->joints[JOINT_FORK] = j;

    j = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(j, bd[BODY_SWINGARM], bd[BODY_FRAME]);
    dJointSetHingeAnchor(j, i.swingarm_pivot[0], i.swingarm_pivot[1], i.swingarm_pivot[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    // As with the fork, the rest pose is one end of the range, so the arm can swing only one way
    // from it.
    set_stops(j, dParamLoStop, -(double)i.swingarm_max_angle, dParamHiStop, 0);
    dJointSetHingeParam(j, dParamBounce, 0);
    b->joints[JOINT_SWINGARM] = j;

    // Anchored 50 ft ahead: turning about the second axis moves the rider
    // nearly straight up and down; the locked first axis leaves the slide
    // along the diagonal to the suspension softness set every tick.
    j = dJointCreateHinge2(ode_world, nullptr);
    dJointAttach(j, bd[BODY_RIDER], bd[BODY_FRAME]);
    dJointSetHinge2Anchor(j, 0, i.rider_point[1], -50);
    const dReal axis1[3] = {0, 1, 1}, axis2[3] = {1, 0, 0};
    dJointSetHinge2Axes(j, axis1, axis2);
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);
    b->joints[JOINT_RIDER] = j;

    // ODE writes each joint's forces and torques into these records at every step. They live
    // inside the bike, so the joints must be gone before its memory is freed.
    for (int k = 0; k < BIKE_JOINT_COUNT; k++) dJointSetFeedback(b->joints[k], &b->joint_feedback[k]);
}

void init_wheel(bike_wheel *w, dBodyID body, const wheel_geometry &g) {
    w->body = body;
    w->axle[0] = 1;
    w->axle[1] = 0;
    w->axle[2] = 0;
    w->ring_radius = g.ring_radius;
    w->tube_radius = g.tube_radius;
}

// Reads "%f,%f,%f" after a tag in a texture's info text into a colour.
void plate_colour(const char *info, const char *tag, uint8_t colour[3]) {
    // Without the tag, or with fewer than three numbers after it, the colour passed in stays as it
    // was. "[numberbackground:1,0.5,0]" gives 255, 128, 0.
    if (!info) return;
    const char *p = std::strstr(info, tag);
    if (!p) return;
    float v[3];
    if (std::sscanf(p + std::strlen(tag), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3) return;
    for (int k = 0; k < 3; k++) {
        float c = v[k] < 0 ? 0 : (v[k] > 1 ? 1 : v[k]);
        // sscanf also accepts "nan", which passes both comparisons of the clamp unchanged. It is
        // the one value not equal to itself, and it becomes 0 before the conversion to an integer.
        if (!(c == c)) c = 0;
        colour[k] = (uint8_t)std::lround(c * 255);
    }
}

// Swaps the extension for the suffix: "a/b.png" with "_norm.png" gives "a/b_norm.png". A dot
// before the last slash belongs to a folder, so "v1.2/b" becomes "v1.2/b_norm.png".
std::string replace_last_suffix(const char *name, const char *suffix) {
    std::string s = name;
    size_t dot = s.find_last_of('.');
    size_t slash = s.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.erase(dot);
    return s + suffix;
}

// Tries the three suffixes on the texture's own name, then on the alternative, and returns the
// first map that loads. 0 means no map, and with shaders off nothing is looked for.
uint32_t load_map(const char *texture_name, const char *alternative, const char *const suffixes[3]) {
    if (!render_settings.shaders_enabled) return 0;
    const char *names[2] = {texture_name, alternative};
    for (const char *n : names) {
        if (!n) continue;
        for (int k = 0; k < 3; k++) {
            uint32_t t = texture_load(replace_last_suffix(n, suffixes[k]).c_str());
            if (t) return t;
        }
    }
    return 0;
}

// The alternative name under which a texture's normal and specular maps are
// looked for: the default texture's variant for the final name, else the default.
void load_maps(const char *final_name, const char *default_name, uint32_t *normal, uint32_t *specular) {
    *normal = *specular = 0;
    if (!final_name) return;
    // The extension given here never reaches a file name, since load_map cuts it off again. For
    // the default "bike.png" and the final name "x-red-7.png" the variant is "bike-red.foo", and
    // the first map tried under it is "bike-red_norm.seq".
    char *variant = variant_model_name(default_name, final_name, ".foo");
    const char *alternative = variant ? variant : default_name;
    *normal = load_normal_map(final_name, alternative);
    *specular = load_specular_map(final_name, alternative);
    // The alternative may point into this string, so it is freed only after both lookups.
    std::free(variant);
}

// A texture name given from outside (the network, a demo, the configuration):
// loaded only when it is a plain data name; a refused one counts as none.
const char *checked_texture_name(const char *name, uint32_t *texture) {
    *texture = 0;
    if (!name || !*name) return nullptr;
    *texture = texture_load_external(name);
    // A safe name that fails to load is still returned, with the texture at 0. The model variants
    // are then tried under it, and bike_create falls back to the default because of the missing
    // texture.
    if (!*texture && !texture_name_is_safe(name)) return nullptr;
    return name;
}

}  // namespace

// Builds the wheel from a sphere for the hub and sixteen small spheres for the tyre, one every
// 22.5 degrees on a ring in the y-z plane, as the axle lies along x. A tyre_mass of 8 puts 0.5 in
// each, which gives the wheel the inertia of a rim rather than of a ball.
void set_wheel_mass(dBodyID wheel, const wheel_geometry *g) {
    dMass total, part;
    dMassSetZero(&total);
    dMassSetSphereTotal(&total, g->hub_mass, g->hub_radius);
    for (int k = 0; k < 16; k++) {
        double a = k * M_PI / 8;
        dMassSetZero(&part);
        dMassSetSphereTotal(&part, (double)g->tyre_mass / 16, g->tube_radius);
        dMassTranslate(&part, 0, g->ring_radius * std::cos(a), g->ring_radius * std::sin(a));
        dMassAdd(&total, &part);
    }
    set_centred_mass(wheel, &total);
}

// Carries the part between the first two dashes of the texture's base name over to the model's
// name: "models/frame.dm" with "tex/bike-blue-12.png" and ".dm" gives "models/frame-blue.dm".
// Returns null when either name is null, the file has no extension or the texture has fewer than
// two dashes. The caller frees the result.
char *variant_model_name(const char *file_name, const char *texture_name, const char *suffix) {
    if (!file_name || !texture_name) return nullptr;
    const char *dot = std::strrchr(file_name, '.');
    // A slash after the last dot means that the dot belongs to a folder and the file has no
    // extension.
    if (!dot || std::strchr(dot, '/')) return nullptr;
    const char *base = std::strrchr(texture_name, '/');
    base = base ? base + 1 : texture_name;
    const char *first = std::strchr(base, '-');
    if (!first) return nullptr;
    const char *second = std::strchr(first + 1, '-');
    if (!second) return nullptr;
    std::string result(file_name, (size_t)(dot - file_name));
    result.append(first, (size_t)(second - first));
    result += suffix;
    return xstrdup(result.c_str());
}

// Loads the model that goes with a texture. Without a variant name the plain model is loaded; with
// one, the variant is tried in the model's folder and then in the texture's. A missing variant
// does not fall back to the plain model but gives null, which bike_create answers for the main
// parts by going back to the default texture.
mesh_part *load_model_variant(const char *model_name, const char *texture_name, int warn) {
    char *variant = texture_name ? variant_model_name(model_name, texture_name, ".dm") : nullptr;
    if (!variant) {
        mesh_part *m = model_load(model_name);
        if (!m && warn) console_printf("Warning: Can't load %.900s", model_name);
        return m;
    }
    mesh_part *m = model_load(variant);
    if (!m) {
        const char *slash = std::strrchr(texture_name, '/');
        if (slash) {
            // Only the variant's base name is kept, without a leading '@': "@frame-blue.dm" with
            // the texture "mods/bike-blue-12.png" is looked for as "mods/frame-blue.dm".
            const char *vs = std::strrchr(variant, '/');
            const char *base = vs ? vs + 1 : (variant[0] == '@' ? variant + 1 : variant);
            std::string other(texture_name, (size_t)(slash + 1 - texture_name));
            other += base;
            m = model_load(other.c_str());
            if (!m && warn) console_printf("Warning: Can't load %.450s or %.450s", variant, other.c_str());
        } else if (warn) {
            console_printf("Warning: Can't load %.900s", variant);
        }
    }
    std::free(variant);
    return m;
}

// The suffixes are in order of preference: the first one that loads is used, even when the others
// exist too.
uint32_t load_normal_map(const char *texture_name, const char *alternative) {
    static const char *const suffixes[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    return load_map(texture_name, alternative, suffixes);
}

uint32_t load_specular_map(const char *texture_name, const char *alternative) {
    static const char *const suffixes[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    return load_map(texture_name, alternative, suffixes);
}

// Makes a bike in its rest pose at the model's origin, with engine state and controls at zero;
// bike_destroy frees it. Appearance is loaded first, then the geometry is copied in, and the
// bodies, masses and joints are built from that copy. The number and the texture names may be
// null, and a refused name counts as null.
bike *bike_create(const char *model_id, int rider_id, const char *number, const char *gear_texture,
                  const char *helmet_texture, const char *bike_texture, const char *wheel_texture) {
    RV_ASSERT(ode_world, "a bike made before the world");
    const bike_info *info = bike_info_lookup_or_fallback(model_id);
    bike *b = static_cast<bike *>(xmalloc(sizeof(bike)));
    // Zeroed so that every handle, pointer and counter not set below reads as none.
    std::memset(b, 0, sizeof *b);

    b->frame_shape = shape_load(info->frame_shape);
    b->fork_upper_shape = shape_load(info->fork_upper_shape);
    b->fork_lower_shape = shape_load(info->fork_lower_shape);
    b->swingarm_shape = shape_load(info->swingarm_shape);
    b->rider_shape = shape_load(info->rider_shape);
    b->front_wheel_shape = shape_load(info->front_wheel_shape);
    b->rear_wheel_shape = shape_load(info->rear_wheel_shape);

    // From here on each texture parameter holds the name really in use, which picks the model
    // variants and later the maps. It is changed again if a default takes over.
    bike_texture = checked_texture_name(bike_texture, &b->bike_texture);
    wheel_texture = checked_texture_name(wheel_texture, &b->wheels_texture);
    gear_texture = checked_texture_name(gear_texture, &b->body_texture);
    helmet_texture = checked_texture_name(helmet_texture, &b->head_texture);

    // Kept as a function because it runs a second time, replacing every model of the group, when
    // the default texture takes over.
    auto load_bike_models = [&](const char *tex) {
        b->frame_model = load_model_variant(info->frame_model, tex, 1);
        b->side_plates_model = load_model_variant(info->side_plates_model, tex, 1);
        b->fork_upper_model = load_model_variant(info->fork_upper_model, tex, 1);
        b->front_plate_model = load_model_variant(info->front_plate_model, tex, 1);
        b->fork_lower_model = load_model_variant(info->fork_lower_model, tex, 1);
        b->swingarm_model = load_model_variant(info->swingarm_model, tex, 1);
    };
    auto load_wheel_models = [&](const char *tex) {
        b->front_wheel_model = load_model_variant(info->front_wheel_model, tex, 1);
        b->rear_wheel_model = load_model_variant(info->rear_wheel_model, tex, 1);
    };
    auto load_body_models = [&](const char *tex) {
        // The rider plate and the body_fp model may be missing without a warning, and the fallback
        // below does not look at them either.
        b->rider_plate_model = load_model_variant(info->rider_plate_model, tex, 0);
        b->body_model = load_model_variant(info->body_model, tex, 1);
        b->body_fp_model = load_model_variant(info->body_fp_model, tex, 0);
    };
    load_bike_models(bike_texture);
    load_wheel_models(wheel_texture);
    load_body_models(gear_texture);
    b->head_model = load_model_variant(info->head_model, helmet_texture, 1);

    // If either the texture or the frame's model is missing, both are replaced, so that the
    // texture and the models are picked by the same name. The wheels, body and head below follow
    // the same rule.
    if (!b->bike_texture || !b->frame_model) {
        bike_texture = info->default_bike_texture;
        b->bike_texture = texture_load(bike_texture);
        load_bike_models(bike_texture);
    }
    if (!b->wheels_texture || !b->front_wheel_model || !b->rear_wheel_model) {
        wheel_texture = info->default_wheels_texture;
        b->wheels_texture = texture_load(wheel_texture);
        load_wheel_models(wheel_texture);
    }
    if (!b->body_texture || !b->body_model) {
        gear_texture = info->default_body_texture;
        b->body_texture = texture_load(gear_texture);
        load_body_models(gear_texture);
    }
    if (!b->head_texture || !b->head_model) {
        helmet_texture = info->default_head_texture;
        b->head_texture = texture_load(helmet_texture);
        b->head_model = load_model_variant(info->head_model, helmet_texture, 1);
    }

    // A black number on white, unless the bike texture's info text says otherwise.
    uint8_t background[3] = {255, 255, 255}, foreground[3] = {0, 0, 0};
    const char *tags = b->bike_texture ? texture_get_info(b->bike_texture) : nullptr;
    plate_colour(tags, "[numberbackground:", background);
    plate_colour(tags, "[numberforeground:", foreground);
    std::snprintf(b->number_text, sizeof b->number_text, "%s", number ? number : "");
    // The plate's size is taken from the growth of the global count, so that bike_destroy can
    // subtract exactly the same amount.
    long bytes_before_plate = texture_bytes_used;
    b->plate_texture = texture_create_plate(b->number_text, 128, 128, background, foreground);
    b->plate_texture_bytes = texture_bytes_used - bytes_before_plate;

    // The name is passed only if its texture loaded; a null name leaves both maps at 0.
    load_maps(b->bike_texture ? bike_texture : nullptr, info->default_bike_texture, &b->bike_normal_map,
              &b->bike_specular_map);
    load_maps(b->wheels_texture ? wheel_texture : nullptr, info->default_wheels_texture, &b->wheels_normal_map,
              &b->wheels_specular_map);
    load_maps(b->body_texture ? gear_texture : nullptr, info->default_body_texture, &b->body_normal_map,
              &b->body_specular_map);
    load_maps(b->head_texture ? helmet_texture : nullptr, info->default_head_texture, &b->head_normal_map,
              &b->head_specular_map);

    // Has to come before the bodies are made: rest_position, the mass functions and build_joints
    // all read the bike's own copy.
    b->info = *info;
    b->engine_inertia = info->engine_inertia;

    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        b->bodies[k] = dBodyCreate(ode_world);
        place_body(b->bodies[k], rest_position(b, k));
    }
    // ODE's default way of advancing a rotation loses accuracy on fast-spinning bodies; the finite
    // mode is meant for wheels like these.
    dBodySetFiniteRotationMode(b->bodies[BODY_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(b->bodies[BODY_REAR_WHEEL], 1);

    frame_box_mass(b, 1.0f / 3);
    set_wheel_mass(b->bodies[BODY_FRONT_WHEEL], &b->info.front_wheel);
    set_wheel_mass(b->bodies[BODY_REAR_WHEEL], &b->info.rear_wheel);
    fork_mass(b->bodies[BODY_FORK_UPPER], b->info);
    fork_mass(b->bodies[BODY_FORK_LOWER], b->info);
    swingarm_mass(b->bodies[BODY_SWINGARM], b->info);

    init_wheel(&b->front_contact, b->bodies[BODY_FRONT_WHEEL], b->info.front_wheel);
    init_wheel(&b->rear_contact, b->bodies[BODY_REAR_WHEEL], b->info.rear_wheel);

    build_joints(b);

    // A list that can't be set up stays empty, and its first append tries again.
    int lists_ready = growable_array_init(&b->gate_ticks, sizeof(int));
    // The &= makes every list get its attempt, even after an earlier one has failed.
    lists_ready &= growable_array_init(&b->line_samples[0], LINE_POINT_BYTES);
    lists_ready &= growable_array_init(&b->line_samples[1], LINE_POINT_BYTES);
    lists_ready &= growable_array_init(&b->robot_path, LINE_POINT_BYTES);
    if (!lists_ready) log_printf("No memory for the bike's gate and line lists\n");

    bike_setup_defaults(b);
    // Summed from the bodies rather than from the info, so it includes whatever the mass functions
    // above really set.
    double total = 0;
    for (dBodyID body : b->bodies) {
        dMass m;
        dBodyGetMass(body, &m);
        total += m.mass;
    }
    b->total_mass = (float)total;
    bike_reset(b);
    b->rider_id = rider_id;
    return b;
}

// Accepts null. Joints go before the bodies they connect, and both before the memory that holds
// their feedback records. The plate is the one texture deleted here, which needs a current OpenGL
// context; the other textures and the models are left alone.
void bike_destroy(bike *b) {
    if (!b) return;
    for (dJointID &j : b->joints) {
        if (j) dJointDestroy(j);
        j = nullptr;
    }
    for (dBodyID &body : b->bodies) {
        if (body) dBodyDestroy(body);
        body = nullptr;
    }
    growable_array_free(&b->gate_ticks);
    growable_array_free(&b->line_samples[0]);
    growable_array_free(&b->line_samples[1]);
    growable_array_free(&b->robot_path);
    if (b->plate_texture) {
        GLuint name = b->plate_texture;
        glDeleteTextures(1, &name);
        texture_bytes_used -= b->plate_texture_bytes;
    }
    // Each bike loads its own set of shapes in bike_create and therefore frees them.
    shape *shapes[7] = {b->frame_shape, b->fork_upper_shape,  b->fork_lower_shape, b->swingarm_shape,
                        b->rider_shape, b->front_wheel_shape, b->rear_wheel_shape};
    for (shape *s : shapes) std::free(s);
    std::free(b);
}

// Puts the rider back on the seat wherever the frame is now. The offset is in the frame's own
// axes: a rider_point 1 above frame_position lands above an upright frame, but beside one lying on
// its side. The rider is moved before the joint is attached, so that the joint starts with no
// error to pull out. The rider's velocity is not touched.
void bike_seat_rider(bike *b) {
    dBodyID frame = b->bodies[BODY_FRAME], rider = b->bodies[BODY_RIDER];
    const bike_info &i = b->info;
    dVector3 p;
    dBodyGetRelPointPos(frame, (double)i.rider_point[0] - i.frame_position[0],
                        (double)i.rider_point[1] - i.frame_position[1], (double)i.rider_point[2] - i.frame_position[2],
                        p);
    dBodySetPosition(rider, p[0], p[1], p[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointAttach(b->joints[JOINT_RIDER], rider, frame);
}

// Returns the bike to the state of a new one: rest pose at the model's origin, not on the ground,
// with no history and no input. The caller turns and places it afterwards. Textures, models,
// masses and rider_id are kept.
void bike_reset(bike *b) {
    RV_ASSERT(b, "a reset of no bike");
    for (int k = 0; k < BIKE_BODY_COUNT; k++) place_body(b->bodies[k], rest_position(b, k));

    b->gates_passed = 0;
    b->gear = 0;
    b->shift_request = 0;
    // Only the counts are cleared; the lists themselves are not freed.
    b->gate_ticks.count = 0;
    b->line_samples[0].count = 0;
    b->line_samples[1].count = 0;
    b->robot_path.count = 0;
    b->robot_segment = b->path_index = b->last_advance_tick = b->recovery_countdown = b->personality = 0;
    b->start_timer = 0;
    b->smoothed_throttle = 0;
    b->throttle = b->clutch = b->front_brake_control = b->rear_brake_control = 0;
    b->steer = b->sit_dab = b->dab_ramp = b->back_up = b->lean = 0;
    b->windup = 0;
    b->engine_speed = 0;
    for (int &id : b->recent_line_ids) id = 0;
    b->grace_counter = 0;
    b->stall_flag = 0;
    b->cancelled_parities = 0;
    b->crash_timer = 0;
    b->crash_count = 0;
    b->finished = 0;
    b->lean_factor = 0;
    std::memset(b->rider_velocity_ring, 0, sizeof b->rider_velocity_ring);

    // Ticks count from 0 upward, so a 0 here could be taken for an event at the start. These
    // values lie before that instead.
    b->grip_limit_tick = -1000000;
    b->last_bike_contact_tick = -1;
    b->first_bike_contact_tick = -1;
    b->landing_multiplier = 1;
    b->activity = 1;

    // Comes after the frame has been placed, since the seat is worked out from it, and joins the
    // rider again if a crash had let go of him.
    bike_seat_rider(b);

    // Clears the forces of the last step, which would otherwise be read as loads on the newly
    // placed bike.
    for (dJointFeedback &f : b->joint_feedback) {
        for (int k = 0; k < 3; k++) f.f1[k] = f.t1[k] = f.f2[k] = f.t2[k] = 0;
    }
    std::memset(b->wheel_track_ring, 0, sizeof b->wheel_track_ring);
    b->wheel_track_index[0] = b->wheel_track_index[1] = 0;
}

// Moves every body by the same distance, so the joints stay satisfied. Rotations and velocities
// are kept.
void bike_translate(bike *b, float dx, float dy, float dz) {
    RV_ASSERT(b && std::isfinite(dx) && std::isfinite(dy) && std::isfinite(dz),
              "a bike moved by a distance that is not a number");
    for (dBodyID body : b->bodies) {
        const dReal *p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// Turns the bike about the world's origin and sets each body's rotation to the new one instead of
// adding to the old. It therefore belongs between bike_reset and any move: a bike already at (100,
// 0, 0) and turned 90 degrees about y would end up at (0, 0, -100). Velocities are not turned.
void bike_rotate(bike *b, float ax, float ay, float az, float angle) {
    RV_ASSERT(b && ax * ax + ay * ay + az * az > 0 && std::isfinite(angle),
              "a bike turned about no axis or by an angle that is not a number");
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (dBodyID body : b->bodies) {
        const dReal *p = dBodyGetPosition(body);
        dVector3 q;
        dMultiply0_331(q, r, p);
        dBodySetPosition(body, q[0], q[1], q[2]);
        dBodySetRotation(body, r);
    }
}

// Moves the bike by x, the ground's height and z, so it must still be near the origin, as after
// bike_reset. It is then raised one step at a time until nothing touches the terrain, and lowered
// by set_down. Returns 0 if it still touches at the last try, and then it is not lowered.
int bike_stand_on_ground(bike *b, float x, float z, float set_down) {
    RV_ASSERT(b && contact_group && std::isfinite(x) && std::isfinite(z),
              "a bike stood before the contact group or at a place that is not a number");
    RV_ASSERT(set_down >= 0 && set_down < BIKE_STAND_STEP, "a set-down height outside one stand step");
    const terrain *t = &track_terrain;
    int stall = b->stall_flag;
    bike_translate(b, x, t->heights ? terrain_height(t, x, z) : 0.0f, z);
    int clear = 0;
    for (int step = 0; step < BIKE_STAND_MAX_STEPS; step++) {
        if (!bike_collide_terrain(b)) {
            clear = 1;
            break;
        }
        // The collision test leaves contact joints in the group. They belong to a position the
        // bike is about to leave and would push on it in the next physics step.
        dJointGroupEmpty(contact_group);
        // No raise follows the last test, so a failed search leaves the bike at a height that was
        // tested. With 3 steps allowed it is tested at 0, 1 and 2 steps up.
        if (step + 1 < BIKE_STAND_MAX_STEPS) bike_translate(b, 0, BIKE_STAND_STEP, 0);
    }
    // A part touching the ground during the search is no mishap of the rider.
    b->stall_flag = stall;
    if (clear && set_down > 0) bike_translate(b, 0, -set_down, 0);
    return clear;
}

namespace {

bool finite3(const dReal *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A detached joint has no bodies, so both ends are tested.
bool joint_attached(dJointID j) { return j && dJointGetBody(j, 0) && dJointGetBody(j, 1); }

}  // namespace

// Checks the rules the rest of the code relies on, changing nothing. The first one broken is
// logged and gives 0; a sound bike gives 1.
int bike_validate(const bike *b) {
    if (!b) {
        log_printf("bike_validate: no bike\n");
        return 0;
    }
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        dBodyID body = b->bodies[k];
        const dReal *q = body ? dBodyGetQuaternion(body) : nullptr;
        // The test for a missing body comes first and ends the condition, so the null quaternion
        // is never read.
        if (!body || !finite3(dBodyGetPosition(body)) || !finite3(q) || !std::isfinite(q[3]) ||
            !finite3(dBodyGetLinearVel(body)) || !finite3(dBodyGetAngularVel(body))) {
            log_printf("bike_validate: body %d missing or not finite\n", k);
            return 0;
        }
    }
    for (int k = 0; k < BIKE_JOINT_COUNT; k++) {
        if (k == JOINT_RIDER) continue;
        if (!joint_attached(b->joints[k])) {
            log_printf("bike_validate: joint %d not attached\n", k);
            return 0;
        }
    }
    bool crashed = b->crash_timer > 0;
    // The rider is joined to the frame exactly when no crash is running, so the two flags must
    // differ. Attached with a timer of 0 passes; attached with a timer of 5 fails.
    if (!b->joints[JOINT_RIDER] || joint_attached(b->joints[JOINT_RIDER]) == crashed) {
        log_printf("bike_validate: rider joint %s while the crash timer is %d\n", crashed ? "attached" : "detached",
                   b->crash_timer);
        return 0;
    }
    // The ranges are written as negated tests so that a NaN, for which every comparison is false,
    // is caught too.
    if (b->crash_timer < 0 || !(b->activity >= 0 && b->activity <= 1) || !(b->dab_ramp >= 0 && b->dab_ramp <= 1)) {
        log_printf("bike_validate: timer out of range (crash %d, activity %g, dab ramp %g)\n", b->crash_timer,
                   (double)b->activity, (double)b->dab_ramp);
        return 0;
    }
    if (!std::isfinite(b->grace_counter) || !std::isfinite(b->landing_multiplier) || !std::isfinite(b->engine_speed) ||
        !std::isfinite(b->windup)) {
        log_printf("bike_validate: counter not finite (grace %g, landing %g, engine %g, windup %g)\n",
                   (double)b->grace_counter, (double)b->landing_multiplier, (double)b->engine_speed, (double)b->windup);
        return 0;
    }
    return 1;
}

// Activity runs from 0 to 1, and the functions below keep the bodies enabled only above 0.25. At
// or below that, forces may have gathered while the bodies were not stepped, so they are dropped
// before the bodies are enabled.
void bike_set_active(bike *b) {
    if (b->activity <= 0.25f) zero_forces(b);
    b->activity = 1;
    enable_bodies(b, true);
}

void bike_set_inactive(bike *b) {
    if (b->activity <= 0.25f) zero_forces(b);
    b->activity = 0;
    enable_bodies(b, false);
}

// What happens depends on how far the activity has sunk. At 0 the bike comes fully awake; above
// 0.25 nothing changes; in between, say at 0.1, it is lifted only to 0.25 and its bodies stay
// disabled.
void bike_wake(bike *b) {
    if (b->activity == 0) {
        zero_forces(b);
        b->activity = 1;
        enable_bodies(b, true);
    } else if (b->activity > 0.25f) {
        // still simulated
    } else {
        zero_forces(b);
        b->activity = 0.25f;
        enable_bodies(b, false);
    }
}

// Lowers the activity by 1/128 a call. From 1 it takes 96 calls to reach 0.25, where the bodies
// are disabled, and 32 more to reach 0, where it stays. The fraction is exact in binary, so these
// counts hold without rounding.
void bike_decay_activity(bike *b) {
    float old = b->activity;
    if (old <= 0) return;
    float now = old - 1.0f / 128;
    if (old <= 0.25f) zero_forces(b);
    if (now < 0) now = 0;
    if (now > 1) now = 1;
    b->activity = now;
    enable_bodies(b, now > 0.25f);
}
