// growable_array: the common container of pools, caches, indexes and lists.
#pragma once

struct growable_array {
    void *items;    // count elements of elem_size bytes each
    int capacity;   // elements allocated
    int count;      // elements in use
    int elem_size;  // bytes per element
};

// Sets up an empty array with room for 16 elements; 1, or 0 when memory is short
// (the array is then empty and valid, and a later append tries to grow it again).
[[nodiscard]] int growable_array_init(growable_array *array, int elem_size);
// Appends a copy of the element (zero-filled when element is null), doubling the
// room when full; 1, or 0 with the array unchanged when memory is short.
[[nodiscard]] int growable_array_append(growable_array *array, const void *element);
// Releases the items; the array is empty afterwards.
void growable_array_free(growable_array *array);

template <typename T>
inline T *growable_array_at(const growable_array *array, int index) {
    return static_cast<T *>(array->items) + index;
}
