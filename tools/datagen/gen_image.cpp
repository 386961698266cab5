// Stand-alone textures: the fixed white texture, noise pictures of distinct
// hues in every file kind the texture manager reads, and link files.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "datagen.h"

namespace {

// A small deterministic hash noise, 0..255, smoothed over 4 x 4 cells.
uint8_t noise_at(int x, int y, uint32_t seed) {
    // The hash depends only on the cell corner and the seed, so neighbouring cells get the same
    // value for a corner they share and the noise has no seams. Unsigned arithmetic lets the
    // products wrap without undefined behaviour.
    auto hash = [seed](int cx, int cy) {
        uint32_t h = (uint32_t)cx * 374761393u + (uint32_t)cy * 668265263u + seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return (h ^ (h >> 16)) & 255u;
    };
    int cx = x >> 2, cy = y >> 2, fx = x & 3, fy = y & 3;
    uint32_t a = hash(cx, cy), b = hash(cx + 1, cy), c = hash(cx, cy + 1), d = hash(cx + 1, cy + 1);
    // The weights sum to 4 on each axis, hence the division by 16, and the result stays within
    // 0..255. With a = 100, b = 200, fx = 1 and fy = 0, top is 500 and the result 500 * 4 / 16 =
    // 125.
    uint32_t top = a * (4 - fx) + b * fx, bottom = c * (4 - fx) + d * fx;
    return (uint8_t)((top * (4 - fy) + bottom * fy) / 16);
}

// Noise around a hue: each channel is the hue's value scaled by 0.6..1.0.
std::vector<uint8_t> noise_picture(int w, int h, int channels, const uint8_t hue[3], uint32_t seed) {
    // channels must be 3 or 4: the colour loop below writes three bytes whatever it is.
    std::vector<uint8_t> px((size_t)w * h * channels);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int n = noise_at(x, y, seed);
            uint8_t *p = &px[((size_t)y * w + x) * channels];
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)(hue[c] * (153 + n * 102 / 255) / 255);
            // Alpha comes from the same noise as the colour, so the cut-out pixels are the darkest
            // ones; they keep their colour under zero alpha.
            if (channels == 4) p[3] = (uint8_t)(n < 64 ? 0 : 255);
        }
    return px;
}

// The predictive format: each sample as its difference from the prediction
// made from the already decoded left, upper and upper-left neighbours.
bool write_predictive(const std::string &path, const uint8_t *pixels, int w, int h, int channels) {
    char header[64];
    int n = std::snprintf(header, sizeof header, "%s\n%d %d\n", channels == 4 ? "D7" : "D6", w, h);
    std::vector<uint8_t> bytes(header, header + n);
    // Returns int, so that the prediction can leave 0..255 before it is clamped.
    auto at = [&](int x, int y, int c) { return (int)pixels[((size_t)y * w + x) * channels + c]; };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) {
                int pred;
                if (y == 0)
                    pred = x == 0 ? 0 : at(x - 1, y, c);
                else if (x == 0)
                    pred = at(x, y - 1, c);
                else {
                    pred = at(x - 1, y, c) + at(x, y - 1, c) - at(x - 1, y - 1, c);
                    pred = pred < 0 ? 0 : pred > 255 ? 255 : pred;
                }
                // The difference is kept modulo 256, which loses nothing. With left 250, upper 240
                // and upper-left 200 the prediction 290 is clamped to 255; a sample of 252 is
                // stored as 253, and 255 + 253 wraps back to 252.
                bytes.push_back((uint8_t)(at(x, y, c) - pred));
            }
    return datagen_write_file(path, bytes.data(), bytes.size());
}

// Takes three channels only: a four-channel picture would be read at the wrong stride.
bool write_ppm(const std::string &path, const uint8_t *pixels, int w, int h) {
    char header[64];
    int n = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
    std::vector<uint8_t> bytes(header, header + n);
    bytes.insert(bytes.end(), pixels, pixels + (size_t)w * h * 3);
    return datagen_write_file(path, bytes.data(), bytes.size());
}

}  // namespace

// A failed write does not stop the later ones, but makes the result 0. root must end with a
// separator, as the names are appended directly.
int gen_image_data(const std::string &root) {
    bool ok = true;
    const uint8_t white[2 * 2 * 3] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    ok &= datagen_write_png(root + "colors/white.png", white, 2, 2, 3);

    const uint8_t teal[3] = {40, 200, 180}, amber[3] = {230, 160, 30}, violet[3] = {150, 60, 220},
                  rose[3] = {230, 80, 120}, lime[3] = {150, 230, 40};
    std::vector<uint8_t> px = noise_picture(64, 64, 3, teal, 1);
    ok &= datagen_write_png(root + "textures/noise-teal.png", px.data(), 64, 64, 3);
    ok &= datagen_write_png(root + "textures/noise-teal-repeat.png", px.data(), 64, 64, 3);
    px = noise_picture(64, 64, 4, amber, 2);
    ok &= datagen_write_png(root + "textures/noise-amber.png", px.data(), 64, 64, 4, "[mip_max_alpha]");
    // Same pixels as the PNG above, so both readers should yield the same picture.
    ok &= write_predictive(root + "textures/noise-amber.d7", px.data(), 64, 64, 4);
    px = noise_picture(32, 32, 3, violet, 3);
    ok &= write_predictive(root + "textures/noise-violet.d6", px.data(), 32, 32, 3);
    px = noise_picture(32, 16, 3, rose, 4);
    ok &= write_ppm(root + "textures/noise-rose.ppm", px.data(), 32, 16);
    px = noise_picture(100, 60, 3, lime, 5);
    ok &= datagen_write_png(root + "textures/noise-lime-npot.png", px.data(), 100, 60, 3);
    ok &= datagen_write_text(root + "textures/teal.link", "LINK\n@textures/noise-teal.png\n");
    // This link names itself, giving the reader a cycle to cope with.
    ok &= datagen_write_text(root + "textures/self.link", "LINK @textures/self.link\n");
    return ok ? 1 : 0;
}
