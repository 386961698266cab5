// The ground texture cache: what is composed when, window origins and moves,
// the oldest-change order, and the hardware passes against the software one.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "compose_fixture.h"
#include "gfx/glprobe.h"
#include "gfx/scene.h"
#include "support/gl_context.h"
#include "terrain/lighting.h"
#include "terrain/span.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"

using ground_test::ground;

namespace {

// One call of the hook. Level 6 stands for a full tile, with row and column in the 2 x 2 grid;
// levels 0 to 5 are the 4 x 4 slots of the clip windows.
struct composed {
    int level, row, column;
    bool operator==(const composed &o) const { return level == o.level && row == o.row && column == o.column; }
};
std::vector<composed> log_of_compositions;
void record(terrain *, int level, int row, int column) { log_of_compositions.push_back({level, row, column}); }

// The log and the hook are globals that outlive a test: the log is emptied so that a test counts
// only its own compositions, and the hook is taken out again for whatever runs next.
struct cache_fixture : ::testing::Test {
    void SetUp() override {
        log_of_compositions.clear();
        terrain_compose_hook = record;
    }
    void TearDown() override { terrain_compose_hook = nullptr; }
};

// A cache without textures (mode 0) that still keeps all its bookkeeping.
struct bookkeeping_ground : ground {
    // The detail is a global setting and each new ground puts it back to 0, so a test that wants
    // another detail has to set it after this constructor and before its first update.
    bookkeeping_ground() : ground(0, 64, false) {
        render_settings.ground_texture_detail = 0;  // every level composed
        terrain_cache_create(&t);
    }
    void camera(float x, float z) {
        t.camera_pos[0] = x;
        t.camera_pos[2] = z;
    }
};

using Cache = cache_fixture;

// Detail 1 leaves out level 0, which makes 5 levels of 16 slots, 80 in all. The first update
// composes the full tiles and one slot, so 79 more updates finish the job.
TEST_F(Cache, FirstUpdateBuildsAllFullTilesThenOneSlotPerUpdate) {
    bookkeeping_ground g;
    render_settings.ground_texture_detail = 1;
    g.camera(100, 100);
    terrain_update_textures(&g.t);
    ASSERT_EQ(log_of_compositions.size(), 5u);  // 2 x 2 full tiles, then the first slot of level 5
    for (int i = 0; i < 4; i++) EXPECT_EQ(log_of_compositions[i].level, 6);
    EXPECT_TRUE((log_of_compositions[4] == composed{5, 0, 0}));
    for (int k = 1; k < 5 * 16; k++) {
        size_t before = log_of_compositions.size();
        terrain_update_textures(&g.t);
        ASSERT_EQ(log_of_compositions.size(), before + 1) << k;
    }
    // Coarsest level first: levels 5 down to 1, rows, then columns.
    for (int k = 0; k < 5 * 16; k++) {
        // The first four entries are the full tiles. For k = 37 the slot is level 5 - 2 = 3, and
        // 37 % 16 = 5 gives row 1, column 1.
        composed c = log_of_compositions[4 + k];
        EXPECT_EQ(c.level, 5 - k / 16);
        EXPECT_EQ(c.row, (k % 16) / 4);
        EXPECT_EQ(c.column, k % 4);
    }
    size_t all = log_of_compositions.size();
    terrain_update_textures(&g.t);
    EXPECT_EQ(log_of_compositions.size(), all);
}

// A window is 4 textures wide and level l has 1 << (n - l) of them across the field, so the origin
// runs from 0 to that count less 4.
TEST_F(Cache, WindowOriginsAtTheFieldsCorners) {
    bookkeeping_ground g;
    const int n = g.t.size_exponent;
    for (int l = 0; l < 6; l++) {
        EXPECT_EQ(terrain_clip_origin(&g.t, l, 0), 0) << l;
        EXPECT_EQ(terrain_clip_origin(&g.t, l, g.t.samples_per_side - 1), (1 << (n - l)) - 4) << l;
        EXPECT_EQ(terrain_clip_origin(&g.t, l, -5000), 0) << l;  // a camera off the field
        EXPECT_EQ(terrain_clip_origin(&g.t, l, 1 << 30), (1 << (n - l)) - 4) << l;
    }
    // The camera lies in the middle two textures: level 0 textures are 2 samples.
    EXPECT_EQ(terrain_clip_origin(&g.t, 0, 100), 48);
    // The origin is the texture border nearest the camera, halves rounded up, less 2: (99 + 1) / 2
    // - 2 = 48, while 101 gives 51 - 2 = 49.
    EXPECT_EQ(terrain_clip_origin(&g.t, 0, 99), 48);
    EXPECT_EQ(terrain_clip_origin(&g.t, 0, 101), 49);
    EXPECT_EQ(terrain_clip_origin(&g.t, 0, 102), 49);
}

// At detail 0 the six levels have 96 slots, composed one per update, so 100 updates leave nothing
// stale.
void fill_cache(bookkeeping_ground &g) {
    for (int k = 0; k < 100; k++) terrain_update_textures(&g.t);
}

TEST_F(Cache, SmallMoveRefreshesOnlyTheSlotsThatScrolledIn) {
    bookkeeping_ground g;
    g.camera(125, 125);  // sample 62
    fill_cache(g);
    // There are no real textures here, so each slot gets a number of its own, such as 1024 for
    // level 1, row 2, column 3, to follow where it goes.
    uint32_t names[6][4][4];
    for (int l = 0; l < 6; l++)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) g.t.clip_textures[l][r][c] = names[l][r][c] = 1000 * l + 10 * r + c + 1;
    log_of_compositions.clear();
    g.camera(129, 125);  // sample 64: level 0 moves one texture across; the others stay
    // The level 0 origin goes from 29 to 30: columns 0 to 2 take over the textures of columns 1 to
    // 3 and only column 3 is stale. Its four slots need four updates, row 0 first.
    terrain_update_textures(&g.t);
    ASSERT_EQ(log_of_compositions.size(), 1u);
    EXPECT_TRUE((log_of_compositions[0] == composed{0, 0, 3}));
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(g.t.clip_ready[0][r][c], 1);
            EXPECT_EQ(g.t.clip_textures[0][r][c], names[0][r][c + 1]);  // each texture keeps its area
        }
        EXPECT_EQ(g.t.clip_textures[0][r][3], names[0][r][0]);  // the one that scrolled out is reused
        for (int c = 0; c < 4; c++) EXPECT_EQ(g.t.clip_textures[1][r][c], names[1][r][c]);
    }
    for (int k = 0; k < 3; k++) terrain_update_textures(&g.t);
    ASSERT_EQ(log_of_compositions.size(), 4u);
    for (int r = 0; r < 4; r++) EXPECT_TRUE((log_of_compositions[r] == composed{0, r, 3}));
}

