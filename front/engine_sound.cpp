// Engine sound: the 160 slot states, the built-in engines and their wave
// tables, the ".braap" description and "SOUNDTABLE" readers with the list of
// loaded tables and the sample cache, and the per-frame synthesis into each
// slot's looping stream with its rate, volume and pan.
#include "front/engine_sound.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/clamp.h"
#include "core/roots.h"
#include "core/stream.h"
#include "core/util.h"
#include "gfx/scene.h"
#include "platform/array.h"
#include "platform/audio.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"

// Turns a bike's engine speed and torque into a looping 8-bit stream, written in batches ahead of
// the play position. engine_sound_init must come first: it picks a built-in block by bike class,
// lets a description change it and starts a silent sample. engine_sound_update then drives
// engine_sound_synthesise, which mixes table voices with echoes read back from the slot's own
// ring; begin_cycle chooses new voices at each firing. Loaded tables and samples are shared
// between slots, so engine_sound_cache_free has to wait for the last synthesis that uses them.
// With app_audio null a slot gets no sample and synthesis returns at once.
audio_handle *app_audio;
engine_sound_state engine_sounds[RIDER_SLOTS];

namespace {

// Ring indexes wrap with a bitwise and, which works only while ENGINE_SOUND_RING is a power of
// two.
const int ring_mask = ENGINE_SOUND_RING - 1;
// The phase stays below this value between samples, and a step is at most one whole cycle, so
// their sum is far from the int32_t limit.
const int32_t cycle_one = 1 << 24;                  // one firing cycle of cycle phase
const float ring_limit = 16.0f;                     // the ring's clamp
const float attenuation_per_foot = 0.020833334f;    // 1/48: the volume halves at 49 ft
const float min_doppler_distance2 = 0.0009765625f;  // (1/32 ft)^2
const float min_cycle_rate = 5.0f;                  // firings per second at the least
const int description_line_bytes = 1024;
const uint8_t silence_byte = 128;
// Also the size of the pipe buffer in engine_sound_synthesise, so a run must not be longer.
const int pipe_run_max = 256;  // samples whose echoes are summed together

// ---- Built-in engines -----------------------------------------------------------

const int builtin_wave_samples = 1024;
float four_stroke_wave[2][builtin_wave_samples];  // column 0 (quiet), column 1 (full)
float two_stroke_wave[2][builtin_wave_samples];
sound_cell four_stroke_cells[2], two_stroke_cells[2];
sound_table four_stroke_table, two_stroke_table;
engine_sound_block builtin_blocks[ENGINE_BLOCK_COUNT];
bool builtins_made = false;

// ---- Loaded tables and samples -----------------------------------------------------

sound_table *loaded_tables;

// One decoded sample file. The cache owns the samples array, and the table cells that name the
// file point into that same memory.
struct cached_samples {
    const char *name;  // interned
    float *samples;
    int32_t count;
};
growable_array sample_cache;
bool sample_cache_ready = false;

// The 8-bit output of one batch, reused by every call.
uint8_t output_bytes[ENGINE_SOUND_RING];

// Builds a table of one row and two columns. The column keys 0 and 1 are the ends of the load
// range, so a load of 0.3 mixes 0.7 of the quiet wave with 0.3 of the full one. With a single row,
// engine speed changes only how fast the wave is played. A period of 1 plays the whole wave on
// each firing.
void make_builtin_table(sound_table *table, sound_cell cells[2], float waves[2][builtin_wave_samples],
                        const char *name) {
    for (int c = 0; c < 2; c++) {
        cells[c].samples = waves[c];
        cells[c].sample_count = builtin_wave_samples;
        cells[c].period = 1;
        cells[c].remap = nullptr;
        cells[c].remap_count = 0;
        cells[c].row_key = 0;
        cells[c].column_key = (float)c;
    }
    table->next = nullptr;
    table->name = name;
    table->cells = cells;
    table->rows = 1;
    table->columns = 2;
}

// One bias of 0 and one scale of 1 leave the engine speed as it is. Both counts must be at least
// 1, because begin_cycle takes a remainder by them.
void make_builtin_block(engine_sound_block *b, const sound_table *table, float cycles, float low, float high,
                        float length, float spread, float gain) {
    std::memset(b, 0, sizeof *b);
    b->table = table;
    b->cycles_per_revolution = cycles;
    b->low_torque = low;
    b->high_torque = high;
    b->min_rpm = 1000;
    set_pipe_bands(b, length, spread, gain, 0, ENGINE_SOUND_PIPE_BANDS - 1);
    b->bias[0] = 0;
    b->scale[0] = 1.0f;
    b->bias_count = b->scale_count = 1;
}

void make_builtins() {
    const float pi = 3.14159265358979f;
    for (int i = 0; i < builtin_wave_samples; i++) {
        // The factor is 1/1023, so x runs from 0 to 1 over the 1024 samples.
        float x = (float)i * 0.0009775171065493646f;
        float four = (std::fabs(std::sin(3 * pi * x + 0.5246f)) - 0.5f) * 0.5f;
        float two = 0;
        // The burst fills the first quarter of the wave and fades linearly to nothing at x = 0.25:
        // two sine periods for the four-stroke, one for the two-stroke, whose wave is silent after
        // that. The four-stroke also has a rectified sine between -0.25 and 0.25 along its whole
        // length.
        if (x < 0.25f) {
            four += std::sin(16 * pi * x) * (1 - 4 * x);
            two = std::sin(8 * pi * x) * (1 - 4 * x);
        }
        four_stroke_wave[1][i] = four;
        four_stroke_wave[0][i] = four * 0.25f;
        two_stroke_wave[1][i] = two;
        two_stroke_wave[0][i] = two * 0.25f;
    }
    make_builtin_table(&four_stroke_table, four_stroke_cells, four_stroke_wave, "default_four_stroke");
    make_builtin_table(&two_stroke_table, two_stroke_cells, two_stroke_wave, "default_two_stroke");
    make_builtin_block(&builtin_blocks[ENGINE_BLOCK_FOUR_STROKE], &four_stroke_table, 0.5f, -2.5f, 2.5f, 5.0f,
                       0.918207f, -0.85f);
    make_builtin_block(&builtin_blocks[ENGINE_BLOCK_TWO_STROKE], &two_stroke_table, 1.0f, -3.5f, 3.5f, 1.75f, 0.3f,
                       -0.75f);
    make_builtin_block(&builtin_blocks[ENGINE_BLOCK_50CC], &two_stroke_table, 1.0f, -3.5f, 1.5f, 1.75f, 0.3f, -0.75f);
    builtins_made = true;
}

// ---- Samples --------------------------------------------------------------------

cached_samples *cached_sample_find(const char *name) {
    if (!sample_cache_ready) return nullptr;
    for (int i = 0; i < sample_cache.count; i++) {
        cached_samples *e = growable_array_at<cached_samples>(&sample_cache, i);
        if (!std::strcmp(e->name, name)) return e;
    }
    return nullptr;
}

// The samples of a raw 16-bit little-endian file, from the cache or read
// into it; null when the file cannot be opened or read, is empty, or holds
// more samples than a voice phase can address.
const cached_samples *samples_load(const char *name) {
    if (const cached_samples *hit = cached_sample_find(name)) return hit;
    data_stream *s = stream_open(name, "rb");
    if (!s) return nullptr;
    std::vector<uint8_t> bytes;
    // The extra byte lets a file of the largest sample count plus an odd last byte through.
    // Anything longer stops the reading early instead of filling memory.
    const size_t max_bytes = (size_t)ENGINE_SOUND_MAX_CELL_SAMPLES * 2 + 1;
    uint8_t chunk[16384];
    bool ok = true;
    for (;;) {
        int got = stream_read(s, chunk, (int)sizeof chunk);
        if (got < 0) ok = false;
        if (got <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > max_bytes) {
            ok = false;
            break;
        }
    }
    stream_close(s);
    int32_t count = (int32_t)(bytes.size() / 2);  // an odd last byte is ignored
    if (!ok || count <= 0 || count > ENGINE_SOUND_MAX_CELL_SAMPLES) return nullptr;
    float *samples = (float *)xmalloc(sizeof(float) * (size_t)count);
    // The low byte comes first, and the cast to int16_t restores the sign: bytes 0x00 0x80 give
    // -32768, stored as -1.0, while 0xff 0x7f gives 32767, just under 1.0.
    for (int32_t i = 0; i < count; i++)
        samples[i] = (float)(int16_t)(uint16_t)(bytes[2 * i] | (bytes[2 * i + 1] << 8)) / 32768.0f;
    if (!sample_cache_ready) {
        if (!growable_array_init(&sample_cache, (int)sizeof(cached_samples))) out_of_memory();
        sample_cache_ready = true;
    }
    // Only a successful read is cached, so a file that failed is tried again on the next request.
    // The returned entry lives in an array that can grow; read_cell copies the pointer and count
    // out of it rather than keeping the entry.
    cached_samples entry = {intern_string(name), samples, count};
    if (!growable_array_append(&sample_cache, &entry)) out_of_memory();
    return growable_array_at<cached_samples>(&sample_cache, sample_cache.count - 1);
}

// ---- Tables ---------------------------------------------------------------------

void table_free(sound_table *t) {
    if (t->cells)
        for (int i = 0; i < t->rows * t->columns; i++) std::free(t->cells[i].remap);
    std::free(t->cells);
    std::free(t);
}

const int max_table_keys = 256;  // rows or columns of one table at most
const int cell_text_bytes = 7;   // the shortest cell text and its separator

// Reads count keys that must be finite and strictly ascending.
bool read_keys(data_stream *s, float *keys, int count) {
    for (int i = 0; i < count; i++) {
        if (stream_scanf(s, "%f", &keys[i]) != 1 || !std::isfinite(keys[i])) return false;
        if (i > 0 && !(keys[i] > keys[i - 1])) return false;
    }
    return true;
}

// One cell: its remap list up to the -1, its period and its sample file.
bool read_cell(data_stream *s, sound_cell *cell, int row, int column) {
    std::vector<int32_t> remap;
    for (;;) {
        int v = 0;
        if (stream_scanf(s, "%d", &v) != 1 || (v < 0 && v != -1)) {
            console_printf("(%d, %d) Bad remap entry", row, column);
            return false;
        }
        if (v == -1) break;
        remap.push_back(v);
    }
    float period = 0;
    char file[1024] = "";
    bool read = stream_scanf(s, "%f %1023s", &period, file) == 2;
    const cached_samples *samples = nullptr;
    if (read && std::isfinite(period) && period >= 1) samples = samples_load(file);
    // samples is still null after a failed scan, after a period that is below 1 or not finite, and
    // after a file that did not load, so one test covers them all. A period no larger than the
    // sample count leaves each segment at least one sample long.
    if (!samples || period > (float)samples->count) {
        console_printf("(%d, %d) Error reading '%.512s'", row, column, file);
        return false;
    }
    cell->samples = samples->samples;
    cell->sample_count = samples->count;
    cell->period = (int32_t)period;
    if (!remap.empty()) {
        cell->remap_count = (int32_t)remap.size();
        // Allocated after the last check that can fail, so the error returns above have nothing to
        // free.
        cell->remap = (int32_t *)xmalloc(sizeof(int32_t) * remap.size());
        for (size_t i = 0; i < remap.size(); i++) cell->remap[i] = remap[i] % cell->period;
    }
    return true;
}

// Reads the header, the row keys (engine speed), the column keys (load) and then the cells row by
// row. The table returned is not yet in loaded_tables; engine_sound_table_load links it in.
sound_table *table_read(const char *name) {
    data_stream *s = stream_open(name, "rb");
    if (!s) return nullptr;
    int rows = 0, columns = 0;
    if (stream_scanf(s, "SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 || columns < 1 || rows > max_table_keys ||
        columns > max_table_keys) {
        stream_close(s);
        return nullptr;
    }
    // In the size check below, a 2 by 2 table needs 4 * 7 = 28 bytes and passes with 27 left,
    // since the last cell can do without its separator.
    float row_keys[max_table_keys], column_keys[max_table_keys];
    // Every cell takes at least "-1 1 x" and a separator: a table the rest of
    // the file cannot hold fails before its cells are made.
    if (!read_keys(s, row_keys, rows) || !read_keys(s, column_keys, columns) ||
        (int64_t)rows * columns * cell_text_bytes > stream_bytes_left(s) + 1) {
        stream_close(s);
        return nullptr;
    }
    sound_table *t = (sound_table *)xmalloc(sizeof *t);
    t->next = nullptr;
    t->name = intern_string(name);
    t->rows = rows;
    t->columns = columns;
    t->cells = (sound_cell *)xmalloc(sizeof(sound_cell) * (size_t)(rows * columns));
    std::memset(t->cells, 0, sizeof(sound_cell) * (size_t)(rows * columns));
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            sound_cell *cell = &t->cells[r * columns + c];
            cell->row_key = row_keys[r];
            cell->column_key = column_keys[c];
            if (!read_cell(s, cell, r, c)) {
                stream_close(s);
                table_free(t);
                return nullptr;
            }
        }
    stream_close(s);
    return t;
}

// ---- Descriptions ---------------------------------------------------------------

// A keyword at the start of the text (after white space) followed by white
// space or the end; the text after it, else null.
const char *keyword_rest(const char *line, const char *word) {
    while (*line && std::isspace((unsigned char)*line)) line++;
    size_t n = std::strlen(word);
    if (std::strncmp(line, word, n) != 0) return nullptr;
    char next = line[n];
    if (next && !std::isspace((unsigned char)next)) return nullptr;
    return line + n;
}

// Up to 100 numbers until the first non-number (or a number that is not finite).
int32_t read_number_list(const char *text, float *list) {
    // "10 -5 x 3" gives two numbers. Text without a leading number gives 0, a count that
    // engine_sound_init later replaces with one neutral entry.
    int32_t count = 0;
    while (count < ENGINE_SOUND_LIST_MAX) {
        char *end = nullptr;
        float v = std::strtof(text, &end);
        if (end == text || !std::isfinite(v)) break;
        list[count++] = v;
        text = end;
    }
    return count;
}

// Scanning a float accepts "nan" and "inf" too; those leave the field as it was.
void set_if_finite(float *field, float value) {
    if (std::isfinite(value)) *field = value;
}

void parse_description_line(engine_sound_block *block, char *line) {
    if (char *hash = std::strchr(line, '#')) *hash = 0;
    float v = 0;
    float length = 5.0f, spread = 0.918207f, gain = -0.85f;
    int first = 0, last = ENGINE_SOUND_PIPE_BANDS - 1;
    // Numbers left off the line keep the defaults set above: "pipe 3" means length 3 with spread
    // 0.918207 and gain -0.85 over all bands. Several pipe lines can each fill their own range of
    // bands, and where ranges overlap the later line wins.
    int got = std::sscanf(line, "pipe %f %f %f %d %d", &length, &spread, &gain, &first, &last);
    if (got >= 1) {
        if (std::isfinite(length) && std::isfinite(spread) && std::isfinite(gain))
            set_pipe_bands(block, length, spread, gain, first, last);
        return;
    }
    if (std::sscanf(line, "minrpm %f", &v) == 1) return set_if_finite(&block->min_rpm, v);
    if (std::sscanf(line, "lowtorque %f", &v) == 1) return set_if_finite(&block->low_torque, v);
    if (std::sscanf(line, "hightorque %f", &v) == 1) return set_if_finite(&block->high_torque, v);
    if (const char *rest = keyword_rest(line, "bias")) {
        block->bias_count = read_number_list(rest, block->bias);
        return;
    }
    if (const char *rest = keyword_rest(line, "scale")) {
        block->scale_count = read_number_list(rest, block->scale);
        return;
    }
    if (const char *rest = keyword_rest(line, "soundtable")) {
        while (*rest && std::isspace((unsigned char)*rest)) rest++;
        std::string name(rest);
        while (!name.empty() && std::isspace((unsigned char)name.back())) name.pop_back();
        // A table that fails to load leaves the previous one in place, so block->table does not
        // become null here.
        if (const sound_table *t = engine_sound_table_load(name.c_str())) block->table = t;
    }
}

// A texture name that may start the description lookup (demos and the race
// server hand them over): an "@" data name without a ".." part, a leading "/"
// or a backslash.
bool lookup_name_is_safe(const char *name) { return name && name[0] == '@' && data_name_is_safe(name + 1); }

// The description beside the texture: NAME-a-b.png tries NAME-a-b.braap,
// NAME-a.braap, NAME.braap; then the class default.
data_stream *open_description(bike *b, const char *texture_name) {
    const char *name = texture_name ? texture_name : b ? bike_graphics_texture_name(b) : nullptr;
    if (!lookup_name_is_safe(name)) return open_default_engine_sound(b);
    std::string stem(name);
    size_t slash = stem.rfind('/');
    // The dot and the dashes count only after the last slash, so a folder name is not shortened:
    // "@a-b/x-1.png" tries "@a-b/x-1.braap" and "@a-b/x.braap", then the class default.
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot < base) return open_default_engine_sound(b);
    stem.resize(dot);
    for (;;) {
        std::string file = stem + ".braap";
        if (data_stream *s = stream_open(file.c_str(), "rb")) return s;
        size_t dash = stem.rfind('-');
        if (dash == std::string::npos || dash < base) return open_default_engine_sound(b);
        stem.resize(dash);
    }
}

