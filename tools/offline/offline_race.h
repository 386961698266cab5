// The race logic run by a tool with nobody at the controls: the game data
// read from a data folder, a scratch folder as the home files are written to,
// an offscreen OpenGL window for the track's textures, no sound, and the
// physics world the race steps. The sample demo's recorder and the seeded race
// report share it.
#pragma once

#include <string>

// The two arguments every such tool takes, DATA_FOLDER and SCRATCH_HOME, each
// ending with '/'; the scratch folder is made. 0 after the usage on stderr.
int offline_race_arguments(const char *tool, int argc, char **argv, std::string *data, std::string *scratch);
// Opens everything for a race on the one track `track_folder` (described as
// `description`); a message on stderr naming `tool` and 0 when no offscreen
// window opens. `data` and `scratch` end with '/'.
int offline_race_open(const char *tool, const std::string &data, const std::string &scratch, const char *track_folder,
                      const char *description);
// Frees the riders, the track, the world and the window.
void offline_race_close();
