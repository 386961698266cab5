#include <gtest/gtest.h>

#include "core/vec3.h"

namespace {

void expect_triple(const float got[3], float x, float y, float z) {
    EXPECT_EQ(got[0], x);
    EXPECT_EQ(got[1], y);
    EXPECT_EQ(got[2], z);
}

// The product is written as d = a x b, right-handed, and the result may
// overwrite either input.
TEST(Vec3, CrossIsOutEqualsFirstTimesSecondAndMayOverwriteAnInput) {
    struct row {
        float a[3], b[3], want[3];
    } rows[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{2, 3, 4}, {5, 6, 7}, {-3, 6, -3}},
    };
    for (const row &r : rows) {
        float d[3];
        v3::cross(d, r.a, r.b);
        expect_triple(d, r.want[0], r.want[1], r.want[2]);
        float a[3] = {r.a[0], r.a[1], r.a[2]}, b[3] = {r.b[0], r.b[1], r.b[2]};
        v3::cross(a, a, r.b);
        expect_triple(a, r.want[0], r.want[1], r.want[2]);
        v3::cross(b, r.a, b);
        expect_triple(b, r.want[0], r.want[1], r.want[2]);
    }
}

// The two ways to unit length part in the last bit: each keeps its own, so
// that a caller moved onto one computes what it did before.
TEST(Vec3, EachNormalisingKeepsItsOwnRoundingAndLeavesZeroAlone) {
    const float v[3] = {1, 0, 6};
    float scaled[3];
    v3::normalise(scaled, v);
    expect_triple(scaled, 0x1.50b06ap-3f, 0, 0x1.f908ap-1f);
    expect_triple(v, 1, 0, 6);
    float divided[3] = {1, 0, 6};
    v3::normalise_by_division(divided);
    expect_triple(divided, 0x1.50b06ap-3f, 0, 0x1.f9089ep-1f);

    const float zero[3] = {0, 0, 0};
    float out[3] = {5, 5, 5}, in_place[3] = {0, 0, 0};
    v3::normalise(out, zero);
    expect_triple(out, 0, 0, 0);
    v3::normalise_by_division(in_place);
    expect_triple(in_place, 0, 0, 0);
}

// Rotations are row-major: column c is the body's axis c in world space.
TEST(Vec3, RowMajorRotationsTurnBodyPointsAndAxesIntoTheWorld) {
    // A quarter turn about y: the body's x axis points along world -z.
    const float r[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    float axis[3];
    v3::column(axis, r, 0);
    expect_triple(axis, 0, 0, -1);
    const float position[3] = {10, 20, 30}, p[3] = {1, 2, 3};
    float world[3];
    v3::body_point(world, position, r, p);
    expect_triple(world, 13, 22, 29);
    v3::body_vector(world, r, p);
    expect_triple(world, 3, 2, -1);
    float same[3] = {1, 2, 3};
    v3::body_point(same, position, r, same);
    expect_triple(same, 13, 22, 29);
}

}  // namespace
