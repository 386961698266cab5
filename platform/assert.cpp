// The failure path of RV_ASSERT.
#include "platform/assert.h"

#include <cstdio>
#include <cstdlib>

#include "platform/log.h"

void platform_assert_failed(const char *condition, const char *file, int line) {
    log_printf("Assertion failed: %s (%s:%d)\n", condition, file, line);
    std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}
