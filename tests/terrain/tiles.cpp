// Tile types: "tileinfo" and "texturelist", their curves, defaults, warnings
// and transition codes.
#include <cmath>
#include <string>

#include "core/stream.h"
#include "terrain/terrain.h"
#include "terrain/tiletype.h"
#include "terrain_fixture.h"

using terrain_test::console_count;

namespace {

// Adds a zeroed terrain and a scratch folder to the data set-up. Texture mode 1 must be set before
// parsing, because the tests look for the pictures in tile_texels.
struct tiles : terrain_test::data_env {
    rvtest::temp_dir scratch;
    terrain t{};
    void SetUp() override {
        data_env::SetUp();
        t.texture_mode = 1;
    }
    // Lines with warnings still count as a parsed file, hence the result 1 for bad input too. If
    // the stream doesn't open, the ASSERT leaves just this helper, and the caller then finds no
    // tiles.
    void parse(const std::string &text) {
        data_stream *s = terrain_test::text_stream(scratch, "tileinfo", text);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(tileinfo_parse(&t, s), 1);
        stream_close(s);
    }
    void parse_list(const std::string &text) {
        data_stream *s = terrain_test::text_stream(scratch, "texturelist", text);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(texturelist_parse(&t, s), 1);
        stream_close(s);
    }
};

// A friction line is value then key, a roll_resist line a, b, key. Points are sorted by key, and
// negative values come out as 0. Unused points have key 0, so a given key of 0 is raised to
// 1/1048576 to keep it apart from them.
TEST_F(tiles, friction_points_are_clamped_sorted_and_end_with_zero_keys) {
    parse(
        "texture @tiles/dirt.png\nfriction 1.2 30\nfriction 0.8 10\nfriction -1 0\n"
        "roll_resist 4 -2 20\nroll_resist -1 6 5\naddtile\n");
    ASSERT_EQ(t.tile_count, 1);
    const friction_point *f = t.tile_friction[0];
    EXPECT_FLOAT_EQ(f[0].key, 1.0f / 1048576.0f);
    EXPECT_FLOAT_EQ(f[0].value, 0.0f);
    EXPECT_FLOAT_EQ(f[1].key, 10.0f);
    EXPECT_FLOAT_EQ(f[1].value, 0.8f);
    EXPECT_FLOAT_EQ(f[2].key, 30.0f);
    EXPECT_FLOAT_EQ(f[2].value, 1.2f);
    for (int i = 3; i < TILE_CURVE_POINTS; i++) {
        EXPECT_EQ(f[i].key, 0.0f);
        EXPECT_EQ(f[i].value, 1.0f);
    }
    const roll_point *r = t.tile_roll_resist[0];
    EXPECT_FLOAT_EQ(r[0].key, 5.0f);
    EXPECT_FLOAT_EQ(r[0].a, 0.0f);
    EXPECT_FLOAT_EQ(r[0].b, 6.0f);
    EXPECT_FLOAT_EQ(r[1].key, 20.0f);
    EXPECT_FLOAT_EQ(r[1].a, 4.0f);
    EXPECT_FLOAT_EQ(r[1].b, 0.0f);
    EXPECT_EQ(r[2].key, 0.0f);
    EXPECT_EQ(r[2].a, 5.0f);
    EXPECT_EQ(r[2].b, 15.0f);
    EXPECT_NE(t.tile_texels[0], nullptr);  // mode 1 keeps the picture as texels
    EXPECT_EQ(t.tile_width[0], 256);
}

// A bare tile gets one point at key 1 in both curves, followed by a zero key. Its roost has kind
// 0, none, although the other parameters are filled in.
TEST_F(tiles, defaults_of_a_bare_tile) {
    parse("addtile\n");
    ASSERT_EQ(t.tile_count, 1);
    EXPECT_EQ(t.tile_friction[0][0].key, 1.0f);
    EXPECT_EQ(t.tile_friction[0][0].value, 1.0f);
    EXPECT_EQ(t.tile_friction[0][1].key, 0.0f);
    EXPECT_EQ(t.tile_roll_resist[0][0].key, 1.0f);
    EXPECT_EQ(t.tile_roll_resist[0][0].a, 5.0f);
    EXPECT_EQ(t.tile_roll_resist[0][0].b, 15.0f);
    const roost_params &r = t.tile_roost[0][0];
    EXPECT_EQ(r.kind, 0);
    EXPECT_NE(r.texture, 0);  // "@roost.png"
    EXPECT_EQ(r.count, 10.0f);
    EXPECT_EQ(r.slow_angle, 1.5707964f);
    EXPECT_EQ(r.fast_angle, 0.19634955f);
    EXPECT_EQ(r.fast_speed, 64.0f);
    EXPECT_EQ(r.randomize, 15.0f);
    EXPECT_EQ(r.a, 255);
    EXPECT_EQ(r.fade_a, -2);
    const erosion_params &e = t.tile_erosion[0];
    EXPECT_EQ(e.depth, 1.0f);
    EXPECT_EQ(e.lower, 50.0f);
    EXPECT_EQ(e.upper, 150.0f);
    EXPECT_EQ(e.displacement, 2.0f);
    EXPECT_EQ(e.radius, 4.0f);
    EXPECT_EQ(e.max_slope, 0.25f);
    EXPECT_EQ(e.off_speed, 10.0f);
    EXPECT_EQ(e.on_speed, 15.0f);
    EXPECT_EQ(t.tile_transition[0], 0);
}

TEST_F(tiles, warnings_skip_the_line_and_the_rest_loads) {
    std::string text = "texture @tiles/grass.png\nfriction 2\n";
    // A curve holds eight points. "friction 2" lacks its key and takes up no place, so keys 10 to
    // 80 fit and the ninth line, key 90, draws the one warning.
    for (int i = 1; i <= 9; i++) text += "friction 1 " + std::to_string(i * 10) + "\n";
    text += "roll_resist 1 2\nerode_depth deep\nerode_radius 6\nbogus 1 2\n  Friction 3 3\n";
    // Four roosts fit, so counts 5 to 8 are kept and 9 is dropped with a warning.
    text += "roost count=5\nroost count=6\nroost count=7\nroost count=8\nroost count=9\n";
    text += "addtile\nfriction 0.5 5\n";  // after the last "addtile": defines nothing
    parse(text);
    ASSERT_EQ(t.tile_count, 1);
    EXPECT_EQ(console_count("tileinfo warning: too many friction points"), 1);
    EXPECT_EQ(console_count("tileinfo warning: bad friction parameters"), 1);
    EXPECT_EQ(console_count("tileinfo warning: bad roll_resist parameters"), 1);
    EXPECT_EQ(console_count("tileinfo warning: bad erode_depth"), 1);
    EXPECT_EQ(console_count("tileinfo warning: Unknown identifier 'bogus'"), 1);
    EXPECT_EQ(console_count("tileinfo warning: Unknown identifier 'Friction'"), 1);  // case matters
    EXPECT_EQ(console_count("tileinfo warning: too many roost types"), 1);
    for (int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(t.tile_friction[0][i].key, (i + 1) * 10.0f);
    // The bad depth leaves the default of 1 in place, while the radius on the next line is stored.
    EXPECT_EQ(t.tile_erosion[0].depth, 1.0f);
    EXPECT_EQ(t.tile_erosion[0].radius, 6.0f);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(t.tile_roost[0][k].kind, 1);
        EXPECT_EQ(t.tile_roost[0][k].count, 5.0f + k);
    }
}

// Quotes may enclose a whole token or just the value. A value that isn't a number gives a warning
// and 0, not the default, and later tokens are still read: "b=" gets its warning after the unknown
// "wobble". Kind is 1 with splash=0 and 2 with splash=1.
TEST_F(tiles, roost_tokens) {
    parse(
        "roost count=abc splash=0 size=0.5 fade_r=100 fade_a=-384 r=300 g=-1 wobble=3 "
        "\"texture=@tiles/dirt-alt1.png\" b=\n"
        "roost splash=1 texture=\"@colors/white.png\" drag=2\n"
        "addtile\n");
    ASSERT_EQ(t.tile_count, 1);
    const roost_params &a = t.tile_roost[0][0];
    EXPECT_EQ(a.kind, 1);  // splash=0 keeps a roost
    EXPECT_EQ(a.count, 0.0f);
    EXPECT_EQ(a.size, 0.5f);
    EXPECT_EQ(a.fade_r, 0);   // 100/128 truncates to 0
    EXPECT_EQ(a.fade_a, -3);  // -384/128
    // 300 keeps its low byte, 44.
    EXPECT_EQ(a.r, 300 & 255);
    EXPECT_EQ(a.g, 255);  // -1 keeps its low byte
    EXPECT_EQ(a.b, 0);
    EXPECT_NE(a.texture, 0);
    EXPECT_EQ(console_count("tileinfo warning: bad count"), 1);
    EXPECT_EQ(console_count("tileinfo warning: bad b"), 1);
    EXPECT_EQ(console_count("tileinfo warning: unknown roost parameter 'wobble=3'"), 1);
    const roost_params &b = t.tile_roost[0][1];
    EXPECT_EQ(b.kind, 2);
    EXPECT_EQ(b.drag, 2.0f);
    EXPECT_NE(b.texture, 0);
    EXPECT_EQ(t.tile_roost[0][2].kind, 0);
}

TEST_F(tiles, quoted_roost_texture_keeps_its_blank) {
    // A name with a blank: quotes removed, blank kept; the next token still counts.
    rvtest::write_file(home.path + "Rutvane/tiles/two words.png", rvtest::read_file(rvtest::data_dir() + "roost.png"));
    parse("roost texture=\"@tiles/two words.png\" count=3\naddtile\n");
    EXPECT_NE(t.tile_roost[0][0].texture, 0);
    EXPECT_EQ(t.tile_roost[0][0].count, 3.0f);
    // Split at the blank, the second half of the name would have been reported as an unknown
    // parameter.
    EXPECT_EQ(console_count("unknown roost parameter"), 0);
}

TEST_F(tiles, no_addtile_no_types) {
    parse("texture @tiles/dirt.png\nfriction 1 1\n");
    EXPECT_EQ(t.tile_count, 0);
}

// A refused name leaves the tile without a picture, but the tile still takes its index, so the
// sand tile is number 2.
TEST_F(tiles, pictures_from_the_file_must_be_data_names) {
    parse("texture /etc/passwd\naddtile\ntexture @../zzzz.saf\naddtile\ntexture @tiles/sand.png\naddtile\n");
    ASSERT_EQ(t.tile_count, 3);
    EXPECT_EQ(t.tile_texels[0], nullptr);
    EXPECT_EQ(t.tile_texels[1], nullptr);
    EXPECT_NE(t.tile_texels[2], nullptr);
}

TEST_F(tiles, transition_codes) {
    const char *names[] = {"sand.png", "grass.png", "sand-grass-0110.png", "sand-alt3.png", "sand-grass-01x0.png",
                           "rock.png", "sand-rock", "sand-mud-1111.png",   "plain-old.png"};
    const int count = 9;
    // A code is A * 65536 + B * 256 + mask, where A and B are the indexes of the plain tiles and
    // the four digits are read as binary. Sand (0) to grass (1) with mask 0110 makes 256 + 6 =
    // 262; -1 means no transition.
    struct expect {
        int index;
        int32_t code;
    } cases[] = {
        {0, -1},                       // no "-"
        {2, 0 * 65536 + 1 * 256 + 6},  // A sand, B grass, mask 0110
        {3, 0},                        // a variant of sand
        {4, 0 * 65536 + 1 * 256},      // mask not binary: no mask
        {6, -1},                       // B part without a closing "-"
        {7, -1},                       // no plain "mud." tile
        {8, -1},                       // no plain "plain." tile
    };
    for (const expect &e : cases)
        EXPECT_EQ(tile_transition_code(names[e.index], names, count), e.code) << names[e.index];

    // After a file: plain tiles and tiles without a transition name get t*65536 + t*256.
    parse(
        "texture @tiles/dirt.png\naddtile\ntexture @tiles/grass.png\naddtile\n"
        "texture @tiles/dirt-grass-1001.png\naddtile\naddtile\n");
    // Only the name after the folder counts, so "@tiles/dirt-grass-1001.png" finds dirt at 0 and
    // grass at 1, with 1001 read as 9. The bare tile 3 stands for itself: 3 * 65536 + 3 * 256 =
    // 197376.
    ASSERT_EQ(t.tile_count, 4);
    EXPECT_EQ(t.tile_transition[0], 0);
    EXPECT_EQ(t.tile_transition[1], 65536 + 256);
    EXPECT_EQ(t.tile_transition[2], 0 * 65536 + 1 * 256 + 9);
    EXPECT_EQ(t.tile_transition[3], 3 * 65536 + 3 * 256);
}

TEST_F(tiles, texturelist_lines) {
    // Numbers then a name; a name alone takes the defaults; the last line has
    // no newline and keeps its last character; CRLF lines lose the CR.
    parse_list("1.5 4 12 tiles/dirt.png\r\n\n   tiles/grass.png\n0.7 8 20 tiles/sand.png");
    ASSERT_EQ(t.tile_count, 3);
    // The three numbers are friction and the roll resistance pair a, b. One value fills the curve,
    // spot-checked at points 0 and 7, with key 1 first and a zero key after it.
    EXPECT_EQ(t.tile_friction[0][0].value, 1.5f);
    EXPECT_EQ(t.tile_friction[0][7].value, 1.5f);
    EXPECT_EQ(t.tile_friction[0][0].key, 1.0f);
    EXPECT_EQ(t.tile_friction[0][1].key, 0.0f);
    EXPECT_EQ(t.tile_roll_resist[0][5].a, 4.0f);
    EXPECT_EQ(t.tile_roll_resist[0][5].b, 12.0f);
    EXPECT_EQ(t.tile_friction[1][0].value, 1.0f);
    EXPECT_EQ(t.tile_roll_resist[1][0].a, 5.0f);
    EXPECT_EQ(t.tile_roll_resist[1][0].b, 15.0f);
    EXPECT_EQ(t.tile_friction[2][0].value, 0.7f);
    for (int i = 0; i < 3; i++) {
        EXPECT_NE(t.tile_texels[i], nullptr) << "tile " << i;
        // Unlike a bare tile in "tileinfo", a tile from this list gets one roost, of kind 1.
        EXPECT_EQ(t.tile_roost[i][0].kind, 1);
        EXPECT_EQ(t.tile_roost[i][1].kind, 0);
        EXPECT_EQ(t.tile_erosion[i].on_speed, 15.0f);
    }
    // A CR left on a name or a lost last letter would make a picture fail to open and show up
    // here.
    EXPECT_EQ(console_count("Can't open"), 0);
}

}  // namespace
