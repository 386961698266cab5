// Fuzzes the setup-file reader ("@setups/<name>", "key=value" lines).
#include "vehicle/setup.h"
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"setups/*", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_write("setups/fuzz", data, size);
    (void)setup_read_file("fuzz");  // refused or read, both are outcomes
    setup_reset_refusals();
    fuzz_quiet();
    return 0;
}
