#include "gfx/anim.h"

#include <cstdlib>

// NOT YET BUILT: reading "ANIM1" files; until then every animated texture
// fails to load (the texture manager then tries the name as a PNG).
uint32_t anim_read_stream(data_stream *, int) { return 0; }

void anim_free(anim_texture *anim) {
    if (!anim) return;
    for (int i = 0; i < anim->image_count; i++) std::free(anim->images[i].pixels);
    std::free(anim);
}

// NOT YET BUILT: frame switching of animated textures.
void texture_anim_update(int) {}
// NOT YET BUILT: restarting an animated texture.
void texture_anim_start(uint32_t, int) {}
// NOT YET BUILT: freezing an animated texture.
void texture_anim_stop(uint32_t) {}
