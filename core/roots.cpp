// Search roots, the home folder and the game-data check.
#include "core/roots.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/rmd160.h"
#include "platform/log.h"
#include "platform/system.h"

// RIPEMD-160 of the first MiB of the shipped "zzzz.saf" (written by the
// sample-data generator; a test checks that it still reproduces this value).
const char game_data_digest[41] = "eca707dc5049d8e04ae225376c102412581cfe28";

// A root list never needs more than two entries, since build_roots adds at most the home folder
// and one data folder.
enum { GAME_DATA_CHECK_BYTES = 1048576, ROOTS_MAX = 2, ROOT_PATH_BYTES = 1024 };

static char *roots[ROOTS_MAX];
static int root_count;
// Kept apart from root_count because a finished list may be empty and must not be built again on
// each call.
static int roots_built;
// Tells whether root 0 is the home folder; without a home folder the data folder takes that place.
static int have_home;

// The two lengths plus one are enough room, as the copy can only get shorter.
char *path_join(const char *first, const char *second) {
    if (!first || !second) return nullptr;
    size_t a = std::strlen(first), b = std::strlen(second);
    char *out = (char *)std::malloc(a + b + 1);
    if (!out) return nullptr;
    size_t n = 0;
    for (int part = 0; part < 2; part++) {
        for (const char *p = part ? second : first; *p; p++) {
            char c = *p == '\\' ? '/' : *p;
            // Looks at the last character written, not the last one read, so a run that crosses
            // the seam also shrinks: "a/" and "/b" give "a/b".
            if (c == '/' && n > 0 && out[n - 1] == '/') continue;
            out[n++] = c;
        }
    }
    out[n] = 0;
    return out;
}

// The folder of the program file, with a trailing "/".
static char *program_folder() {
    char path[ROOT_PATH_BYTES];
    if (!platform_program_folder(path, sizeof path)) return nullptr;
    return path_join(path, "/");
}

// Home is added first so that it is searched first. A folder that cannot be found or allocated is
// left out, and the list closes up.
static void build_roots() {
    roots_built = 1;
    char folder[ROOT_PATH_BYTES];
    if (platform_user_data_folder(folder, sizeof folder)) {
        char *home = path_join(folder, "/Rutvane/");
        if (home) {
            roots[root_count++] = home;
            have_home = 1;
        }
    }
    const char *env = std::getenv("RV_HOME");
    // An empty RV_HOME counts as unset. Joining with "/" guarantees the ending slash that callers
    // rely on when they append a file name.
    char *data = (env && env[0]) ? path_join(env, "/") : program_folder();
    if (data) roots[root_count++] = data;
}

const char *data_root_get(int index) {
    if (!roots_built) build_roots();
    if (index < 0 || index >= root_count) return nullptr;
    return roots[index];
}

// Clearing the flags along with the pointers makes the next lookup build a fresh list. Pointers
// handed out by data_root_get are invalid after this.
void data_roots_free() {
    for (int i = 0; i < root_count; i++) {
        std::free(roots[i]);
        roots[i] = nullptr;
    }
    root_count = 0;
    roots_built = 0;
    have_home = 0;
}

int data_root_count() {
    if (!roots_built) build_roots();
    return root_count;
}

// A last part without a "/" after it is taken as a file name and not created: "/a/b/c" makes "/a"
// and "/a/b".
void make_folder_path(const char *path) {
    size_t len = std::strlen(path);
    if (len >= 1024) return;
    char prefix[1024];
    for (size_t i = 0; i < len; i++) {
        if (path[i] != '/') continue;
        if (i > 0 && path[i - 1] == '/') continue;  // a run of "/" counts once
        // The text before a leading "/" is empty, so there is no folder to make.
        if (i == 0) continue;
        std::memcpy(prefix, path, i);
        prefix[i] = 0;
        mkdir(prefix, 0755);
    }
}

int data_name_is_safe(const char *relative) {
    if (!relative || !relative[0] || relative[0] == '/') return 0;
    if (std::strchr(relative, '\\')) return 0;
    for (const char *p = relative; *p;) {
        const char *end = std::strchr(p, '/');
        size_t n = end ? (size_t)(end - p) : std::strlen(p);
        // Only a component that is exactly ".." is refused; "a..b" passes.
        if (n == 2 && p[0] == '.' && p[1] == '.') return 0;
        if (!end) break;
        p = end + 1;
    }
    return 1;
}

int open_home_folder() {
    // Called for its side effect: have_home means nothing until the list is built.
    data_root_count();
    if (!have_home) return 0;
    const char *home = data_root_get(0);
    make_folder_path(home);
    char path[ROOT_PATH_BYTES];
    // A home path too long for the buffer is refused: a cut path would show
    // some other folder.
    int written = std::snprintf(path, sizeof path, "%s", home);
    if (written < 0 || written >= (int)sizeof path) return 0;
    size_t n = std::strlen(path);
    while (n > 1 && path[n - 1] == '/') path[--n] = 0;
    // The path reaches the browser as one argument, never through a shell.
    return platform_open_folder(path);
}

// A file shorter than the limit is hashed as far as it goes, and one that cannot be opened does
// not match.
int game_data_file_matches(const char *path) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return 0;
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    // Static to keep 64 KiB off the stack, so two calls must not run at the same time.
    static unsigned char buffer[65536];
    size_t left = GAME_DATA_CHECK_BYTES;
    while (left > 0) {
        size_t got = std::fread(buffer, 1, left < sizeof buffer ? left : sizeof buffer, f);
        if (got == 0) break;
        rmd160_update(&ctx, buffer, (uint32_t)got);
        left -= got;
    }
    std::fclose(f);
    return rmd160_matches_hex(game_data_digest, rmd160_final(&ctx));
}

// The home folder is made before the log file in it is named. Roots are then tried in order, and
// the first match ends the search.
int startup_open_log_and_find_data() {
    if (data_root_count() > 0 && have_home) {
        const char *home = data_root_get(0);
        make_folder_path(home);
        char message[ROOT_PATH_BYTES];
        int n = std::snprintf(message, sizeof message, "DORL_LOGFILE=%slastlog.txt", home);
        if (n > 0 && n < (int)sizeof message) log_printf("%s", message);
    }
    char path[ROOT_PATH_BYTES];
    for (int i = 0; const char *root = data_root_get(i); i++) {
        int n = std::snprintf(path, sizeof path, "%szzzz.saf", root);
        // A root whose path would be cut short is skipped, and the next one still gets its turn.
        if (n <= 0 || n >= (int)sizeof path) continue;
        if (game_data_file_matches(path)) return 1;
    }
    return 0;
}
