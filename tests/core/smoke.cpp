/*
 * Checks that an array without storage gets room for 16 elements on its first append.
 */
#include <gtest/gtest.h>

#include "platform/array.h"

TEST(GrowableArray, EmptyArrayGrows) {
    growable_array a{nullptr, 0, 0, 4};
    int v = 7;
    ASSERT_EQ(growable_array_append(&a, &v), 1);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(*growable_array_at<int>(&a, 0), 7);
    growable_array_free(&a);
}