// The listener's right axis from the view camera's orientation.
void view_right_axis(float right[3]) {
    for (int i = 0; i < 3; i++) right[i] = view_camera.orientation[0][i];
}

// The first key above v: rows (or columns) on either side and the fraction between them.
void bracket(const sound_table *t, bool by_row, float v, int *i0, int *i1, float *f) {
    // With keys 1000, 3000 and 6000, a value of 4000 gives indexes 1 and 2 and a fraction of 1/3.
    // Below the first key, or from the last key on, both indexes name the same end and the
    // fraction is 1, which puts all the weight on one side and leaves the other voices at zero.
    int count = by_row ? t->rows : t->columns;
    auto key = [&](int i) { return by_row ? t->cells[i * t->columns].row_key : t->cells[i].column_key; };
    int i = 0;
    while (i < count && !(key(i) > v)) i++;
    *i0 = i - 1 < 0 ? 0 : i - 1 > count - 1 ? count - 1 : i - 1;
    *i1 = i > count - 1 ? count - 1 : i;
    *f = *i0 == *i1 ? 1.0f : clamp_float((v - key(*i0)) / (key(*i1) - key(*i0)), 0, 1);
}

int32_t cycle_step_of(float rate) { return (int32_t)std::lround((double)rate / ENGINE_SOUND_RATE * cycle_one); }

