// The file index: every loose file under every search root and every member
// of every ".saf" archive among them, under one name space of relative paths.
// Built once, on the first stream open or name listing; never changed after.
#pragma once

#include <cstdint>

#include "platform/array.h"

struct vfs_entry {
    const char *container;  // full path of the file that holds the bytes
    const char *name;       // path relative to the search root, "/" between folders
    int32_t offset;         // where the bytes start in the container (0 for a loose file)
    int32_t size;           // byte count
    int32_t rank;           // lower wins: root number, or root count + archive ordinal
};

// The index, sorted by vfs_compare_entries (empty until built).
extern growable_array vfs_index;

// Names case-folded byte by byte, bytes taken as signed, then ascending rank.
int vfs_compare_entries(const void *a, const void *b);

// Builds the index and the names list on the first call; later calls return
// at once. 1, or 0 when memory for the names list is short.
int vfs_build_index();
// Frees the index and the names list; the next open or listing builds them
// afresh from the search roots. No stream may be open.
void vfs_free_index();
// Position of the lowest-ranked entry named name (case-insensitively), or -1.
int vfs_find(const growable_array *index, const char *name);
// Every distinct name once, in index order, ended by a null entry. Owned by
// the index: callers neither free nor change it. Builds the index if needed.
const char *const *vfs_list_names();
// Writes "<name> -> <container>" of the entry at position, cut to size - 1
// characters; 1, or 0 for a position outside the index.
[[nodiscard]] int vfs_describe_entry(int position, char *buffer, int size);
// Adds every file under the folder, recursively (symlinked folders are
// followed but never back into a folder being scanned). 0 when the folder
// can't be opened or memory ran out, else 1.
int vfs_scan_dir(const char *folder, int root_length, int rank);
