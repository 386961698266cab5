// The POV-Ray scene export: identifiers from file names, the whole text for
// a small fixture (one declaration per distinct model, image types, the
// matrix order, billboards without a texture left out), a track without
// statues, the ground's picture and height range in each storage form, a
// texture name that can't be quoted, failed writes; and the sample track's
// scene rendered by POV-Ray itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "editor/editor.h"
#include "editor/editor_fixture.h"
#include "editor/pov_export.h"
#include "gfx/image.h"
#include "gfx/png.h"
#include "platform/array.h"
#include "race/objects.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain/terrain_fixture.h"

namespace {

namespace fs = std::filesystem;

// One triangle, lit.
const char *triangle_model =
    "DM1\n"
    "0 1 1 1 1 3 1\n"
    "0 0 0 0 1 0 0 0\n"
    "1 0 0 0 1 0 1 0\n"
    "0 0 1 0 1 0 0 1\n"
    "0 1 2\n";

const char *triangle_mesh =
    "mesh2 {\n"
    "\tvertex_vectors {\n"
    "\t\t3\n"
    "\t\t<0.000000,0.000000,0.000000>,\n"
    "\t\t<1.000000,0.000000,0.000000>,\n"
    "\t\t<0.000000,0.000000,1.000000>\n"
    "\t}\n"
    "\tnormal_vectors {\n"
    "\t\t3\n"
    "\t\t<0.000000,1.000000,0.000000>,\n"
    "\t\t<0.000000,1.000000,0.000000>,\n"
    "\t\t<0.000000,1.000000,0.000000>\n"
    "\t}\n"
    "\tuv_vectors {\n"
    "\t\t3\n"
    "\t\t<0.000000,1.000000>,\n"
    "\t\t<1.000000,1.000000>,\n"
    "\t\t<0.000000,0.000000>\n"
    "\t}\n"
    "\tface_indices {\n"
    "\t\t1\n"
    "\t\t<0,1,2>\n"
    "\t}\n"
    "}\n";

std::string identifier(const char *name) {
    rvtest::temp_dir dir;
    std::string path = dir.file("id.txt");
    data_stream *s = stream_open(path.c_str(), "wb");
    if (!s) return "<can't open>";
    pov_write_identifier(s, name);
    stream_close(s);
    return rvtest::read_file(path);
}

TEST(pov_identifier, names_become_identifiers) {
    struct row {
        const char *name, *expected;
    } rows[] = {
        {"@startgate.dm", "startgate"},
        {"@objects/bale.dm", "_bale"},  // a name inside a folder: from its slash
        {"@7up.dm", "_7up"},            // a leading digit
        {"@a-b.c.dm", "a_b_c"},         // up to the last dot
        {"@a/b/9lives.png", "_9lives"},
        {"@dir.v2/tree", "_tree"},  // a dot only in the folder
        {"plain", "plain"},
        {"@@x.png", "_x"},  // only one "@" goes
    };
    for (const row &r : rows) EXPECT_EQ(identifier(r.name), r.expected) << r.name;
}

// A flat 64 ft terrain at height 10 as the loaded track "povtest", with the
// object lists and an OpenGL context for the models and textures.
struct pov_test : terrain_test::data_env {
    void SetUp() override {
        data_env::SetUp();
        if (HasFatalFailure()) return;
        std::snprintf(current_track.folder, sizeof current_track.folder, "povtest");
        ASSERT_EQ(terrain_create_flat(&track_terrain, 4, 2.0f, 10.0f), 1);
        track_objects_create();
        editor_open(&track_terrain);
        put("objects/bale.dm", triangle_model);
        put("7up.dm", triangle_model);
        put("objects/bale.ppm", std::string("P6\n2 2\n255\n") + std::string(12, '\x80'));
        const uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        ASSERT_EQ(write_png_rgba8(home_data("objects/bale.png").c_str(), rgba, 2, 2), 1);
        ASSERT_EQ(write_png_rgba8(home_data("trees/pine.png").c_str(), rgba, 2, 2), 1);
    }
    void TearDown() override {
        editor_close();
        track_objects_free();
        terrain_free(&track_terrain);
        data_env::TearDown();
    }
    std::string home_data(const std::string &relative) const { return home.file("Rutvane/" + relative); }
    void put(const std::string &relative, const std::string &bytes) const {
        ASSERT_TRUE(rvtest::write_file(home_data(relative), bytes));
    }
    std::string pov() const { return rvtest::read_file(home_data("povtest/track.pov")); }
    static statue *statue_at(int i) { return growable_array_at<statue>(&statues, i); }
};

const char *flat_ground =
    "#declare ground = height_field {\n"
    "\tpng \"terrain.png\"\n"
    "\tscale <1, 1, -1>\n"
    "\ttranslate <0, 0, 1>\n"
    "\tscale <64.000000,0.000000,64.000000>\n"
    "\ttranslate <0,10.000000,0>\n"
    "}\n";

TEST_F(pov_test, the_whole_scene_text_of_a_small_track) {
    ASSERT_EQ(statue_add(10, 2, 20, 0, "@objects/bale.dm", "@objects/bale.ppm", nullptr), 0);
    statue_add(30, 0, 40, 0, "@objects/bale.dm", "@objects/bale.png", nullptr);
    statue_add(50, 0, 60, 0, "@7up.dm", nullptr, nullptr);
    statue_add(12, 0, 14, 0, nullptr, nullptr, nullptr);  // no model: left out
    statue_add(32, 0, 34, 0, "@objects/bale.dm", nullptr, nullptr);
    ASSERT_NE(statue_at(0)->model, nullptr);
    ASSERT_NE(statue_at(0)->texture, 0u);
    // The matrix goes out column by column; the others stand upright.
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, upright[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(m, m + 9, statue_at(0)->orientation);
    for (int i = 1; i < statues.count; i++) std::copy(upright, upright + 9, statue_at(i)->orientation);
    ASSERT_GE(billboard_add(50, 5, 60, 20, 0.5f, "@trees/pine.png"), 0);
    ASSERT_GE(billboard_add(51, 0, 61, 20, 0.5f, nullptr), 0);  // no texture: left out
    ASSERT_GE(billboard_add(52, 0, 62, 20, 0.5f, "#ff8000#@trees/pine.png"), 0);

    ASSERT_EQ(editor_key('p', 1), 1);
    EXPECT_STREQ(editor_state.status, "Pov!");
    const char *identity =
        "\t\tmatrix <1.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,1.000000,0,0,0>\n";
    std::string expected =
        std::string("#declare _bale = ") + triangle_mesh + "#declare _7up = " + triangle_mesh +
        "#declare statues = union {\n"
        "\tobject {\n\t\t_bale\n"
        "\t\ttexture { uv_mapping pigment { image_map { ppm \"objects/bale.ppm\"} } scale <1,-1,1> }\n"
        "\t\tmatrix <1.000000,4.000000,7.000000,2.000000,5.000000,8.000000,3.000000,6.000000,"
        "9.000000,0,0,0>\n"
        "\t\ttranslate <10.000000,12.000000,20.000000>\n\t}\n"
        "\tobject {\n\t\t_bale\n"
        "\t\ttexture { uv_mapping pigment { image_map { png \"objects/bale.png\"} } scale <1,-1,1> }\n" +
        identity +
        "\t\ttranslate <30.000000,10.000000,40.000000>\n\t}\n"
        "\tobject {\n\t\t_7up\n" +
        identity +
        "\t\ttranslate <50.000000,10.000000,60.000000>\n\t}\n"
        "\tobject {\n\t\t_bale\n" +
        identity +
        "\t\ttranslate <32.000000,10.000000,34.000000>\n\t}\n"
        "}\n"
        "#declare billboards = union {\n"
        "object {\n\t_pine()\n\ttranslate <50.000000,15.000000,60.000000>\n}\n"
        "object {\n\t_pine()\n\ttranslate <52.000000,10.000000,62.000000>\n}\n"
        "}\n" +
        flat_ground;
    EXPECT_EQ(pov(), expected);
    // The ground's picture beside it, from the heights in memory (this
    // track has no files of its own).
    EXPECT_TRUE(rvtest::file_exists(home_data("povtest/terrain.png")));
    EXPECT_FALSE(rvtest::file_exists(home_data("povtest/track.pov.new")));
}

TEST_F(pov_test, without_statues_the_file_begins_with_the_billboards) {
    ASSERT_GE(billboard_add(50, 5, 60, 20, 0.5f, "@trees/pine.png"), 0);
    ASSERT_EQ(pov_export(), 1);
    EXPECT_EQ(pov(), std::string("#declare billboards = union {\n"
                                 "object {\n\t_pine()\n\ttranslate <50.000000,15.000000,60.000000>\n}\n"
                                 "}\n") +
                         flat_ground);
}

TEST_F(pov_test, a_texture_name_that_cannot_be_quoted_is_left_out_with_a_warning) {
    put("objects/we\"ird.png", rvtest::read_file(home_data("objects/bale.png")));
    statue_add(10, 0, 20, 0, "@objects/bale.dm", "@objects/we\"ird.png", nullptr);
    ASSERT_NE(statue_at(0)->texture, 0u);
    ASSERT_EQ(pov_export(), 1);
    std::string text = pov();
    EXPECT_EQ(text.find("texture {"), std::string::npos) << text;
    EXPECT_NE(text.find("\tobject {\n\t\t_bale\n\t\tmatrix <"), std::string::npos) << text;
    EXPECT_NE(rvtest::console_text().find("we\"ird.png' left out of 'track.pov'"), std::string::npos)
        << rvtest::console_text();
}

// The ground's y scale and lift come from the range the picture beside the
// scene was written with.
TEST_F(pov_test, ground_range_follows_the_picture_it_is_drawn_from) {
    int c = track_terrain.samples_per_side;
    track_terrain.heights[16 * c + 16] = 30.0f;  // a spike 20 ft above the rest

    // Heights in the ":" block: no picture belongs to the track, one is
    // written from the heights in memory (replacing a stale one).
    put("povtest/terrain.hf", std::string("4 2.000000 10.000000 10.000000\n:") + std::string(2 * c * c, '\0'));
    put("povtest/terrain.png", "stale");
    ASSERT_EQ(pov_export(), 1);
    EXPECT_NE(pov().find("\tscale <64.000000,20.000000,64.000000>\n\ttranslate <0,10.000000,0>\n"), std::string::npos)
        << pov();
    uint16_t *values = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(read_png_gray16(home_data("povtest/terrain.png").c_str(), (int64_t)c * c, &values, &w, &h), 1);
    ASSERT_EQ(w, c);
    ASSERT_EQ(h, c);
    EXPECT_EQ(values[16 * c + 16], 65535);
    EXPECT_EQ(values[0], 0);
    std::free(values);

    // Heights in "terrain.png": its header's range, whatever the heights in
    // memory are, and the picture stays as it is.
    put("povtest/terrain.hf", "4 2.000000 -5.000000 95.000000\n");
    put("povtest/terrain.png", "saved picture");
    ASSERT_EQ(pov_export(), 1);
    EXPECT_NE(pov().find("\tscale <64.000000,100.000000,64.000000>\n\ttranslate <0,-5.000000,0>\n"), std::string::npos)
        << pov();
    EXPECT_EQ(rvtest::read_file(home_data("povtest/terrain.png")), "saved picture");

    // ... and without any picture to copy the export fails.
    fs::remove(home_data("povtest/terrain.png"));
    EXPECT_EQ(pov_export(), 0);
    EXPECT_NE(rvtest::console_text().find("Can't copy 'terrain.png'"), std::string::npos) << rvtest::console_text();
}

TEST_F(pov_test, a_failed_write_is_reported_and_keeps_the_old_file) {
    put("povtest/track.pov", "old scene\n");
    // The new text can't be written: a folder stands where it would go.
    fs::create_directories(home_data("povtest/track.pov.new"));
    ASSERT_EQ(editor_key('p', 1), 1);
    EXPECT_STRNE(editor_state.status, "Pov!");
    EXPECT_STREQ(editor_state.status, "Can't write 'track.pov'");
    EXPECT_NE(rvtest::console_text().find("Can't open 'track.pov'"), std::string::npos) << rvtest::console_text();
    EXPECT_EQ(pov(), "old scene\n");

    // Written, but it can't take the old file's place.
    fs::remove(home_data("povtest/track.pov.new"));
    fs::remove(home_data("povtest/track.pov"));
    fs::create_directories(home_data("povtest/track.pov/keep"));
    console_clear();
    EXPECT_EQ(pov_export(), 0);
    EXPECT_NE(rvtest::console_text().find("Can't write 'track.pov'"), std::string::npos) << rvtest::console_text();
    EXPECT_FALSE(rvtest::file_exists(home_data("povtest/track.pov.new")));
}

// ---- The sample track through POV-Ray ----

using pov_render = edittest::editor_track_world;

// The identifiers the billboards union invokes as macros.
std::set<std::string> billboard_macros(const std::string &scene) {
    std::set<std::string> out;
    size_t at = scene.find("#declare billboards = union {\n");
    if (at == std::string::npos) return out;
    std::istringstream lines(scene.substr(at));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("#declare ground", 0) == 0) break;
        if (line.size() > 3 && line[0] == '\t' && line.compare(line.size() - 2, 2, "()") == 0)
            out.insert(line.substr(1, line.size() - 3));
    }
    return out;
}