// The move of 18 ft goes from sample 100 to 109 and shifts the level 0 origin from 48 to 53. Five
// textures exceed the window's four columns, so the old and new windows share nothing.
TEST_F(Cache, LargeMoveMakesTheWholeLevelStale) {
    bookkeeping_ground g;
    g.camera(201, 201);
    fill_cache(g);
    g.camera(201 + 4 * 4 + 2, 201);  // four level-0 textures (2 samples, 4 ft) and more
    log_of_compositions.clear();
    terrain_update_textures(&g.t);
    int stale = 0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) stale += g.t.clip_ready[0][r][c] == 0;
    int composed_now = 0;
    for (const composed &c : log_of_compositions) composed_now += c.level == 0;
    // The update may already have composed a level 0 slot again and made it ready; adding those
    // from the log keeps the sum at 16 either way.
    EXPECT_EQ(stale + composed_now, 16);  // none kept its contents
}

// A stamp alone makes a ready slot due again. The lowest stamp goes first, and at equal stamps the
// level 3 slot goes before the full tile. The fourth update finds nothing left to do.
TEST_F(Cache, OldestChangeIsComposedFirst) {
    bookkeeping_ground g;
    g.camera(201, 201);
    fill_cache(g);
    log_of_compositions.clear();
    g.t.clip_stamps[2][1][1] = 7;
    g.t.clip_stamps[3][2][0] = 5;
    g.t.full_tile_stamps[3] = 5;
    for (int k = 0; k < 4; k++) terrain_update_textures(&g.t);
    ASSERT_EQ(log_of_compositions.size(), 3u);
    EXPECT_TRUE((log_of_compositions[0] == composed{3, 2, 0}));
    EXPECT_TRUE((log_of_compositions[1] == composed{6, 1, 1}));
    EXPECT_TRUE((log_of_compositions[2] == composed{2, 1, 1}));
}

