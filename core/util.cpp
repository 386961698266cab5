// Core utilities: console messages, allocation that cannot fail, string
// interning, heap sort, suffix replacement, MT19937 and the working set.

#include "core/util.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/array.h"
#include "platform/log.h"
#include "platform/system.h"
#include "platform/window.h"

int debug_level;

console_ring console;
int message_lines = 5;
double game_clock = 0;

// ---------------------------------------------------------------------------
// Console messages

void console_print(const char *text) {
    if (!text) text = "";
    size_t length = std::strlen(text);
    bool ends_line = length > 0 && text[length - 1] == '\n';
    const char *reset = std::strchr(text, 27) ? "\033[0m" : "";
    log_printf(ends_line ? "%s%s" : "%s%s\n", text, reset);

    char *line = console.lines[console.write_index];
    console.write_index = console.write_index + 1 < CONSOLE_LINES ? console.write_index + 1 : 0;
    size_t keep = std::min(length, (size_t)CONSOLE_LINE_BYTES - 1);
    std::memcpy(line, text, keep);
    std::memset(line + keep, 0, CONSOLE_LINE_BYTES - keep);

    if (console.visible < message_lines) console.visible++;
    console.deadline = game_clock + 2;
}

void console_printf(const char *format, ...) {
    char small[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if ((size_t)n < sizeof small) {
        console_print(small);
        return;
    }
    // Longer than the stack buffer: the log still gets the whole text.
    std::string big((size_t)n + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    console_print(big.c_str());
}

void console_clear() {
    std::memset(console.lines, 0, sizeof console.lines);
    console.write_index = 0;
    console.visible = 0;
    console.deadline = 0;
}

void console_update_visible(double now) {
    if (now > console.deadline && console.visible > 0) {
        console.visible--;
        console.deadline = now + 5;
    }
}

// ---------------------------------------------------------------------------
// Allocation

static void (*fatal_cleanup)() = nullptr;

void util_set_fatal_cleanup(void (*cleanup)()) { fatal_cleanup = cleanup; }

void out_of_memory() {
    // The cleanup may itself run short of memory and come back here: the
    // second time round, skip straight to the message and the exit.
    static bool leaving = false;
    if (!leaving) {
        leaving = true;
        if (fatal_cleanup) fatal_cleanup();
    }
    message_box_printf("Error", "Out of virtual memory");
    std::exit(1);
}

void *xmalloc(size_t size) {
    // A zero-byte request gets a real block, so null always means failure.
    void *block = std::malloc(size ? size : 1);
    if (!block) out_of_memory();
    return block;
}

void *xrealloc(void *block, size_t size) {
    void *grown = std::realloc(block, size ? size : 1);
    if (!grown) out_of_memory();
    return grown;
}

char *xstrdup(const char *text) {
    if (!text) return nullptr;
    size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(xmalloc(size));
    std::memcpy(copy, text, size);
    return copy;
}

// ---------------------------------------------------------------------------
// String interning

static growable_array string_pool;  // elements: const char *
static bool string_pool_ready = false;

const char *intern_string(const char *text) {
    if (!text) text = "";
    if (!string_pool_ready) {
        if (!growable_array_init(&string_pool, (int)sizeof(const char *))) out_of_memory();
        string_pool_ready = true;
    }
    const char *const *items = growable_array_at<const char *>(&string_pool, 0);
    for (int i = 0; i < string_pool.count; i++)
        if (std::strcmp(items[i], text) == 0) return items[i];

    char *copy = xstrdup(text);
    const char *entry = copy;
    // When the pool can't grow, the copy is still the caller's to use; it is
    // just not shared with later callers.
    (void)growable_array_append(&string_pool, &entry);
    return copy;
}

// ---------------------------------------------------------------------------
// Heap sort

static inline void swap_elements(unsigned char *a, unsigned char *b, int size) { std::swap_ranges(a, a + size, b); }

static void sift_down(unsigned char *base, int i, int n, int size, heap_compare_fn compare) {
    int c = 2 * i + 1;
    while (c < n) {
        if (c + 1 < n && compare(base + (size_t)(c + 1) * size, base + (size_t)c * size) > 0) c++;
        if (compare(base + (size_t)c * size, base + (size_t)i * size) <= 0) break;
        swap_elements(base + (size_t)c * size, base + (size_t)i * size, size);
        i = c;
        c = 2 * c + 1;
    }
}

void heap_sort(void *base, int count, int elem_size, heap_compare_fn compare) {
    if (count < 2 || elem_size <= 0 || !base) return;
    unsigned char *bytes = static_cast<unsigned char *>(base);
    for (int i = count / 2 - 1; i >= 0; i--) sift_down(bytes, i, count, elem_size, compare);
    for (int m = count - 1; m >= 1; m--) {
        swap_elements(bytes, bytes + (size_t)m * elem_size, elem_size);
        sift_down(bytes, 0, m, elem_size, compare);
    }
}

// ---------------------------------------------------------------------------
// Suffixes

char *replace_suffix(const char *name, const char *old_suffix, const char *new_suffix) {
    if (!name || !old_suffix || !new_suffix) return nullptr;
    size_t name_length = std::strlen(name), old_length = std::strlen(old_suffix);
    if (old_length > name_length) return nullptr;
    size_t stem = name_length - old_length;
    if (std::memcmp(name + stem, old_suffix, old_length) != 0) return nullptr;
    size_t new_length = std::strlen(new_suffix);
    char *result = static_cast<char *>(xmalloc(stem + new_length + 1));
    std::memcpy(result, name, stem);
    std::memcpy(result + stem, new_suffix, new_length + 1);
    return result;
}

// ---------------------------------------------------------------------------
// MT19937

enum { MT_N = 624, MT_M = 397 };

static uint32_t mt[MT_N];
static int mt_index = MT_N + 1;  // above MT_N: never seeded

void rng_seed(unsigned int seed) {
    mt[0] = seed;
    for (uint32_t i = 1; i < MT_N; i++) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    mt_index = MT_N;
}

unsigned int rng_next() {
    if (mt_index > MT_N) rng_seed(5489u);
    if (mt_index >= MT_N) mt_index = 0;
    int i = mt_index++;
    // One word regenerated per call gives the block regeneration's sequence:
    // word i+1 is still of the old block, word i+397 of the old one below 227
    // and of the new one from there on, exactly as in the whole-block pass.
    int next = i + 1 < MT_N ? i + 1 : 0;
    int far = i + MT_M < MT_N ? i + MT_M : i + MT_M - MT_N;
    uint32_t y = (mt[i] & 0x80000000u) | (mt[next] & 0x7fffffffu);
    mt[i] = mt[far] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);

    y = mt[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

// ---------------------------------------------------------------------------
// Working set

int working_set_range(uint64_t physical_bytes, uint32_t *low, uint32_t *high) {
    const uint64_t MiB = 1024 * 1024;
    if (physical_bytes < 64 * MiB) return 0;
    uint64_t h = std::min<uint64_t>(physical_bytes, 2048 * MiB) - 32 * MiB;
    uint64_t l = std::min<uint64_t>(1024 * MiB, h);
    *low = (uint32_t)l;
    *high = (uint32_t)h;
    return 1;
}

void set_working_set_for(uint64_t physical_bytes) {
    uint32_t low, high;
    if (!working_set_range(physical_bytes, &low, &high)) {
        log_printf("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    log_printf("Setting working set range to %u - %u\n", low, high);
    if (platform_set_working_set_range(low, high))
        log_printf("Working set successfully updated\n");
    else
        log_printf("Working set update failed\n");
}

void set_working_set() { set_working_set_for(platform_physical_memory()); }
