// The race's pictures and trackside models: the sky faces (one gradient over
// the whole sky whose horizon hue turns with the compass, so the faces meet
// without a seam while each face's middle has a hue of its own and a wrong
// face order shows, with the sun's disc where the lighting's
// sun falls), flare glows, every bike graphics texture the parameter table
// names, the wheels, helmet and riding gear with normal and specular maps
// for one bike and the variants the variant lists look for, and statue
// models (a hay bale, a banner that faces the viewer, a barrel with normal
// and specular maps and a reflective band).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/scram.h"
#include "datagen.h"
#include "vehicle/bike_info.h"

namespace {

// The sun of the sample tracks' lighting, toward the sun.
const double SUN[3] = {-0.45, 0.62, 0.64};
const double SUN_DISC_RADIUS = 0.07;  // radians
// The horizon's colour: a pale blue, turned by the compass direction (cosine
// of the angle from north, sine towards east).
const double HORIZON[3] = {195, 210, 230};
const double HORIZON_NORTH[3] = {-30, 0, 20};
const double HORIZON_EAST[3] = {0, -28, -10};

uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

uint8_t clamp_byte(double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

bool write_ppm(const std::string &path, const std::vector<uint8_t> &rgb, int w, int h) {
    std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    out.append(rgb.begin(), rgb.end());
    return datagen_write_text(path, out);
}

// ---- Sky -------------------------------------------------------------------

// Corners in the order whose texture coordinates are (0,0), (0,1), (1,1), (1,0).
struct face {
    const char *name;
    double corners[4][3];
};
const face faces[5] = {
    {"n", {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}},
    {"e", {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}}},
    {"s", {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}}},
    {"w", {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}},
    {"u", {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}},
};

bool write_sky(const std::string &root) {
    const int n = 128;
    const double sl = std::sqrt(SUN[0] * SUN[0] + SUN[1] * SUN[1] + SUN[2] * SUN[2]);
    const double sun[3] = {SUN[0] / sl, SUN[1] / sl, SUN[2] / sl};
    const double zenith[3] = {60, 100, 200};
    bool ok = true;
    for (const face &f : faces) {
        std::vector<uint8_t> px((size_t)n * n * 3);
        for (int row = 0; row < n; row++)
            for (int col = 0; col < n; col++) {
                const double u = (col + 0.5) / n, v = (row + 0.5) / n;
                double d[3];
                for (int k = 0; k < 3; k++)
                    d[k] = f.corners[0][k] + (f.corners[3][k] - f.corners[0][k]) * u +
                           (f.corners[1][k] - f.corners[0][k]) * v;
                const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (double &c : d) c /= l;
                // From the horizon's hue in this compass direction to the
                // zenith's blue overhead: one function of the direction, so
                // the faces agree where they meet.
                const double up = d[1] < 0 ? 0 : d[1];
                const double across = std::hypot(d[0], d[2]);
                const double c = across > 1e-9 ? -d[2] / across : 0, s = across > 1e-9 ? d[0] / across : 0;
                uint8_t *p = &px[((size_t)row * n + col) * 3];
                for (int k = 0; k < 3; k++) {
                    const double horizon = HORIZON[k] + HORIZON_NORTH[k] * c + HORIZON_EAST[k] * s;
                    p[k] = clamp_byte(horizon + (zenith[k] - horizon) * up);
                }
                const double angle = std::acos(std::fmin(1.0, d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2]));
                if (angle < SUN_DISC_RADIUS)
                    p[0] = 255, p[1] = 255, p[2] = 248;
                else if (angle < 2 * SUN_DISC_RADIUS) {
                    const double k = 1 - (angle - SUN_DISC_RADIUS) / SUN_DISC_RADIUS;
                    for (int c = 0; c < 3; c++) p[c] = clamp_byte(p[c] + (250 - p[c]) * k * 0.6);
                }
            }
        ok &= write_ppm(root + "sky-" + f.name + ".ppm", px, n, n);
    }
    // The environment picture the reflections sample: sky above, ground below.
    std::vector<uint8_t> env(64 * 64 * 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const double r = std::hypot(x - 31.5, y - 31.5) / 32.0;
            uint8_t *p = &env[(y * 64 + x) * 3];
            const double sky[3] = {170, 200, 240}, ground[3] = {110, 95, 70};
            for (int k = 0; k < 3; k++) p[k] = clamp_byte(r < 0.5 ? sky[k] : ground[k]);
        }
    ok &= write_ppm(root + "sky-env.ppm", env, 64, 64);
    return ok;
}

