// The "lighting" file: sun, ambient, planes and dynamic lighting, the sky
// and environment textures, the fog and the flares.
#include "race/track_lighting.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <GL/gl.h>

#include "core/stream.h"
#include "core/util.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/log.h"

// Turns a track's lighting file into the scene's light record, sky and environment textures, fog
// and flares. A load first puts back the defaults, except the fog colour, then splits each line
// into an identifier and a value and stores it. Flare elements gather in a pending flare until a
// "flare_point" or "flare_vector" line gives its position and appends it. Only after the whole
// file is read are the clip planes limited, the sun vector normalised, missing textures filled in
// and the fog handed to GL.
const track_lighting_t lighting_file_defaults = {
    {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0, 0.25f, 5000.0f};
uint32_t sky_textures[SKY_FACES];
uint32_t environment_texture;
float fog_colour[4] = {0.55f, 0.7f, 0.9f, 1.0f};
float fog_density;
growable_array flares;

namespace {

const float near_plane_min = 1.0f / 1024, near_plane_max = 0.875f, far_plane_max = 1048576.0f;

int finite_all(const float *v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return 0;
    return 1;
}

// The numbers go through a local copy, so a malformed or non-finite triple leaves out as it was.
int scan3(const char *value, float out[3]) {
    float v[3];
    if (std::sscanf(value, " [ %f %f %f ] ", &v[0], &v[1], &v[2]) != 3 || !finite_all(v, 3)) return 0;
    for (int k = 0; k < 3; k++) out[k] = v[k];
    return 1;
}

// Eight white elements of size 1, none counted yet; each "flare_element" line claims the next one.
flare empty_flare() {
    flare f{};
    f.directional = 1;
    for (int e = 0; e < FLARE_ELEMENTS; e++) {
        f.size[e] = 1;
        for (int k = 0; k < 3; k++) f.colour[e][k] = 1;
    }
    return f;
}

// One "identifier value" line; 0 for an unknown identifier.
int apply_line(const std::string &id, const char *value, flare *pending) {
    track_lighting_t &l = track_lighting;
    // In the order of the SKY_ enum, because the position found here is the index into
    // sky_textures.
    static const char *const sky_ids[SKY_FACES] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
    if (id == "sun_vector") {
        scan3(value, l.sun_direction);
    } else if (id == "sun_color") {
        scan3(value, l.sun_colour);
    } else if (id == "ambient") {
        scan3(value, l.ambient_colour);
    } else if (id == "global_ambient") {
        scan3(value, l.global_ambient_colour);
    } else if (id == "sky_env") {
        // An empty value gives 0, which lighting_load later replaces with the default environment
        // texture.
        environment_texture = value[0] ? texture_load_external(value) : 0;
    } else if (id == "flare_element") {
        float v[6];
        char name[1024];
        // The name ends at the first white space, and 1023 characters leave room for the
        // terminator. A flare that already has eight elements ignores further ones.
        if (std::sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], name) ==
                7 &&
            finite_all(v, 6) && pending->element_count < FLARE_ELEMENTS) {
            int e = pending->element_count++;
            pending->placement[e][0] = v[0];
            pending->placement[e][1] = v[1];
            for (int k = 0; k < 3; k++) pending->colour[e][k] = v[2 + k];
            pending->size[e] = v[5];
            pending->texture[e] = texture_load_external(name);
        }
    } else if (id == "flare_point" || id == "flare_vector") {
        // Numbers that don't scan leave the position 0.
        float p[3] = {0, 0, 0};
        std::sscanf(value, " [ %f %f %f ] ", &p[0], &p[1], &p[2]);
        for (int k = 0; k < 3; k++) pending->position[k] = std::isfinite(p[k]) ? p[k] : 0;
        pending->directional = id == "flare_vector";
        // The pending flare is cleared even when the append fails, so its elements don't end up in
        // the next flare.
        if (!growable_array_append(&flares, pending)) log_printf("Flare left out -- out of memory\n");
        *pending = empty_flare();
    } else if (id == "fog") {
        float v[4];
        if (std::sscanf(value, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4 && finite_all(v, 4)) {
            // Only red, green and blue are set; the fourth component keeps its 1.
            for (int k = 0; k < 3; k++) fog_colour[k] = v[k];
            fog_density = v[3];
        }
    } else if (id == "dynamic_lighting") {
        int on = 0;
        std::sscanf(value, "%d", &on);
        l.dynamic_lighting = on > 0 ? 1 : 0;
    } else if (id == "near_plane" || id == "far_plane") {
        float v;
        // Stored unchecked against the limits, which lighting_load applies after the last line, so
        // the two planes may come in either order.
        if (std::sscanf(value, "%f", &v) == 1 && std::isfinite(v))
            (id == "near_plane" ? l.near_plane : l.far_plane) = v;
    } else {
        for (int f = 0; f < SKY_FACES; f++)
            if (id == sky_ids[f]) {
                sky_textures[f] = value[0] ? texture_load_external(value) : 0;
                return 1;
            }
        // Only an unknown identifier gives 0 and stops the reading. A known one with a bad value
        // still counts as handled.
        return 0;
    }
    return 1;
}

void read_file(data_stream *in) {
    flare pending = empty_flare();
    char line[1024];
    while (stream_gets(in, line, sizeof line)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        size_t end = std::strlen(p);
        while (end > 0 && (p[end - 1] == '\n' || p[end - 1] == '\r' || p[end - 1] == ' ' || p[end - 1] == '\t' ||
                           p[end - 1] == '\f' || p[end - 1] == '\v'))
            end--;
        if (end == 0) continue;
        std::string text(p, end);
        // "sun_color  [ 1 1 1 ]" splits into "sun_color" and "[ 1 1 1 ]". A line without a blank
        // is all identifier, with an empty value.
        size_t cut = text.find_first_of(" \t");
        std::string id = text.substr(0, cut);
        std::string value;
        if (cut != std::string::npos) {
            size_t start = text.find_first_not_of(" \t", cut);
            if (start != std::string::npos) value = text.substr(start);
        }
        if (!apply_line(id, value.c_str(), &pending)) {
            console_printf("Error reading lighting: Unknown identifier '%.950s'\n", id.c_str());
            // Values from the lines above the unknown one stay in force.
            break;
        }
    }
}

}  // namespace

