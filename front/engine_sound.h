// Engine sound: every rider slot's engine synthesised from its engine speed
// and load, one recorded firing cycle per firing (a blend of four cells of a
// sound table) stretched to the firing rate, through 16 echoes that model the
// exhaust pipe; the view camera listens, so engines pan, fade with distance
// and shift pitch. Owns the slot states, the built-in engines, the ".braap"
// and "SOUNDTABLE" readers with their table list and sample cache.
#pragma once

#include <cstdint>

#include "race/race_state.h"

struct audio_handle;
// The opened sound output the engines play on; null when sound is off.
// Start-up opens it.
extern audio_handle *app_audio;

struct bike;
struct sound_sample;

constexpr int ENGINE_SOUND_RATE = 44100;      // samples per second of the ring and the base playback rate
constexpr int ENGINE_SOUND_RING = 32768;      // ring and stream length, samples (one byte each in the stream)
constexpr int ENGINE_SOUND_LEAD = 4410;       // samples synthesised ahead of the play position
constexpr int ENGINE_SOUND_MAX_BATCH = 8820;  // samples synthesised per call at most
constexpr int ENGINE_SOUND_PIPE_BANDS = 16;
constexpr int ENGINE_SOUND_LIST_MAX = 100;  // entries of the bias and scale lists
constexpr int ENGINE_SOUND_VOICES = 4;
constexpr int ENGINE_SOUND_MAX_CELL_SAMPLES = 1 << 22;  // the 22.10 voice phase holds no more

// Speed of sound, ft/s.
constexpr float engine_sound_speed_of_sound = 1140.63f;

// One recorded cell of a table: the recording of `period` engine cycles.
struct sound_cell {
    const float *samples;  // values -1..1, owned by the sample cache
    int32_t sample_count;
    int32_t period;  // at least 1, at most sample_count
    int32_t *remap;  // cycle-index sequence, entries 0..period-1; null for none
    int32_t remap_count;
    float row_key;     // engine speed, rpm
    float column_key;  // load, 0..1
};

// Recorded engine cycles by engine speed (rows) and load (columns).
struct sound_table {
    sound_table *next;  // the list of loaded tables
    const char *name;   // the name a description gave (interned)
    sound_cell *cells;  // row-major, rows x columns
    int32_t rows;
    int32_t columns;
};

// What one engine sounds like.
struct engine_sound_block {
    const sound_table *table;
    float cycles_per_revolution;                   // 0.5 four-strokes, 1.0 two-strokes
    float low_torque;                              // torque that counts as load 0
    float high_torque;                             // torque that counts as load 1
    float min_rpm;                                 // floor of the engine speed used for the sound
    int32_t pipe_delays[ENGINE_SOUND_PIPE_BANDS];  // ring offsets: 32768 minus the echo delay
    float pipe_gains[ENGINE_SOUND_PIPE_BANDS];
    float bias[ENGINE_SOUND_LIST_MAX];   // rpm offsets, cycle by cycle in turn
    float scale[ENGINE_SOUND_LIST_MAX];  // rpm factors, cycle by cycle in turn
    int32_t bias_count;                  // 1..100
    int32_t scale_count;                 // 1..100
};

struct engine_sound_voice {
    const float *samples;
    int32_t sample_count;  // of the cell; a read past the end takes the last sample
    float weight;
    uint32_t phase;  // 22.10 fixed-point sample index
    uint32_t phase_step;
};

struct engine_sound_state {
    sound_sample *sample;  // looping 32768-byte stream used as a ring; null without audio
    engine_sound_block block;
    float ring[ENGINE_SOUND_RING];  // the synthesised signal, the pipe's memory
    float cycle_rate;               // firing cycles per second
    float gain;                     // per-rider gain (the demo player mutes riders with it)
    float previous_rpm;             // engine speed at the end of the last batch
    int32_t write_position;         // next ring index to synthesise
    int32_t cycle_phase;            // units of 2^-24 cycle
    int32_t cycle_counter;          // cycles begun since set-up
    engine_sound_voice voices[ENGINE_SOUND_VOICES];
};
extern engine_sound_state engine_sounds[RIDER_SLOTS];

// The listener: eye position, right axis (unit, world coordinates) and velocity.
struct engine_sound_listener {
    float position[3];
    float right[3];
    float velocity[3];
};

// Sets up one slot for a new bike (or none): a fresh stream when audio is
// open, the class default engine, then the ".braap" description found from the
// texture name (else the bike's own graphics texture, else the class default
// description). The caller frees the slot's old stream first.
void engine_sound_init(engine_sound_state *state, bike *b, const char *texture_name);
// The class default description of the bike's class; null for another class
// or a missing file.
struct data_stream;
data_stream *open_default_engine_sound(bike *b);
// Sets the pipe echoes of bands first..last; the other bands keep theirs.
void set_pipe_bands(engine_sound_block *block, float length, float spread, float gain, int first, int last);

// One frame's sound of one slot: synthesis up to the lead, the stream
// written, rate, volume and pan set. The slot is the caller's; the sound
// does not depend on it.
void engine_sound_update(bike *b, engine_sound_state *state, int slot, float gain);
// The same from given numbers: engine speed (rpm), torque, the listener, and
// the source's position and velocity.
void engine_sound_synthesise(engine_sound_state *state, float rpm, float torque, float gain,
                             const engine_sound_listener *listener, const float source_position[3],
                             const float source_velocity[3]);

// Where the listener hears a source: playback rate (Doppler), volume (the
// gains over the distance) and pan, as handed to the stream.
struct engine_sound_placement {
    int rate;    // samples per second, 100 .. 1000000
    int volume;  // 0 .. 32767
    int pan;     // -32767 left .. 32767 right
};
engine_sound_placement engine_sound_place(float gain, const engine_sound_listener *listener,
                                          const float source_position[3], const float source_velocity[3]);

// The built-in engines (made on the first engine_sound_init).
enum { ENGINE_BLOCK_FOUR_STROKE, ENGINE_BLOCK_TWO_STROKE, ENGINE_BLOCK_50CC, ENGINE_BLOCK_COUNT };
const engine_sound_block *engine_sound_builtin_block(int which);

// Reads a ".braap" description into the block (the pipe is reset first);
// the caller fixes empty lists afterwards.
void engine_sound_parse_description(engine_sound_block *block, data_stream *stream);
// The table of that name from the loaded list, else read from its file and
// added; null (with console messages) when the file fails.
[[nodiscard]] const sound_table *engine_sound_table_load(const char *name);

// Frees the loaded tables and the sample cache (at exit).
void engine_sound_cache_free();
