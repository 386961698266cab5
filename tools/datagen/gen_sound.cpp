// Engine-sound data: a synthetic engine per bike class (its ".braap"
// description, its "SOUNDTABLE" and the raw 16-bit sample files of the
// cells), a description beside the "yz125" bike texture and one for its
// "-red" variant, and the malformed tables the tests read.
//
// Every recorded cycle is one exhaust pulse: a sharp attack and a decaying
// ring, louder and brighter with load, with a few percent of jitter from
// cycle to cycle. A cell holds four cycles; each is as long as one firing at
// the row's engine speed takes at 44100 samples per second (four-strokes fire
// once per two revolutions, two-strokes once per revolution).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "datagen.h"

namespace {

const int output_rate = 44100;
const int cycles_per_cell = 4;
const float row_rpm[] = {1500, 4000, 7000, 10000, 13000};
const int row_count = 5;
// Near full scale at full load, as loud as the built-in engines: the mixer
// and the distance take their share after the synthesis.
const float peak_at_full_load = 0.9f;  // of full scale
const float peak_at_no_load = 0.25f;

struct engine_class {
    const char *name;      // "450f" ...
    float cycles_per_rev;  // 0.5 four-stroke, 1 two-stroke
    float ring_hz;         // the pipe note of the pulse at no load
    float low_torque, high_torque;
    const char *pipe;  // the description's pipe line
};

const engine_class classes[] = {
    {"50", 1.0f, 1400, -1.0f, 2.5f, "pipe 1.5 0.3 -0.6"},
    {"125", 1.0f, 1100, -2.0f, 8.0f, "pipe 1.75 0.3 -0.7 0 15"},
    {"250", 1.0f, 800, -3.0f, 15.0f, "pipe 2.0 0.4 -0.7 0 15"},
    {"250f", 0.5f, 600, -2.0f, 9.0f, "pipe 4.0 0.8 -0.75 0 15"},
    {"450f", 0.5f, 450, -3.0f, 15.0f, "pipe 5.0 0.918207 -0.8 0 15"},
};

// A small deterministic generator for the jitter.
struct lcg {
    uint32_t x;
    float next() {  // -1 .. 1
        x = x * 1664525u + 1013904223u;
        return (float)(x >> 8) / 8388608.0f - 1.0f;
    }
};

std::string little_endian(const std::vector<int16_t> &samples) {
    std::string bytes(samples.size() * 2, '\0');
    for (size_t i = 0; i < samples.size(); i++) {
        uint16_t v = (uint16_t)samples[i];
        bytes[2 * i] = (char)(v & 0xff);
        bytes[2 * i + 1] = (char)(v >> 8);
    }
    return bytes;
}

// Four firing cycles of q samples each.
std::vector<int16_t> cell_samples(const engine_class &e, float rpm, float load, uint32_t seed) {
    const float pi = 3.14159265358979f;
    int q = (int)std::lround(output_rate * 60.0 / (rpm * e.cycles_per_rev));
    lcg rng{seed};
    std::vector<int16_t> out((size_t)q * cycles_per_cell);
    for (int c = 0; c < cycles_per_cell; c++) {
        float amplitude = (peak_at_no_load + (peak_at_full_load - peak_at_no_load) * load) * (1 + 0.03f * rng.next());
        float ring = e.ring_hz * (1 + 0.5f * load) * (1 + 0.02f * rng.next());
        // The ring dies away within a third of the cycle, so every firing stands apart.
        float decay = (float)q / 3.0f / 4.0f;
        const int attack = 6;
        for (int i = 0; i < q; i++) {
            float t = (float)i / output_rate;
            float envelope = i < attack ? (float)i / attack : std::exp(-(float)(i - attack) / decay);
            float v = std::sin(2 * pi * ring * t) + 0.35f * load * std::sin(2 * pi * 2.7f * ring * t);
            float s = amplitude * envelope * v / (1 + 0.35f * load);
            out[(size_t)c * q + i] = (int16_t)std::lround(s * 32767.0f);
        }
    }
    return out;
}

bool write_class(const std::string &root, const engine_class &e) {
    std::string cls = e.name;
    std::string table = "SOUNDTABLE 5 2\n";
    for (int r = 0; r < row_count; r++) table += std::to_string((int)row_rpm[r]) + (r + 1 < row_count ? " " : "\n");
    table += "0 1\n";
    for (int r = 0; r < row_count; r++)
        for (int c = 0; c < 2; c++) {
            std::string file =
                "sound/" + cls + "_" + std::to_string((int)row_rpm[r]) + "_" + std::to_string(c) + ".raw";
            std::vector<int16_t> s = cell_samples(e, row_rpm[r], (float)c, 0x5eed0000u + (uint32_t)(r * 2 + c));
            if (!datagen_write_text(root + file, little_endian(s))) return false;
            // One cell plays its cycles in reverse order.
            std::string remap = cls == "450f" && r == 2 && c == 1 ? "3 2 1 0 -1" : "-1";
            table += remap + " " + std::to_string(cycles_per_cell) + " @" + file + "\n";
        }
    if (!datagen_write_text(root + "sound/" + cls + ".table", table)) return false;

    std::string braap = "# The " + cls + " class engine.\n" + e.pipe + "\nminrpm 1000\n" + "lowtorque " +
                        std::to_string(e.low_torque) + "\nhightorque " + std::to_string(e.high_torque) +
                        "\nbias 0 20 -15 10 -5\nscale 1.0 1.01 0.99\nsoundtable @sound/" + cls + ".table\n";
    return datagen_write_text(root + "default" + cls + ".braap", braap);
}

// Malformed tables: each fails as a whole.
bool write_fixtures(const std::string &root) {
    const std::string dir = root + "sound/bad/";
    std::vector<int16_t> cycle(64);
    for (int i = 0; i < 64; i++) cycle[i] = (int16_t)(i < 32 ? 4000 : -4000);
    std::string raw = little_endian(cycle);
    struct fixture {
        const char *file;
        std::string text;
    } fixtures[] = {
        {"period0.table", "SOUNDTABLE 1 1\n1000\n0\n-1 0.5 @sound/bad/ok.raw\n"},
        {"remap_fraction.table", "SOUNDTABLE 1 1\n1000\n0\n1 2.5 -1 4 @sound/bad/ok.raw\n"},
        {"remap_negative.table", "SOUNDTABLE 1 1\n1000\n0\n1 -3 -1 4 @sound/bad/ok.raw\n"},
        {"missing_sample.table", "SOUNDTABLE 1 1\n1000\n0\n-1 1 @sound/bad/nosuch.raw\n"},
        {"empty_sample.table", "SOUNDTABLE 1 1\n1000\n0\n-1 1 @sound/bad/empty.raw\n"},
        {"short_keys.table", "SOUNDTABLE 3 2\n1000 2000\n"},
        {"bad_header.table", "SOUNDTABEL 1 1\n1000\n0\n-1 1 @sound/bad/ok.raw\n"},
        {"unordered_keys.table", "SOUNDTABLE 2 1\n3000 2000\n0\n-1 1 @sound/bad/ok.raw\n-1 1 @sound/bad/ok.raw\n"},
        // Valid: an odd-length sample file, read without its last byte.
        {"odd.table", "SOUNDTABLE 1 1\n1000\n0\n-1 1 @sound/bad/odd.raw\n"},
    };
    for (const fixture &f : fixtures)
        if (!datagen_write_text(dir + f.file, f.text)) return false;
    if (!datagen_write_text(dir + "ok.raw", raw)) return false;
    if (!datagen_write_text(dir + "empty.raw", "")) return false;
    return datagen_write_text(dir + "odd.raw", raw + "\x7f");
}

}  // namespace

int gen_sound_data(const std::string &root) {
    for (const engine_class &e : classes)
        if (!write_class(root, e)) return 0;
    // Beside the "yz125" bike texture, and for its "-red" variant: the lookup
    // from "@yz125-red-stripes.png" ends at the variant's, "@yz125-blue.png" at the bike's.
    if (!datagen_write_text(root + "yz125.braap",
                            "# yz125: the 125 engine with a shorter pipe\n"
                            "pipe 1.5 0.3 -0.7\nminrpm 1200\nlowtorque -2\nhightorque 8\n"
                            "soundtable @sound/125.table\n"))
        return 0;
    if (!datagen_write_text(root + "yz125-red.braap",
                            "# yz125-red: louder at part throttle\n"
                            "pipe 1.5 0.3 -0.7\nminrpm 1200\nlowtorque -4\nhightorque 4\n"
                            "bias 0 30 -30\nsoundtable @sound/125.table\n"))
        return 0;
    return write_fixtures(root);
}
