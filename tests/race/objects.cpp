// Billboards and statues: tint prefixes, base heights fixed when added,
// refused names, normal and specular maps only with shaders, facing
// distances, the savers; the statue grid's cells, merged cell lists, and
// which statues a rider collides with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "core/util.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "race/objects.h"
#include "terrain/terrain.h"
#include "track_fixture.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/vehicle_fixture.h"
#include "vehicle/world.h"

using racetest::track_world;

namespace {

// One billboard name with the tint and texture it must give. The prefix carries three colour
// bytes, so the fourth byte is 255 in every case.
struct tint_case {
    const char *name;
    uint8_t tint[4];
    const char *texture;  // the texture's name, null for none
};

}  // namespace

// A prefix counts only as a whole: six hex digits of either case between two hash signs.
// "#ff8000#" gives 255, 128, 0 and leaves "@tree.png" as the texture name. With a bad digit or
// only four digits nothing is cut off: the tint stays white, and the full string is tried as the
// texture name and fails.
TEST_F(track_world, BillboardTintsComeFromTheNamePrefix) {
    // The billboards file is empty, so the billboards with these names come only from the calls
    // below.
    put("flats", "billboards", "");
    ASSERT_EQ(load("flats"), 1);
    const tint_case cases[] = {
        {"#ff8000#@tree.png", {255, 128, 0, 255}, "@tree.png"},
        {"#FF8000#@tree.png", {255, 128, 0, 255}, "@tree.png"},
        {"#ff80zz#@tree.png", {255, 255, 255, 255}, nullptr},  // whole name, which is no data name
        {"#123456#", {18, 52, 86, 255}, nullptr},
        {"@tree.png", {255, 255, 255, 255}, "@tree.png"},
        {"#1234#@tree.png", {255, 255, 255, 255}, nullptr},
    };
    for (const tint_case &c : cases) {
        SCOPED_TRACE(c.name);
        int i = billboard_add(100, 2, 100, 10, 0.5f, c.name);
        // The new billboard goes at the end of the array, and its index is what the call returns,
        // even when its name gives no texture.
        ASSERT_EQ(i, billboards.count - 1);
        const billboard *b = growable_array_at<billboard>(&billboards, i);
        for (int k = 0; k < 4; k++) EXPECT_EQ(b->tint[k], c.tint[k]) << k;
        if (c.texture) {
            ASSERT_NE(b->texture, 0u);
            EXPECT_STREQ(texture_get_name(b->texture), c.texture);
        } else {
            EXPECT_EQ(b->texture, 0u);
        }
    }
    // The sort scratch must keep pace with every addition, at two entries for each billboard,
    // those made by the load included.
    EXPECT_EQ(billboard_sort_scratch.count, 2 * billboards.count);
}

TEST_F(track_world, BillboardBaseHeightsAreFixedWhenAddedAndTheSaverWritesFileOnesWithTextures) {
    // The third record scans but its picture doesn't exist, so it is loaded and later left out by
    // the saver. The fourth has a letter for a coordinate and ends the reading, so the good fifth
    // record never loads: 2000 + 3 = 2003.
    put("flats", "billboards",
        "[100 2 120] 10 0.5 @tree.png\n"
        "[110 0 120] 12 0.75 #c8ff96#@tree.png\n"
        "[120 0 120] 12 0.75 @no-such-picture.png\n"
        "[130 0 x] 12 0.75 @tree.png\n"
        "[140 0 120] 12 0.75 @tree.png\n");
    ASSERT_EQ(load("flats"), 1);
    // Particles, then the file's records up to the one that doesn't scan.
    ASSERT_EQ(first_file_billboard, 2000);
    ASSERT_EQ(billboards.count, 2003);
    billboard *b = growable_array_at<billboard>(&billboards, 2000);
    // The middle coordinate of a record is a height above the ground at that spot, so the base
    // height is the terrain height there plus 2.
    float ground = terrain_height(&track_terrain, 100, 120);
    EXPECT_FLOAT_EQ(b->base_height, ground + 2);
    // Raising the ground under it later leaves it where it was.
    for (int i = 0; i < track_terrain.samples_per_side * track_terrain.samples_per_side; i++)
        track_terrain.heights[i] += 5;
    EXPECT_FLOAT_EQ(b->base_height, ground + 2);
    // The saver must write the height as it was read. Working it out again from the base height
    // and the raised ground would give 2 - 5 = -3 in place of 2.
    ASSERT_EQ(billboards_save(), 1);
    EXPECT_EQ(rvtest::read_file(home_file("flats", "billboards")),
              "[100.000000 2.000000 120.000000] 10.000000 0.500000 @tree.png\n"
              "[110.000000 0.000000 120.000000] 12.000000 0.750000 #c8ff96#@tree.png\n");
}

