// The tracks found at start-up and the track loader: turns the current track
// folder into the loaded track (terrain, lighting, gates and grid, boards and
// flaggers, billboards, statues and their grid, map, cameras) in a fixed
// order, computes the track digest that says whether two tracks ride alike,
// and frees it all again; with the helpers the object files' savers share.
#pragma once

#include <cstdint>
#include <string>

struct data_stream;
struct rmd160_ctx;

struct loaded_track_t {
    // The description of the folder in the list of discovered tracks, or the
    // folder name itself; empty while no track is loaded.
    char display_name[256];
    uint32_t map_texture;  // 0 without a "map.png"
    uint8_t track_hash[20];
};
extern loaded_track_t loaded_track;
// The tracks the application finds at start-up: folder names and, in
// parallel, their descriptions (the option texts of the Track choice).
extern char **track_folders;
extern char **track_descriptions;
extern int track_count;
// 1 while a track is loaded.
extern int track_loaded;

// Loads the folder named by current_track; 1, or 0 when the terrain can't be
// loaded (current_track and the display name are then cleared).
[[nodiscard]] int track_load();
// Frees everything track_load made.
void track_unload();
// Feeds the bytes of every distinct statue shape file, in order of first use.
void hash_statue_shapes(rmd160_ctx *ctx);
// For a name ending with tail: the texture of the name with that tail
// replaced; 0 when the name does not end so or that texture does not load.
uint32_t texture_load_with_suffix(const char *name, const char *tail, const char *replacement);

// "@" + the current folder + "/" + file.
std::string track_file_name(const char *file);

// A track file written beside the old one and renamed over it once complete.
struct track_save_file {
    std::string file;    // as named in messages
    std::string target;  // data name
    std::string temp;    // data name of the copy being written
};
// Opens the copy; null after printing "Can't open '<file>'".
data_stream *track_save_open(track_save_file *save, const char *file);
// Closes the copy and puts it in place; 1, or 0 after printing "Can't open
// '<file>'" with the old file kept.
[[nodiscard]] int track_save_finish(track_save_file *save, data_stream *out);