// The pictures the statues' textures name ("image_map { png "name"}").
std::set<std::string> statue_pictures(const std::string &scene) {
    std::set<std::string> out;
    for (size_t at = 0; (at = scene.find("image_map { ", at)) != std::string::npos;) {
        size_t open = scene.find('"', at), close = open == std::string::npos ? open : scene.find('"', open + 1);
        if (close == std::string::npos) break;
        out.insert(scene.substr(open + 1, close - open - 1));
        at = close;
    }
    return out;
}

TEST_F(pov_render, rabbithill_renders_through_povray) {
    if (rvtest::run_program({"/bin/sh", "-c", "command -v povray"}).status != 0)
        GTEST_SKIP() << "povray is not installed (tools/install-deps.sh installs it)";
    ASSERT_EQ(load("rabbithill"), 1);
    ASSERT_GT(statues.count, 0);
    ASSERT_EQ(pov_export(), 1);
    const std::string dir = home_file("rabbithill", "");
    const std::string scene = rvtest::read_file(dir + "track.pov");
    ASSERT_FALSE(scene.empty());
    // The heights live in "terrain.png" of the sample data: copied unchanged.
    EXPECT_EQ(rvtest::read_file(dir + "terrain.png"), rvtest::read_file(rvtest::data_dir() + "rabbithill/terrain.png"));

    // POV-Ray reads only below the home folder here: the statue pictures go
    // beside the scene.
    for (const std::string &picture : statue_pictures(scene)) {
        std::string bytes = rvtest::read_file(rvtest::data_dir() + picture);
        ASSERT_FALSE(bytes.empty()) << picture;
        ASSERT_TRUE(rvtest::write_file(dir + picture, bytes));
    }
    std::string ours =
        "#version 3.7;\n"
        "global_settings { assumed_gamma 1.0 }\n";
    std::set<std::string> macros = billboard_macros(scene);
    EXPECT_FALSE(macros.empty());
    for (const std::string &m : macros)
        ours += "#macro " + m +
                "() union { cylinder { <0,0,0>, <0,6,0>, 0.6 } cone { <0,4,0>, 4, <0,22,0>, 0 } "
                "pigment { color rgb <0.15,0.45,0.12> } } #end\n";
    ours +=
        "#include \"track.pov\"\n"
        "camera { location <1024, 900, -250> look_at <1024, 20, 1150> angle 60 }\n"
        "light_source { <-20000, 30000, -25000> color rgb <1, 0.95, 0.85> }\n"
        "light_source { <20000, 20000, 20000> color rgb 0.3 shadowless }\n"
        "background { color rgb <0.55, 0.7, 0.95> }\n"
        "object { ground pigment { gradient y colour_map { [0 color rgb <0.3,0.45,0.2>] [1 color rgb "
        "<0.75,0.65,0.45>] } scale 60 } }\n"
        "object { statues }\n"
        "object { billboards }\n";
    ASSERT_TRUE(rvtest::write_file(dir + "scene.pov", ours));
    // POV-Ray writes only below /tmp and its working folder here.
    const std::string picture = dir + "render.png";
    std::string command = "cd '" + dir + "' && povray +Iscene.pov +Orender.png +W160 +H120 -D +FN";
    rvtest::run_options options;
    options.timeout_seconds = 240;
    rvtest::run_result r = rvtest::run_program({"/bin/sh", "-c", command}, options);
    ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);

    uint8_t *pixels = nullptr;
    int w = 0, h = 0, bytes = 0;
    char *info = nullptr;
    ASSERT_EQ(read_png_with_info(picture.c_str(), IMAGE_TEXTURE_MAX_AREA, &pixels, &w, &h, &bytes, &info), 1)
        << picture;
    rvtest::write_file(rvtest::render_output_path("pov_rabbithill.png"), rvtest::read_file(picture));
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 120);
    std::set<uint32_t> colours;
    for (int i = 0; i < w * h; i++) {
        const uint8_t *p = pixels + (size_t)i * bytes;
        colours.insert((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]);
    }
    std::free(pixels);
    std::free(info);
    // Sky, lit and shaded ground, trees and bales: far more than one colour.
    EXPECT_GT(colours.size(), 50u);
}

}  // namespace
