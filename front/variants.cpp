// The texture variant lists of riding gear, helmet, bike graphics and wheel
// graphics, built from the data file index by file-name prefix.
#include "front/variants.h"

#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "core/util.h"
#include "core/vfs.h"
#include "front/widgets.h"

// Scans the data file index for texture images whose base name starts with a prefix and keeps, for
// a skin list, two parallel arrays: display names and "@" data names. build_list replaces a list's
// arrays and at once points the matching choice widget at the new names, because the widget
// borrows the array and the old one has been freed. The widget's selected index is then the index
// into both arrays, which is how skin_path finds the data name. The bike list takes its prefix
// from the Bike choice, so that choice must be set before the list is built.
texture_variants skin_lists[SKIN_LIST_COUNT];

namespace {

// The length test comes first because n - k would wrap for a name shorter than the suffix.
bool ends_with(const char *s, size_t n, const char *suffix) {
    size_t k = std::strlen(suffix);
    return n >= k && std::memcmp(s + n - k, suffix, k) == 0;
}

// The length of the name without ".png" or ".png.scram" when it is a
// variant texture (not a normal or specular map), else 0.
size_t texture_stem(const char *name) {
    // For "rider_body-red.png.scram", 24 characters long, the result is 14, the length of
    // "rider_body-red". Any directory part is counted too.
    size_t n = std::strlen(name);
    if (ends_with(name, n, ".png.scram")) {
        if (ends_with(name, n, "_norm.png.scram") || ends_with(name, n, "_spec.png.scram")) return 0;
        return n - std::strlen(".png.scram");
    }
    if (ends_with(name, n, ".png")) {
        if (ends_with(name, n, "_norm.png") || ends_with(name, n, "_spec.png")) return 0;
        return n - std::strlen(".png");
    }
    return 0;
}

// Growing array of borrowed pointers: 16 slots first, then doubled when full. It has no destructor
// on purpose, since list_texture_variants hands the items array on to its caller.
struct text_list {
    char **items = nullptr;
    int count = 0, capacity = 0;
    void append(char *text) {
        if (count == capacity) {
            capacity = capacity ? capacity * 2 : 16;
            items = (char **)xrealloc(items, sizeof(char *) * (size_t)capacity);
        }
        items[count++] = text;
    }
};

// The part is usually cut from the middle of a file name, so it needs a terminated copy before it
// can be interned; the copy is dropped right after.
char *intern_part(const char *text, size_t n) {
    char *copy = (char *)xmalloc(n + 1);
    std::memcpy(copy, text, n);
    copy[n] = 0;
    char *shared = (char *)intern_string(copy);
    std::free(copy);
    return shared;
}

// Searched from the top by exact bike id. Several ids share a prefix and so the same files: the
// three crf250 rows of 2007 to 2009 all give "crf250-". The closing hyphen keeps that prefix from
// also matching names that begin with "crf250v2010-".
const char *const graphics_prefixes[][2] = {
    {"450sxf(2013)", "450sxfv2013-"},
    {"crf450(2013)", "crf450v2013-"},
    {"kx450f(2013)", "kx450f-"},
    {"rmz450(2013)", "rmz450-"},
    {"yz450f(2013)", "yz450f-"},
    {"350sxf(2013)", "350sxfv2013-"},
    {"450sxf(2011)", "450sxf-"},
    {"crf450(2011)", "crf450-"},
    {"kx450f(2011)", "kx450f-"},
    {"rmz450(2011)", "rmz450-"},
    {"yz450f(2011)", "yz450f-"},
    {"350sxf(2011)", "350sxf-"},
    {"250sx(2012)", "250sx-"},
    {"cr250(2007)", "cr250-"},
    {"kx250(2006)", "kx250-"},
    {"rm250(2008)", "rm250-"},
    {"yz250(2012)", "yz250-"},
    {"250sxf(2013)", "250sxfv2013-"},
    {"crf250(2013)", "crf250v2010-"},
    {"kx250f(2013)", "kx250fv2013-"},
    {"rmz250(2013)", "rmz250v2010-"},
    {"yz250f(2013)", "yz250fv2010-"},
    {"250sxf(2009)", "250sxf-"},
    {"crf250(2009)", "crf250-"},
    {"kx250f(2009)", "kx250f-"},
    {"rmz250(2009)", "rmz250-"},
    {"yz250f(2009)", "yz250f-"},
    {"crf250(2008)", "crf250-"},
    {"kx250f(2008)", "kx250f-"},
    {"rmz250(2008)", "rmz250-"},
    {"yz250f(2008)", "yz250f-"},
    {"crf250(2007)", "crf250-"},
    {"kx250f(2007)", "kx250f-"},
    {"rmz250(2007)", "rmz250-"},
    {"yz250f(2007)", "yz250f-"},
    {"yz250f_se(2006)", "yz250f_se-"},
    {"125sx", "125sx-"},
    {"cr125", "cr125-"},
    {"kx125", "kx125-"},
    {"rm125", "rm125-"},
    {"yz125", "yz125-"},
    {"rs50cr", "cr125-"},
    {"rs50kx", "kx125-"},
    {"rs50rm", "rm125-"},
    {"rs50yz", "yz125-"},
};

// Indexed by the SKIN_ constants, so the order must follow them. The bike graphics prefix is never
// read from here, as it depends on the chosen bike.
const char *const list_prefixes[SKIN_LIST_COUNT] = {"wheels-", nullptr, "rider_head-", "rider_body-"};

}  // namespace