// A new firing cycle k samples into a batch of n.
void begin_cycle(engine_sound_state *st, float rpm, float load, int k, int n) {
    // The engine speed is taken at sample k on a straight line from the previous batch's rpm to
    // this one's, so it glides instead of jumping between batches. The bias and scale lists are
    // walked by the firing counter, each repeating at its own length, and make successive firings
    // differ.
    const engine_sound_block &b = st->block;
    uint32_t c = (uint32_t)st->cycle_counter;
    float r = (st->previous_rpm + (rpm - st->previous_rpm) * (float)k / (float)n + b.bias[c % (uint32_t)b.bias_count]) *
              b.scale[c % (uint32_t)b.scale_count];
    // Written as a negated comparison so that a NaN also ends up at min_rpm.
    if (!(r >= b.min_rpm)) r = b.min_rpm;
    const sound_table *t = b.table;
    int r0, r1, c0, c1;
    float fr, fc;
    bracket(t, true, r, &r0, &r1, &fr);
    bracket(t, false, load, &c0, &c1, &fc);
    // Subtracting a cycle instead of zeroing the phase keeps the overrun past the boundary, so the
    // firing rate does not drift.
    st->cycle_phase -= cycle_one;
    c++;
    st->cycle_counter = (int32_t)c;
    // At 6000 rpm, 0.5 cycles per revolution come to 50 firings a second.
    float rate = r * b.cycles_per_revolution / 60.0f;
    // Not below 5 firings a second, and not above one per output sample.
    if (!(rate >= min_cycle_rate)) rate = min_cycle_rate;
    if (rate > (float)ENGINE_SOUND_RATE) rate = (float)ENGINE_SOUND_RATE;
    st->cycle_rate = rate;
    const sound_cell *cells[4] = {&t->cells[r0 * t->columns + c0], &t->cells[r1 * t->columns + c0],
                                  &t->cells[r0 * t->columns + c1], &t->cells[r1 * t->columns + c1]};
    // Bilinear weights, in the same order as the cells above. With fr = 1 and fc = 0.3 they are 0,
    // 0.7, 0 and 0.3.
    const float weights[4] = {(1 - fr) * (1 - fc), fr * (1 - fc), (1 - fr) * fc, fr * fc};
    for (int v = 0; v < ENGINE_SOUND_VOICES; v++) {
        const sound_cell *cell = cells[v];
        engine_sound_voice &voice = st->voices[v];
        uint32_t j = c;
        if (cell->remap) j = (uint32_t)cell->remap[j % (uint32_t)cell->remap_count];
        // q is the number of samples in one segment. With 1000 samples and period 4 it is 250, and
        // j = 6 selects segment 2, which starts at sample 500. The phase keeps 10 fraction bits,
        // hence the factor 1024.
        float q = (float)cell->sample_count / (float)cell->period;
        voice.samples = cell->samples;
        voice.sample_count = cell->sample_count;
        voice.weight = weights[v];
        voice.phase = (uint32_t)((float)(j % (uint32_t)cell->period) * q) * 1024u;
        // Spreads one segment over one firing whatever the length of the sample. The clamp keeps
        // the conversion to uint32_t within range.
        double step = (double)(rate / ENGINE_SOUND_RATE * q * 1024);
        voice.phase_step = step >= 4294967295.0 ? 4294967295u : (uint32_t)step;
    }
}

}  // namespace

