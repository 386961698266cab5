// The robot roster's pictures: three riding-gear and three helmet variants,
// two bike-graphics variants for every bike id of the roster (as the roster
// names them, before aliasing) and two wheel-graphics variants; and a sample
// points series of three robots over two events.
#include <cstdint>
#include <string>
#include <vector>

#include "datagen.h"

namespace {

// Stripes of two colours with a little hash grain; 64 x 64, RGB.
std::vector<uint8_t> striped(const uint8_t a[3], const uint8_t b[3], int stripe, uint32_t seed) {
    const int w = 64, h = 64;
    std::vector<uint8_t> px((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Unsigned arithmetic wraps, so the hash depends only on x, y and seed, and the same
            // call gives the same pixels on every run.
            uint32_t n = ((uint32_t)x * 73856093u) ^ ((uint32_t)y * 19349663u) ^ (seed * 83492791u);
            n = (n ^ (n >> 13)) * 1274126177u;
            // Five hash bits give 0 to 31, so the grain runs from -16 to 15 and is shared by the
            // three channels, changing brightness more than hue.
            int grain = (int)((n >> 24) & 31) - 16;
            // The bands run diagonally and start with b at the top left: with stripe 8, x + y of 0
            // to 7 gives b and 8 to 15 gives a. stripe must not be zero.
            const uint8_t *c = ((x + y) / stripe) % 2 ? a : b;
            for (int k = 0; k < 3; k++) {
                int v = c[k] + grain;
                px[((size_t)y * w + x) * 3 + k] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    return px;
}

bool picture(const std::string &path, const uint8_t a[3], const uint8_t b[3], int stripe, uint32_t seed) {
    std::vector<uint8_t> px = striped(a, b, stripe, seed);
    return datagen_write_png(path, px.data(), 64, 64, 3);
}

const char *const ROSTER_BIKE_IDS[] = {"kx125",  "yz125",  "cr125",  "rm125",          "crf250",
                                       "kx250f", "rmz250", "yz250f", "yz250f_se(2006)"};

// Each event has two rows of 40 values, moto points and then round points. The first event's
// second row is all zeros because the round closes with the second event.
const char *const SAMPLE_SERIES =
    "\"Sample Series\"\n"
    "3 Amateur\n"
    "20 31 45\n"
    "2\n"
    "\"Rabbit Hill Moto\" rabbithill 0 3\n"
    "25 22 20 18 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "\"Flats Moto\" flats 0 2\n"
    "25 22 20 18 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "50 40 30 20 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

}  // namespace

int gen_roster_data(const std::string &root) {
    // The &= does not short-circuit, so a failed write still lets the remaining files be
    // attempted, and the result is 0.
    bool ok = true;
    const uint8_t colours[][3] = {{200, 40, 40},  {40, 90, 200}, {40, 170, 60},
                                  {230, 200, 40}, {30, 30, 30},  {235, 235, 235}};
    for (int n = 1; n <= 3; n++) {
        ok &= picture(root + "rider_body-alt" + std::to_string(n) + ".png", colours[n - 1], colours[5], 8, 10 + n);
        ok &= picture(root + "rider_head-alt" + std::to_string(n) + ".png", colours[n], colours[4], 16, 20 + n);
    }
    uint32_t seed = 30;
    for (const char *id : ROSTER_BIKE_IDS)
        for (int n = 1; n <= 2; n++) {
            // The modulus keeps the first colour among entries 0 to 3, while 6 - n picks light for
            // n = 1 and dark for n = 2. Seed 30 with n = 1 gives entries 3 and 5; seed 31 with n =
            // 2 gives 1 and 4.
            ok &= picture(root + id + "-alt" + std::to_string(n) + ".png", colours[(seed + n) % 4], colours[6 - n],
                          4 * n, seed);
            seed++;
        }
    for (int n = 1; n <= 2; n++)
        ok &= picture(root + "wheels-alt" + std::to_string(n) + ".png", colours[4], colours[n + 1], 6, 50 + n);
    ok &= datagen_write_text(root + "sample.series", SAMPLE_SERIES);
    return ok ? 1 : 0;
}
