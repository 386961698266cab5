// Fuzzes the setup-file reader ("@setups/<name>", "key=value" lines).
#include "fuzz/support/fuzz.h"
#include "vehicle/setup.h"

const char *const fuzz_seeds[] = {"setups/*", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_write("setups/fuzz", data, size);
    setup_read_file("fuzz");
    setup_reset_refusals();
    fuzz_quiet();
    return 0;
}