TEST_F(track_world, TrackFileNamesOpenOnlyDataNamesWithoutParentSteps) {
    // Each of the first two records has bad names beside good ones. A refused name costs the
    // statue that part alone, and the record still counts, so all three statues are there. The
    // third record shows that the same files load when named properly.
    put("flats", "statues",
        "[100 0 100] 0 ../haybale.dm @haybale.png @haybale.shp\n"
        "[110 0 100] 0 @haybale.dm @../haybale.png /etc/haybale.shp\n"
        "[120 0 100] 0 @haybale.dm @haybale.png @haybale.shp\n");
    ASSERT_EQ(load("flats"), 1);
    ASSERT_EQ(statues.count - first_file_statue, 3);
    const statue *a = growable_array_at<statue>(&statues, first_file_statue);
    const statue *b = growable_array_at<statue>(&statues, first_file_statue + 1);
    const statue *c = growable_array_at<statue>(&statues, first_file_statue + 2);
    EXPECT_EQ(a->model, nullptr);
    EXPECT_EQ(a->texture, 0u);  // no model, no texture
    // The shape doesn't depend on the model: it loads although the model's name was refused, while
    // the texture is given up with the model.
    EXPECT_NE(a->sphere_set, nullptr);
    EXPECT_NE(b->model, nullptr);
    EXPECT_EQ(b->texture, 0u);
    EXPECT_EQ(b->sphere_set, nullptr);
    EXPECT_NE(c->model, nullptr);
    EXPECT_NE(c->texture, 0u);
    EXPECT_NE(c->sphere_set, nullptr);
    // Each refusal is reported once, with the name as the file has it. A leading @ does not help a
    // name that steps to a parent folder.
    EXPECT_EQ(vtest::console_count("Refusing model name '../haybale.dm'"), 1);
    EXPECT_EQ(vtest::console_count("Refusing texture name '@../haybale.png'"), 1);
    EXPECT_EQ(vtest::console_count("Refusing shape name '/etc/haybale.shp'"), 1);
    // A refused shape name must not be reported a second time as a missing file.
    EXPECT_EQ(vtest::console_count("Warning: missing shape file"), 0);
}

TEST_F(track_world, StatueMapsAreLookedForOnlyWithShaders) {
    // A repeat texture's own map beats the model's; a plain texture's comes next.
    std::string picture = rvtest::read_file(rvtest::data_dir() + "haybale.png");
    std::string flat = rvtest::read_file(rvtest::data_dir() + "haybale_norm.png");
    ASSERT_FALSE(picture.empty());
    ASSERT_FALSE(flat.empty());
    // The pictures are laid out so that each choice has a rival. For a repeat texture the map's
    // suffix goes before "-repeat", so fence_norm-repeat.png is found and beats post_norm.png.
    // fence_spec.png lacks the "-repeat" ending and must be passed over, which leaves the model's
    // post_spec.ppm.
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/fence-repeat.png"), picture));
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/fence_norm-repeat.png"), flat));
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/fence_spec.png"), flat));
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/post.dm"), rvtest::read_file(rvtest::data_dir() + "haybale.dm")));
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/post_norm.png"), picture));
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/post_spec.ppm"),
                                   rvtest::read_file(rvtest::data_dir() + "startgate.ppm")));
    put("flats", "statues", "");
    ASSERT_EQ(load("flats"), 1);
    for (int shaders = 0; shaders <= 1; shaders++) {
        SCOPED_TRACE(shaders);
        // The setting is changed before the statues of this pass are added, because the maps are
        // looked up during the adding.
        render_settings.shaders_enabled = shaders;
        const statue *s =
            growable_array_at<statue>(&statues, statue_add(100, 0, 100, 0, "@post.dm", "@fence-repeat.png", nullptr));
        // The texture itself loads with or without shaders; only the two maps depend on them.
        ASSERT_NE(s->texture, 0u);
        if (!shaders) {
            EXPECT_EQ(s->normal_map, 0u);
            EXPECT_EQ(s->specular_map, 0u);
        } else {
            EXPECT_STREQ(texture_get_name(s->normal_map), "@fence_norm-repeat.png");
            // No "_spec-repeat" picture: the model's own.
            EXPECT_STREQ(texture_get_name(s->specular_map), "@post_spec.ppm");
        }
        const statue *bale =
            growable_array_at<statue>(&statues, statue_add(100, 0, 100, 0, "@haybale.dm", "@haybale.png", nullptr));
        if (shaders)
            EXPECT_STREQ(texture_get_name(bale->normal_map), "@haybale_norm.png");
        else
            EXPECT_EQ(bale->normal_map, 0u);
        // Without a texture name there is no texture and no map at all.
        const statue *bare =
            growable_array_at<statue>(&statues, statue_add(100, 0, 100, 0, "@post.dm", nullptr, nullptr));
        // The model has both a normal and a specular picture of its own, yet neither is used when
        // the statue has no texture.
        EXPECT_EQ(bare->texture + bare->normal_map + bare->specular_map, 0u);
    }
    // The setting is shared by the whole program and the last pass leaves it on.
    render_settings.shaders_enabled = 0;
}

