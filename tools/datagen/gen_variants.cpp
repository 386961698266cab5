// The rider's look variants: riding gear, helmets, bike and wheel graphics
// found by file-name prefix, with a normal map and a wrongly cased name that
// must not be listed.
#include <vector>

#include "datagen.h"

int gen_variants_data(const std::string &root) {
    struct texture {
        const char *name;
        uint8_t r, g, b;
    } textures[] = {
        // Red riding gear, a blue helmet and red wheels come with the race pictures.
        {"textures/rider_body-blue.png", 30, 30, 200},
        {"textures/Rider_body-grey.png", 128, 128, 128},
        {"textures/450sxfv2013-orange.png", 240, 120, 0},
        {"textures/kx125-green.png", 40, 200, 40},
    };
    const int size = 8;
    for (const texture &t : textures) {
        std::vector<uint8_t> pixels((size_t)size * size * 3);
        for (size_t i = 0; i < pixels.size(); i += 3) {
            pixels[i] = t.r;
            pixels[i + 1] = t.g;
            pixels[i + 2] = t.b;
        }
        if (!datagen_write_png(root + t.name, pixels.data(), size, size, 3)) return 0;
    }
    return 1;
}