void flares_free() { growable_array_free(&flares); }

void lighting_apply_fog() {
    // Only with a GL context to set it in.
    if (!app_window) return;
    // The exponential mode keeps e^(-density * distance) of a surface's own colour: about 37% at
    // density 0.001 and distance 1000, and all of it at density 0.
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, fog_density);
    glFogfv(GL_FOG_COLOR, fog_colour);
}

void lighting_load(const char *path) {
    track_lighting = lighting_file_defaults;
    for (uint32_t &t : sky_textures) t = 0;
    environment_texture = 0;
    fog_density = 0;
    growable_array_free(&flares);
    // A list that can't be set up stays empty, and its first append tries again.
    if (!growable_array_init(&flares, sizeof(flare))) log_printf("No memory for the flares\n");
    data_stream *in = stream_open(path, "rb");
    track_lighting_t &l = track_lighting;
    if (!in) {
        // No file: the default light with a unit sun vector, and no fog
        // either, whatever the previous track had.
        float length = std::sqrt(3.0f);
        // The default vector is (1, 1, 1), of length sqrt(3), so each component becomes about
        // 0.577.
        for (int k = 0; k < 3; k++) l.sun_direction[k] /= length;
        lighting_apply_fog();
        return;
    }
    read_file(in);
    stream_close(in);

    // The near plane is settled first because it is the lower bound of the far one. A near of 2
    // with a far of 0.5 ends with both at 0.875.
    if (!(l.near_plane >= near_plane_min)) l.near_plane = near_plane_min;
    if (l.near_plane > near_plane_max) l.near_plane = near_plane_max;
    if (l.near_plane > l.far_plane)
        l.far_plane = l.near_plane;
    else if (l.far_plane > far_plane_max)
        l.far_plane = far_plane_max;

    float *s = l.sun_direction;
    float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // Very large components overflow when squared and make the length infinite; they get the
    // default direction too, as dividing by infinity would leave a zero vector.
    if (!(length > 0) || !std::isfinite(length)) {
        // A zero sun has no direction: the default one.
        for (int k = 0; k < 3; k++) s[k] = lighting_file_defaults.sun_direction[k];
        length = std::sqrt(3.0f);
    }
    for (int k = 0; k < 3; k++) s[k] /= length;

    static const char *const defaults[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                    "@sky-u.ppm"};
    // Runs after the file so that a default is loaded only for a face that is still 0.
    for (int f = 0; f < SKY_FACES; f++)
        if (!sky_textures[f]) sky_textures[f] = texture_load(defaults[f]);
    if (!environment_texture) environment_texture = texture_load("@sky-env.ppm");
    lighting_apply_fog();
}