TEST_F(track_world, StatueAnglesGiveFacingDistancesAndTheSaverKeepsAllNullStatues) {
    // An angle of 8 is not a rotation but asks for a statue that turns to face, while 0.5 and -7
    // are plain angles with a facing distance of 0. The last record stops after the model name, so
    // it doesn't scan and only three statues are loaded.
    put("flats", "statues",
        "[100 0 100] 8 @haybale.dm @haybale.png @haybale.shp\n"
        "[110 0.5 100] 0.5 null null null\n"
        "[120 0 100] -7 @haybale.dm @haybale.png @haybale.shp\n"
        "[130 0 100] 0.5 @haybale.dm\n");
    ASSERT_EQ(load("flats"), 1);
    ASSERT_EQ(statues.count - first_file_statue, 3);
    const statue *facing = growable_array_at<statue>(&statues, first_file_statue);
    EXPECT_FLOAT_EQ(facing->facing_distance, 256.0f);
    // A facing statue keeps the identity matrix, as its angle must not also turn it.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(facing->orientation[k], identity[k]);
    const statue *empty = growable_array_at<statue>(&statues, first_file_statue + 1);
    EXPECT_EQ(empty->facing_distance, 0.0f);
    EXPECT_EQ(empty->model, nullptr);
    EXPECT_FLOAT_EQ(empty->base_height, terrain_height(&track_terrain, 110, 100) + 0.5f);
    const statue *upright = growable_array_at<statue>(&statues, first_file_statue + 2);
    EXPECT_EQ(upright->facing_distance, 0.0f);
    EXPECT_FLOAT_EQ(upright->orientation[4], 1.0f);  // up stays vertical

    // The angles come back as they were read, the 8 included, though it was turned into a
    // distance. The statue with three null names is written too, unlike a billboard without a
    // texture.
    ASSERT_EQ(statues_save(), 1);
    EXPECT_EQ(rvtest::read_file(home_file("flats", "statues")),
              "[100.000000 0.000000 100.000000] 8.000000 @haybale.dm @haybale.png @haybale.shp\n"
              "[110.000000 0.500000 100.000000] 0.500000 null null null\n"
              "[120.000000 0.000000 100.000000] -7.000000 @haybale.dm @haybale.png @haybale.shp\n");
}

TEST_F(track_world, GridCellsCoverTheMiddleThreeQuarters) {
    ASSERT_EQ(load("flats"), 1);
    float S = track_terrain.extent;
    ASSERT_FLOAT_EQ(S, 512.0f);
    // The eight cells share the stretch from S/8 to 7S/8: with S = 512 that is 64 to 448, or 48 ft
    // a cell. So 256 gives (256 - 64) / 48 = 4, and 112 is the first value in cell 1. Values
    // outside are clamped to the end cells, and a NaN must give 0 so that it can't index outside
    // the grid.
    struct {
        float v;
        int cell;
    } cases[] = {{S / 2, 4},
                 {0, 0},
                 {S / 8, 0},
                 {S / 8 + 3 * S / 32, 1},
                 {S / 8 + 3 * S / 32 - 0.01f, 0},
                 {7 * S / 8 - 0.01f, 7},
                 {S, 7},
                 {-100, 0},
                 {1e9f, 7},
                 {NAN, 0}};
    for (const auto &c : cases) EXPECT_EQ(statue_grid_cell(c.v), c.cell) << c.v;
}

