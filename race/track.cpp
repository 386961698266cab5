// The track list and the track loader: the load order, the track digest, the
// lifetime of the track's object lists, and the savers' write-beside-and-rename.
#include "race/track.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/rmd160.h"
#include "core/roots.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/util.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "platform/log.h"
#include "race/flaggers.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/race_hooks.h"
#include "race/race_setup.h"
#include "race/track_cameras.h"
#include "race/track_lighting.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/shape.h"

char **track_folders;
char **track_descriptions;
int track_count;
loaded_track_t loaded_track;
int track_loaded;

namespace {

// Adds the file's bytes to the digest; a file that does not open is skipped.
void digest_file(rmd160_ctx *ctx, const std::string &name) { stream_digest(name.c_str(), ctx); }

void log_texture_memory(const char *after) {
    if (debug_level > 0)
        log_printf("%lu bytes texture memory used after %s\n", (unsigned long)texture_bytes_used, after);
}

// The home-folder path of a data name that is written there.
std::string home_path(const std::string &name) {
    if (name.empty() || name[0] != '@') return name;
    const char *root = data_root_get(0);
    return root ? std::string(root) + name.substr(1) : std::string();
}

}  // namespace

std::string track_file_name(const char *file) { return std::string("@") + current_track.folder + "/" + file; }

uint32_t texture_load_with_suffix(const char *name, const char *tail, const char *replacement) {
    if (!name || !tail || !replacement) return 0;
    size_t length = std::strlen(name), t = std::strlen(tail);
    if (length < t || std::strcmp(name + length - t, tail) != 0) return 0;
    std::string built = std::string(name, length - t) + replacement;
    return texture_load(built.c_str());
}

void hash_statue_shapes(rmd160_ctx *ctx) {
    std::vector<const char *> seen;
    seen.reserve((size_t)statues.count);
    for (int i = 0; i < statues.count; i++) {
        const statue *s = growable_array_at<statue>(&statues, i);
        if (!s->sphere_set) continue;
        const char *name = shape_name(s->sphere_set);
        if (!name) continue;
        int again = 0;
        for (const char *earlier : seen)
            if (!std::strcmp(earlier, name)) again = 1;
        if (again) continue;
        seen.push_back(name);
        digest_file(ctx, name);
    }
}

namespace {

// The name shown for the track: its description in the track list, else the folder.
void set_display_name(const char *folder) {
    const char *display = folder;
    for (int i = 0; i < track_count; i++)
        if (track_folders && !std::strcmp(track_folders[i], folder)) {
            if (track_descriptions && track_descriptions[i]) display = track_descriptions[i];
            break;
        }
    std::snprintf(loaded_track.display_name, sizeof loaded_track.display_name, "%s", display);
}

// The ground files that decide how the track rides.
void digest_ground_files(rmd160_ctx *ctx) {
    for (const char *file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"})
        digest_file(ctx, track_file_name(file));
}

// A track whose terrain did not load is no track: its folder and name go.
void forget_track() {
    current_track.folder[0] = 0;
    loaded_track.display_name[0] = 0;
}

void load_timing_gates(rmd160_ctx *ctx) {
    digest_file(ctx, track_file_name("timing_gates"));
    timing_gates_load(track_file_name("timing_gates").c_str());
}

// The flaggers, billboards, statues and map of the track's files; the
// statues' file is digested, and the objects made before these files are
// told apart from theirs.
void load_track_objects(rmd160_ctx *ctx) {
    flaggers_load(track_file_name("flaggers").c_str());
    log_texture_memory("flagger creation");
    first_file_statue = statues.count;
    first_file_billboard = billboards.count;
    billboards_load(track_file_name("billboards").c_str());
    log_texture_memory("billboard creation");
    digest_file(ctx, track_file_name("statues"));
    statues_load(track_file_name("statues").c_str());
    log_texture_memory("statue creation");
    loaded_track.map_texture = texture_load(track_file_name("map.png").c_str());
    statue_grid_rebuild();
}

// The statues' shape files close the digest.
void finish_digest(rmd160_ctx *ctx) {
    hash_statue_shapes(ctx);
    rmd160_final(ctx);
}

}  // namespace

int track_load() {
    const char *folder = current_track.folder;
    set_display_name(folder);
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    track_objects_create();
    flaggers_create();
    // The loading screen.
    if (race_hooks.track_loading_screen) race_hooks.track_loading_screen(race_setup_read()->view_angle);
    digest_ground_files(&ctx);
    std::string root = std::string("@") + folder;
    if (debug_level > 0) log_printf("Loading '%s'\n", root.c_str());
    // The light first: the terrain reads its dynamic-lighting flag.
    lighting_load(track_file_name("lighting").c_str());
    // The ground's texture mode of each terrain rendering method: Software,
    // Hardware/Copy, Hardware/Direct, Shaders/Copy, Shaders/Direct.
    static const terrain_texture_mode modes[] = {TEXTURE_MODE_SOFTWARE, TEXTURE_MODE_COPY, TEXTURE_MODE_FRAMEBUFFER,
                                                 TEXTURE_MODE_COPY, TEXTURE_MODE_FRAMEBUFFER};
    const int method = race_setup_read()->terrain_mode;
    const int mode = method >= 0 && method < (int)std::size(modes) ? modes[method] : TEXTURE_MODE_SOFTWARE;
    if (!terrain_load(&track_terrain, root.c_str(), mode)) {
        forget_track();
        return 0;
    }
    log_texture_memory("hf creation");
    load_timing_gates(&ctx);
    // The dirt particles' billboards.
    for (int i = 0; i < PARTICLE_BILLBOARDS; i++) {
        int billboard = billboard_add(0, 0, 0, 1, 1, nullptr);
        if (race_hooks.dirt_billboard_made) race_hooks.dirt_billboard_made(i, billboard);
    }
    load_track_objects(&ctx);
    if (race_hooks.track_loaded) race_hooks.track_loaded(&track_terrain);
    finish_digest(&ctx);
    track_cameras_load(track_file_name("cameras").c_str());
    std::memcpy(loaded_track.track_hash, ctx.digest, sizeof loaded_track.track_hash);
    track_loaded = 1;
    return 1;
}

void track_unload() {
    log_printf("Deallocating track\n");
    if (race_hooks.track_unloading) race_hooks.track_unloading();
    timing_gates_free();
    track_objects_free();
    flares_free();
    flaggers_free();
    terrain_free(&track_terrain);
    loaded_track.display_name[0] = 0;
    loaded_track.map_texture = 0;
    track_loaded = 0;
    log_printf("Finished deallocating track\n");
}

data_stream *track_save_open(track_save_file *save, const char *file) {
    save->file = file;
    save->target = track_file_name(file);
    save->temp = save->target + ".new";
    data_stream *out = current_track.folder[0] ? stream_open(save->temp.c_str(), "wb") : nullptr;
    if (!out) console_printf("Can't open '%s'\n", file);
    return out;
}

int track_save_finish(track_save_file *save, data_stream *out) {
    int written = stream_close(out) == 0;
    if (written && file_replace(save->temp.c_str(), save->target.c_str())) return 1;
    // The old file stays; the partial copy goes.
    std::string path = home_path(save->temp);
    if (!path.empty()) std::remove(path.c_str());
    console_printf("Can't open '%s'\n", save->file.c_str());
    return 0;
}
