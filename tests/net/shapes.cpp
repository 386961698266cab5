// The stock shape check over the generated shape files: they match; one
// changed byte, two files swapped or one missing do not.
#include <gtest/gtest.h>

#include <string>

#include "net/shapes.h"
#include "support/test_support.h"
#include "vehicle/vehicle_fixture.h"

namespace {

struct shapes_test : ::testing::Test {
    rvtest::temp_dir home, data;
    // A data root holding copies of the seven stock files (first byte of
    // each name without the "@").
    void SetUp() override {
        for (const char *name : fixed_shape_files) {
            std::string bytes = rvtest::read_file(rvtest::data_dir() + (name + 1));
            ASSERT_FALSE(bytes.empty()) << name;
            ASSERT_TRUE(rvtest::write_file(data.file(name + 1), bytes));
        }
        vtest::use_roots(home.path, data.path);
    }
    std::string file(int i) { return data.file(fixed_shape_files[i] + 1); }
};

}  // namespace

TEST_F(shapes_test, StockFilesMatchTheBuiltInDigest) {
    fixed_shapes_ok = 0;
    check_fixed_shapes();
    EXPECT_EQ(fixed_shapes_ok, 1);
}

TEST_F(shapes_test, OneChangedByteFails) {
    std::string bytes = rvtest::read_file(file(6));
    bytes[bytes.size() / 2] ^= 1;
    ASSERT_TRUE(rvtest::write_file(file(6), bytes));
    check_fixed_shapes();
    EXPECT_EQ(fixed_shapes_ok, 0);
}

TEST_F(shapes_test, TwoFilesSwappedFail) {
    std::string a = rvtest::read_file(file(4)), b = rvtest::read_file(file(5));
    ASSERT_NE(a, b);
    ASSERT_TRUE(rvtest::write_file(file(4), b));
    ASSERT_TRUE(rvtest::write_file(file(5), a));
    check_fixed_shapes();
    EXPECT_EQ(fixed_shapes_ok, 0);
}

TEST_F(shapes_test, AMissingFileFailsWithoutStoppingTheCheck) {
    ASSERT_EQ(std::remove(file(0).c_str()), 0);
    check_fixed_shapes();
    EXPECT_EQ(fixed_shapes_ok, 0);
}