// Builds the blocks on first use, so it can be called before any engine_sound_init. A number
// outside the built-in range gives null.
const engine_sound_block *engine_sound_builtin_block(int which) {
    if (!builtins_made) make_builtins();
    return which >= 0 && which < ENGINE_BLOCK_COUNT ? &builtin_blocks[which] : nullptr;
}

// Gives each band from first to last an equal share of the gain and its own echo distance, from
// length at the first band down to length less spread (at most length itself) at the last. Length
// 5, spread 1 and gain -0.9 over three bands give distances 5, about 4.58 and 4, each with gain
// -0.3. Bands outside the range keep their settings.
void set_pipe_bands(engine_sound_block *block, float length, float spread, float gain, int first, int last) {
    first = first < 0 ? 0 : first > ENGINE_SOUND_PIPE_BANDS - 1 ? ENGINE_SOUND_PIPE_BANDS - 1 : first;
    last = last < first ? first : last > ENGINE_SOUND_PIPE_BANDS - 1 ? ENGINE_SOUND_PIPE_BANDS - 1 : last;
    int n = last - first + 1;
    float m = length < spread ? length : spread;
    const float c = engine_sound_speed_of_sound;
    for (int i = first; i <= last; i++) {
        float d;
        if (first == last) {
            d = length / c * ENGINE_SOUND_RATE;
        } else {
            float x = (float)(i - first), k = 1.0f / (float)(last - first);
            d = (length - (x + (x * k) * (x * k)) * m / (float)n) / c * ENGINE_SOUND_RATE;
        }
        // The echo travels there and back; an echo older than the ring reads its oldest sample.
        float there_and_back = 2 * d;
        if (!(there_and_back >= 0)) there_and_back = 0;
        if (there_and_back > (float)ENGINE_SOUND_RING) there_and_back = (float)ENGINE_SOUND_RING;
        // Kept as a forward offset from the write position: an echo 300 samples old lies at the
        // write position plus ENGINE_SOUND_RING - 300, wrapped by the mask.
        block->pipe_delays[i] = ENGINE_SOUND_RING - (int32_t)there_and_back;
        block->pipe_gains[i] = std::isfinite(gain) ? gain / (float)n : 0.0f;
    }
}

