// Level of detail: a crack-free mesh from every camera, the error pass's
// budget and resumption, culling, texture levels and forced levels.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <tuple>
#include <vector>

#include "compose_fixture.h"
#include "gfx/scene.h"
#include "support/gl_context.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"

using ground_test::ground;

namespace {

struct fan_record {
    std::vector<std::pair<int, int>> samples;  // (X, Z)
    int node_level, texture_level;
};
std::vector<fan_record> fans;
void record_fan(const terrain *t, const float *p, int count, int node_level, int texture_level) {
    fan_record f{{}, node_level, texture_level};
    for (int i = 0; i < count; i++)
        f.samples.push_back({(int)std::lround(p[3 * i] / t->spacing), (int)std::lround(p[3 * i + 2] / t->spacing)});
    fans.push_back(f);
}

struct Lod : ::testing::Test {
    rvtest::gl_context gl{64, 64};
    void SetUp() override {
        ASSERT_TRUE(gl.ok()) << gl.error;
        fans.clear();
        terrain_fan_hook = record_fan;
    }
    void TearDown() override { terrain_fan_hook = nullptr; }
};

void look(terrain *t, float x, float y, float z, float dx, float dy, float dz) {
    t->camera_pos[0] = x, t->camera_pos[1] = y, t->camera_pos[2] = z;
    float l = std::sqrt(dx * dx + dy * dy + dz * dz);
    t->view_dir[0] = dx / l, t->view_dir[1] = dy / l, t->view_dir[2] = dz / l;
}

// Every triangle edge of the drawn mesh: an interior edge must be shared by
// exactly two triangles and a border edge belong to one; the triangles must
// cover the field exactly once.
void expect_watertight(const terrain &t) {
    std::map<std::tuple<int, int, int, int>, int> edges;
    double area = 0;
    for (const fan_record &f : fans)
        for (size_t i = 2; i < f.samples.size(); i++) {
            std::pair<int, int> tri[3] = {f.samples[0], f.samples[i - 1], f.samples[i]};
            area += std::fabs((double)(tri[1].first - tri[0].first) * (tri[2].second - tri[0].second) -
                              (double)(tri[2].first - tri[0].first) * (tri[1].second - tri[0].second)) /
                    2;
            for (int e = 0; e < 3; e++) {
                auto a = tri[e], b = tri[(e + 1) % 3];
                if (b < a) std::swap(a, b);
                edges[{a.first, a.second, b.first, b.second}]++;
            }
        }
    const int last = t.samples_per_side - 1;
    EXPECT_DOUBLE_EQ(area, (double)last * last);
    int bad = 0;
    for (const auto &[e, count] : edges) {
        auto [x0, z0, x1, z1] = e;
        bool border = (x0 == x1 && (x0 == 0 || x0 == last)) || (z0 == z1 && (z0 == 0 || z0 == last));
        if (count != (border ? 1 : 2) && bad++ < 5)
            ADD_FAILURE() << "edge (" << x0 << "," << z0 << ")-(" << x1 << "," << z1 << ") in " << count
                          << " triangles";
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(Lod, NoCracksFromAnyCamera) {
    ground g(1, 16, true);
    int c = g.t.samples_per_side;
    for (int Z = 0; Z < c; Z++)  // rough: a ridge and noise
        for (int X = 0; X < c; X++)
            g.t.heights[(size_t)Z * c + X] += (X > 90 && X < 96) ? 8.0f : ((X * 31 + Z * 17) % 7) * 0.4f;
    terrain_update_height_range(&g.t);
    g.t.edit_count++;
    ASSERT_EQ(terrain_compute_errors(&g.t, 0x7fffffff), 1);
    const float cameras[][3] = {{10, 30, 10}, {256, 12, 256}, {500, 40, 90}, {93 * 2, 15, 300}, {-50, 30, 600}};
    for (const auto &p : cameras) {
        fans.clear();
        look(&g.t, p[0], p[1], p[2], 0.01f, -1, 0.02f);  // straight down: nothing culled
        terrain_draw(&g.t);
        SCOPED_TRACE(testing::Message() << "camera " << p[0] << "," << p[2]);
        expect_watertight(g.t);
        int finest = 0;
        for (const fan_record &f : fans) finest = std::max(finest, f.node_level);
        EXPECT_EQ(finest, g.t.size_exponent);  // the camera ring reaches the leaves
    }
}

// Seen at a slant, part of the field is culled, but what is drawn must still
// meet without T-junctions: no emitted vertex lies inside an emitted edge.
TEST_F(Lod, NoVertexInsideAnEdgeFromSlantedViews) {
    ground g(1, 16, true);
    terrain_compute_errors(&g.t, 0x7fffffff);
    const float views[][6] = {{10, 30, 10, 1, -0.3f, 1},
                              {256, 12, 256, -1, -0.2f, 0.3f},
                              {500, 40, 90, -0.5f, -0.5f, 1},
                              {186, 15, 300, 0.2f, -0.1f, -1},
                              {-50, 30, 600, 1, -0.4f, -0.2f}};
    for (const auto &v : views) {
        fans.clear();
        look(&g.t, v[0], v[1], v[2], v[3], v[4], v[5]);
        terrain_draw(&g.t);
        SCOPED_TRACE(testing::Message() << "camera " << v[0] << "," << v[2]);
        ASSERT_FALSE(fans.empty());
        std::set<std::pair<int, int>> vertices;
        for (const fan_record &f : fans) vertices.insert(f.samples.begin(), f.samples.end());
        int inside = 0;
        for (const fan_record &f : fans)
            for (size_t i = 2; i < f.samples.size(); i++) {
                std::pair<int, int> tri[3] = {f.samples[0], f.samples[i - 1], f.samples[i]};
                for (int e = 0; e < 3; e++) {
                    auto a = tri[e], b = tri[(e + 1) % 3];
                    int dx = b.first - a.first, dz = b.second - a.second;
                    int steps = std::gcd(std::abs(dx), std::abs(dz));
                    for (int k = 1; k < steps; k++)
                        if (vertices.count({a.first + dx / steps * k, a.second + dz / steps * k}) && inside++ < 5)
                            ADD_FAILURE() << "vertex inside edge (" << a.first << "," << a.second << ")-(" << b.first
                                          << "," << b.second << ")";
                }
            }
        EXPECT_EQ(inside, 0);
    }
}

TEST_F(Lod, FlatGroundDrawsNothingCoarserThanAFullTile) {
    ground g(1, 16, false);
    ASSERT_EQ(terrain_compute_errors(&g.t, 0x7fffffff), 1);
    look(&g.t, 128, 30, 128, 0, -1, 0);
    terrain_draw(&g.t);
    ASSERT_FALSE(fans.empty());
    for (const fan_record &f : fans) EXPECT_GE(f.node_level, g.t.size_exponent - 6);
    expect_watertight(g.t);
    EXPECT_GT(g.t.ground_triangles, 0);
}

TEST_F(Lod, BudgetedPassCostsWhatItScansAndEqualsTheFullPass) {
    ground a(0, 16, true), b(0, 16, true);
    const int n = a.t.size_exponent;
    // The cost of one pass: per node two triangles, each 10 plus k - 2 per row
    // of k samples (rows of 2h + 1 down to 1 samples).
    long long total = 0;
    for (int L = 0; L <= n; L++) {
        long long span = 2LL << (n - L), per_triangle = 10;
        for (long long k = span + 1; k >= 1; k--) per_triangle += k - 2;
        total += (1LL << (2 * L)) * 2 * per_triangle;
    }
    // The last row of the last triangle gives one back, so the pass needs one
    // more than its total; resuming that triangle costs 10 - 1.
    a.t.edit_count = b.t.edit_count = 2;
    ASSERT_EQ(terrain_compute_errors(&a.t, (int)total + 1), 1);
    ASSERT_EQ(terrain_compute_errors(&b.t, (int)total), 0);
    EXPECT_EQ(terrain_compute_errors(&b.t, 8), 0);
    EXPECT_EQ(terrain_compute_errors(&b.t, 9), 1);
    EXPECT_EQ(std::memcmp(a.t.node_values, b.t.node_values, a.nodes() * sizeof(float)), 0);

    // An edit: 0 until the pass is done at 8000 a call, then 1, then 1 again
    // with nothing left to do; the values equal an unbudgeted pass's.
    a.t.heights[700] += 5.0f, b.t.heights[700] += 5.0f;
    a.t.edit_count++, b.t.edit_count++;
    int calls = 0;
    while (terrain_compute_errors(&b.t, 8000) == 0) ASSERT_LT(++calls, 10000);
    EXPECT_EQ(calls, (int)((total + 8000) / 8000) - 1 + (total % 8000 == 0));
    ASSERT_EQ(terrain_compute_errors(&a.t, 0x7fffffff), 1);
    EXPECT_EQ(std::memcmp(a.t.node_values, b.t.node_values, a.nodes() * sizeof(float)), 0);
    std::vector<float> before(b.t.node_values, b.t.node_values + b.nodes());
    EXPECT_EQ(terrain_compute_errors(&b.t, 1), 1);
    EXPECT_EQ(std::memcmp(before.data(), b.t.node_values, before.size() * sizeof(float)), 0);
}

// Node values: (E / detail + R)^2 from a node's own error, grown level by
// level by the distance term over the neighbours of its children.
TEST_F(Lod, NodeValuesFromErrorsAndDistances) {
    ground g(0, 16, false);
    terrain &t = g.t;
    const int n = t.size_exponent, c = t.samples_per_side;
    auto value = [&](int L, int a, int b) { return (double)t.node_values[terrain_node_index(L, a, b)]; };
    auto R = [&](int L) { return t.extent * std::ldexp(1.0, -L) * 0.7071067811865476; };
    auto D = [&](int L) { return t.extent * std::ldexp(1.0, -L) * 3.1622776985168457 * 0.50048828125; };
    auto near = [](double got, double want) { EXPECT_NEAR(got, want, want * 1e-5); };
    ASSERT_EQ(terrain_compute_errors(&t, 0x7fffffff), 1);
    // Flat: a leaf's value is its half diagonal squared; above, each level
    // adds its distance term to the value below (corner and middle nodes
    // alike, since every node has neighbours of its children inside).
    double expected = R(n) * R(n);
    for (int L = n; L >= 1; L--) {
        if (L < n) expected = std::pow(std::sqrt(expected) + D(L), 2);
        const int last = (1 << L) - 1;
        SCOPED_TRACE(testing::Message() << "level " << L);
        near(value(L, 0, 0), expected);
        near(value(L, last, last / 2), expected);
    }
    // The root's children have no neighbours inside: V = 0 still adds D.
    near(value(0, 0, 0), std::max({R(0) * R(0), D(0) * D(0), expected}));

    // A sample raised by 3 ft at a leaf's centre counts for that leaf only;
    // one on the edge between two leaves counts for both (edges included).
    const double own = std::pow(3.0 / t.lod_detail + R(n), 2);
    t.heights[(size_t)41 * c + 21] += 3.0f;  // centre of leaf (10, 20)
    t.heights[(size_t)80 * c + 61] += 3.0f;  // edge between leaves (30, 39) and (30, 40)
    t.edit_count++;
    ASSERT_EQ(terrain_compute_errors(&t, 0x7fffffff), 1);
    near(value(n, 10, 20), own);
    near(value(n, 30, 39), own);
    near(value(n, 30, 40), own);
    near(value(n, 11, 20), R(n) * R(n));
    near(value(n, 30, 41), R(n) * R(n));
}

TEST_F(Lod, NodesBehindTheCameraAreNotDrawn) {
    ground g(1, 16, true);
    terrain_compute_errors(&g.t, 0x7fffffff);
    look(&g.t, g.t.extent + 10, 20, 200, 1, 0, 0);  // off the field, looking away
    terrain_draw(&g.t);
    EXPECT_TRUE(fans.empty());
    EXPECT_EQ(g.t.ground_triangles, 0);
    look(&g.t, 256, 20, 256, 1, 0, 0);
    terrain_draw(&g.t);
    ASSERT_FALSE(fans.empty());
    for (const fan_record &f : fans) {
        int max_x = 0;
        for (auto s : f.samples) max_x = std::max(max_x, s.first);
        EXPECT_GE(max_x * 2.0f, 256.0f);
    }
}

TEST_F(Lod, TextureLevelsFollowTheReadySlots) {
    ground g(1, 16, true);
    terrain_compute_errors(&g.t, 0x7fffffff);
    look(&g.t, 256, 20, 256, 0, -1, 0);
    render_settings.ground_texture_detail = 6;
    terrain_draw(&g.t);
    for (const fan_record &f : fans) ASSERT_EQ(f.texture_level, 6);
    render_settings.ground_texture_detail = 1;
    for (int k = 0; k < 200; k++) terrain_update_textures(&g.t);
    fans.clear();
    terrain_draw(&g.t);
    int finest = 6;
    for (const fan_record &f : fans) {
        EXPECT_GE(f.texture_level, std::max(g.t.size_exponent - f.node_level, 1));
        finest = std::min(finest, f.texture_level);
    }
    EXPECT_EQ(finest, 1);
}

TEST_F(Lod, CameraFarOutsideTheFieldIsClamped) {
    ground g(1, 16, true);
    terrain_compute_errors(&g.t, 0x7fffffff);
    for (float x : {-1e6f, 1e7f, 1e30f}) {
        fans.clear();
        look(&g.t, x, 50, -x, 0, -1, 0);
        terrain_update_textures(&g.t);
        terrain_draw(&g.t);
        expect_watertight(g.t);
    }
}

}  // namespace
