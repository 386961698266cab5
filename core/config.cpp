// NOT YET BUILT: minimal stand-in until the configuration file is built.
// Reads and writes the window size and the default track only.
#include "core/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/stream.h"
#include "race/race.h"

// Keeps the window size and the default track between runs as name=value lines in "@config".
// config_read overwrites the globals of the keys it knows and passes over other lines;
// config_write puts the same three keys back.
void config_read() {
    data_stream *s = stream_open("@config", "rb");
    if (!s) return;
    char line[1024];
    while (stream_gets(s, line, sizeof line)) {
        line[std::strcspn(line, "\r\n")] = 0;
        // Splits at the first equals sign, so a value may itself contain one.
        char *eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        const char *value = eq + 1;
        if (!std::strcmp(line, "xres")) config_window_width = std::atoi(value);
        else if (!std::strcmp(line, "yres")) config_window_height = std::atoi(value);
        else if (!std::strcmp(line, "track")) std::snprintf(default_track, sizeof default_track, "%s", value);
    }
    stream_close(s);
}

void config_write() {
    data_stream *s = stream_open("@config", "wb");
    if (!s) return;
    stream_printf(s, "xres=%d\n", config_window_width);
    stream_printf(s, "yres=%d\n", config_window_height);
    // The current track becomes the next default; when its folder name is empty, the old default
    // is written back.
    stream_printf(s, "track=%s\n", current_track.folder[0] ? current_track.folder : default_track);
    stream_close(s);
}
