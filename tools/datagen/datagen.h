// The sample-data generator: every family of assets has one writer, called in
// a fixed order by main(); all of them are deterministic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Each writes its files under root (which ends in "/"); 1 on success.
int gen_core_data(const std::string &root);      // "zzzz.saf", track descriptions
int gen_terrain_data(const std::string &root);   // track ground: heights, materials, shading, decals
int gen_image_data(const std::string &root);     // stand-alone textures
int gen_shape_data(const std::string &root);     // sphere sets and setups
int gen_track_data(const std::string &root);     // track folders: "rabbithill/desc"
int gen_model_data(const std::string &root);     // bike and rider models with their levels of detail
int gen_font_data(const std::string &root);      // fonts, instrument pictures, an animated texture
int gen_sound_data(const std::string &root);     // engine-sound descriptions, tables and samples
int gen_variants_data(const std::string &root);  // rider gear, helmet, bike and wheel graphics variants
int gen_series_data(const std::string &root);    // points series and their standings
int gen_outgoing_data(const std::string &root);  // a file to offer a race server
int gen_front_data(const std::string &root);     // sky, flares, bike and rider pictures, statue models

int gen_track_objects(const std::string &root);  // track folders' gates, objects, light, cameras
int gen_roster_data(const std::string &root);    // the robot roster's pictures, a points series

// The sample track's centreline, one sample a foot from the start on, in lap order.
struct course_sample {
    double x, z;       // feet
    double u;          // arc length from the start
    double tx, tz;     // unit tangent
    double curvature;  // positive turning left
    double width;      // track width
    double middle;     // the track's middle, feet left of the centreline
};
std::vector<course_sample> rabbithill_centreline(double *length);
// Its course height (features included) and banking (height per foot to the
// left) at every centreline sample.
void rabbithill_course_heights(std::vector<double> *centre, std::vector<double> *bank);
// Rabbithill's starting gate: its places side by side in one row across the
// start straight, RABBIT_GRID_U feet after the straight's start, place 0 on
// the right (the outside of the first turn). The gate's middle lies left of
// the centreline, towards the inside of the first turn and away from the
// last turn, which passes behind the gate's right end.
constexpr int RABBIT_GATE_PLACES = 40;
constexpr double RABBIT_GATE_PLACE_FT = 3.5, RABBIT_GRID_U = 60, RABBIT_GATE_MIDDLE_FT = 24;
constexpr double RABBIT_TRACK_HALF_FT = 15;  // half the width of the track beyond the start straight
// Place k's offset, feet left of the centreline.
inline double rabbithill_gate_place(int k) {
    return RABBIT_GATE_MIDDLE_FT + RABBIT_GATE_PLACE_FT * (k - (RABBIT_GATE_PLACES - 1) / 2.0);
}
// The track's edges at arc length u, feet left of the centreline (the right
// edge negative): RABBIT_TRACK_HALF_FT either side, and on the start
// straight as wide as the gate there, narrowing into the first turn.
void rabbithill_edges(double u, double *left, double *right);
// Flats' starting gate: places 3.5 ft apart across its straight, facing -z
// at z = FLATS_GRID_Z, centred on x = FLATS_GATE_MIDDLE_X, west of the
// ring's middle so that the bend at the straight's end meets the ring before
// the ramp (which begins at x = 300). Twelve places: each leads into a lane
// of its own round the ring, and twelve lanes 3.5 ft apart (radii 101-139 ft)
// are as many as keep every lane's lap within about 15 % of their mean: an
// outer lane rides at the top speed and its lap grows with its length.
constexpr int FLATS_GATE_PLACES = 12;
constexpr double FLATS_GRID_Z = 313.25, FLATS_GATE_PLACE_FT = 3.5, FLATS_GATE_MIDDLE_X = 236;
// The gate's dirt pad reaches this far behind its row (ft), just past the
// rear wheels there; behind it, inside the ring, lies sand, where a second
// row stands (10 ft back) and leaves the gate slower than the row ahead.
constexpr double FLATS_PAD_BEHIND_FT = 8.5;
inline double flats_gate_place_x(int k) {
    return FLATS_GATE_MIDDLE_X + FLATS_GATE_PLACE_FT * (k - (FLATS_GATE_PLACES - 1) / 2.0);
}
// The ground height of "flats".
double flats_ground_height(double x, double z);
int gen_lines_data(const std::string &root);  // learned racing lines of the sample tracks
// Arc lengths of the sample track's features (as fractions of the lap): the
// tabletop on the straight out of the first turn, the rhythm section's first
// mound after it, the big double on the straight after the S-bend, where a
// flight lands on its landing.
constexpr double RABBIT_TABLETOP = 0.163, RABBIT_RHYTHM = 0.20, RABBIT_BIG_DOUBLE = 0.83, RABBIT_FINISH_TABLE = 0.93;
// The whoops on the bend east of the hill: their first one's start (a
// fraction of the lap), their count and spacing along the course (ft).
constexpr double RABBIT_WHOOPS = 0.62, RABBIT_WHOOP_SPACING_FT = 15;
constexpr int RABBIT_WHOOPS_COUNT = 8;
// The entry of the S-bend's left-hander out of the east hairpin (course ft):
// the gate there ends no line segment, the next one does.
constexpr double RABBIT_S_BEND_ENTRY_U = 2545;
// The tabletop's up-ramp, flat top and down-ramp along the course (ft).
constexpr double RABBIT_TABLETOP_UP_FT = 30, RABBIT_TABLETOP_TOP_FT = 40, RABBIT_TABLETOP_DOWN_FT = 30;

// The earth bank round a sample track's field: level ground out to `foot`
// feet from the nearest edge, a steep inner face up to `rise` feet at
// `crest`, then a gentle climb of `top_rise` more to the edge itself. A row
// of fences stands on the level ground `fence` feet from the edge.
struct edge_bank {
    double crest, foot, rise, top_rise, fence;
};
constexpr edge_bank RABBIT_BANK = {36, 64, 15, 4, 70};
constexpr edge_bank FLATS_BANK = {12, 40, 15, 2, 44};
// The side of the square field of "flats" (ft).
constexpr double FLATS_EXTENT_FT = 512;
// How far (x, z) lies inside a square field of the given side: its distance
// from the nearest edge.
inline double edge_distance(double x, double z, double extent) {
    return std::min(std::min(x, z), std::min(extent - x, extent - z));
}
// The bank's height over the ground at e feet from the nearest edge.
double edge_bank_height(const edge_bank &bank, double e);

// Helpers shared by the writers.
// A well-mixed 32-bit hash of x, and from it a value in [0, 1): the
// generator's one source of repeatable noise.
inline uint32_t datagen_hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
inline double datagen_unit_random(uint32_t seed) { return (datagen_hash(seed) & 0xffffff) / 16777216.0; }

bool datagen_write_file(const std::string &path, const void *bytes, size_t size);
bool datagen_write_text(const std::string &path, const std::string &text);
// An 8-bit PNG of 3 or 4 channels, top row first, with an optional text chunk.
bool datagen_write_png(const std::string &path, const uint8_t *pixels, int w, int h, int channels,
                       const char *text = nullptr);