// ---- Flares ------------------------------------------------------------------

bool write_flares(const std::string &root) {
    bool ok = true;
    const int n = 64;
    std::vector<uint8_t> disc(n * n * 4), ring(n * n * 4), hex(n * n * 4);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const double dx = (x - 31.5) / 32.0, dy = (y - 31.5) / 32.0, d = std::hypot(dx, dy);
            uint8_t *a = &disc[(y * n + x) * 4], *b = &ring[(y * n + x) * 4], *c = &hex[(y * n + x) * 4];
            a[0] = a[1] = a[2] = b[0] = b[1] = b[2] = c[0] = c[1] = c[2] = 255;
            a[3] = clamp_byte(d >= 1 ? 0 : 255 * (1 - d) * (1 - d));
            b[3] = clamp_byte(255 * std::exp(-std::pow((d - 0.8) / 0.08, 2)));
            // A hexagon: the largest of three projections.
            double h = 0;
            for (int k = 0; k < 3; k++) {
                const double a3 = k * 3.14159265358979 / 3;
                h = std::fmax(h, std::fabs(dx * std::cos(a3) + dy * std::sin(a3)));
            }
            c[3] = clamp_byte(h < 0.8 ? 110 * (1 - h / 0.8 * 0.5) : 0);
        }
    ok &= datagen_write_png(root + "flare.png", disc.data(), n, n, 4);
    ok &= datagen_write_png(root + "flare_ring.png", ring.data(), n, n, 4);
    ok &= datagen_write_png(root + "flare_hex.png", hex.data(), n, n, 4);
    return ok;
}

// ---- Bike, wheels, helmet and riding gear ---------------------------------------

// A noisy base colour with a band of a second colour across the middle.
std::vector<uint8_t> graphics_picture(int n, const uint8_t base[3], const uint8_t band[3], uint32_t seed) {
    std::vector<uint8_t> px((size_t)n * n * 3);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const bool in_band = y > n * 3 / 8 && y < n * 5 / 8;
            const uint8_t *c = in_band ? band : base;
            const int noise = (int)(hash((uint32_t)(y * n + x) * 2654435761u ^ seed) % 33) - 16;
            for (int k = 0; k < 3; k++) px[((size_t)y * n + x) * 3 + k] = clamp_byte(c[k] + noise);
        }
    return px;
}

// A flat normal map (straight out) with a few raised rivets, and a specular map.
std::vector<uint8_t> normal_map(int n) {
    std::vector<uint8_t> px((size_t)n * n * 3);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const double dx = (x % 16) - 7.5, dy = (y % 16) - 7.5, d = std::hypot(dx, dy);
            const double nx = d < 4 ? dx / 8 : 0, ny = d < 4 ? dy / 8 : 0;
            uint8_t *p = &px[((size_t)y * n + x) * 3];
            p[0] = clamp_byte(128 + 127 * nx);
            p[1] = clamp_byte(128 + 127 * ny);
            p[2] = 255;
        }
    return px;
}

std::vector<uint8_t> specular_map(int n) {
    std::vector<uint8_t> px((size_t)n * n * 3);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const uint8_t v = (uint8_t)(y < n / 2 ? 200 : 60);
            px[((size_t)y * n + x) * 3] = px[((size_t)y * n + x) * 3 + 1] = px[((size_t)y * n + x) * 3 + 2] = v;
        }
    return px;
}

