// The plain driver of a fuzz harness, for the tests and for replaying a
// finding by hand: runs the harness once per input file, outside libFuzzer.
//
//   replay_<name> [--seeds DATA] [--write-seeds FOLDER] [FILE | FOLDER]...
//
// --seeds adds the harness's seed files from the game-data folder DATA;
// --write-seeds copies the seed files into FOLDER (the libFuzzer corpus) and
// runs nothing. A folder given as an input stands for every file in it. An
// input that takes longer than RV_FUZZ_SLOW_SECONDS (default 5) fails the run.
#include <fnmatch.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/support/fuzz.h"

namespace fs = std::filesystem;

static bool seed_matches(const fs::path &relative) {
    std::string path = relative.generic_string(), name = relative.filename().string();
    for (int i = 0; fuzz_seeds[i]; i++) {
        const char *p = fuzz_seeds[i];
        if (std::strchr(p, '/') ? fnmatch(p, path.c_str(), FNM_PATHNAME) == 0 : fnmatch(p, name.c_str(), 0) == 0)
            return true;
    }
    return false;
}

static void add_seeds(const std::string &data, std::vector<fs::path> &inputs) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(data, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file() && seed_matches(fs::relative(it->path(), data))) inputs.push_back(it->path());
}

static void add_input(const fs::path &path, std::vector<fs::path> &inputs) {
    if (!fs::is_directory(path)) {
        inputs.push_back(path);
        return;
    }
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
}

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    std::string write_to;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--seeds") && i + 1 < argc) {
            add_seeds(argv[++i], inputs);
        } else if (!std::strcmp(argv[i], "--write-seeds") && i + 1 < argc) {
            write_to = argv[++i];
        } else if (fs::exists(argv[i])) {
            add_input(argv[i], inputs);
        } else {
            std::fprintf(stderr, "%s: no such input: %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    if (!write_to.empty()) {
        fs::create_directories(write_to);
        int n = 0;
        for (const fs::path &p : inputs) {
            // Names from the data path, so seeds of different folders stay apart.
            std::string name = p.generic_string();
            std::replace(name.begin(), name.end(), '/', '_');
            fs::copy_file(p, fs::path(write_to) / name.substr(name.size() > 120 ? name.size() - 120 : 0),
                          fs::copy_options::overwrite_existing);
            n++;
        }
        std::printf("%d seed files in %s\n", n, write_to.c_str());
        return 0;
    }
    const char *slow_text = std::getenv("RV_FUZZ_SLOW_SECONDS");
    double slow = slow_text && std::atof(slow_text) > 0 ? std::atof(slow_text) : 5.0;
    int too_slow = 0;
    for (const fs::path &p : inputs) {
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > slow) {
            std::fprintf(stderr, "too slow: %s took %.1f s\n", p.c_str(), seconds);
            too_slow++;
        }
    }
    std::printf("%zu inputs replayed, %d too slow\n", inputs.size(), too_slow);
    return too_slow ? 1 : 0;
}
