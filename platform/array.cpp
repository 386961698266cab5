/*
 * Keeps elements of one run-time size in a single heap block that doubles when full. Init must
 * come first, since append relies on its fields, and free ends the array's use of the block.
 * Growth can move the block, so element pointers last only until the next append.
 */
#include "platform/array.h"

#include <cstdlib>
#include <cstring>

int growable_array_init(growable_array *array, int elem_size) {
    array->count = 0;
    array->elem_size = elem_size;
    array->items = std::malloc((size_t)elem_size * 16);
    array->capacity = array->items ? 16 : 0;
    return array->items != nullptr;
}

int growable_array_append(growable_array *array, const void *element) {
    if (array->count >= array->capacity) {
        // An array that never had room (capacity 0) grows to 16 instead of 0.
        int wanted = array->count > 0 ? array->count * 2 : 16;
        // Held apart from items because a failed realloc leaves the old block allocated and still
        // owned by the array.
        void *grown = std::realloc(array->items, (size_t)wanted * array->elem_size);
        if (!grown) return 0;
        array->items = grown;
        array->capacity = wanted;
    }
    char *slot = static_cast<char *>(array->items) + (size_t)array->count * array->elem_size;
    if (element)
        std::memcpy(slot, element, (size_t)array->elem_size);
    else
        std::memset(slot, 0, (size_t)array->elem_size);
    array->count++;
    return 1;
}

void growable_array_free(growable_array *array) {
    std::free(array->items);
    array->items = nullptr;
    array->capacity = 0;
    array->count = 0;
}
