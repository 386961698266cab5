// The track loader on the sample tracks and on folders made for the test:
// what loads, the display name, the digest against RIPEMD-160 of the files
// it covers, what leaves the digest alone, a folder of terrain files only,
// byte-identical saving (twice), a failed save that keeps the old file, and
// the headless game's log of a load and an unload.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/rmd160.h"
#include "gfx/scene.h"
#include "platform/array.h"
#include "race/flaggers.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/race_state.h"
#include "race/track.h"
#include "race/track_cameras.h"
#include "race/track_lighting.h"
#include "terrain/terrain_file.h"
#include "track_fixture.h"
#include "vehicle/shape.h"
#include "vehicle/vehicle_fixture.h"

using racetest::track_world;

namespace {

const char *const ground_files[5] = {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"};

std::string hex(const uint8_t *digest) {
    char text[41];
    rmd160_to_hex(digest, text);
    return text;
}

// RIPEMD-160 of the files' bytes one after the other (missing ones left out).
std::string digest_of(const std::vector<std::string> &paths) {
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    for (const std::string &p : paths) {
        std::string bytes = rvtest::read_file(p);
        rmd160_update(&ctx, bytes.data(), (uint32_t)bytes.size());
    }
    return hex(rmd160_final(&ctx));
}

std::vector<std::string> digested_files(const std::string &dir, const std::vector<std::string> &shapes) {
    std::vector<std::string> paths;
    for (const char *f : ground_files) paths.push_back(dir + f);
    paths.push_back(dir + "timing_gates");
    paths.push_back(dir + "statues");
    for (const std::string &s : shapes) paths.push_back(rvtest::data_dir() + s);
    return paths;
}

// The counts the generated "timing_gates" holds: gates, first-lap and lap entries.
void generated_counts(const std::string &folder, int *gates, int *first, int *lap) {
    std::istringstream in(rvtest::read_file(rvtest::data_dir() + folder + "/timing_gates"));
    std::string line, section;
    *gates = *first = *lap = 0;
    while (std::getline(in, line)) {
        if (line == "checkpoints:" || line == "firstlap:" || line == "normallap:" || line == "startinggate:") {
            section = line;
            continue;
        }
        std::istringstream words(line);
        int n = 0;
        for (std::string w; words >> w;) n++;
        if (section == "checkpoints:") (*gates)++;
        if (section == "firstlap:") *first += n;
        if (section == "normallap:") *lap += n;
    }
}

}  // namespace

TEST_F(track_world, TheSampleTracksLoadWithTheirDigests) {
    struct {
        const char *folder, *display;
        int cameras, flaggers;
    } cases[] = {{"rabbithill", "Rabbit Hill", 6, 2}, {"flats", "flats", 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_EQ(load(c.folder), 1);
        EXPECT_STREQ(loaded_track.display_name, c.display);  // flats is not in this test's track list
        int gates, first, lap;
        generated_counts(c.folder, &gates, &first, &lap);
        EXPECT_EQ(checkpoint_count, gates);
        EXPECT_EQ(gate_sequence.first_lap_count, first);
        EXPECT_EQ(gate_sequence.lap_count, lap);
        EXPECT_GT(start_gate_count, 0);
        EXPECT_EQ(track_cameras.count, c.cameras);
        EXPECT_EQ(flaggers.count, c.flaggers);
        EXPECT_GT(statues.count, first_file_statue);
        EXPECT_GT(billboards.count, first_file_billboard);
        // Every statue shares one of three shape files (the gate pieces, the
        // hay bales and the fences round the field): each enters the digest
        // once, in the order the statues first name them.
        std::string dir = rvtest::data_dir() + c.folder + "/";
        EXPECT_EQ(hex(loaded_track.track_hash),
                  digest_of(digested_files(dir, {"startgate.shp", "haybale.shp", "fence.shp"})));
    }
    // The sample hill has everything else as well.
    ASSERT_EQ(load("rabbithill"), 1);
    EXPECT_NE(loaded_track.map_texture, 0u);
    EXPECT_NE(start_board.billboard, -1);
    EXPECT_NE(lap_board.billboard, -1);
    EXPECT_GT(fog_density, 0.0f);
    EXPECT_EQ(track_lighting.dynamic_lighting, 1);
    EXPECT_EQ(flares.count, 1);
    for (uint32_t t : sky_textures) EXPECT_NE(t, 0u);
    // Every gate of the lap has a camera.
    for (int i = 0; i < gate_sequence.lap_count; i++) {
        int c = checkpoint_cameras[entry_checkpoint(gate_sequence.lap[i])];
        EXPECT_GE(c, 0) << i;
        EXPECT_LT(c, track_cameras.count) << i;
    }
    // The gate pieces come first and stand ahead of their places.
    for (int i = 0; i < start_gate_count; i++) EXPECT_EQ(start_gates[i].gate_piece, i);
    EXPECT_EQ(first_file_statue, start_gate_count);
}

TEST_F(track_world, OnlyTheGroundGatesStatuesAndShapesMakeTheDigest) {
    ASSERT_EQ(load("flats"), 1);
    std::string before = hex(loaded_track.track_hash);
    put("flats", "lighting", "fog [1 1 1] 0.01\n");
    put("flats", "billboards", "[10 0 10] 5 1 @tree.png\n");
    put("flats", "flaggers", "");
    put("flats", "cameras", "addcamera 1 2 3\n");
    ASSERT_TRUE(rvtest::write_file(home_file("flats", "map.png"), rvtest::read_file(rvtest::data_dir() + "tree.png")));
    ASSERT_EQ(load("flats"), 1);
    EXPECT_EQ(hex(loaded_track.track_hash), before);
    EXPECT_EQ(track_cameras.count, 1);
    // One byte of a shape file changes it.
    std::string shape = rvtest::read_file(rvtest::data_dir() + "haybale.shp");
    shape[shape.size() - 2] = shape[shape.size() - 2] == '0' ? '1' : '0';
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/haybale.shp"), shape));
    shape_cache_free();
    ASSERT_EQ(load("flats"), 1);
    EXPECT_NE(hex(loaded_track.track_hash), before);
}

TEST_F(track_world, TerrainFilesAloneLoadWithDefaults) {
    for (const char *f :
         {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "shadows.pgm", "tilemap", "tileinfo"})
        copy_from_data("flats", "bare", f);
    fog_density = 0.5f;
    ASSERT_EQ(load("bare"), 1);
    EXPECT_STREQ(loaded_track.display_name, "bare");
    EXPECT_EQ(checkpoint_count, 0);
    EXPECT_EQ(start_gate_count, 0);
    EXPECT_EQ(autopilot_segments, nullptr);
    EXPECT_EQ(statues.count, 0);
    EXPECT_EQ(billboards.count, 2000);
    EXPECT_EQ(flaggers.count, 0);
    EXPECT_EQ(start_board.billboard, -1);
    EXPECT_EQ(track_cameras.count, 0);
    EXPECT_EQ(loaded_track.map_texture, 0u);
    EXPECT_EQ(fog_density, 0.0f);
    for (uint32_t t : sky_textures) EXPECT_EQ(t, 0u);
    EXPECT_FLOAT_EQ(track_lighting.ambient_colour[0], 0.5f);
    EXPECT_FLOAT_EQ(track_lighting.far_plane, 5000);
    std::vector<std::string> paths;
    for (const char *f : ground_files) paths.push_back(home_file("bare", f));
    EXPECT_EQ(hex(loaded_track.track_hash), digest_of(paths));
}

TEST_F(track_world, AFolderWithoutTerrainFailsAndClearsTheTrack) {
    put("empty", "timing_gates", "checkpoints:\n");
    EXPECT_EQ(load("empty"), 0);
    EXPECT_EQ(current_track.folder[0], 0);
    EXPECT_EQ(loaded_track.display_name[0], 0);
    EXPECT_EQ(track_loaded, 0);
    track_unload();
}

TEST_F(track_world, SavingTheSampleFilesGivesTheirBytesAgainAndAgain) {
    const char *files[3] = {"timing_gates", "billboards", "statues"};
    int (*savers[3])() = {timing_gates_save, billboards_save, statues_save};
    for (const char *folder : {"rabbithill", "flats"}) {
        SCOPED_TRACE(folder);
        for (int round = 0; round < 2; round++) {
            // The second round reads the saved files back from the home folder.
            ASSERT_EQ(load(folder), 1);
            for (int k = 0; k < 3; k++) {
                ASSERT_EQ(savers[k](), 1) << files[k];
                std::string generated = rvtest::read_file(rvtest::data_dir() + folder + "/" + files[k]);
                ASSERT_FALSE(generated.empty());
                EXPECT_EQ(rvtest::read_file(home_file(folder, files[k])), generated) << files[k] << " round " << round;
                EXPECT_FALSE(rvtest::file_exists(home_file(folder, std::string(files[k]) + ".new")));
            }
        }
    }
}

TEST_F(track_world, AFailedSaveKeepsTheOldFile) {
    put("flats", "statues", "[1 0 1] 0 null null null\n");
    ASSERT_EQ(load("flats"), 1);
    statue_add(5, 0, 5, 0, nullptr, nullptr, nullptr);
    // The copy can't be made: a folder stands where it would go.
    std::filesystem::create_directories(home_file("flats", "statues.new"));
    EXPECT_EQ(statues_save(), 0);
    EXPECT_EQ(vtest::console_count("Can't open 'statues'"), 1);
    EXPECT_EQ(rvtest::read_file(home_file("flats", "statues")), "[1 0 1] 0 null null null\n");
}

TEST(TrackHeadless, TheGameLogsTheLoadAndTheUnload) {
    rvtest::temp_dir home;
    rvtest::run_options opts;
    opts.env = {"XDG_DATA_HOME=" + home.path, "RV_HOME=" + rvtest::data_dir(), "SDL_VIDEODRIVER=offscreen",
                "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"};
    opts.unset = {"DISPLAY", "WAYLAND_DISPLAY", "DORL_LOGFILE", "DORL_LOGFILE_FLAGS"};
    // Ended once the race is set up, however long a loaded machine takes.
    opts.sigterm_when = rvtest::once_file_holds(home.path + "Rutvane/lastlog.txt", "MB texture memory used");
    opts.timeout_seconds = 120;
    rvtest::run_result r = rvtest::run_program({RV_EXE, "--debug", "--nosound", "--track", "rabbithill"}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log = rvtest::read_file(home.path + "Rutvane/lastlog.txt");
    int gates, first, lap;
    generated_counts("rabbithill", &gates, &first, &lap);
    const std::string expected[] = {
        "Loading '@rabbithill'\n",
        "Found " + std::to_string(gates) + " timing gates, first lap has " + std::to_string(first) +
            " gates, normal lap has " + std::to_string(lap) + "\n",
        "6 cameras found\n",
        "Deallocating track\n",
        "Finished deallocating track\n",
    };
    size_t at = 0;
    for (const std::string &line : expected) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << log;
        at = found + line.size();
    }
}
