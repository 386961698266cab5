// The environment every test process starts with: video offscreen, audio into
// the dummy device, and the sanitizers' settings. A value already set in the
// environment wins, so a test run by hand can choose otherwise; child
// processes (the game itself) inherit these.
#include <cstdlib>

namespace {
struct test_environment {
    test_environment() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
#if defined(__SANITIZE_ADDRESS__)
        // The software rasteriser's worker threads can still be exiting when
        // the leak check stops the process at its end, which crashes the
        // checker on a loaded machine; rendering on the calling thread avoids it.
        setenv("LP_NUM_THREADS", "0", 0);
#endif
    }
} the_test_environment;
}  // namespace

// Weak, so a test file that needs other sanitizer settings can define its own.
extern "C" {
__attribute__((weak)) const char *__asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }
__attribute__((weak)) const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// Leaks inside the system's graphics, windowing and audio libraries, not ours.
__attribute__((weak)) const char *__lsan_default_suppressions() {
    return "leak:libLLVM\n"
           "leak:swrast_dri\n"
           "leak:libgallium\n"
           "leak:libGLX_mesa\n"
           "leak:libEGL_mesa\n"
           "leak:libglapi\n"
           "leak:libSDL2\n"
           "leak:libdbus\n"
           "leak:libX11\n"
           "leak:libxcb\n"
           "leak:libfontconfig\n"
           "leak:libpulse\n"
           "leak:libasound\n";
}
}
