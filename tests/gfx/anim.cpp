// Animated textures: frames switching on the clock (loop, no loop, stop and
// restart), which mip levels a switch replaces, the reader's failures, and
// the generated sample animation.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/util.h"
#include "gfx/anim.h"
#include "gfx/glprobe.h"
#include "gfx/png.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "support/gl_context.h"
#include "support/test_support.h"

namespace {

using rvtest::console_text;

// An embedded "D7" image of one colour (the predictive format: the first
// sample as is, every later one as the difference from its prediction, which
// for a uniform picture is the colour itself).
std::string d7(int w, int h, const uint8_t rgba[4]) {
    // The header is text and ends with a newline; the w * h * 4 sample bytes follow it raw. Many
    // of them are zero, so the result must travel as a std::string and not as a C string.
    std::string out = "D7\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (int i = 0; i < w * h; i++)
        for (int c = 0; c < 4; c++) out += (char)(i == 0 ? rgba[c] : 0);
    return out;
}

// Four channels to match what d7() writes; the checks compare only the first three with texel().
const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255}, blue[4] = {0, 0, 255, 255};

// Points the data directory at a fresh temporary one, so a name such as "@a/s.seq" finds what
// file() wrote as "a/s.seq". The context must exist before gl_probe() and before a test loads a
// texture.
struct anim_fixture : ::testing::Test {
    rvtest::temp_dir home, data;
    rvtest::gl_context *gl = nullptr;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("RV_HOME", data.path.c_str(), 1);
        gl = new rvtest::gl_context();
        ASSERT_TRUE(gl->ok()) << gl->error;
        gl_probe();
    }
    void TearDown() override { delete gl; }
    // A failed write ends only this helper, not the calling test, which goes on to load the name
    // and is reported as failed in any case.
    void file(const std::string &relative, const std::string &bytes) {
        ASSERT_TRUE(rvtest::write_file(data.file(relative), bytes));
    }
    // The newest entry, taken to be the texture just loaded, so call it right after
    // texture_load(). It is null while no animation is registered.
    anim_texture *last_anim() {
        return anim_textures.count ? *growable_array_at<anim_texture *>(&anim_textures, anim_textures.count - 1)
                                   : nullptr;
    }
};