// The caller closes the stream. Null, for no bike, an unlisted class or a file that does not open,
// makes engine_sound_init stay with the built-in block.
data_stream *open_default_engine_sound(bike *b) {
    if (!b) return nullptr;
    const char *cls = bike_class_name(b);
    if (!cls) return nullptr;
    static const char *const classes[][2] = {{"50", "@default50.braap"},
                                             {"125", "@default125.braap"},
                                             {"250f", "@default250f.braap"},
                                             {"250", "@default250.braap"},
                                             {"450f", "@default450f.braap"}};
    for (const auto &entry : classes)
        if (!std::strcmp(cls, entry[0])) return stream_open(entry[1], "rb");
    return nullptr;
}

void engine_sound_parse_description(engine_sound_block *block, data_stream *stream) {
    // A gain of 0 on all bands removes the echoes the block came with, so a description without a
    // pipe line has none. Other fields keep their earlier values until a line replaces them.
    set_pipe_bands(block, 1.0f, 1.0f, 0, 0, ENGINE_SOUND_PIPE_BANDS - 1);
    char line[description_line_bytes + 1];
    while (stream_gets(stream, line, (int)sizeof line)) {
        size_t len = std::strlen(line);
        // The rest of a longer line is dropped.
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            int ch;
            while ((ch = stream_getc(stream)) != -1 && ch != '\n') {}
        }
        parse_description_line(block, line);
    }
}