// On entry *names and *paths must be null or arrays from an earlier call, because they are freed
// here. Both lists grow by one entry per match, which keeps them parallel.
int list_texture_variants(const char *prefix, char ***names, char ***paths) {
    text_list shown, data;
    shown.append((char *)intern_string("default"));
    data.append(nullptr);
    size_t prefix_length = prefix ? std::strlen(prefix) : 0;
    const char *const *all = vfs_list_names();
    for (int i = 0; prefix && all && all[i]; i++) {
        const char *name = all[i];
        size_t stem = texture_stem(name);
        if (!stem) continue;
        const char *slash = std::strrchr(name, '/');
        const char *base = slash ? slash + 1 : name;
        // The stem length counts from the start of the full name, so the directory part comes off:
        // "a/b/rider_head-x.png" has stem 16 and base stem 12, leaving one character, "x", as the
        // display name.
        size_t base_stem = stem - (size_t)(base - name);
        if (base_stem < prefix_length || std::strncmp(base, prefix, prefix_length) != 0) continue;
        // The data layer finds a scrambled file by its plain name.
        size_t n = std::strlen(name);
        if (ends_with(name, n, ".scram")) n -= std::strlen(".scram");
        char *path = (char *)xmalloc(n + 2);
        path[0] = '@';
        std::memcpy(path + 1, name, n);
        path[n + 1] = 0;
        data.append((char *)intern_string(path));
        std::free(path);
        shown.append(intern_part(base + prefix_length, base_stem - prefix_length));
    }
    std::free(*names);
    std::free(*paths);
    *names = shown.items;
    *paths = data.items;
    return shown.count;
}

const char *bike_graphics_prefix_of(const char *bike_id) {
    if (!bike_id) return nullptr;
    for (const auto &row : graphics_prefixes)
        if (!std::strcmp(row[0], bike_id)) return row[1];
    return nullptr;
}

const char *bike_graphics_prefix() { return bike_graphics_prefix_of(widget_choice_text(&bike_choice)); }

const char *skin_path(int list) {
    const texture_variants &v = skin_lists[list];
    int i = skin_choices[list].selected;
    if (i <= 0 || i >= v.count || !v.paths) return nullptr;
    return v.paths[i];
}

void skin_list_attach(int list) {
    if (list < 0 || list >= SKIN_LIST_COUNT) return;
    texture_variants &v = skin_lists[list];
    choice_widget &c = skin_choices[list];
    c.options = (const char **)v.names;
    c.option_count = v.count;
    // A shorter new list can leave the old index past its end; such a selection falls back to
    // entry 0.
    if (c.selected < 0 || c.selected >= v.count) c.selected = 0;
}

static void build_list(int list, const char *prefix) {
    texture_variants &v = skin_lists[list];
    v.count = list_texture_variants(prefix, &v.names, &v.paths);
    skin_list_attach(list);
}

void texture_variants_build() {
    build_list(SKIN_GEAR, list_prefixes[SKIN_GEAR]);
    build_list(SKIN_HELMET, list_prefixes[SKIN_HELMET]);
    build_list(SKIN_BIKE, bike_graphics_prefix());
    build_list(SKIN_WHEELS, list_prefixes[SKIN_WHEELS]);
}

void rebuild_bike_graphics_list() {
    build_list(SKIN_BIKE, bike_graphics_prefix());
    // build_list keeps an index that is still in range, but the same index would now name another
    // bike's graphics, so it is reset.
    skin_choices[SKIN_BIKE].selected = 0;
}