// The first texel of a mip level of a texture.
std::vector<uint8_t> texel(uint32_t texture, int level) {
    // Leaves the texture bound. One texel is enough because the d7() pictures are uniform.
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    // A level that does not exist reports a size of 0; the buffer still holds one zeroed texel
    // then, so the three reads below stay inside it.
    std::vector<uint8_t> px((size_t)(w > 0 ? w : 1) * (h > 0 ? h : 1) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return {px[0], px[1], px[2]};
}

TEST_F(anim_fixture, frames_follow_the_clock) {
    // Three frames of 16 ticks: red, green, red; two images.
    const std::string body = "3 2 16 %L\n0 1 0\n" + d7(4, 4, red) + d7(4, 4, green);
    // The looping animation stays registered during the second round, which is why last_anim() is
    // asked again for each file.
    for (int loop = 1; loop >= 0; loop--) {
        std::string text = "ANIM1\n" + body;
        // The placeholder stands in the header, ahead of the raw samples, so the first match is
        // the right one.
        text.replace(text.find("%L"), 2, std::to_string(loop));
        const std::string name = "a/board" + std::to_string(loop) + ".seq";
        file(name, text);
        const uint32_t t = texture_load(("@" + name).c_str());
        ASSERT_NE(t, 0u);
        anim_texture *anim = last_anim();
        ASSERT_NE(anim, nullptr);
        EXPECT_EQ(anim->texture, t);
        EXPECT_EQ(anim->shown_image, 0);
        texture_anim_start(t, 100);
        // Times count from the start at 100. At 148, 48 / 16 = 3 is past the last frame and image
        // 0 shows with or without looping; at 164 the loop is at 64 / 16 = 4, which wraps to frame
        // 1 and image 1. A time before the start, 90, gives image 0. Going back from 1000 to 120
        // shows image 1 again, so reaching the end is not remembered.
        struct step {
            int time, image;
        } looping[] = {{100, 0}, {116, 1}, {132, 0}, {148, 0}, {164, 1}, {90, 0}},
          stopping[] = {{100, 0}, {116, 1}, {132, 0}, {148, 0}, {1000, 0}, {120, 1}};
        const step *steps = loop ? looping : stopping;
        for (int i = 0; i < 6; i++) {
            texture_anim_update(steps[i].time);
            EXPECT_EQ(anim->shown_image, steps[i].image) << "loop " << loop << " time " << steps[i].time;
            EXPECT_EQ(texel(t, 0),
                      std::vector<uint8_t>(steps[i].image ? green : red, (steps[i].image ? green : red) + 3))
                << "loop " << loop << " time " << steps[i].time;
        }
        texture_anim_update(-5);  // a negative time does nothing
        EXPECT_EQ(anim->shown_image, steps[5].image);
    }
}

TEST_F(anim_fixture, stopped_animation_holds_and_restarts_at_frame_zero) {
    file("a/s.seq", "ANIM1\n2 2 10 1\n0 1\n" + d7(2, 2, red) + d7(2, 2, blue));
    const uint32_t t = texture_load("@a/s.seq");
    ASSERT_NE(t, 0u);
    anim_texture *anim = last_anim();
    // Without a start call the clock counts from 0: 10 / 10 is frame 1.
    texture_anim_update(10);
    EXPECT_EQ(anim->shown_image, 1);
    texture_anim_stop(t);
    // If it were still running, 0 and 20 would fall on frame 0 and show image 0, so the held image
    // proves the stop.
    for (int time : {0, 20, 30, 12345}) {
        texture_anim_update(time);
        EXPECT_EQ(anim->shown_image, 1) << time;
    }
    // Clears the stop and makes 500 the new zero: 505 is still in frame 0, 510 is the first tick
    // of frame 1.
    texture_anim_start(t, 500);
    texture_anim_update(505);
    EXPECT_EQ(anim->shown_image, 0);
    texture_anim_update(510);
    EXPECT_EQ(anim->shown_image, 1);
    // A texture that is not animated: start and stop change nothing.
    texture_anim_stop(t + 1000);
    texture_anim_start(t + 1000, 0);
    // Neither call on the unknown texture may reach this animation, so it is still running.
    EXPECT_EQ(anim->stopped, 0);
}

TEST_F(anim_fixture, a_switch_replaces_the_levels_down_to_two_by_one) {
    file("a/wide.seq", "ANIM1\n2 2 1 1\n0 1\n" + d7(64, 32, red) + d7(64, 32, blue));
    const uint32_t t = texture_load("@a/wide.seq");
    ASSERT_NE(t, 0u);
    // One tick per frame, so time 1 is already frame 1 and switches to blue.
    texture_anim_update(1);
    const std::vector<uint8_t> b(blue, blue + 3), r(red, red + 3);
    // Scaling a uniform picture down keeps its colour, so each level's texel tells which image it
    // was made from.
    for (int level = 0; level <= 5; level++) EXPECT_EQ(texel(t, level), b) << level;  // 64 x 32 .. 2 x 1
    EXPECT_EQ(texel(t, 6), r);  // the 1 x 1 level keeps the first image
}

TEST_F(anim_fixture, bad_files_make_no_texture_and_say_why) {
    // A 3-channel PNG for the depth case.
    const uint8_t rgb[4 * 4 * 3] = {};
    // Written once, before the loop, because the table's depth case names it after a four-channel
    // first image.
    ASSERT_TRUE(write_png_rgb8(data.file("a/rgb.png").c_str(), rgb, 4, 4));
    // A null message means that only the refusal is checked, not what the console says.
    struct bad_case {
        const char *what;
        std::string body;  // after "ANIM1\n"
        const char *message;
    } cases[] = {
        {"size mismatch", "2 2 16 1\n0 1\n" + d7(128, 128, red) + d7(64, 64, red),
         "Width/height mismatch reading .seq"},
        {"depth mismatch", "2 2 16 1\n0 1\n" + d7(4, 4, red) + "PNG @a/rgb.png\n", "Depth mismatch reading .seq"},
        {"end of data on the PNG line", "1 1 16 1\n0\nPNG", "EOF while reading .seq"},
        {"missing PNG", "1 1 16 1\n0\nPNG  @a/none.png  \n", "Can't read @a/none.png"},
        {"unknown word", "2 2 16 1\n0 1\n" + d7(4, 4, red) + "JPEG x\n", "Error reading .seq frame 1"},
        {"broken D7", "1 1 16 1\n0\nD7 4", "Error reading .seq frame 0"},
        {"no time per frame", "1 1 0 1\n0\n" + d7(4, 4, red), "Bad header reading .seq"},
        {"frame entry outside the images", "2 1 16 1\n0 1\n" + d7(4, 4, red), "Bad frame table in .seq"},
        {"a path outside the data", "1 1 16 1\n0\nPNG /etc/hostname\n", "Refusing animation frame name"},
        {"a climbing data name", "1 1 16 1\n0\nPNG @../x.png\n", "Refusing animation frame name"},
        {"no images", "1 0 16 1\n0\n", nullptr},
        {"short frame table", "3 1 16 1\n0 0", nullptr},
        {"images missing at the end", "1 2 16 1\n0\n" + d7(4, 4, red), nullptr},
    };
    int index = 0;
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the text of the case before, so a message found below was printed by this one.
        console_clear();
        // A new name for each case keeps one file's result from being mistaken for another's.
        const std::string name = "a/bad" + std::to_string(index++) + ".seq";
        file(name, "ANIM1\n" + c.body);
        EXPECT_EQ(texture_load(("@" + name).c_str()), 0u);
        // A file refused halfway, even after a good first image, must leave no entry behind. This
        // also relies on the table being empty when the test begins.
        EXPECT_EQ(anim_textures.count, 0);
        if (c.message) {
            EXPECT_NE(console_text().find(c.message), std::string::npos) << console_text();
        }
    }
}

