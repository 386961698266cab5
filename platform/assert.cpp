// The failure path of RV_ASSERT.
#include "platform/assert.h"

#include <cstdio>
#include <cstdlib>

#include "platform/log.h"

void platform_assert_failed(const char *condition, const char *message, const char *file, int line) {
    log_printf("Assertion failed: %s (%s:%d): %s\n", condition, file, line, message);
    // Closed, so that what waits in the log's buffer (flushing may be off
    // while a race runs) is written before the abort drops it.
    log_close();
    std::fprintf(stderr, "Assertion failed: %s (%s:%d): %s\n", condition, file, line, message);
    std::fflush(stderr);
    std::abort();
}