TEST_F(Cache, TextureDetailSixComposesFullTilesOnly) {
    bookkeeping_ground g;
    render_settings.ground_texture_detail = 6;
    g.camera(201, 201);
    fill_cache(g);
    EXPECT_EQ(log_of_compositions.size(), 4u);
    for (const composed &c : log_of_compositions) EXPECT_EQ(c.level, 6);
}

// The expected counts double until a piece is at most 256: 600 halves to 300, still too large,
// then to 150, hence 4.
TEST_F(Cache, WorkaroundSplitsLargeDecals) {
    bookkeeping_ground g;
    g.t.x1270_workaround = 1;
    EXPECT_EQ(gl_decal_subdivisions(&g.t, 300.0f), 2);
    EXPECT_EQ(gl_decal_subdivisions(&g.t, 600.0f), 4);
    EXPECT_EQ(gl_decal_subdivisions(&g.t, 256.0f), 1);
    g.t.x1270_workaround = 0;
    EXPECT_EQ(gl_decal_subdivisions(&g.t, 600.0f), 1);
}

// The full tile (0, 0) composed in one mode, read back.
std::vector<uint8_t> compose_in_mode(int mode, int normal_mapped = 0) {
    ground g(mode, 64, true, true);
    if (normal_mapped) {
        // Only the colour texture is compared; the companions must not disturb it.
        g.t.normal_mapped = 0;
    }
    g.t.camera_pos[0] = g.t.camera_pos[2] = 100;
    terrain_update_textures(&g.t);
    return ground_test::read_texture(g.t.full_tile_textures[0], 64);
}

struct difference {
    double mean;
    int worst;
    double share_over_8;
};
// Works per colour byte, not per pixel; a and b must have the same length. The bytes widen to int
// before the subtraction, so 3 against 250 gives 247 and doesn't wrap.
difference compare(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    difference d{0, 0, 0};
    for (size_t i = 0; i < a.size(); i++) {
        int e = std::abs(a[i] - b[i]);
        d.mean += e;
        d.worst = std::max(d.worst, e);
        d.share_over_8 += e > 8;
    }
    d.mean /= a.size();
    d.share_over_8 /= a.size();
    return d;
}

TEST(CacheModes, HardwareCompositionMatchesTheSoftwareOne) {
    rvtest::gl_context gl(256, 256);
    ASSERT_TRUE(gl.ok()) << gl.error;
    gl_probe();
    // The reference has to come from the plain software path, not from the MMX spans.
    mmx_enabled = 0;
    std::vector<uint8_t> soft = compose_in_mode(1);
    for (int mode : {2, 3}) {
        std::vector<uint8_t> hard = compose_in_mode(mode);
        difference d = compare(soft, hard);
        EXPECT_LT(d.mean, 2.0) << "mode " << mode;
        EXPECT_LT(d.share_over_8, 0.02) << "mode " << mode;
    }
}

TEST(CacheModes, UniformGroundComposesToTheTileColour) {
    // One tile colour, lighting 128: exact on the plain path, within 1 on the
    // spans, within 2 on the card.
    rvtest::gl_context gl(256, 256);
    ASSERT_TRUE(gl.ok()) << gl.error;
    gl_probe();
    // Only the software mode is run with MMX too, which makes four runs. Its tolerance below is
    // the value of mmx itself: 0 without, 1 with.
    for (int mode : {1, 2, 3})
        for (int mmx = 0; mmx < (mode == 1 ? 2 : 1); mmx++) {
            mmx_enabled = mmx;
            ground g(mode, 64, false);
            g.set_shading(128);
            terrain_upload_shading(&g.t, 0);
            for (int i = 0; i < g.t.shading_pieces_per_side * g.t.shading_pieces_per_side; i++)
                g.t.shading_piece_dirty[i] = 1;
            terrain_upload_shading(&g.t, 0);
            int side = 1 << g.t.size_exponent;
            for (int i = 0; i < side * side; i++) g.t.tilemap[i] = 0;
            g.t.camera_pos[0] = g.t.camera_pos[2] = 100;
            terrain_update_textures(&g.t);
            std::vector<uint8_t> px = ground_test::read_texture(g.t.full_tile_textures[1], 64);
            int tolerance = mode == 1 ? mmx : 2;
            const int want[3] = {150, 110, 70};
            for (size_t i = 0; i < px.size(); i++)
                ASSERT_NEAR(px[i], want[i % 3], tolerance) << "mode " << mode << " mmx " << mmx << " at " << i;
        }
}

}  // namespace
