// Fuzzes the scanf-style reader with the formats the project's text readers
// use: the first byte picks the format (or one of the word, number and
// comment readers), the rest is the text, read until a conversion fails.
#include <cstring>

#include "core/stream.h"
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"tileinfo", "decals", "*.hf", "setups/*", "desc", "*.seq", nullptr};

// One read with the chosen format; the scanf result.
static int scan_once(data_stream *s, int which) {
    int i[4] = {};
    float f[5] = {};
    short sh = 0;
    long long ll = 0;
    double d = 0;
    long double ld = 0;
    char word[1024], small[16], one[2], c = 0;
    int n = 0;
    switch (which % 11) {
    case 0: return stream_scanf(s, "%d %f %f %f ", &i[0], &f[0], &f[1], &f[2]);
    case 1: return stream_scanf(s, "[ %f %f ] %f %f %f %1023s ", &f[0], &f[1], &f[2], &f[3], &f[4], word);
    case 2:
        while (stream_scanf(s, " %1[#]%*[^\n]", one) == 1) {}
        return stream_scanf(s, "%d", &i[0]);
    case 3: return stream_scanf(s, "%15s", small);
    case 4: return stream_scanf(s, "%i %x %o %hd %n", &i[0], &i[1], &i[2], &sh, &n);
    case 5: return stream_scanf(s, "%lld %lf %Lf %c", &ll, &d, &ld, &c);
    case 6: return stream_scanf(s, " %15[a-zA-Z0-9_-]%*[^\n]", small);
    case 7: return stream_scanf(s, "%3d%2s%*d %5c", &i[0], small, word);
    case 8: return stream_scan_word(s, word, 1 + which % 40);
    case 9: return stream_read_int(s) != 0 || stream_peekc(s) >= 0 ? 1 : -1;
    default: return stream_skip_comments(s) >= 0 ? stream_scanf(s, "%*s") + 1 : -1;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    fuzz_write("fuzz/text", data + 1, size - 1);
    data_stream *s = stream_open("@fuzz/text", "rb");
    if (!s) return 0;
    for (int step = 0; step < 100000; step++) {
        uint32_t before = stream_tell(s);
        int r = scan_once(s, data[0] + (data[0] >= 128 ? step : 0));
        if (stream_tell(s) == before || r < 0) break;
        if (stream_tell(s) < before) __builtin_trap();  // the reader never goes back
    }
    stream_close(s);
    return 0;
}
