// The "lighting" file: limits of the clip planes, default sky faces, the
// sun's unit vector, flares of at most eight elements, the end at an
// unknown line, and the fog switched off for a track without the file.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <string>

#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "race/track_lighting.h"
#include "track_fixture.h"
#include "vehicle/vehicle_fixture.h"

using racetest::track_world;

namespace {

// The text is the whole lighting file of a case, so a plane it does not name is expected at its
// default, 0.25 for near and 5000 for far.
struct plane_case {
    const char *text;
    float near_plane, far_plane;
};

}  // namespace

TEST_F(track_world, ClipPlanesAreKeptInRange) {
    // Near is held between 1/1024 and 0.875, and far between near and 1048576. Far 0.1 therefore
    // comes up to the default near of 0.25, and with near 0.5 a far of 0.4 becomes 0.5. The last
    // case checks that tabs, repeated spaces, a carriage return and a blank line do no harm.
    const plane_case cases[] = {
        {"near_plane 0\n", 1.0f / 1024, 5000},
        {"near_plane 2\n", 0.875f, 5000},
        {"far_plane 1\n", 0.25f, 1},
        {"far_plane 0.1\n", 0.25f, 0.25f},
        {"far_plane 2000000\n", 0.25f, 1048576},
        {"near_plane 0.5\nfar_plane 0.4\n", 0.5f, 0.5f},
        {"\t  near_plane   0.125  \r\n\n", 0.125f, 5000},
    };
    for (const plane_case &c : cases) {
        SCOPED_TRACE(c.text);
        put("fx", "lighting", c.text);
        lighting_load("@fx/lighting");
        EXPECT_FLOAT_EQ(track_lighting.near_plane, c.near_plane);
        EXPECT_FLOAT_EQ(track_lighting.far_plane, c.far_plane);
    }
}

TEST_F(track_world, MissingSkyFacesComeFromTheDefaultPictures) {
    // One face is named, the last of the five, so the other four must be filled from the default
    // pictures.
    put("fx", "lighting", "sky_u @sky-env.ppm\n");
    lighting_load("@fx/lighting");
    const char *expected[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-env.ppm"};
    for (int f = 0; f < SKY_FACES; f++) {
        ASSERT_NE(sky_textures[f], 0u) << f;
        EXPECT_STREQ(texture_get_name(sky_textures[f]), expected[f]) << f;
    }
    // The environment map is expected to show the same picture as the face named by sky_u.
    EXPECT_STREQ(texture_get_name(environment_texture), "@sky-env.ppm");
    // The light itself keeps the defaults of the file.
    for (int k = 0; k < 3; k++) {
        // The default sun points equally along all three axes; at length 1 each component is
        // 1/sqrt(3), about 0.577.
        EXPECT_NEAR(track_lighting.sun_direction[k], 1 / std::sqrt(3.0f), 1e-6);
        EXPECT_FLOAT_EQ(track_lighting.ambient_colour[k], 0.5f);
        EXPECT_FLOAT_EQ(track_lighting.global_ambient_colour[k], 0.2f);
    }
    EXPECT_EQ(track_lighting.dynamic_lighting, 0);
}

TEST_F(track_world, TheSunIsAUnitVectorAndFlaresHoldEightElements) {
    std::string text = "sun_vector [0 2 0]\nsun_color [1 0.5 0.25]\ndynamic_lighting 3\n";
    // Nine elements are written, one more than fits. The second placement number is the index, so
    // slot 7 must hold 7 and the ninth element must leave it alone.
    for (int i = 0; i < 9; i++) text += "flare_element [0 " + std::to_string(i) + "] [1 1 0.5] 0.5 @flare.png\n";
    // A flare line takes the elements written before it, as an "addcamera" does with its lines.
    text += "flare_point [1 2 3]\n";
    text += "flare_element [0 0] [1 1 1] 0.5 @flare.png\n";
    // The vector cannot be read, yet the line still makes a directional flare, with position 0 and
    // the one element before it.
    text += "flare_vector [oops]\n";
    text += "flare_element [0 0] [1 1 1] 0.5 @flare.png\n";  // belongs to no flare
    put("fx", "lighting", text);
    lighting_load("@fx/lighting");
    EXPECT_FLOAT_EQ(track_lighting.sun_direction[0], 0);
    EXPECT_FLOAT_EQ(track_lighting.sun_direction[1], 1);
    EXPECT_FLOAT_EQ(track_lighting.sun_colour[2], 0.25f);
    // Any value but 0 is meant to read as on: the 3 in the file is stored as 1.
    EXPECT_EQ(track_lighting.dynamic_lighting, 1);
    ASSERT_EQ(flares.count, 2);
    const flare *point = growable_array_at<flare>(&flares, 0);
    EXPECT_EQ(point->element_count, 8);
    EXPECT_EQ(point->directional, 0);
    EXPECT_FLOAT_EQ(point->position[2], 3);
    EXPECT_FLOAT_EQ(point->placement[7][1], 7);
    EXPECT_FLOAT_EQ(point->colour[7][2], 0.5f);
    EXPECT_NE(point->texture[0], 0u);
    const flare *sun = growable_array_at<flare>(&flares, 1);
    EXPECT_EQ(sun->element_count, 1);
    EXPECT_EQ(sun->directional, 1);
    EXPECT_FLOAT_EQ(sun->position[0], 0);
    EXPECT_FLOAT_EQ(sun->size[1], 1);  // unused elements keep size and colour 1
}

TEST_F(track_world, AnUnknownLineEndsTheFileAndNoFileSwitchesTheFogOff) {
    put("fx", "lighting", "fog [0.5 0.6 0.7] 0.002\n# the rest is a comment\nambient [0 0 0]\n");
    lighting_load("@fx/lighting");
    // "#" starts no comment in this format. The loader reports it and stops, so the ambient line
    // after it is not applied and the default 0.5 stays.
    EXPECT_EQ(vtest::console_count("Error reading lighting: Unknown identifier '#'"), 1);
    EXPECT_FLOAT_EQ(track_lighting.ambient_colour[0], 0.5f);
    EXPECT_FLOAT_EQ(fog_density, 0.002f);
    EXPECT_FLOAT_EQ(fog_colour[1], 0.6f);
    EXPECT_FLOAT_EQ(fog_colour[3], 1.0f);
    // Asking GL shows that the density reached the driver and not just the variable.
    float gl_density = 0;
    glGetFloatv(GL_FOG_DENSITY, &gl_density);
    EXPECT_FLOAT_EQ(gl_density, 0.002f);
    // The next track has no lighting file: no fog, the colour kept, no sky.
    lighting_load("@nosuch/lighting");
    EXPECT_EQ(fog_density, 0.0f);
    glGetFloatv(GL_FOG_DENSITY, &gl_density);
    EXPECT_EQ(gl_density, 0.0f);
    EXPECT_FLOAT_EQ(fog_colour[1], 0.6f);
    for (uint32_t t : sky_textures) EXPECT_EQ(t, 0u);
    EXPECT_EQ(environment_texture, 0u);
    EXPECT_EQ(flares.count, 0);
    EXPECT_NEAR(track_lighting.sun_direction[1], 1 / std::sqrt(3.0f), 1e-6);
}