bool write_png3(const std::string &path, const std::vector<uint8_t> &px, int n) {
    return datagen_write_png(path, px.data(), n, n, 3);
}

// Writes a picture only in scrambled form: "<name>.scram".
bool write_scrambled_png(const std::string &path, const std::vector<uint8_t> &px, int n) {
    const std::string plain = path + ".plain-tmp";
    if (!write_png3(plain, px, n)) return false;
    std::ifstream in(plain, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::error_code ec;
    std::filesystem::remove(plain, ec);
    uint8_t *out = nullptr;
    size_t size = 0;
    if (!scram_encode(bytes.data(), (int32_t)bytes.size(), nullptr, &out, &size)) return false;
    const bool ok = datagen_write_file(path + ".scram", out, size);
    std::free(out);
    return ok;
}

bool write_rider_textures(const std::string &root) {
    bool ok = true;
    const int n = 64;
    // Every bike graphics texture of the table, a hue of its own.
    std::set<std::string> names;
    for (int i = 0; i < BIKE_INFO_COUNT; i++) {
        const bike_info *b = bike_info_at(i);
        if (b && b->default_bike_texture) names.insert(b->default_bike_texture);
    }
    uint32_t seed = 1;
    for (const std::string &name : names) {
        const uint32_t h = hash(seed * 7919u);
        const uint8_t base[3] = {(uint8_t)(80 + h % 160), (uint8_t)(80 + (h >> 8) % 160),
                                 (uint8_t)(80 + (h >> 16) % 160)};
        const uint8_t band[3] = {240, 240, 240};
        ok &= write_png3(root + name.substr(1), graphics_picture(n, base, band, seed++), n);
    }
    const uint8_t yellow[3] = {235, 200, 40}, white[3] = {245, 245, 245}, red[3] = {200, 30, 30},
                  blue[3] = {40, 70, 200}, black[3] = {30, 30, 30}, grey[3] = {120, 120, 125}, green[3] = {40, 160, 60},
                  orange[3] = {240, 130, 30};
    // One bike's normal and specular maps and its red graphics.
    ok &= write_png3(root + "yz125_norm.png", normal_map(n), n);
    ok &= write_png3(root + "yz125_spec.png", specular_map(n), n);
    ok &= write_png3(root + "yz125-red.png", graphics_picture(n, red, white, 91), n);
    // Wheels, helmet and riding gear, and the variants the lists show.
    ok &= write_png3(root + "wheels.png", graphics_picture(n, black, grey, 92), n);
    ok &= write_png3(root + "wheels-red.png", graphics_picture(n, black, red, 93), n);
    ok &= write_png3(root + "rider_head.png", graphics_picture(n, white, yellow, 94), n);
    ok &= write_png3(root + "rider_head-blue.png", graphics_picture(n, blue, white, 95), n);
    ok &= write_png3(root + "rider_body.png", graphics_picture(n, orange, black, 96), n);
    ok &= write_png3(root + "rider_body-red.png", graphics_picture(n, red, white, 97), n);
    // A map beside a variant is no variant of its own (the wrong-case name comes
    // with the variant pictures).
    ok &= write_png3(root + "rider_body-red_norm.png", normal_map(n), n);
    // A variant that exists only scrambled.
    ok &= write_scrambled_png(root + "rider_head-green.png", graphics_picture(n, green, white, 99), n);
    return ok;
}

// ---- Statues -------------------------------------------------------------------

struct mesh {
    std::vector<float> v;  // x y z nx ny nz u v
    std::vector<int> t;
    void quad(const float c[4][3], const float n[3]) {
        static const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        const int base = (int)v.size() / 8;
        for (int k = 0; k < 4; k++)
            v.insert(v.end(), {c[k][0], c[k][1], c[k][2], n[0], n[1], n[2], uv[k][0], uv[k][1]});
        t.insert(t.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    // An axis-aligned box, faces wound outward.
    void box(float x0, float y0, float z0, float x1, float y1, float z1) {
        const float P[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                               {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
        const struct {
            int i[4];
            float n[3];
        } f[6] = {{{7, 4, 5, 6}, {0, 0, 1}},  {{2, 1, 0, 3}, {0, 0, -1}}, {{6, 5, 1, 2}, {1, 0, 0}},
                  {{3, 0, 4, 7}, {-1, 0, 0}}, {{3, 7, 6, 2}, {0, 1, 0}},  {{4, 0, 1, 5}, {0, -1, 0}}};
        for (const auto &q : f) {
            const float c[4][3] = {{P[q.i[0]][0], P[q.i[0]][1], P[q.i[0]][2]},
                                   {P[q.i[1]][0], P[q.i[1]][1], P[q.i[1]][2]},
                                   {P[q.i[2]][0], P[q.i[2]][1], P[q.i[2]][2]},
                                   {P[q.i[3]][0], P[q.i[3]][1], P[q.i[3]][2]}};
            quad(c, q.n);
        }
    }
};

std::string dm_part(const mesh &m, float material) {
    char line[256];
    std::snprintf(line, sizeof line, "%g 1 1 1 1 %d %d\n", material, (int)m.v.size() / 8, (int)m.t.size() / 3);
    std::string out = line;
    for (size_t i = 0; i < m.v.size(); i += 8) {
        std::snprintf(line, sizeof line, "%g %g %g %g %g %g %g %g\n", m.v[i], m.v[i + 1], m.v[i + 2], m.v[i + 3],
                      m.v[i + 4], m.v[i + 5], m.v[i + 6], m.v[i + 7]);
        out += line;
    }
    for (size_t i = 0; i < m.t.size(); i += 3) {
        std::snprintf(line, sizeof line, "%d %d %d\n", m.t[i], m.t[i + 1], m.t[i + 2]);
        out += line;
    }
    return out;
}

bool write_statues(const std::string &root) {
    bool ok = true;
    const int n = 64;
    // The hay bale: 2 ft wide, 2 ft high, 4 ft long, standing on its base.
    mesh bale;
    bale.box(-1, 0, -2, 1, 2, 2);
    ok &= datagen_write_text(root + "statues/haybale.dm", "DM1\n" + dm_part(bale, 4));
    const uint8_t straw[3] = {215, 185, 100}, twine[3] = {150, 110, 50};
    ok &= write_png3(root + "statues/haybale.png", graphics_picture(n, straw, twine, 201), n);
    // The banner: a board 8 ft wide and 3 ft high on 1 ft legs, facing +z (the viewer once turned).
    mesh banner;
    const float front[4][3] = {{-4, 4, 0}, {-4, 1, 0}, {4, 1, 0}, {4, 4, 0}};
    const float back[4][3] = {{4, 4, 0}, {4, 1, 0}, {-4, 1, 0}, {-4, 4, 0}};
    const float nz[3] = {0, 0, 1}, bz[3] = {0, 0, -1};
    banner.quad(front, nz);
    banner.quad(back, bz);
    banner.box(-3.6f, 0, -0.05f, -3.4f, 1, 0.05f);
    banner.box(3.4f, 0, -0.05f, 3.6f, 1, 0.05f);
    ok &= datagen_write_text(root + "statues/banner.dm", "DM1\n" + dm_part(banner, 2));
    const uint8_t cloth[3] = {30, 90, 200}, letters[3] = {250, 250, 250};
    ok &= write_png3(root + "statues/banner.png", graphics_picture(n, cloth, letters, 202), n);
    // The barrel: a drum of boxes with a reflective band; normal and specular maps beside it.
    mesh drum, band;
    drum.box(-1, 0, -1, 1, 3, 1);
    band.box(-1.05f, 1.3f, -1.05f, 1.05f, 1.7f, 1.05f);
    ok &= datagen_write_text(root + "statues/barrel.dm", "DM1\n" + dm_part(drum, 8) + dm_part(band, -1));
    const uint8_t steel[3] = {90, 110, 140}, rim[3] = {200, 200, 205};
    ok &= write_png3(root + "statues/barrel.png", graphics_picture(n, steel, rim, 203), n);
    ok &= write_png3(root + "statues/barrel_norm.png", normal_map(n), n);
    ok &= write_png3(root + "statues/barrel_spec.png", specular_map(n), n);
    return ok;
}

}  // namespace

namespace {

// ---- Normal and specular maps of every model texture ------------------------

// With shaders, every bike, rider, wheel and statue texture asks for its
// normal and specular maps, the ".seq" name first. Each gets a LINK there:
// to its own "_norm.png" or "_spec.png" when one was drawn, else to a flat
// normal map and a dull specular one that leave the lighting as it is.
bool write_map_links(const std::string &root) {
    namespace fs = std::filesystem;
    const int n = 16;
    std::vector<uint8_t> flat((size_t)n * n * 3), dull((size_t)n * n * 3);
    for (size_t i = 0; i < flat.size(); i += 3) {
        flat[i] = flat[i + 1] = 128, flat[i + 2] = 255;
        dull[i] = dull[i + 1] = dull[i + 2] = 40;
    }
    bool ok = write_png3(root + "maps/flat_norm.png", flat, n);
    ok &= write_png3(root + "maps/dull_spec.png", dull, n);

    // The stems models draw with: each bike's own textures, and the statues'
    // of the sample tracks and the start gate.
    std::set<std::string> stems;
    auto stem_of = [](const std::string &name) {
        std::string s = name[0] == '@' ? name.substr(1) : name;
        return s.substr(0, s.rfind('.'));
    };
    for (int i = 0; i < BIKE_INFO_COUNT; i++) {
        const bike_info *b = bike_info_at(i);
        if (!b) continue;
        for (const char *t :
             {b->default_bike_texture, b->default_wheels_texture, b->default_head_texture, b->default_body_texture})
            if (t) stems.insert(stem_of(t));
    }
    for (const char *track : {"rabbithill", "flats"}) {
        std::ifstream in(root + track + "/statues");
        std::string line;
        while (std::getline(in, line)) {
            // "[x y z] angle model texture shape": the texture is the second word after the bracket.
            size_t close = line.find(']');
            if (close == std::string::npos) continue;
            std::istringstream words(line.substr(close + 1));
            std::string angle, model, texture;
            if (words >> angle >> model >> texture && texture[0] == '@') stems.insert(stem_of(texture));
        }
    }
    stems.insert("startgate");

    // Every picture at the top of the data of such a stem or a variant of it
    // ("stem-..."), plain or scrambled.
    std::set<std::string> pictures;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(root, ec)) {
        if (!e.is_regular_file()) continue;
        std::string file = e.path().filename().string();
        std::string name = file;
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".scram") == 0) name.resize(name.size() - 6);
        size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        std::string ext = name.substr(dot), stem = name.substr(0, dot);
        if (ext != ".png" && ext != ".ppm") continue;
        if (stem.size() > 5 &&
            (stem.compare(stem.size() - 5, 5, "_norm") == 0 || stem.compare(stem.size() - 5, 5, "_spec") == 0))
            continue;
        for (const std::string &s : stems)
            if (stem == s || stem.compare(0, s.size() + 1, s + "-") == 0) pictures.insert(stem);
    }
    for (const std::string &stem : pictures)
        for (const char *kind : {"norm", "spec"}) {
            const std::string own = stem + "_" + kind + ".png";
            const std::string target =
                fs::exists(root + own) ? "@" + own
                                       : std::string("@maps/") + (kind[0] == 'n' ? "flat_norm.png" : "dull_spec.png");
            ok &= datagen_write_text(root + stem + "_" + kind + ".seq", "LINK " + target + "\n");
        }
    return ok;
}

}  // namespace

int gen_front_data(const std::string &root) {
    bool ok = write_sky(root);
    ok &= write_flares(root);
    ok &= write_rider_textures(root);
    ok &= write_statues(root);
    ok &= write_map_links(root);
    return ok ? 1 : 0;
}
