// The environment every test process starts with: video offscreen, audio into
// the dummy device, the race's own hooks and its hooks on the front end, the
// client and the editor as the program sets them at start-up, and the software rasteriser's
// threads under the sanitizers (whose own settings are in tools/sanitizer_options.cpp). A value
// already set in the environment wins, so a test run by hand can choose
// otherwise; child processes (the game itself) inherit these.
#include <cstdlib>

#include "app/app.h"
#include "race/race.h"

namespace {
struct test_environment {
    test_environment() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        race_install_hooks();
        app_install_race_hooks();
#if defined(__SANITIZE_ADDRESS__)
        // The software rasteriser's worker threads can still be exiting when
        // the leak check stops the process at its end, which crashes the
        // checker on a loaded machine; rendering on the calling thread avoids it.
        setenv("LP_NUM_THREADS", "0", 0);
#endif
    }
} the_test_environment;
}  // namespace
