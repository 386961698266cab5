// The ground of the sample tracks: "rabbithill" (the real track: a hill, a
// closed course with its jumps, berms and whoops, four materials with corner
// transitions) and the small "flats" for tests, each inside an earth bank
// round its field's edge. Heights go through the same quantisation, writers
// and lighting rule as the game's own save, so a load followed by a save
// reproduces every file byte for byte.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datagen.h"
#include "gfx/png.h"
#include "gfx/scene.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

const double pi = 3.14159265358979323846;
// The rhythm section's mounds: three doubles.
constexpr int RHYTHM_MOUNDS = 6;
constexpr double RHYTHM_SPACING_FT = 35;
// The whoops: eight bumps of 0.75 ft, 15 ft apart, inside the 120 ft of the
// bend east of the hill between its two tighter parts. Their crests are
// rolled at 18-19 ft/s; with ten bumps of 1.5 ft 12 ft apart the lines could
// roll them at 11 ft/s only, where a bike pitching from bump to bump with
// its front wheel light has too little steering lock to pick up a lean, and
// robots drifted off their line and fell over at walking pace. At 1 ft high
// (rolled at 16.6 ft/s) a robot still came up each face 2 ft/s slow and
// opened the throttle wide: below 30 ft/s the bike is in its lowest gear,
// whose clutch bites only once the engine has revved past its shift-down
// speed, so the rear wheel spun and the front wheel lifted on every crest.
constexpr double WHOOP_HEIGHT_FT = 0.75;
// The ground under the whoops lies level across the track from this many
// feet before the first whoop to this many past it, the bend's banking
// running out before and back in after over WHOOPS_LEVEL_RUN_FT.
constexpr double WHOOPS_LEVEL_BEFORE_FT = 15, WHOOPS_LEVEL_FT = 45, WHOOPS_LEVEL_RUN_FT = 30;
constexpr double BIG_DOUBLE_FLOOR_FT = 4;
// A berm's banking runs in and out over this many feet either side of its
// turn's ends.
constexpr double BANK_RUN_FT = 15;
// The last turn's bank runs out onto the start straight between these course
// feet either side of the lap's end (from the bend's last feet before its
// apex, at the lap's end, to short of the ground the starting gate stands
// on), its inside climbing back to the straight's level at one rate but over
// the eases at either end, where the rate runs over from the turn's and down
// to nothing. Run out like the other berms, the inside lanes climbed 4 ft at
// up to 17 % within 25 ft, where the lines speed up hardest while still
// leaning out of the turn: a 125 coming up it at full throttle unloaded its
// front wheel, lost its lean and slid to the inside on its side, and the
// riders behind rode into it. The eases keep the crests they make (the
// outside lanes' as the run-out begins, the inside lanes' at the top of the
// climb) gentler than the berms' own: a sharper one is taken for a take-off
// by the lines, which then hold the take-off speed for seconds before it.
// Ending 12 ft short of the grid, it leaves the ground under the gate's
// bikes as it was.
constexpr int LAST_TURN_RUN_OUT_FROM_U = -14, LAST_TURN_RUN_OUT_TO_U = 48;
constexpr double LAST_TURN_EASE_IN_FT = 16, LAST_TURN_EASE_OUT_FT = 16;
// The climb's step-up face: 6 ft up over this run.
constexpr double STEP_UP_FACE_FT = 40;
// The big double's lip: 8 ft up over this run.
constexpr double BIG_DOUBLE_LIP_FACE_FT = 22;
// The flats ramp's ends: level ground this far inside the fence rows across
// it, then a side face rising to the full ramp over this run.
constexpr double FLATS_RAMP_CLEAR_FT = 40, FLATS_RAMP_SIDE_FT = 40;
// Flats' sand behind the starting gate's pad reaches out to the ring's dirt
// at this distance from the field's middle (ft).
constexpr double FLATS_SAND_RADIUS_FT = 90;

// Smooth value noise in 0..1 with the given cell size.
double value_noise(double x, double z, double cell, uint32_t seed) {
    double u = x / cell, v = z / cell;
    int X = (int)std::floor(u), Z = (int)std::floor(v);
    double fu = u - X, fv = v - Z;
    auto corner = [&](int a, int b) {
        return (datagen_hash((uint32_t)a * 73856093U ^ (uint32_t)b * 19349663U ^ seed) & 0xffff) / 65535.0;
    };
    auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    double su = smooth(fu), sv = smooth(fv);
    double a = corner(X, Z) + (corner(X + 1, Z) - corner(X, Z)) * su;
    double b = corner(X, Z + 1) + (corner(X + 1, Z + 1) - corner(X, Z + 1)) * su;
    return a + (b - a) * sv;
}

struct material {
    const char *name;
    uint8_t hue[3];
    const char *lines;  // its tileinfo lines before "addtile"
};

// dirt, loam, grass, sand (in this order in every tileinfo).
const material materials[4] = {
    {"dirt",
     {150, 105, 65},
     "friction 1.05 5\nfriction 1.0 30\nfriction 0.85 80\n"
     "roll_resist 4 10 5\nroll_resist 5 14 60\n"
     "roost texture=@roost.png count=10 size=0.25 grow=4 r=120 g=90 b=60 a=255 fade_a=-256\n"
     "erode_depth 1.0\nerode_lower 50\nerode_upper 150\n"},
    {"loam",
     {95, 65, 40},
     "friction 1.15 5\nfriction 1.05 30\nfriction 0.9 80\n"
     "roll_resist 6 16 5\nroll_resist 7 20 60\n"
     "roost texture=@roost.png count=14 dig=1.5 size=0.3 grow=5 r=80 g=55 b=35 a=255 fade_a=-256\n"
     "erode_depth 1.8\nerode_radius 4.5\nerode_max_slope 0.35\n"},
    {"grass",
     {70, 140, 55},
     "friction 0.8 5\nfriction 0.7 30\nfriction 0.6 80\n"
     "roll_resist 8 22 5\nroll_resist 9 26 60\n"
     "roost texture=@roost.png count=4 size=0.2 grow=3 r=70 g=120 b=50 a=200 fade_a=-384\n"
     "erode_depth 0.3\nerode_on_speed 20\n"},
    {"sand",
     {220, 200, 140},
     "friction 0.9 5\nfriction 0.8 30\nfriction 0.7 80\n"
     "roll_resist 12 30 5\nroll_resist 14 36 60\n"
     "roost texture=@roost.png count=18 size=0.35 grow=6 drag=0.8 r=210 g=190 b=130 a=255 fade_a=-256\n"
     "roost texture=@roost.png splash=1 count=6 size=0.5 grow=8 r=230 g=215 b=160 a=160\n"
     "erode_depth 1.4\nerode_displacement 3\n"},
};
enum { DIRT, LOAM, GRASS, SAND };

// Transition pairs: A is the first name, B the second.
const int pairs[][2] = {{DIRT, GRASS}, {LOAM, GRASS}, {SAND, GRASS}, {LOAM, DIRT}, {SAND, DIRT}};
const int pair_count = 5;