TEST_F(track_world, RidersCollideOnceWithTheShapedStatuesNearThem) {
    // With no timing gates the array holds just the three statues of the file, so the indices 0, 1
    // and 2 used below are its records in order.
    put("flats", "timing_gates", "");
    // One bale across the border of cells 4 and 5 on x (at 256 + 48 = 304),
    // one shapeless right by it, and one far away.
    put("flats", "statues",
        "[304 0 270] 0 @haybale.dm @haybale.png @haybale.shp\n"
        "[303 0 270] 0 @haybale.dm @haybale.png null\n"
        "[100 0 100] 0 @haybale.dm @haybale.png @haybale.shp\n");
    ASSERT_EQ(load("flats"), 1);
    ASSERT_EQ(statues.count, 3);
    // Three feet either side of the bale's centre fall in different cells: (301 - 64) / 48 is just
    // under 5 and (307 - 64) / 48 just over it. On z, 270 is well inside cell 4, so the bale
    // belongs to two cells in all.
    EXPECT_EQ(statue_grid_cell(304 - 3), 4);
    EXPECT_EQ(statue_grid_cell(304 + 3), 5);
    int listed = 0, shapeless = 0;
    for (const growable_array &cell : statue_grid)
        for (int k = 0; k < cell.count; k++) {
            int v = ((const int32_t *)cell.items)[k];
            listed += v == 0;
            shapeless += v == 1;
        }
    EXPECT_EQ(listed, 2);
    // A statue without a shape is never entered in the grid, so the collision code doesn't meet it
    // however near the rider is.
    EXPECT_EQ(shapeless, 0);

    bike *b = bike_create("kx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    // A rider standing over both bales, across the cell border.
    const dReal *p = dBodyGetPosition(bike_frame_body(b));
    // The move is relative, so the present position is subtracted from the wanted one. The frame
    // ends up 1.5 ft above the ground at the bale.
    bike_translate(b, 304 - (float)p[0], terrain_height(&track_terrain, 304, 270) + 1.5f - (float)p[1],
                   270 - (float)p[2]);
    // A tick other than 0 tells a statue touched in this call from one whose contact tick is still
    // 0.
    race_clock.tick = 77;
    collide_bike_with_track(b);
    const statue *bale = growable_array_at<statue>(&statues, 0);
    const statue *bare = growable_array_at<statue>(&statues, 1);
    const statue *far = growable_array_at<statue>(&statues, 2);
    EXPECT_EQ(bale->contact_tick, 77);
    EXPECT_EQ(bare->contact_tick, 0);
    EXPECT_EQ(far->contact_tick, 0);
    // The merged list of the cells around the rider holds the bale once.
    const growable_array *merged[2] = {&statue_merge_lists[0], &statue_merge_lists[1]};
    // Either of the two lists may hold the final merge, so one is enough. The bale is listed in
    // two cells, and a merge that kept both entries would count it twice.
    int found = 0;
    for (const growable_array *m : merged) {
        std::multiset<int> seen(((const int32_t *)m->items), ((const int32_t *)m->items) + m->count);
        if (seen.count(0) == 1 && (int)seen.size() == m->count) found++;
    }
    EXPECT_GE(found, 1);
    // The scratch lists are reused: no allocation once they grew.
    void *items[2] = {statue_merge_lists[0].items, statue_merge_lists[1].items};
    int capacity[2] = {statue_merge_lists[0].capacity, statue_merge_lists[1].capacity};
    for (int i = 0; i < 10; i++) {
        // The contacts of the pass before are dropped first, so that they don't pile up over the
        // ten repeats.
        dJointGroupEmpty(contact_group);
        collide_bike_with_track(b);
    }
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(statue_merge_lists[k].items, items[k]);
        EXPECT_EQ(statue_merge_lists[k].capacity, capacity[k]);
    }
    // The last contacts go before the bike whose bodies they may join.
    dJointGroupEmpty(contact_group);
    bike_destroy(b);
    race_clock.tick = 0;
}

TEST_F(track_world, BikesSortFastestFirstAndEqualSpeedsCompareEqual) {
    ASSERT_EQ(load("flats"), 1);
    bike *a = bike_create("kx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike *b = bike_create("kx125", 1, "2", nullptr, nullptr, nullptr, nullptr);
    bike *c = bike_create("kx125", 2, "3", nullptr, nullptr, nullptr, nullptr);
    // The speed is the length of the whole velocity, so (3, 4, 0) and (0, 0, -5) are both 5 ft/s
    // although they differ in direction and sign.
    dBodySetLinearVel(bike_frame_body(a), 3, 4, 0);   // 5 ft/s
    dBodySetLinearVel(bike_frame_body(b), 0, 0, -5);  // the same speed
    dBodySetLinearVel(bike_frame_body(c), 10, 0, 0);
    // The comparison takes pointers to list elements, which are themselves bike pointers, as the
    // sort passes them. A positive result puts the first bike after the second.
    EXPECT_EQ(compare_bike_speed(&a, &b), 0);
    EXPECT_EQ(compare_bike_speed(&a, &c), 1);
    EXPECT_EQ(compare_bike_speed(&c, &a), -1);
    bike *list[3] = {a, b, c};
    heap_sort(list, 3, sizeof list[0], compare_bike_speed);
    // Only the first place is checked, since the other two bikes are equally fast and a heap sort
    // doesn't promise an order between equals.
    EXPECT_EQ(list[0], c);
    for (bike *x : {a, b, c}) bike_destroy(x);
}
