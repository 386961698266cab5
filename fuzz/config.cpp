// Fuzzes the reader of the configuration file "@config".
#include "app/config.h"
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"setups/*", "desc", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_write("config", data, size);
    config_read();
    fuzz_quiet();
    return 0;
}