std::vector<uint8_t> noise_picture(int size, const uint8_t hue[3], uint32_t seed) {
    std::vector<uint8_t> px((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double n = 0.55 * value_noise(x, y, 16, seed) + 0.3 * value_noise(x, y, 5, seed + 1) +
                       0.15 * ((datagen_hash(seed ^ (uint32_t)(y * size + x)) & 255) / 255.0);
            double k = 0.7 + 0.6 * n;
            for (int c = 0; c < 3; c++) px[((size_t)y * size + x) * 3 + c] = (uint8_t)std::min(255.0, hue[c] * k);
        }
    return px;
}

// Corner bits: 8 (min x, min z), 4 (max x, min z), 2 (min x, max z), 1 (max x, max z); a set bit shows B.
std::vector<uint8_t> transition_picture(int size, int a, int b, int mask, uint32_t seed) {
    std::vector<uint8_t> pa = noise_picture(size, materials[a].hue, seed);
    std::vector<uint8_t> pb = noise_picture(size, materials[b].hue, seed + 7);
    std::vector<uint8_t> px(pa.size());
    double w00 = (mask & 8) ? 1 : 0, w10 = (mask & 4) ? 1 : 0, w01 = (mask & 2) ? 1 : 0, w11 = (mask & 1) ? 1 : 0;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double u = (x + 0.5) / size, v = (y + 0.5) / size;
            double w = (w00 * (1 - u) + w10 * u) * (1 - v) + (w01 * (1 - u) + w11 * u) * v;
            w += 0.25 * (value_noise(x, y, 8, seed + 3) - 0.5);
            w = w < 0.5 ? 0 : 1;
            for (int c = 0; c < 3; c++) {
                size_t i = ((size_t)y * size + x) * 3 + c;
                px[i] = w > 0 ? pb[i] : pa[i];
            }
        }
    return px;
}

std::string bits4(int mask) {
    std::string s;
    for (int k = 3; k >= 0; k--) s += (mask >> k & 1) ? '1' : '0';
    return s;
}

// Tile pictures shared by both tracks, and the tileinfo text naming them.
// Tile index: 0..3 the plain materials, 4 a dirt variant, then 14 masks per
// pair, then a second dirt variant and a grass variant.
struct tile_set {
    std::string tileinfo;
    int transition[pair_count][16];
};

bool write_tile_pictures(const std::string &root, tile_set *set) {
    bool ok = true;
    std::string info;
    for (int m = 0; m < 4; m++) {
        std::string name = std::string("tiles/") + materials[m].name + ".png";
        std::vector<uint8_t> px = noise_picture(256, materials[m].hue, 100 + m);
        ok &= datagen_write_png(root + name, px.data(), 256, 256, 3);
        info += "texture @" + name + "\n" + materials[m].lines + "addtile\n";
    }
    {
        std::vector<uint8_t> px = noise_picture(256, materials[DIRT].hue, 150);
        ok &= datagen_write_png(root + "tiles/dirt-alt1.png", px.data(), 256, 256, 3);
        info += std::string("texture @tiles/dirt-alt1.png\n") + materials[DIRT].lines + "addtile\n";
    }
    int index = 5;
    for (int p = 0; p < pair_count; p++) {
        int a = pairs[p][0], b = pairs[p][1];
        for (int mask = 0; mask < 16; mask++) set->transition[p][mask] = -1;
        for (int mask = 1; mask < 15; mask++) {
            std::string name =
                std::string("tiles/") + materials[a].name + "-" + materials[b].name + "-" + bits4(mask) + ".png";
            std::vector<uint8_t> px = transition_picture(64, a, b, mask, 200 + p * 16 + mask);
            ok &= datagen_write_png(root + name, px.data(), 64, 64, 3);
            // A transition drives like the softer of its two materials.
            info += "texture @" + name + "\n" + materials[a].lines + "addtile\n";
            set->transition[p][mask] = index++;
        }
    }
    // More variants after the transitions (so the ids above stay): painting
    // dirt picks among three pictures, grass among two.
    const struct {
        int material;
        const char *name;
        uint32_t seed;
    } variants[] = {{DIRT, "tiles/dirt-alt2.png", 160}, {GRASS, "tiles/grass-alt1.png", 170}};
    for (const auto &v : variants) {
        std::vector<uint8_t> px = noise_picture(256, materials[v.material].hue, v.seed);
        ok &= datagen_write_png(root + v.name, px.data(), 256, 256, 3);
        info += std::string("texture @") + v.name + "\n" + materials[v.material].lines + "addtile\n";
    }
    set->tileinfo = info;
    return ok;
}