TEST_F(anim_fixture, png_frames_and_the_generated_start_lights) {
    // Replaces the fixture's temporary data directory, which has no such animation, before the
    // load looks the name up.
    setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
    const uint32_t t = texture_load("@anim/lights.seq");
    ASSERT_NE(t, 0u);
    anim_texture *anim = last_anim();
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->frame_count, 4);
    // lamp() below sizes its buffer for 64 x 32 and glGetTexImage writes the whole level, so a
    // change of the picture's size must be made there too.
    EXPECT_EQ(anim->images[0].width, 64);
    EXPECT_EQ(anim->images[0].height, 32);
    // The centre of the first lamp: red in frames 0 and 1, green in frame 2 (embedded).
    auto lamp = [&] {
        glBindTexture(GL_TEXTURE_2D, t);
        std::vector<uint8_t> px(64 * 32 * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // Row 16, column 12: texel 16 * 64 + 12 = 1036, byte 4144.
        const uint8_t *p = &px[(16 * 64 + 12) * 4];
        return std::vector<uint8_t>(p, p + 3);
    };
    texture_anim_update(0);
    EXPECT_GT(lamp()[0], 200);
    // 64 / 32 ticks is frame 2. Green must be high and red low, as a white or yellow lamp would
    // pass a test of green alone.
    texture_anim_update(64);
    EXPECT_EQ(anim->shown_image, 2);
    EXPECT_GT(lamp()[1], 200);
    EXPECT_LT(lamp()[0], 60);
    texture_anim_update(128);  // four frames of 32 ticks: back to the first
    EXPECT_EQ(anim->shown_image, 0);
}

}  // namespace