// Each table is read once and shared by name. The list owns it until engine_sound_cache_free, so a
// block may hold the pointer until then. A failed read is not remembered: the next request tries
// again and prints the message again.
const sound_table *engine_sound_table_load(const char *name) {
    for (const sound_table *t = loaded_tables; t; t = t->next)
        if (!std::strcmp(t->name, name)) return t;
    sound_table *t = table_read(name);
    if (!t) {
        console_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    t->next = loaded_tables;
    loaded_tables = t;
    return t;
}

void engine_sound_init(engine_sound_state *state, bike *b, const char *texture_name) {
    if (!builtins_made) make_builtins();
    state->sample = nullptr;
    if (app_audio) {
        static uint8_t silence[ENGINE_SOUND_RING];
        std::memset(silence, silence_byte, sizeof silence);
        state->sample = sample_create(app_audio, ENGINE_SOUND_RING, silence, 0);
        // The sample loops at volume 0 from the start so that its play position moves, which
        // engine_sound_synthesise follows. The first placement sets the real volume.
        if (state->sample) {
            sample_set_loop(state->sample, 1);
            sample_set_volume(state->sample, 0);
            sample_play(state->sample);
        }
    }
    std::memset(state->ring, 0, sizeof state->ring);
    // At 10 firings a second the first begin_cycle comes a tenth of a second into the stream.
    // Until then the voices have weight 0 and the cleared ring gives silence.
    state->cycle_rate = 10.0f;
    state->gain = 1.0f;
    state->previous_rpm = 1000.0f;
    state->write_position = 11025;
    state->cycle_phase = 0;
    state->cycle_counter = 0;

    const char *cls = b ? bike_class_name(b) : nullptr;
    int which = ENGINE_BLOCK_FOUR_STROKE;
    if (cls) {
        size_t n = std::strlen(cls);
        // Apart from "50", a final f decides: "250f" takes the four-stroke block and "250" the
        // two-stroke one. A bike without a class name keeps the four-stroke.
        which = !std::strcmp(cls, "50")      ? ENGINE_BLOCK_50CC
                : n > 0 && cls[n - 1] == 'f' ? ENGINE_BLOCK_FOUR_STROKE
                                             : ENGINE_BLOCK_TWO_STROKE;
    }
    // This is a copy, so a description changes only this slot, though the table it points to stays
    // shared.
    state->block = builtin_blocks[which];

    if (data_stream *s = open_description(b, texture_name)) {
        engine_sound_parse_description(&state->block, s);
        stream_close(s);
    }
    // A bias or scale line without numbers leaves a count of 0, which begin_cycle would divide by.
    // A neutral entry takes its place, here and for the scale below.
    if (state->block.bias_count <= 0) {
        state->block.bias[0] = 0;
        state->block.bias_count = 1;
    }
    if (state->block.scale_count <= 0) {
        state->block.scale[0] = 1.0f;
        state->block.scale_count = 1;
    }
    const sound_cell &first = state->block.table->cells[0];
    for (engine_sound_voice &v : state->voices) v = {first.samples, first.sample_count, 0, 0, 0};
}

void engine_sound_synthesise(engine_sound_state *st, float rpm, float torque, float gain,
                             const engine_sound_listener *listener, const float source_position[3],
                             const float source_velocity[3]) {
    // No sample means there was no audio when the slot was set up. Otherwise rate, volume and pan
    // are updated on each call, even when no new samples are due.
    if (!st->sample) return;
    if (!std::isfinite(rpm)) rpm = st->previous_rpm;
    const engine_sound_block &b = st->block;
    int p = sample_get_position(st->sample);
    // The samples missing up to ENGINE_SOUND_LEAD past the play position. With playback at 1000
    // and the write position at 900 + ENGINE_SOUND_LEAD, n is 100. Adding the ring length keeps
    // the sum from going negative before the mask.
    int n = (p + ENGINE_SOUND_RING + ENGINE_SOUND_LEAD - st->write_position) & ring_mask;
    if (n > ENGINE_SOUND_MAX_BATCH) n = ENGINE_SOUND_MAX_BATCH;
    if (n > 0) {
        // Equal torques: load 0 below, 1 at or above.
        float span = b.high_torque - b.low_torque;
        // With torques of -2.5 and 2.5, a torque of 0 gives load 0.5.
        float load = span != 0 ? (torque - b.low_torque) / span : torque >= b.high_torque ? 1.0f : 0.0f;
        if (!(load >= 0)) load = 0;
        if (load > 1) load = 1;
        int32_t cycle_step = cycle_step_of(st->cycle_rate);
        float *ring = st->ring;
        int32_t w = st->write_position;
        // The echoes of a run of samples shorter than the shortest echo read
        // only what was written before the run: they are summed band by band
        // over the run first, in the same order as sample by sample.
        int bands[ENGINE_SOUND_PIPE_BANDS], band_count = 0, run = pipe_run_max;
        for (int band = 0; band < ENGINE_SOUND_PIPE_BANDS; band++) {
            if (b.pipe_gains[band] == 0) continue;  // adds nothing
            bands[band_count++] = band;
            // The age of the echo in samples. A result of 0 stands for a full ring length, the
            // very sample about to be overwritten; it is read before its place is written however
            // long the run is, so it sets no limit.
            int lag = (ENGINE_SOUND_RING - b.pipe_delays[band]) & ring_mask;
            if (lag > 0 && lag < run) run = lag;
        }
        float pipe[pipe_run_max];
        for (int k = 0; k < n;) {
            // With a shortest echo of 40 samples and n = 100, the runs are 40, 40 and 20 samples
            // long.
            int m = n - k < run ? n - k : run;
            for (int j = 0; j < m; j++) pipe[j] = 0;
            for (int e = 0; e < band_count; e++) {
                float g = b.pipe_gains[bands[e]];
                int from = (w + b.pipe_delays[bands[e]]) & ring_mask;
                // A run that does not cross the end of the ring can be read straight through;
                // otherwise each index is wrapped.
                if (from + m <= ENGINE_SOUND_RING) {
                    const float *r = ring + from;
                    int j = 0;
                    for (; j + 4 <= m; j += 4) {  // four at a time: the compiler pairs them up
                        float a0 = pipe[j] + g * r[j], a1 = pipe[j + 1] + g * r[j + 1];
                        float a2 = pipe[j + 2] + g * r[j + 2], a3 = pipe[j + 3] + g * r[j + 3];
                        pipe[j] = a0, pipe[j + 1] = a1, pipe[j + 2] = a2, pipe[j + 3] = a3;
                    }
                    for (; j < m; j++) pipe[j] += g * r[j];
                } else {
                    for (int j = 0; j < m; j++) pipe[j] += g * ring[(from + j) & ring_mask];
                }
            }
            // The voices and the cycle phase in locals: the ring's stores
            // cannot touch them.
            engine_sound_voice voice[ENGINE_SOUND_VOICES];
            std::memcpy(voice, st->voices, sizeof voice);
            int32_t cycle_phase = st->cycle_phase;
            for (int j = 0; j < m; j++, k++) {
                float s = pipe[j];
                for (engine_sound_voice &v : voice) {
                    if (v.weight != 0) {
                        uint32_t i = v.phase >> 10;
                        // Rounding in the phase can carry it past the end of the sample, where the
                        // last value is held.
                        if (i >= (uint32_t)v.sample_count) i = (uint32_t)v.sample_count - 1;
                        s += v.weight * v.samples[i];
                    }
                    v.phase += v.phase_step;
                }
                // What is stored here returns as later echoes, so the limit bounds the feedback.
                // The comparisons are ordered so that a NaN becomes -16 and cannot circulate in
                // the ring.
                ring[w] = s >= -ring_limit ? (s <= ring_limit ? s : ring_limit) : -ring_limit;
                cycle_phase += cycle_step;
                if (cycle_phase > cycle_one - 1) {
                    // begin_cycle works on the state, so the local phase is stored first, and
                    // phase, voices and step are fetched again afterwards. The local voices need
                    // no storing because it sets them all anew.
                    st->cycle_phase = cycle_phase;
                    begin_cycle(st, rpm, load, k, n);
                    std::memcpy(voice, st->voices, sizeof voice);
                    cycle_phase = st->cycle_phase;
                    cycle_step = cycle_step_of(st->cycle_rate);
                }
                w = (w + 1) & ring_mask;
            }
            std::memcpy(st->voices, voice, sizeof voice);
            st->cycle_phase = cycle_phase;
        }
        st->write_position = w;
        // The starting point from which begin_cycle glides in the next batch.
        st->previous_rpm = rpm;

        int start = (w - n) & ring_mask;
        // A ring value of 0 becomes 128, the silence byte; 1 becomes 255 and -1 becomes 1. Louder
        // values are cut only in these bytes, so the echoes still build on the uncut sum.
        for (int k = 0; k < n; k++) {
            // The nearest integer (halves away from zero), clamped to a byte.
            double v = (double)(127.0f * ring[(start + k) & ring_mask] + 128.0f) + 0.5;
            output_bytes[k] = (uint8_t)(v < 1 ? 0 : v >= 255 ? 255 : (int)v);
        }
        sample_write(st->sample, n, output_bytes, start);
    }

    engine_sound_placement place = engine_sound_place(gain * st->gain, listener, source_position, source_velocity);
    sample_set_rate(st->sample, place.rate);
    sample_set_volume(st->sample, place.volume);
    sample_set_pan(st->sample, place.pan);
}

engine_sound_placement engine_sound_place(float gain, const engine_sound_listener *listener,
                                          const float source_position[3], const float source_velocity[3]) {
    float d[3], d2 = 0;
    for (int i = 0; i < 3; i++) {
        d[i] = listener->position[i] - source_position[i];
        d2 += d[i] * d[i];
    }
    float distance = std::sqrt(d2);
    float factor = 1, pan = 0;
    // Nearer than this the direction is not worked out, which avoids dividing by a distance of
    // almost zero; pitch stays unchanged and the pan centred.
    if (d2 >= min_doppler_distance2) {
        float u[3], lu = 0, vu = 0, ru = 0;
        for (int i = 0; i < 3; i++) {
            u[i] = d[i] / distance;
            lu += listener->velocity[i] * u[i];
            vu += source_velocity[i] * u[i];
            ru += listener->right[i] * u[i];
        }
        // u points from the source to the listener. A source closing in at half the speed of sound
        // makes den 0.5 and doubles the rate; a listener moving away at that speed makes num 0.5
        // and halves it.
        float num = 1 - lu / engine_sound_speed_of_sound, den = 1 - vu / engine_sound_speed_of_sound;
        factor = num <= 8 * den && den != 0 ? num / den : 0.125f;
        // Because u points away from the source, a source on the listener's right makes ru
        // negative and the pan positive.
        pan = clamp_float(-ru, -1, 1);
    }
    engine_sound_placement out;
    float rate = factor * ENGINE_SOUND_RATE;
    rate = rate >= 100.0f ? (rate <= 1000000.0f ? rate : 1000000.0f) : 100.0f;  // NaN takes the lowest
    out.rate = (int)rate;
    float a = 1 + (distance - 1) * attenuation_per_foot;
    // Within 1 ft the divisor stays 1, so the volume rises no further. At gain 1 that is 32767,
    // and at 49 ft it is 16383.
    if (!(a >= 1)) a = 1;
    float volume = gain * 32767.0f / a;
    out.volume = (int)(volume >= 0 ? (volume <= 32767.0f ? volume : 32767.0f) : 0.0f);
    out.pan = (int)(pan * 32767.0f);
    return out;
}

void engine_sound_update(bike *b, engine_sound_state *state, int slot, float gain) {
    (void)slot;  // the sound depends on the bike and the view alone
    if (!b || !state) return;
    engine_sound_listener listener;
    for (int i = 0; i < 3; i++) {
        listener.position[i] = view_camera.position[i];
        listener.velocity[i] = view_camera.velocity[i];
    }
    view_right_axis(listener.right);
    float position[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
    // Without a frame body the source sits at the origin, at rest.
    if (dBodyID frame = bike_frame_body(b)) {
        const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
        for (int i = 0; i < 3; i++) {
            position[i] = (float)p[i];
            velocity[i] = (float)v[i];
        }
    }
    engine_sound_synthesise(state, bike_engine_rpm(b), bike_engine_torque(b), gain, &listener, position, velocity);
}

// Slots whose block or voices came from a loaded table are left pointing at freed memory, so they
// need engine_sound_init before any further synthesis. The built-in tables are static and stay.
// Both caches end up empty and fill again on later loads.
void engine_sound_cache_free() {
    while (loaded_tables) {
        sound_table *next = loaded_tables->next;
        table_free(loaded_tables);
        loaded_tables = next;
    }
    if (sample_cache_ready) {
        for (int i = 0; i < sample_cache.count; i++)
            std::free(growable_array_at<cached_samples>(&sample_cache, i)->samples);
        growable_array_free(&sample_cache);
        sample_cache_ready = false;
    }
}