bool write_roost_and_decal_pictures(const std::string &root) {
    bool ok = true;
    std::vector<uint8_t> dot(32 * 32 * 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            double d = std::hypot(x - 15.5, y - 15.5) / 16.0;
            uint8_t *p = &dot[(y * 32 + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = (uint8_t)(d >= 1 ? 0 : 255 * (1 - d) * (1 - d));
        }
    ok &= datagen_write_png(root + "roost.png", dot.data(), 32, 32, 4);

    // An arrow with a soft edge, a start-line stripe and a number board.
    struct decal_picture {
        const char *name;
        uint8_t hue[3];
        int shape;
    } pictures[] = {{"decals/arrow", {230, 60, 40}, 0},
                    {"decals/startline", {240, 240, 240}, 1},
                    {"decals/paint", {60, 80, 220}, 2}};
    for (const decal_picture &d : pictures) {
        std::vector<uint8_t> px(128 * 128 * 4);
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                double u = (x + 0.5) / 128 - 0.5, v = (y + 0.5) / 128 - 0.5;
                double inside;
                if (d.shape == 0)
                    inside = (v < 0.1 && std::fabs(u) < 0.12) || (v >= 0.1 && std::fabs(u) < 0.45 - v) ? 1 : 0;
                else if (d.shape == 1)
                    inside = std::fabs(v) < 0.4 && ((int)((u + 0.5) * 8) & 1) ? 1 : 0;
                else
                    inside = std::hypot(u, v) < 0.45 ? 1 : 0;
                double n = value_noise(x, y, 6, 400 + d.shape);
                uint8_t *p = &px[(y * 128 + x) * 4];
                for (int c = 0; c < 3; c++) p[c] = (uint8_t)std::min(255.0, d.hue[c] * (0.8 + 0.4 * n));
                p[3] = (uint8_t)(inside * (200 + 55 * n));
            }
        ok &= datagen_write_png(root + d.name + ".png", px.data(), 128, 128, 4);
        std::vector<uint8_t> flat(64 * 64 * 3), specular(64 * 64 * 3);
        for (int i = 0; i < 64 * 64; i++) {
            flat[i * 3] = 128, flat[i * 3 + 1] = 128, flat[i * 3 + 2] = 255;
            specular[i * 3] = 60, specular[i * 3 + 1] = 16, specular[i * 3 + 2] = 0;
        }
        ok &= datagen_write_png(root + d.name + "_tnorm.png", flat.data(), 64, 64, 3);
        ok &= datagen_write_png(root + d.name + "_tspec.png", specular.data(), 64, 64, 3);
    }
    return ok;
}

// The float that "%f" text gives back when read.
float through_text(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", (double)v);
    return std::strtof(text, nullptr);
}

// Quantises t's heights to the stored 16-bit values exactly as a load does,
// and returns the values (row by row).
std::vector<uint16_t> quantise(terrain *t) {
    terrain_update_height_range(t);
    float lo = through_text(t->min_height), hi = through_text(t->max_height);
    if (hi < lo) hi = lo;
    int c = t->samples_per_side;
    size_t count = (size_t)c * c;
    std::vector<uint16_t> values(count, 0);
    double range = (double)hi - (double)lo;
    for (size_t i = 0; i < count; i++) {
        double v = range > 0 ? std::floor(((double)t->heights[i] - lo) / range * 65535.0 + 0.5) : 0;
        values[i] = (uint16_t)std::clamp(v, 0.0, 65535.0);
    }
    for (size_t i = 0; i < count; i++) t->heights[i] = (float)(lo + values[i] * range * 1.5259021896696422e-05);
    t->min_height = lo;
    t->max_height = hi;
    return values;
}

// Shadows by marching towards the sun; amount 0..255 per sample.
void cast_shadows(terrain *t, const float sun[3]) {
    int c = t->samples_per_side;
    float s = t->spacing;
    float horiz = std::hypot(sun[0], sun[2]);
    for (int Z = 0; Z < c; Z++)
        for (int X = 0; X < c; X++) {
            float x = X * s, z = Z * s, h = t->heights[(size_t)Z * c + X] + 0.5f;
            int amount = 0;
            if (horiz > 1e-6f) {
                float dx = sun[0] / horiz * 4.0f, dz = sun[2] / horiz * 4.0f, dy = sun[1] / horiz * 4.0f;
                for (int k = 1; k <= 60; k++) {
                    float px = x + dx * k, pz = z + dz * k, py = h + dy * k;
                    if (px < 0 || pz < 0 || px > t->extent || pz > t->extent) break;
                    if (terrain_height(t, px, pz) > py) {
                        amount = 170;
                        break;
                    }
                }
            }
            t->shadows[(size_t)Z * c + X] = (uint8_t)amount;
        }
}

bool write_ground_files(const std::string &dir, terrain *t, const std::vector<uint16_t> &values, bool raw_form,
                        const std::string &tileinfo, const std::string &decals) {
    bool ok = true;
    int c = t->samples_per_side;
    size_t count = (size_t)c * c;
    char header[128];
    std::snprintf(header, sizeof header, "%d %f %f %f\n", t->size_exponent, (double)t->spacing, (double)t->min_height,
                  (double)t->max_height);
    if (raw_form) {
        std::string hf = std::string(header, std::strlen(header) - 1) + ":";
        for (uint16_t v : values) {
            hf += (char)(v & 255);
            hf += (char)(v >> 8);
        }
        ok &= datagen_write_text(dir + "terrain.hf", hf);
        ok &= datagen_write_text(dir + "terrain-header.hf", header);
    } else {
        ok &= datagen_write_text(dir + "terrain.hf", header);
    }
    ok &= write_png_gray16((dir + "terrain.png").c_str(), values.data(), c, c) != 0;

    std::string ppm = "P6\n" + std::to_string(c) + " " + std::to_string(c) + "\n255\n";
    std::string x2 = ppm, x1 = ppm;
    x2.append(reinterpret_cast<const char *>(t->shading), count * 3);
    for (size_t i = 0; i < count * 3; i++) x1 += (char)std::min(2 * t->shading[i], 255);
    ok &= datagen_write_text(dir + "shadingx2.ppm", x2);
    ok &= datagen_write_text(dir + "shading.ppm", x1);

    std::string pgm = "P5\n" + std::to_string(c) + " " + std::to_string(c) + "\n255\n";
    for (size_t i = 0; i < count; i++) pgm += (char)(255 - t->shadows[i]);
    ok &= datagen_write_text(dir + "shadows.pgm", pgm);

    ok &= datagen_write_file(dir + "tilemap", t->tilemap, (size_t)1 << (2 * t->size_exponent));
    ok &= datagen_write_text(dir + "tileinfo", tileinfo);
    ok &= datagen_write_text(dir + "decals", decals);
    return ok;
}

std::string decal_line(float x, float z, float angle, float size, float aspect, const char *name) {
    char line[256];
    std::snprintf(line, sizeof line, "[%f %f] %f %f %f %s\n", (double)x, (double)z, (double)angle, (double)size,
                  (double)aspect, name);
    return line;
}

// Per tile cell: the material at each of its four corners, then the tile type.
void paint_tilemap(terrain *t, const std::vector<uint8_t> &corner_material, const tile_set &set) {
    int side = 1 << t->size_exponent;
    int cs = side + 1;  // corner grid
    for (int r = 0; r < side; r++)
        for (int col = 0; col < side; col++) {
            int m[4] = {corner_material[(size_t)r * cs + col], corner_material[(size_t)r * cs + col + 1],
                        corner_material[(size_t)(r + 1) * cs + col], corner_material[(size_t)(r + 1) * cs + col + 1]};
            int tile = m[0];
            bool uniform = m[0] == m[1] && m[0] == m[2] && m[0] == m[3];
            if (!uniform) {
                int chosen = -1;
                for (int p = 0; p < pair_count && chosen < 0; p++) {
                    int a = pairs[p][0], b = pairs[p][1];
                    int mask = 0;
                    bool fits = true;
                    for (int k = 0; k < 4; k++) {
                        if (m[k] == b)
                            mask |= 8 >> k;
                        else if (m[k] != a)
                            fits = false;
                    }
                    if (fits && set.transition[p][mask] >= 0) chosen = set.transition[p][mask];
                }
                if (chosen >= 0) {
                    tile = chosen;
                } else {
                    int counts[4] = {0, 0, 0, 0};
                    for (int k = 0; k < 4; k++) counts[m[k]]++;
                    tile = (int)(std::max_element(counts, counts + 4) - counts);
                }
            } else if (tile == DIRT && (datagen_hash((uint32_t)(r * side + col)) & 15) == 0) {
                tile = 4;  // the dirt variant, here and there
            }
            t->tilemap[(size_t)r * side + col] = (uint8_t)tile;
        }
}

void set_afternoon_light() {
    float sun[3] = {-0.45f, 0.62f, 0.64f};
    float len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    for (int k = 0; k < 3; k++) track_lighting.sun_direction[k] = sun[k] / len;
    const float sun_colour[3] = {1.0f, 0.95f, 0.85f}, ambient[3] = {0.45f, 0.47f, 0.55f};
    for (int k = 0; k < 3; k++) {
        track_lighting.sun_colour[k] = sun_colour[k];
        track_lighting.ambient_colour[k] = ambient[k];
    }
}

void light(terrain *t) {
    cast_shadows(t, track_lighting.sun_direction);
    int c = t->samples_per_side;
    terrain_relight(t, 0, 0, c - 1, c - 1);
}

// The map of the HUD: the materials under the baked light, seen from above,
// 256 x 256 with x to the right and z downwards.
bool write_top_view(const std::string &path, const terrain *t, const std::vector<uint8_t> &corner_material) {
    const int size = 256;
    int c = t->samples_per_side, side = 1 << t->size_exponent, cs = side + 1;
    std::vector<uint8_t> px((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int X = std::min(c - 1, (int)((x + 0.5) * (c - 1) / size)),
                Z = std::min(c - 1, (int)((y + 0.5) * (c - 1) / size));
            int col = std::min(cs - 1, X / 2), row = std::min(cs - 1, Z / 2);
            const uint8_t *hue = materials[corner_material[(size_t)row * cs + col]].hue;
            const uint8_t *shade = &t->shading[((size_t)Z * c + X) * 3];
            for (int k = 0; k < 3; k++)
                px[((size_t)y * size + x) * 3 + k] = (uint8_t)std::min(255, hue[k] * shade[k] * 2 / 255);
        }
    return datagen_write_png(path, px.data(), size, size, 3);
}

// ---- rabbithill -------------------------------------------------------

struct course_point {
    double x, z;       // centreline
    double u;          // arc length
    double tx, tz;     // unit tangent
    double curvature;  // positive turning left
};

double smoothstep(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A ramp up over `up`, flat over `top`, down over `down`, starting at a.
double table(double u, double a, double up, double top, double down, double height) {
    if (u < a || u > a + up + top + down) return 0;
    if (u < a + up) return height * smoothstep(a, a + up, u);
    if (u < a + up + top) return height;
    return height * (1 - smoothstep(a + up + top, a + up + top + down, u));
}

double bump(double u, double centre, double half_width, double height) {
    double d = std::fabs(u - centre) / half_width;
    if (d >= 1) return 0;
    return height * 0.5 * (1 + std::cos(pi * d));
}

struct course {
    std::vector<course_point> pts;
    double length;
    double whoops0, whoops1;
};

// Closed Catmull-Rom centreline through the control points, resampled every foot.
course make_course() {
    // Lap order: the start straight along +x, the first left turn, and on
    // around the hill in the middle of the field.
    static const double control[][2] = {
        {560, 1500},  {700, 1500},  {860, 1500},  {950, 1470},  {980, 1390},  {930, 1330},  {820, 1300},
        {640, 1240},  {520, 1120},  {520, 940},   {620, 800},   {800, 760},   {960, 820},   {1080, 920},
        {1200, 1000}, {1330, 1000}, {1420, 1080}, {1400, 1210}, {1300, 1280}, {1250, 1390}, {1310, 1500},
        {1240, 1580}, {1100, 1590}, {900, 1620},  {700, 1620},  {540, 1590}};
    const int nc = (int)(sizeof control / sizeof control[0]);
    std::vector<std::pair<double, double>> dense;
    for (int i = 0; i < nc; i++) {
        const double *p0 = control[(i + nc - 1) % nc], *p1 = control[i], *p2 = control[(i + 1) % nc],
                     *p3 = control[(i + 2) % nc];
        for (int k = 0; k < 200; k++) {
            double t = k / 200.0, t2 = t * t, t3 = t2 * t;
            double x = 0.5 * (2 * p1[0] + (-p0[0] + p2[0]) * t + (2 * p0[0] - 5 * p1[0] + 4 * p2[0] - p3[0]) * t2 +
                              (-p0[0] + 3 * p1[0] - 3 * p2[0] + p3[0]) * t3);
            double z = 0.5 * (2 * p1[1] + (-p0[1] + p2[1]) * t + (2 * p0[1] - 5 * p1[1] + 4 * p2[1] - p3[1]) * t2 +
                              (-p0[1] + 3 * p1[1] - 3 * p2[1] + p3[1]) * t3);
            dense.push_back({x, z});
        }
    }
    // Resample by arc length at 1 ft.
    std::vector<double> acc(dense.size() + 1, 0);
    for (size_t i = 0; i < dense.size(); i++) {
        auto &a = dense[i], &b = dense[(i + 1) % dense.size()];
        acc[i + 1] = acc[i] + std::hypot(b.first - a.first, b.second - a.second);
    }
    course cr;
    cr.length = acc.back();
    size_t j = 0;
    for (double u = 0; u < cr.length; u += 1.0) {
        while (acc[j + 1] < u) j++;
        double f = (u - acc[j]) / std::max(1e-9, acc[j + 1] - acc[j]);
        auto &a = dense[j], &b = dense[(j + 1) % dense.size()];
        cr.pts.push_back({a.first + (b.first - a.first) * f, a.second + (b.second - a.second) * f, u, 0, 0, 0});
    }
    size_t n = cr.pts.size();
    for (size_t i = 0; i < n; i++) {
        const course_point &p = cr.pts[(i + n - 4) % n], &q = cr.pts[(i + 4) % n];
        double tx = q.x - p.x, tz = q.z - p.z, l = std::hypot(tx, tz);
        cr.pts[i].tx = tx / l;
        cr.pts[i].tz = tz / l;
    }
    for (size_t i = 0; i < n; i++) {
        const course_point &p = cr.pts[(i + n - 8) % n], &q = cr.pts[(i + 8) % n];
        double cross = p.tx * q.tz - p.tz * q.tx;  // x-right, z-down: positive is a right turn
        cr.pts[i].curvature = -std::asin(std::clamp(cross, -1.0, 1.0)) / 16.0;
    }
    cr.whoops0 = RABBIT_WHOOPS * cr.length;
    cr.whoops1 = cr.whoops0 + RABBIT_WHOOPS_COUNT * RABBIT_WHOOP_SPACING_FT;
    return cr;
}

// Feature heights by arc length, in lap order.
double feature_profile(const course &cr, double u) {
    double L = cr.length;
    double f = 0;
    // The tabletop after the first turn. Its up-ramp is 30 ft long: with a
    // 20-ft ramp the lines rolled its crest 1 ft/s slower and the field,
    // still bunched on the first lap, closed up in the turn's exit braking
    // for it, where a robot fell in most races.
    f += table(u, RABBIT_TABLETOP * L, RABBIT_TABLETOP_UP_FT, RABBIT_TABLETOP_TOP_FT, RABBIT_TABLETOP_DOWN_FT, 6.0);
    // The rhythm section: six mounds 35 ft apart, doubled two at a time by a
    // rider who jumps them; each one long enough to be rolled.
    for (int k = 0; k < RHYTHM_MOUNDS; k++)
        f += bump(u, RABBIT_RHYTHM * L + k * RHYTHM_SPACING_FT, RHYTHM_SPACING_FT / 2, 4.0);
    // The step-up near the hilltop: its top runs out down a long ramp while
    // the climb goes on, never a ledge. Its face rises over 40 ft to the top
    // at the same place as before: a rider stopped on a 14-ft face (near 40
    // degrees on the inside of the bend, with the climb's own grade) could
    // not ride away up it at full throttle.
    const double step_up_top = 0.46 * L + 14;
    f += table(u, step_up_top - STEP_UP_FACE_FT, STEP_UP_FACE_FT, 30, 40, 6.0);
    // The whoops, on the bend east of the hill.
    for (int k = 0; k < RABBIT_WHOOPS_COUNT; k++)
        f += bump(u, cr.whoops0 + (k + 0.5) * RABBIT_WHOOP_SPACING_FT, RABBIT_WHOOP_SPACING_FT / 2, WHOOP_HEIGHT_FT);
    double lip = RABBIT_BIG_DOUBLE * L;  // the big double
    // The gap between the lip and the landing (its crest 70 ft past the lip)
    // is a valley, not a pit: the lip runs down 24 ft behind and the landing
    // rises over 24 ft, so that a rider who comes up short lands on a slope
    // and rolls through, instead of dropping onto flat ground, riding into
    // a wall and being thrown off its crest. The lip's face rises over
    // BIG_DOUBLE_LIP_FACE_FT to its edge: over 16 ft (37 degrees) a bike
    // stopped on it looped over backwards at full throttle in first.
    f += table(u, lip - 2 - BIG_DOUBLE_LIP_FACE_FT, BIG_DOUBLE_LIP_FACE_FT, 2, 24, 8.0) * (u < lip + 30 ? 1 : 0);
    f += table(u, lip + 44, 24, 2, 26, 8.0) * (u > lip + 30 ? 1 : 0);
    // The valley's floor stands 4 ft high, half the lips' height. A robot
    // lands short, on the lip's back side, and its line holds the take-off
    // speed through the gap: rolling 8 ft down into it the bike ran 5-7 ft/s
    // over that speed and the robot braked with both brakes, nose down the
    // slope, until it fell; the next ones rode into it. 4 ft down it runs
    // 2-3 ft/s over, and rolls through.
    if (u > lip && u < lip + 68)
        f += BIG_DOUBLE_FLOOR_FT * (smoothstep(lip, lip + 24, u) - smoothstep(lip + 44, lip + 68, u));
    f += table(u, RABBIT_FINISH_TABLE * L, 14, 25, 16, 4.0);  // finish-line tabletop
    return f;
}

double base_height(double x, double z) {
    double dx = x - 1000, dz = z - 1200;
    double hill = 40.0 * std::exp(-(dx * dx + dz * dz) / (2 * 260.0 * 260.0));
    double noise =
        3.0 * value_noise(x, z, 160, 11) + 1.5 * value_noise(x, z, 100, 12) + 2.0 * value_noise(x, z, 320, 13);
    return 8.0 + hill + noise;
}

// The course height along the centreline, before its features: the base
// ground smoothed over ±120 ft.
std::vector<double> course_base_heights(const course &cr) {
    size_t n = cr.pts.size();
    std::vector<double> along(n), smooth(n);
    for (size_t i = 0; i < n; i++) along[i] = base_height(cr.pts[i].x, cr.pts[i].z);
    for (size_t i = 0; i < n; i++) {
        double sum = 0;
        for (int k = -120; k <= 120; k++) sum += along[(i + n + k) % n];
        smooth[i] = sum / 241.0;
    }
    return smooth;
}

// The last turn's banking (height per foot) from LAST_TURN_RUN_OUT_FROM_U to
// LAST_TURN_RUN_OUT_TO_U, course feet from the lap's end; outside that
// stretch it stays as the berms' rule makes it. Its change per foot runs from
// the turn's at the start to the run-out's own rate over the first ease, and
// from that down to nothing over the last.
void last_turn_run_out(std::vector<double> *bank) {
    const int n = (int)bank->size(), from = LAST_TURN_RUN_OUT_FROM_U, to = LAST_TURN_RUN_OUT_TO_U;
    auto at = [&](int u) -> double & { return (*bank)[(size_t)((u + n) % n)]; };
    const double start = at(from), end = at(to), start_rate = at(from + 1) - at(from), length = to - from;
    // The change over the foot d..d+1 past the start at a run-out rate of
    // `rate` per foot (negative as the bank goes).
    auto change = [&](double rate, double d) {
        const double mid = d + 0.5;
        if (mid < LAST_TURN_EASE_IN_FT) return start_rate + (rate - start_rate) * mid / LAST_TURN_EASE_IN_FT;
        if (mid > length - LAST_TURN_EASE_OUT_FT) return rate * (length - mid) / LAST_TURN_EASE_OUT_FT;
        return rate;
    };
    // The whole change is linear in the rate: the one that ends at `end`.
    double at_nought = 0, per_rate = 0;
    for (int d = 0; d < to - from; d++) at_nought += change(0, d), per_rate += change(1, d) - change(0, d);
    const double rate = (end - start - at_nought) / per_rate;
    double b = start;
    for (int d = 0; d < to - from; d++) {
        at(from + d) = b;
        b += change(rate, d);
    }
}

// The whoops' first half stands level across the track: the bend's banking
// runs out over WHOOPS_LEVEL_RUN_FT before it, ending WHOOPS_LEVEL_BEFORE_FT
// short of the first whoop. Run out under the whoops as the bend's curvature
// says, it raised the inside lanes 3-4 ft over the first two whoops, whose
// faces there climbed 1.7-2 ft, twice as high as the rest of the row: the
// robots on those lanes came up them slowest, opened the throttle widest and
// fell over on the crests.
void whoops_level(const course &cr, std::vector<double> *bank) {
    const double from = cr.whoops0 - WHOOPS_LEVEL_BEFORE_FT, to = cr.whoops0 + WHOOPS_LEVEL_FT;
    for (size_t i = 0; i < bank->size(); i++) {
        const double u = cr.pts[i].u;
        (*bank)[i] *=
            1 - smoothstep(from - WHOOPS_LEVEL_RUN_FT, from, u) * (1 - smoothstep(to, to + WHOOPS_LEVEL_RUN_FT, u));
    }
}

// The banking (height per foot to the left) along the centreline: the
// outside of a turn is higher, up to about 25 degrees, running in and out
// over BANK_RUN_FT either side of where the turn's curvature says.
std::vector<double> course_banking(const course &cr) {
    size_t n = cr.pts.size();
    std::vector<double> raw(n), bank(n);
    for (size_t i = 0; i < n; i++) {
        double k = cr.pts[i].curvature;
        raw[i] = -std::clamp(k * 60.0, -1.0, 1.0) * std::tan(25 * pi / 180) * smoothstep(0.004, 0.012, std::fabs(k));
    }
    const int run = (int)BANK_RUN_FT;
    for (size_t i = 0; i < n; i++) {
        double sum = 0;
        for (int k = -run; k <= run; k++) sum += raw[(i + n + k) % n];
        bank[i] = sum / (2 * run + 1);
    }
    last_turn_run_out(&bank);
    whoops_level(cr, &bank);
    return bank;
}

// Raises the bank round the field's edge onto t's heights.
void raise_edge_bank(terrain *t, const edge_bank &bank) {
    int c = t->samples_per_side;
    float s = t->spacing;
    for (int Z = 0; Z < c; Z++)
        for (int X = 0; X < c; X++)
            t->heights[(size_t)Z * c + X] += (float)edge_bank_height(bank, edge_distance(X * s, Z * s, t->extent));
}

// The bank's inner face is bare earth: loam at the tile corners on it.
void paint_edge_bank(const terrain *t, const edge_bank &bank, std::vector<uint8_t> *corner) {
    int side = 1 << t->size_exponent, cs = side + 1;
    for (int r = 0; r < cs; r++)
        for (int col = 0; col < cs; col++) {
            double e = edge_distance(col * t->tile_cell, r * t->tile_cell, t->extent);
            if (e >= bank.crest - 2 && e <= bank.foot) (*corner)[(size_t)r * cs + col] = LOAM;
        }
}

// The course's surface at centreline point i, `lateral` ft left of it: the
// banking tilts the track's own width, and the start straight's wider part
// lies level beside it.
double course_surface_height(const course &cr, const std::vector<double> &smooth, const std::vector<double> &bank,
                             size_t i, double lateral) {
    const double l = std::clamp(lateral, -RABBIT_TRACK_HALF_FT, RABBIT_TRACK_HALF_FT);
    return smooth[i] + feature_profile(cr, cr.pts[i].u) + bank[i] * l;
}

// The same `along` ft further along the course from point i (the centreline
// points lie a foot apart): its height, banking and features taken between
// the points on either side. A sample taking its nearest point's alone stood
// on a terrace: the ground stepped by the climb and the banking's change over
// the points' spacing wherever the nearest point changed, up to a foot high
// across the lanes where a bend's banking runs out.
double course_surface_height_along(const course &cr, const std::vector<double> &smooth, const std::vector<double> &bank,
                                   size_t i, double along, double lateral) {
    const size_t n = cr.pts.size();
    const double at = (double)i + along, below = std::floor(at), t = at - below;
    const size_t a = (size_t)(((long long)below % (long long)n + (long long)n) % (long long)n), b = (a + 1) % n;
    const double l = std::clamp(lateral, -RABBIT_TRACK_HALF_FT, RABBIT_TRACK_HALF_FT);
    const double u = std::fmod(cr.pts[i].u + along + cr.length, cr.length);
    return smooth[a] + (smooth[b] - smooth[a]) * t + feature_profile(cr, u) + (bank[a] + (bank[b] - bank[a]) * t) * l;
}

// Behind the first berm the ground falls from the berm's outer edge no
// steeper than this: a rider who comes off the line there, or picks the bike
// up facing the field, rides back up onto the berm at walking pace. Blended
// into the field over 20 ft like the rest of the course, the berm's 6-7 ft
// above the field made a grass wall of 25-30 degrees outside its entry, where
// a bike stood with its rear wheel spinning at full throttle.
constexpr double FIRST_BERM_BACK_GRADE = 1.0 / 6;  // ft of fall per ft outward
constexpr double BANKED_PER_FT = 0.001;            // banking (ft per ft) that counts as a berm
constexpr double BESIDE_END_FT = 1;                // ft along past a centreline sample still beside it
// Past the low side of a banked stretch the ground is worn bare by riders
// cutting the inside this far out. On grass there, a robot knocked off the
// inside of a berm's exit faced the banking's run-out (a rise of 1 in 3
// along the track) with its rear wheel spinning at full throttle, and stood
// there until it was pushed.
constexpr double BERM_INSIDE_WORN_FT = 10;

// The first berm: the first stretch of banked centreline after the grid.
void first_berm_span(const std::vector<double> &bank, size_t *from, size_t *to) {
    size_t i = (size_t)RABBIT_GRID_U, n = bank.size();
    while (i < n && std::fabs(bank[i]) <= BANKED_PER_FT) i++;
    *from = i;
    while (i < n && std::fabs(bank[i]) > BANKED_PER_FT) i++;
    *to = i;
}

// Raises the ground outside the first berm to a slope of FIRST_BERM_BACK_GRADE
// down from its outer edge wherever it fell away faster, out to where that
// slope meets the field. The berm's rounded lip, the first few feet past the
// edge, lies above that slope and stays as it was, as does the course; the
// next parts of the course lie farther off than the slope reaches.
void fill_behind_first_berm(terrain *t, const course &cr, const std::vector<double> &smooth,
                            const std::vector<double> &bank, const std::vector<double> &left,
                            const std::vector<double> &right) {
    size_t from, to;
    first_berm_span(bank, &from, &to);
    if (from >= to) return;
    // The outer edge's height per centreline point, and the box it reaches.
    std::vector<double> edge_h(to - from);
    double most_drop = 0, x0 = 1e30, x1 = -1e30, z0 = 1e30, z1 = -1e30;
    for (size_t i = from; i < to; i++) {
        const course_point &p = cr.pts[i];
        const double outer = bank[i] < 0 ? right[i] : left[i];  // the higher side
        edge_h[i - from] = course_surface_height(cr, smooth, bank, i, outer);
        most_drop = std::max(most_drop, edge_h[i - from] - base_height(p.x, p.z));
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
    }
    const double reach = RABBIT_TRACK_HALF_FT + std::max(0.0, most_drop) / FIRST_BERM_BACK_GRADE + 20;
    const int c = t->samples_per_side;
    const float s = t->spacing;
    const int X0 = std::max(0, (int)((x0 - reach) / s)), X1 = std::min(c - 1, (int)((x1 + reach) / s) + 1);
    const int Z0 = std::max(0, (int)((z0 - reach) / s)), Z1 = std::min(c - 1, (int)((z1 + reach) / s) + 1);
    for (int Z = Z0; Z <= Z1; Z++)
        for (int X = X0; X <= X1; X++) {
            // The sample's nearest point of the berm's centreline, and beside
            // it (past the berm's ends the ground stays as it was).
            const double x = X * s, z = Z * s;
            size_t best = from;
            double best_d2 = 1e30;
            for (size_t i = from; i < to; i++) {
                double dx = x - cr.pts[i].x, dz = z - cr.pts[i].z, d2 = dx * dx + dz * dz;
                if (d2 < best_d2) best_d2 = d2, best = i;
            }
            const course_point &p = cr.pts[best];
            const double along = (x - p.x) * p.tx + (z - p.z) * p.tz;
            if ((best == from && along < -BESIDE_END_FT) || (best + 1 == to && along > BESIDE_END_FT)) continue;
            double l = (x - p.x) * p.tz - (z - p.z) * p.tx;  // positive to the left of travel
            double beyond = bank[best] < 0 ? right[best] - l : l - left[best];
            if (beyond <= 0) continue;
            float &h = t->heights[(size_t)Z * c + X];
            h = std::max(h, (float)(edge_h[best - from] - FIRST_BERM_BACK_GRADE * beyond));
        }
}

// A centreline point near a terrain sample: how far the sample lies beyond
// the course's edge there (negative on the course), from the middle of the
// course's width and left of travel.
struct course_near {
    int i = -1;
    double d2 = 1e30, beyond = 1e30, from_middle = 0, lateral = 0;
    double along = 0;  // ft along the course from the point
};
// Parts of the course this far apart along it are told apart near a sample;
// a sample takes a share of both heights while it lies within COURSE_MIX_FT
// as far beyond one's edge as beyond the other's.
constexpr double COURSE_PART_APART_FT = 120, COURSE_MIX_FT = 16;
// Beyond its edges the course blends into the field over this many feet,
// measured square to the edge, so further out from the centreline where the
// track narrows or widens along the course (measured square to the
// centreline, the funnel's edge running in at 50 degrees to the straight
// left a 48-degree face where the field climbs towards the hill).
constexpr double COURSE_BLEND_FT = 20;

bool make_rabbithill(const std::string &root, const tile_set &set) {
    terrain t{};
    if (!terrain_create_flat(&t, 9, 2.0f, 0.0f)) return false;
    course cr = make_course();
    int c = t.samples_per_side;
    float s = t.spacing;
    size_t count = (size_t)c * c;
    for (int Z = 0; Z < c; Z++)
        for (int X = 0; X < c; X++) t.heights[(size_t)Z * c + X] = (float)base_height(X * s, Z * s);

    // The course height along the centreline and its banking.
    size_t n = cr.pts.size();
    std::vector<double> smooth = course_base_heights(cr), bank_s = course_banking(cr), left(n), right(n);
    for (size_t i = 0; i < n; i++) rabbithill_edges(cr.pts[i].u, &left[i], &right[i]);
    std::vector<double> blend(n, COURSE_BLEND_FT);
    for (size_t i = 1; i + 1 < n; i++) {
        const double widening = (left[i + 1] - right[i + 1] - left[i - 1] + right[i - 1]) / 2 /
                                std::max(1e-6, cr.pts[i + 1].u - cr.pts[i - 1].u);
        blend[i] = COURSE_BLEND_FT * std::hypot(1.0, widening);
    }

    // Per sample near the course, its nearest centreline point and the
    // nearest of another part of the course (more than COURSE_PART_APART_FT
    // along it). The two share the sample's height by how far it lies beyond
    // each one's edge, evenly where that is the same: beside the wide start
    // straight the next part of the course runs nearer than the straight's
    // centreline, and a sample taking the nearest centreline point's height
    // alone was cut off from the straight's blend into the ground there.
    const double reach = 2 * RABBIT_TRACK_HALF_FT + COURSE_BLEND_FT + 4;
    std::vector<course_near> near(count), other(count);
    auto apart = [&](int i, int j) {
        double du = std::fabs(cr.pts[(size_t)i].u - cr.pts[(size_t)j].u);
        return std::min(du, cr.length - du) > COURSE_PART_APART_FT;
    };
    for (size_t i = 0; i < n; i += 2) {
        const course_point &p = cr.pts[i];
        double r = reach + std::max(left[i], -right[i]) - RABBIT_TRACK_HALF_FT + blend[i] - COURSE_BLEND_FT;
        int x0 = std::max(0, (int)((p.x - r) / s)), x1 = std::min(c - 1, (int)((p.x + r) / s) + 1);
        int z0 = std::max(0, (int)((p.z - r) / s)), z1 = std::min(c - 1, (int)((p.z + r) / s) + 1);
        const double middle = (left[i] + right[i]) / 2, half = (left[i] - right[i]) / 2;
        for (int Z = z0; Z <= z1; Z++)
            for (int X = x0; X <= x1; X++) {
                double dx = X * s - p.x, dz = Z * s - p.z;
                double l = dx * p.tz - dz * p.tx;  // positive to the left of travel
                double d = std::sqrt(std::max(0.0, dx * dx + dz * dz - l * l) + (l - middle) * (l - middle));
                const course_near cand = {(int)i, dx * dx + dz * dz, d - half, d, l, dx * p.tx + dz * p.tz};
                size_t k = (size_t)Z * c + X;
                course_near &b = near[k], &o = other[k];
                if (b.i >= 0 && !apart(b.i, cand.i)) {
                    if (cand.d2 < b.d2) b = cand;
                } else if (cand.d2 < b.d2) {
                    o = b, b = cand;
                } else if (cand.d2 < o.d2) {
                    o = cand;
                }
            }
    }
    std::vector<float> ground(t.heights, t.heights + count);
    // The ground at sample k as the course near centreline point q makes it.
    auto shaped = [&](size_t k, const course_near &q) {
        size_t i = (size_t)q.i;
        double half = (left[i] - right[i]) / 2;
        double course_h = course_surface_height_along(cr, smooth, bank_s, i, q.along, q.lateral);
        double share = 1 - smoothstep(half, half + blend[i], q.from_middle);
        return ground[k] + (course_h - ground[k]) * share;
    };
    for (size_t k = 0; k < count; k++) {
        if (near[k].i < 0) continue;
        double h = shaped(k, near[k]);
        if (other[k].i >= 0) {
            double w = smoothstep(-COURSE_MIX_FT, COURSE_MIX_FT, other[k].beyond - near[k].beyond);
            h = w * h + (1 - w) * shaped(k, other[k]);
        }
        t.heights[k] = (float)h;
    }
    fill_behind_first_berm(&t, cr, smooth, bank_s, left, right);
    raise_edge_bank(&t, RABBIT_BANK);
    std::vector<uint16_t> values = quantise(&t);

    // Materials at the tile corners.
    int side = 1 << t.size_exponent, cs = side + 1;
    std::vector<uint8_t> corner((size_t)cs * cs, GRASS);
    for (int r = 0; r < cs; r++)
        for (int col = 0; col < cs; col++) {
            int X = std::min(c - 1, col * 2), Z = std::min(c - 1, r * 2);
            size_t k = (size_t)Z * c + X;
            if (near[k].i < 0) continue;
            int i = near[k].i;
            double d = near[k].from_middle;
            double half = (left[i] - right[i]) / 2;
            double u = cr.pts[i].u;
            if (d <= half) {
                bool berm = std::fabs(cr.pts[i].curvature) > 0.008;
                corner[(size_t)r * cs + col] = berm ? LOAM : DIRT;
            } else if (std::fabs(bank_s[(size_t)i]) > BANKED_PER_FT && bank_s[(size_t)i] * near[k].lateral < 0 &&
                       d <= half + BERM_INSIDE_WORN_FT) {
                corner[(size_t)r * cs + col] = LOAM;
            } else if (u > cr.whoops0 - 20 && u < cr.whoops1 + 20 && d < half + 12) {
                corner[(size_t)r * cs + col] = SAND;
            }
        }
    paint_edge_bank(&t, RABBIT_BANK, &corner);
    paint_tilemap(&t, corner, set);
    set_afternoon_light();
    light(&t);
    bool map_ok = write_top_view(root + "rabbithill/map.png", &t, corner);

    std::string decals;
    const course_point &start = cr.pts[20];
    decals += decal_line((float)start.x, (float)start.z, (float)std::atan2(start.tx, start.tz), 8.0f, 7.0f,
                         "@decals/startline.png");
    const course_point &turn = cr.pts[(size_t)(0.1 * n)];
    decals +=
        decal_line((float)turn.x, (float)turn.z, (float)std::atan2(turn.tx, turn.tz), 6.0f, 1.0f, "@decals/arrow.png");
    decals += decal_line(1000.0f, 1200.0f, 0.0f, 20.0f, 1.0f, "@decals/paint.png");

    bool ok = write_ground_files(root + "rabbithill/", &t, values, false, set.tileinfo, decals);
    terrain_free(&t);
    return ok && map_ok;
}

// ---- flats --------------------------------------------------------------

bool make_flats(const std::string &root, const tile_set &set) {
    terrain t{};
    if (!terrain_create_flat(&t, 7, 2.0f, 10.0f)) return false;
    int c = t.samples_per_side;
    float s = t.spacing;
    assert(t.extent == FLATS_EXTENT_FT);
    for (int Z = 0; Z < c; Z++)
        for (int X = 0; X < c; X++) t.heights[(size_t)Z * c + X] = (float)flats_ground_height(X * s, Z * s);
    raise_edge_bank(&t, FLATS_BANK);
    std::vector<uint16_t> values = quantise(&t);
    // A dirt field inside the ring and the ring itself, grass outside, and a
    // strip of sand behind the starting gate: the gate's row stands on the
    // dirt pad, a second row on the sand behind it.
    int side = 1 << t.size_exponent, cs = side + 1;
    std::vector<uint8_t> corner((size_t)cs * cs, GRASS);
    for (int r = 0; r < cs; r++)
        for (int col = 0; col < cs; col++) {
            double x = col * t.tile_cell, z = r * t.tile_cell;
            double d = std::hypot(x - 256, z - 256);
            if (d < FLATS_SAND_RADIUS_FT && z >= FLATS_GRID_Z + FLATS_PAD_BEHIND_FT)
                corner[(size_t)r * cs + col] = SAND;
            else if (d < 150)
                corner[(size_t)r * cs + col] = DIRT;
        }
    paint_edge_bank(&t, FLATS_BANK, &corner);
    paint_tilemap(&t, corner, set);
    set_afternoon_light();
    light(&t);
    std::string decals;
    decals += decal_line(200.0f, 256.0f, 0.0f, 10.0f, 1.0f, "@decals/arrow.png");
    decals += decal_line(330.0f, 256.0f, 1.5707964f, 10.0f, 3.0f, "@decals/startline.png");
    decals += decal_line(510.0f, 40.0f, 0.5f, 16.0f, 1.0f, "@decals/paint.png");  // crosses the east edge
    bool ok = write_ground_files(root + "flats/", &t, values, true, set.tileinfo, decals);
    ok &= write_top_view(root + "flats/map.png", &t, corner);  // the HUD's track map
    ok &= datagen_write_text(root + "flats/desc", "Sample Flats\n");
    terrain_free(&t);
    return ok;
}

}  // namespace

std::vector<course_sample> rabbithill_centreline(double *length) {
    course cr = make_course();
    std::vector<course_sample> out;
    out.reserve(cr.pts.size());
    for (const course_point &p : cr.pts) {
        double left, right;
        rabbithill_edges(p.u, &left, &right);
        out.push_back({p.x, p.z, p.u, p.tx, p.tz, p.curvature, left - right, (left + right) / 2});
    }
    if (length) *length = cr.length;
    return out;
}

void rabbithill_course_heights(std::vector<double> *centre, std::vector<double> *bank) {
    // The course height and banking of make_rabbithill, per centreline sample.
    course cr = make_course();
    *centre = course_base_heights(cr);
    for (size_t i = 0; i < centre->size(); i++) (*centre)[i] += feature_profile(cr, cr.pts[i].u);
    *bank = course_banking(cr);
}

// The start straight: the track's width up to the lap's last turn, widening
// behind the gate to hold its places with room at either end, and narrowing
// from the gate to the track's width into the first turn.
constexpr double GATE_END_ROOM_FT = 5;
constexpr double WIDEN_FROM_U = 25, WIDE_FROM_U = 48, NARROW_FROM_U = 140, NARROW_TO_U = 330;
// The gate's end places ride straight on at their places for some 140 ft
// past the gate before their blocks move in across the straight: up to
// HOLD_WIDE_TO_U both edges stand out by what the narrowing has taken from
// the left one, the straight's middle where it was (the start plan lays the
// lanes' starts about it), and they are back on the funnel's own edges by
// HOLD_JOIN_U. Narrowing from NARROW_FROM_U alone, the far-left places'
// lines ran up to 13 ft out on the grass, where the field climbs towards
// the hill.
constexpr double HOLD_WIDE_TO_U = 190, HOLD_JOIN_U = 320;

void rabbithill_edges(double u, double *left, double *right) {
    const double half_gate = RABBIT_GATE_PLACE_FT * (RABBIT_GATE_PLACES - 1) / 2 + GATE_END_ROOM_FT;
    const double widest_left = RABBIT_GATE_MIDDLE_FT + half_gate - RABBIT_TRACK_HALF_FT;
    const double widened = smoothstep(WIDEN_FROM_U, WIDE_FROM_U, u),
                 narrowed = smoothstep(NARROW_FROM_U, NARROW_TO_U, u);
    const double open = widened * (1 - narrowed);
    const double held = widest_left * widened * narrowed * (1 - smoothstep(HOLD_WIDE_TO_U, HOLD_JOIN_U, u));
    *left = RABBIT_TRACK_HALF_FT + widest_left * open + held;
    *right = -RABBIT_TRACK_HALF_FT - (half_gate - RABBIT_GATE_MIDDLE_FT - RABBIT_TRACK_HALF_FT) * open - held;
}

double edge_bank_height(const edge_bank &bank, double e) {
    double h = bank.rise * smoothstep(bank.foot, bank.crest, e);
    if (e < bank.crest) h += bank.top_rise * (bank.crest - std::max(e, 0.0)) / bank.crest;
    return h;
}

// Level at 10 ft but for one ramp across the field: up 4 ft over 20 ft, a
// 20 ft table, down over 20 ft. The ramp runs out to level ground before the
// fence rows across it: a panel standing over the ramp's falling end floated
// above the ground and buried its neighbour's end, and a rammed bike rode
// through the gaps.
double flats_ground_height(double x, double z) {
    const double from_fence = std::min(z, FLATS_EXTENT_FT - z) - FLATS_BANK.fence;
    const double across = smoothstep(FLATS_RAMP_CLEAR_FT, FLATS_RAMP_CLEAR_FT + FLATS_RAMP_SIDE_FT, from_fence);
    return 10.0 + table(x, 300, 20, 20, 20, 4.0) * across;
}

int gen_terrain_data(const std::string &root) {
    track_lighting = default_track_lighting;
    tile_set set;
    bool ok = write_tile_pictures(root, &set);
    ok &= write_roost_and_decal_pictures(root);
    ok &= make_flats(root, set);
    ok &= make_rabbithill(root, set);
    return ok ? 1 : 0;
}
