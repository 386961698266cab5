// The file index over the search roots and the ".saf" archives among them.
#include "core/vfs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/roots.h"
#include "platform/log.h"

// Walks the search roots to record regular files, then reads the ".saf" archives found there and
// adds their members to the same array. Sorting by name and then rank puts the winning entry first
// among equal names, which the binary search in vfs_find relies on. The build sorts twice: once to
// fix the order in which archives get their ranks, and again to merge in their members. The names
// list borrows its strings from the entries, so both are released together.
growable_array vfs_index;

// Set before the work starts, so a build that failed is not repeated until vfs_free_index clears
// it.
static int index_built;
static int index_roots;  // search roots when the index was built
static const char **names_list;

// Folds ASCII letters only. The signed result puts bytes above 127 before the terminator: 0xE9
// becomes -23, so a name continued by that byte sorts ahead of its own prefix.
static inline int fold(unsigned char c) { return (signed char)(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

static int compare_names(const char *a, const char *b) {
    for (;; a++, b++) {
        int ca = fold((unsigned char)*a), cb = fold((unsigned char)*b);
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

int vfs_compare_entries(const void *a, const void *b) {
    const vfs_entry *x = (const vfs_entry *)a, *y = (const vfs_entry *)b;
    int c = compare_names(x->name, y->name);
    if (c) return c;
    return x->rank < y->rank ? -1 : x->rank > y->rank ? 1 : 0;
}

static void sort_index() {
    if (vfs_index.count > 1)
        std::qsort(vfs_index.items, (size_t)vfs_index.count, sizeof(vfs_entry), vfs_compare_entries);
}

// ---- Folders -----------------------------------------------------------

// Folders being scanned right now, so that a symlinked folder never leads
// back into one of them.
struct folder_id {
    dev_t dev;
    ino_t ino;
};
static std::vector<folder_id> scan_stack;

int vfs_scan_dir(const char *folder, int root_length, int rank) {
    DIR *dir = opendir(folder);
    if (!dir) return 0;
    struct stat st;
    // Device and inode identify a folder whatever path led to it. Something is pushed even when
    // stat fails, so the pop at the end stays balanced.
    if (stat(folder, &st) == 0)
        scan_stack.push_back({st.st_dev, st.st_ino});
    else
        scan_stack.push_back({0, 0});

    std::string base = folder;
    while (!base.empty() && base.back() == '/') base.pop_back();
    base += '/';
    int ok = 1;
    while (struct dirent *d = readdir(dir)) {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
        size_t n = base.size() + std::strlen(d->d_name);
        char *path = (char *)std::malloc(n + 1);
        if (!path) {
            ok = 0;
            break;
        }
        std::memcpy(path, base.data(), base.size());
        std::strcpy(path + base.size(), d->d_name);
        // stat follows links, so a link counts as its target and a dangling one is skipped.
        if (stat(path, &st) != 0) {
            std::free(path);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            bool loop = false;
            // The stack holds just the folders being scanned, so one reached by two separate paths
            // is indexed under both.
            for (const folder_id &f : scan_stack)
                if (f.dev == st.st_dev && f.ino == st.st_ino) loop = true;
            if (!loop) vfs_scan_dir(path, root_length, rank);
            std::free(path);
            continue;
        }
        // Guards the name pointer below, which would otherwise be empty or lie past the end of the
        // path.
        if (!S_ISREG(st.st_mode) || (int)n <= root_length) {
            std::free(path);
            continue;
        }
        vfs_entry e;
        // One allocation serves both fields: with a root_length of 5, "data/a/b.txt" gets the name
        // "a/b.txt" inside it. The entry owns it through container.
        e.container = path;
        e.name = path + root_length;
        e.offset = 0;
        e.size = st.st_size > 2147483647 ? 2147483647 : (int32_t)st.st_size;
        e.rank = rank;
        if (!growable_array_append(&vfs_index, &e)) {
            std::free(path);
            ok = 0;
            break;
        }
    }
    closedir(dir);
    scan_stack.pop_back();
    return ok;
}

// ---- Archives ----------------------------------------------------------

// One directory line into line (at most 1023 bytes with its line feed); its
// length, 0 at the end of the file. A line without its line feed is returned
// as it is: the caller drops the archive.
static int read_dir_line(FILE *f, char *line) {
    int n = 0, c = 0;
    // Stopping at 1023 leaves room for the zero byte in the caller's 1024; an overlong line
    // therefore comes back without its line feed.
    while (n < 1023 && (c = getc(f)) != EOF) {
        line[n++] = (char)c;
        if (c == '\n') break;
    }
    line[n] = 0;
    return n;
}

// Rejects empty names, absolute ones and any with a whole ".." component: "a/../b" fails, "a..b/c"
// passes.
static bool member_name_is_safe(const std::string &name) {
    if (name.empty() || name[0] == '/') return false;
    size_t start = 0;
    for (;;) {
        size_t end = name.find('/', start);
        std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Adds the members of one archive with the given rank; a malformed directory,
// a negative size or a member past the end of the file adds nothing.
static void read_archive(const char *container, int rank) {
    FILE *f = std::fopen(container, "rb");
    if (!f) return;
    struct stat st;
    int64_t file_size = fstat(fileno(f), &st) == 0 ? (int64_t)st.st_size : -1;
    struct member {
        int64_t size;
        std::string name;
    };
    std::vector<member> members;
    char line[1024];
    int64_t dir_length = 0;
    bool complete = false;
    for (;;) {
        int n = read_dir_line(f, line);
        // A directory that ends early or has an overlong line leaves complete false, which drops
        // the whole archive.
        if (n == 0 || line[n - 1] != '\n') break;
        dir_length += n;
        if (n == 2 && line[0] == '-') {
            complete = true;
            break;
        }
        char *end = nullptr;
        long long size = std::strtoll(line, &end, 10);
        // strtoll saturates on overflow, so a huge number also fails the upper bound. A line feed
        // right after the digits means there is no name.
        if (end == line || *end == '\n' || size < 0 || size > 2147483647) break;
        // Exactly one separator character, then the name; runs of "/" count once.
        std::string name;
        for (const char *p = end + 1; p < line + n - 1; p++) {
            if (*p == '/' && !name.empty() && name.back() == '/') continue;
            name += *p;
        }
        members.push_back({size, name});
    }
    std::fclose(f);
    if (!complete) return;

    // Bodies follow the directory back to back in its order. Lines "5 a.txt" and "3 b.txt" take 8
    // bytes each and "-" takes 2, so the bodies start at 18 and 23.
    int64_t offset = dir_length;
    for (const member &m : members) {
        // Checking all members before adding one keeps a truncated archive out entirely, and makes
        // the 32-bit casts below lossless. A failed fstat left -1 here, which rejects any member.
        if (offset + m.size > file_size || offset + m.size > 2147483647) return;
        offset += m.size;
    }
    offset = dir_length;
    for (const member &m : members) {
        int64_t at = offset;
        offset += m.size;
        // The offset has already moved on, so skipping a name does not shift the members after it.
        if (!member_name_is_safe(m.name)) continue;
        char *name = (char *)std::malloc(m.name.size() + 1);
        if (!name) return;
        std::memcpy(name, m.name.c_str(), m.name.size() + 1);
        // The container string is borrowed from the archive's own loose entry; the name is this
        // entry's to free.
        vfs_entry e{container, name, (int32_t)at, (int32_t)m.size, rank};
        if (!growable_array_append(&vfs_index, &e)) {
            std::free(name);
            return;
        }
    }
}

// ---- The index ---------------------------------------------------------

int vfs_build_index() {
    if (index_built) return names_list != nullptr;
    index_built = 1;
    // An index that can't be set up stays empty, and its first append tries again.
    if (!growable_array_init(&vfs_index, sizeof(vfs_entry))) log_printf("No memory for the data index\n");
    int roots = data_root_count();
    index_roots = roots;
    for (int i = 0; i < roots; i++) {
        const char *root = data_root_get(i);
        vfs_scan_dir(root, (int)std::strlen(root), i);
    }
    // Archives are numbered in sorted order rather than in readdir's, so which one wins does not
    // depend on the file system.
    sort_index();

    int loose = vfs_index.count;
    // With 2 roots, loose files have ranks 0 and 1 and archives start at 2, so a loose file beats
    // a member of the same name.
    int ordinal = roots;
    // The bound is taken before members are appended, so an archive inside an archive is not
    // opened.
    for (int i = 0; i < loose; i++) {
        const vfs_entry *e = growable_array_at<vfs_entry>(&vfs_index, i);
        size_t len = std::strlen(e->name);
        if (len < 5 || strcasecmp(e->name + len - 4, ".saf") != 0) continue;
        const char *container = e->container;  // the append below may move e
        read_archive(container, ordinal++);
    }
    sort_index();

    names_list = (const char **)std::malloc(sizeof(char *) * ((size_t)vfs_index.count + 1));
    if (!names_list) return 0;
    int n = 0;
    for (int i = 0; i < vfs_index.count; i++) {
        const char *name = growable_array_at<vfs_entry>(&vfs_index, i)->name;
        // Equal names are adjacent after the sort, so comparing with the last one kept is enough.
        if (n == 0 || compare_names(names_list[n - 1], name) != 0) names_list[n++] = name;
    }
    names_list[n] = nullptr;
    return 1;
}

int vfs_find(const growable_array *index, const char *name) {
    int count = index->count;
    if (count <= 0 || !name) return -1;
    auto entry_name = [index](int i) { return growable_array_at<vfs_entry>(index, i)->name; };
    int low = 0, high = count;
    // Entries from high onwards are not below name, so the search ends at the first match. For "b"
    // in a, b, b, c, high goes 4, 2, 1 and the result is 1, the lowest rank.
    while (high - low > 1) {
        int mid = low + (high - low) / 2;
        if (compare_names(name, entry_name(mid)) > 0)
            low = mid;
        else
            high = mid;
    }
    int at = compare_names(name, entry_name(low)) > 0 ? low + 1 : low;
    if (at >= count) return -1;
    return compare_names(name, entry_name(at)) == 0 ? at : -1;
}

const char *const *vfs_list_names() {
    vfs_build_index();
    static const char *const empty[] = {nullptr};
    // Callers can walk the result without a null check even when the list could not be allocated.
    return names_list ? names_list : empty;
}

int vfs_describe_entry(int position, char *buffer, int size) {
    if (position < 0 || position >= vfs_index.count || !buffer || size <= 0) return 0;
    const vfs_entry *e = growable_array_at<vfs_entry>(&vfs_index, position);
    std::snprintf(buffer, (size_t)size, "%s -> %s", e->name, e->container);
    return 1;
}

void vfs_free_index() {
    for (int i = 0; i < vfs_index.count; i++) {
        vfs_entry *e = growable_array_at<vfs_entry>(&vfs_index, i);
        // A loose file's name lies inside its path; an archive member's name
        // is its own, its container the archive's path.
        if (e->rank < index_roots)
            std::free((void *)e->container);
        else
            std::free((void *)e->name);
    }
    growable_array_free(&vfs_index);
    std::free(names_list);
    names_list = nullptr;
    index_built = 0;
    index_roots = 0;
}
