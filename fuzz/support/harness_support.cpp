// The shared set-up of the fuzz harnesses: environment, scratch home folder,
// OpenGL context and the stream-draining helper.
#include "fuzz/support/fuzz.h"

#include <GL/gl.h>
#include <SDL.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/stream.h"
#include "core/util.h"
#include "gfx/glprobe.h"

#ifndef RV_FUZZ_DATA_DIR
#define RV_FUZZ_DATA_DIR "data/"
#endif

// Points the game code at throwaway folders through environment variables, then builds the file,
// graphics and stream helpers on top of them. These three strings are filled once by set_up, which
// the libFuzzer initializer runs first and the path accessors call again, so the order of first
// use does not matter. Inputs are written below home_root and go away with the scratch folder at a
// normal exit. The graphics context is made only on demand.
static std::string scratch_folder, home_root, data_root;

static void remove_scratch() {
    if (scratch_folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(scratch_folder, ignored);
}

static void set_up() {
    // A non-empty scratch_folder doubles as the "already done" flag, which makes repeated calls
    // cheap.
    if (!scratch_folder.empty()) return;
    // A memory file system where there is one: every input is written as a
    // file, and a disk would make the writes the slowest part of a run.
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string.
    std::string pattern = base + "/rv-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("rv-fuzz: can't make a scratch folder");
        std::exit(1);
    }
    scratch_folder = pattern + "/";
    std::atexit(remove_scratch);
    const char *data = std::getenv("RV_FUZZ_DATA");
    data_root = data && data[0] ? data : RV_FUZZ_DATA_DIR;
    if (data_root.back() != '/') data_root += '/';
    home_root = scratch_folder + "Rutvane/";
    std::filesystem::create_directories(home_root);
    // A last argument of 1 overrides the caller's environment, so the real home folder stays out
    // of use; the SDL drivers below pass 0 and keep a value that is already set.
    setenv("XDG_DATA_HOME", scratch_folder.c_str(), 1);
    setenv("HOME", scratch_folder.c_str(), 1);
    setenv("RV_HOME", data_root.c_str(), 1);
    setenv("DORL_LOGFILE", "/dev/null", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    app_install_race_hooks();
}

// Being weak, this gives way at link time to a harness's own definition.
__attribute__((weak)) void fuzz_prepare() {}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    set_up();
    fuzz_prepare();
    return 0;
}

const std::string &fuzz_home() {
    set_up();
    return home_root;
}

const std::string &fuzz_data() {
    set_up();
    return data_root;
}

std::string fuzz_write(const std::string &relative, const uint8_t *data, size_t size) {
    std::string path = fuzz_home() + relative;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
    // An empty input skips the write and leaves an empty file.
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

void fuzz_remove(const std::string &relative) { std::remove((fuzz_home() + relative).c_str()); }

bool fuzz_gl() {
    static int state = 0;  // 0 not tried, 1 current, -1 failed
    if (state) return state > 0;
    // Marked failed before the first attempt, so an early return below is remembered and later
    // calls do not try again.
    state = -1;
    set_up();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // SDL reads the context attributes when the window and context are created, so they must be
    // set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_Window *window = SDL_CreateWindow("rv-fuzz", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return false;
    SDL_GL_MakeCurrent(window, context);
    gl_probe();
    state = 1;
    return true;
}

void fuzz_quiet() {
    static const bool verbose = std::getenv("RV_FUZZ_VERBOSE") != nullptr;
    if (verbose)
        for (int i = 0; i < CONSOLE_LINES; i++)
            if (console.lines[i][0]) std::fprintf(stderr, "console: %s\n", console.lines[i]);
    console_clear();
}

size_t fuzz_drain(data_stream *s, uint8_t mix) {
    size_t total = 0;
    uint8_t buffer[4096];
    char line[300];
    for (unsigned step = 0;; step++) {
        int r = 0;
        // Two bits of mix choose the call, repeating every four steps: 0xE4 gives getc, peekc,
        // gets and read in turn.
        switch ((mix >> (2 * (step % 4))) & 3) {
        case 0: r = stream_getc(s) >= 0; break;
        case 1: r = stream_peekc(s) >= 0 ? (stream_getc(s), 1) : 0; break;
        case 2:
            r = stream_gets(s, line, (int)sizeof line) ? 1 : 0;  // a line may hold zero bytes
            break;
        // Read sizes vary from 1 to 4096, never past the buffer; step 3 asks for 3 * 613 + 1 =
        // 1840 bytes.
        default: r = stream_read(s, buffer, 1 + (int)(step * 613 % sizeof buffer)); break;
        }
        if (r <= 0) {
            // Past the end every call must keep saying so.
            if (stream_getc(s) >= 0 || stream_read(s, buffer, 16) != 0) std::abort();
            return total;
        }
        total += (size_t)r;  // bytes, or lines for stream_gets
    }
}

std::vector<uint8_t> fuzz_gzip(const uint8_t *data, size_t size) {
    // compressBound allows for the smaller zlib wrapper; the extra 64 bytes hold the gzip header
    // and trailer, so one deflate call can finish.
    std::vector<uint8_t> out(compressBound((uLong)size) + 64);
    z_stream z{};
    // Window bits of 31 mean the largest window, 15, plus 16 to select the gzip format.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    z.next_in = const_cast<uint8_t *>(data);
    z.avail_in = (uInt)size;
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
