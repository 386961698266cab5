// What every fuzz harness shares: the libFuzzer entry points, a scratch home
// folder in front of the generated game data, and the few helpers that turn
// one input into the files a reader expects.
//
// A harness is one file fuzz/<name>.cpp holding LLVMFuzzerTestOneInput and
// fuzz_seeds; the build makes a libFuzzer program of it (RV_FUZZ) and a replay
// program for the tests. Inputs that once broke a reader live in
// fuzz/regressions/<name>/, one file per fault, named for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

// The harness's seed corpus: patterns of the game-data files it starts from,
// ended by a null entry. A pattern with a "/" is matched against the path
// under the game-data folder, one without against the file's own name
// (fnmatch rules: "*", "?", "[...]").
extern const char *const fuzz_seeds[];

// Called once before the first input: a harness whose first input would
// otherwise pay for slow one-time set-up defines it (the default does nothing).
void fuzz_prepare();

// The scratch home folder (search root 0, ends in "/"), created at start-up:
// a file written there hides the game-data file of the same name, so
// "@<relative>" opens it.
const std::string &fuzz_home();
// The game-data folder (search root 1, ends in "/").
const std::string &fuzz_data();
// Writes the bytes as home folder file relative (folders created); its full path.
std::string fuzz_write(const std::string &relative, const uint8_t *data, size_t size);
// Removes a home folder file (nothing when it is not there).
void fuzz_remove(const std::string &relative);
// An OpenGL context on a hidden window, made current; created on the first
// call, kept to the end of the process. false when there is none.
bool fuzz_gl();
// Clears the console ring, so that messages do not pile up across inputs
// (with RV_FUZZ_VERBOSE set, its lines go to standard error first).
void fuzz_quiet();

// The bytes gzip-compressed as a ".gz" file holds them.
std::vector<uint8_t> fuzz_gzip(const uint8_t *data, size_t size);

// Loads the track folder "@fuzztrack", a copy of the sample track "flats" in
// the home folder, with its file name replaced by the bytes, then frees the
// terrain and puts the copy back as it was. remove_first: a file taken away
// for this load; header_from: a file of the sample track that stands in for
// "terrain.hf" for this load.
void fuzz_track_load(const char *name, const uint8_t *data, size_t size, const char *remove_first = nullptr,
                     const char *header_from = nullptr);
// Makes the copy and loads it once as it is (the OpenGL context, the tile
// textures), for fuzz_prepare.
void fuzz_track_prepare();

// Makes the race world once: a physics world, the OpenGL context and the
// sample track "rabbithill" (the only installed track) loaded by an empty
// race, for the harnesses of the game's own files. false when it fails.
bool fuzz_race_prepare();
// Writes the bytes as the file of a track folder "fuzzobjects" in the home
// folder; its data name ("@fuzzobjects/<file>").
std::string fuzz_object_file(const char *file, const uint8_t *data, size_t size);

// Reads every byte of a stream in a mix of the stream's read calls (the first
// input byte picks the mix); the count read.
struct data_stream;
size_t fuzz_drain(data_stream *stream, uint8_t mix);
