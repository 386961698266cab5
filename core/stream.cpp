// Data streams over loose files, archive members, gzip and scrambled files.
#include "core/stream.h"

#include <zlib.h>

#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/rmd160.h"
#include "core/roots.h"
#include "core/scram.h"
#include "core/vfs.h"
#include "platform/assert.h"
#include "platform/system.h"

// Gives the program one byte-stream interface over loose files, archive members, gzip data and
// scrambled data. Opening finds the stored form and stacks the decoders: the file feeds the
// scrambled reader if there is one, and that feeds the inflater if there is one; the read calls
// pick the top layer from the gzip and scrambled flags. position, limit and the one peeked
// character are shared by the reading calls, so a new one has to honour them. Writing goes to the
// C file and touches none of these.
enum {
    STREAM_NO_LIMIT = 2147483647,
    STREAM_INPUT_BYTES = 16384,
    STREAM_WINDOW_BYTES = 1024,
    STREAM_PATH_BYTES = 512,  // an "@" name's path: at most 511 characters
    STREAM_BACKUP_BLOCK = 65536,
};

// Deflate turns one compressed byte into at most 1032 bytes (258-byte copies
// of 2 bits); the slack covers what the inflater holds between calls.
static const int64_t GZIP_MAX_EXPANSION = 1032;
static const int64_t GZIP_PENDING_BYTES = 65536;

// base_offset and limit confine a plain stream to its archive member. For gzip the limit counts
// compressed bytes, so stream_gzip_begin moves it to compressed_length. Decoded bytes not yet
// delivered lie in window from read_pointer up to inflater.next_out.
struct data_stream {
    FILE *file;
    int32_t base_offset;
    uint32_t limit;
    uint32_t position;  // counts a peeked character
    int32_t pushed;     // -1: none
    int gzip;
    int scrambled;
    uint32_t compressed_length;
    uint32_t compressed_read;
    int end_of_data;
    z_stream inflater;
    int inflater_started;
    uint8_t *read_pointer;
    scram_reader *scram;
    uint8_t input[STREAM_INPUT_BYTES];
    uint8_t window[STREAM_WINDOW_BYTES];
};

// "rb" is reading; "r+b" is not. Only reading may fall back to compressed or scrambled copies and
// to archives.
static int mode_is_reading(const char *mode) {
    return std::strchr(mode, 'r') != nullptr && std::strchr(mode, '+') == nullptr;
}

static int file_exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// ---- Opening -----------------------------------------------------------

// Reads compressed bytes of a gzip stream from the file or the scrambled reader.
static int stream_raw_read(data_stream *s, void *dest, int count) {
    if (s->scram) return scram_read(s->scram, dest, count);
    return (int)std::fread(dest, 1, (size_t)count, s->file);
}

// Starts again at the front of input, so it may run only when the inflater has used up avail_in.
// compressed_length keeps the read from running into what follows an archive member.
static int stream_refill_input(data_stream *s) {
    uint32_t left = s->compressed_length - s->compressed_read;
    int want = left < STREAM_INPUT_BYTES ? (int)left : STREAM_INPUT_BYTES;
    if (want <= 0) return 0;
    int got = stream_raw_read(s, s->input, want);
    if (got < 0) got = 0;
    s->compressed_read += (uint32_t)got;
    s->inflater.next_in = s->input;
    s->inflater.avail_in = (uInt)got;
    return got;
}

// Skips the gzip header by hand, within the first refill. On failure inflater_started is still 0,
// so stream_drop_variant won't end an inflater that was not set up.
static int stream_gzip_begin(data_stream *s) {
    s->compressed_length = s->limit;
    s->limit = STREAM_NO_LIMIT;
    s->compressed_read = 0;
    s->end_of_data = 0;
    std::memset(&s->inflater, 0, sizeof s->inflater);
    s->inflater.next_out = s->window;
    s->inflater.avail_out = STREAM_WINDOW_BYTES;
    s->read_pointer = s->window;
    int n = stream_refill_input(s);
    const uint8_t *b = s->input;
    if (n < 4 || b[0] != 0x1f || b[1] != 0x8b || b[2] != 8) return 0;
    int flags = b[3];
    if (flags >= 32) return 0;
    // The fixed header is 10 bytes; the optional parts follow in this order. With the name flag
    // (8) and the name "a.txt", bytes 10 to 14 are the name, 15 is its terminator and the data
    // begins at 16.
    int at = 10;
    if (at > n) return 0;
    if (flags & 4) {
        if (at + 2 > n) return 0;
        int extra = b[at] | (b[at + 1] << 8);
        at += 2 + extra;
        if (at > n) return 0;
    }
    if (flags & 8) {
        while (at < n && b[at] != 0) at++;
        if (at < n) at++;
    }
    if (flags & 16) {
        while (at < n && b[at] != 0) at++;
        if (at < n) at++;
    }
    if (flags & 2) {
        if (at + 2 > n) return 0;
        at += 2;
    }
    s->inflater.next_in = s->input + at;
    s->inflater.avail_in = (uInt)(n - at);
    // Negative window bits tell zlib to expect raw deflate data, as the gzip header has already
    // been skipped.
    if (inflateInit2(&s->inflater, -15) != Z_OK) return 0;
    s->inflater_started = 1;
    return 1;
}

// Creates the scrambled reader and starts inflating as the flags ask;
// available is how many bytes the data may occupy from the file's position.
static int stream_start_variant(data_stream *s, int64_t available) {
    // The scrambled reader has to exist first, because stream_gzip_begin reads through it.
    if (s->scrambled) {
        s->scram = scram_open(s->file, available);
        if (!s->scram) return 0;
    }
    if (s->gzip && !stream_gzip_begin(s)) return 0;
    return 1;
}

static void stream_drop_variant(data_stream *s) {
    if (s->inflater_started) inflateEnd(&s->inflater);
    s->inflater_started = 0;
    if (s->scram) scram_free(s->scram);
    s->scram = nullptr;
}

// Describes an unlimited file at position 0. For an archive member stream_open_name narrows
// base_offset and limit afterwards, before the gzip start takes the limit over.
static void stream_reset_fields(data_stream *s, FILE *f, int gzip, int scrambled) {
    s->file = f;
    s->base_offset = 0;
    s->limit = STREAM_NO_LIMIT;
    s->position = 0;
    s->pushed = -1;
    s->gzip = gzip;
    s->scrambled = scrambled;
    s->scram = nullptr;
    s->inflater_started = 0;
}

// Copies the existing file at path into the first free "path.~N~".
static int stream_make_backup(const char *path) {
    FILE *in = std::fopen(path, "rb");
    if (!in) return 0;
    char name[1100];
    FILE *out = nullptr;
    for (int n = 1; n <= 9999 && !out; n++) {
        std::snprintf(name, sizeof name, "%s.~%d~", path, n);
        if (file_exists(name)) continue;
        // The x makes fopen fail when the file exists, so a backup that appears after the test
        // isn't overwritten; the loop goes on to the next number.
        out = std::fopen(name, "wbx");
    }
    if (!out) {
        std::fclose(in);
        return 0;
    }
    int ok = 1;
    char *block = (char *)std::malloc(STREAM_BACKUP_BLOCK);
    if (!block) ok = 0;
    while (ok) {
        size_t got = std::fread(block, 1, STREAM_BACKUP_BLOCK, in);
        // A short read is the normal end only at end of file. A file of exactly 65536 bytes takes
        // one full read and then an empty one.
        if (got < STREAM_BACKUP_BLOCK && !std::feof(in)) ok = 0;
        if (got && std::fwrite(block, 1, got, out) != got) ok = 0;
        if (got < STREAM_BACKUP_BLOCK) break;
    }
    std::free(block);
    std::fclose(in);
    if (std::fclose(out) != 0) ok = 0;
    return ok;
}

static int stream_open_path(data_stream *s, const char *path, const char *mode) {
    size_t len = std::strlen(path);
    int reading = mode_is_reading(mode);
    if (!reading && len <= 1023) make_folder_path(path);
    FILE *f = nullptr;
    // A leading "~" asks for a backup: "~wb" copies the old file, then opens with "wb". If the
    // copy fails nothing is opened, so the old contents aren't truncated.
    if (mode[0] == '~') {
        if (len > 1000) return 0;
        if (file_exists(path) && !stream_make_backup(path)) return 0;
        f = std::fopen(path, mode + 1);
    } else {
        f = std::fopen(path, mode);
    }
    int gzip = 0, scrambled = 0;
    // The plain name wins over its variants. A name that itself ends in ".gz" opens as raw bytes,
    // since the flags are set only for a suffix added here.
    if (!f && reading) {
        static const struct {
            const char *suffix;
            int gzip, scrambled;
        } variants[] = {{".gz", 1, 0}, {".scram", 0, 1}, {".gz.scram", 1, 1}};
        char name[1024];
        for (const auto &v : variants) {
            if (len + std::strlen(v.suffix) > 1022) continue;
            std::snprintf(name, sizeof name, "%s%s", path, v.suffix);
            f = std::fopen(name, "rb");
            if (f) {
                gzip = v.gzip;
                scrambled = v.scrambled;
                break;
            }
        }
    }
    if (!f) return 0;
    stream_reset_fields(s, f, gzip, scrambled);
    // A variant that opens but fails its header check ends this path: later suffixes aren't tried,
    // though stream_open_name goes on to the next root.
    if (!stream_start_variant(s, -1)) {
        stream_drop_variant(s);
        std::fclose(f);
        s->file = nullptr;
        return 0;
    }
    return 1;
}

static int stream_open_name(data_stream *s, const char *name, const char *mode) {
    vfs_build_index();
    if (name[0] != '@') return stream_open_path(s, name, mode);
    const char *relative = name + 1;
    if (!data_name_is_safe(relative)) return 0;
    size_t rel_len = std::strlen(relative);
    char path[STREAM_PATH_BYTES];
    // Loose files come before archives, in root order. A mode that writes takes the first root
    // where the file can be opened.
    for (int i = 0; const char *root = data_root_get(i); i++) {
        size_t root_len = std::strlen(root);
        if (root_len + rel_len >= sizeof path) continue;  // never open a cut name
        std::memcpy(path, root, root_len);
        std::memcpy(path + root_len, relative, rel_len + 1);
        if (stream_open_path(s, path, mode)) return 1;
    }
    if (!mode_is_reading(mode)) return 0;

    static const struct {
        const char *suffix;
        int gzip, scrambled;
    } variants[] = {{"", 0, 0}, {".gz", 1, 0}, {".scram", 0, 1}, {".gz.scram", 1, 1}};
    int best = -1, best_variant = -1;
    char variant_name[1100];
    if (rel_len > 1000) return 0;
    // Among the four stored forms the lowest rank wins, and a tie goes to the earlier suffix. With
    // rank 5 for the plain name and 2 for ".gz", the ".gz" member is used.
    for (int v = 0; v < 4; v++) {
        std::snprintf(variant_name, sizeof variant_name, "%s%s", relative, variants[v].suffix);
        int at = vfs_find(&vfs_index, variant_name);
        if (at < 0) continue;
        if (best < 0 ||
            growable_array_at<vfs_entry>(&vfs_index, at)->rank < growable_array_at<vfs_entry>(&vfs_index, best)->rank) {
            best = at;
            best_variant = v;
        }
    }
    if (best < 0) return 0;
    const vfs_entry *e = growable_array_at<vfs_entry>(&vfs_index, best);
    FILE *f = std::fopen(e->container, "rb");
    if (!f) return 0;
    stream_reset_fields(s, f, variants[best_variant].gzip, variants[best_variant].scrambled);
    s->base_offset = e->offset;
    s->limit = (uint32_t)e->size;
    // The seek comes first because the decoders read their headers from the file's current
    // position.
    if (fseeko(f, (off_t)e->offset, SEEK_SET) != 0 || !stream_start_variant(s, e->size)) {
        stream_drop_variant(s);
        std::fclose(f);
        s->file = nullptr;
        return 0;
    }
    return 1;
}

data_stream *stream_open(const char *name, const char *mode) {
    RV_ASSERT(name && mode, "a stream opened without a name or a mode");
    if (!name || !mode) return nullptr;
    data_stream *s = (data_stream *)std::calloc(1, sizeof(data_stream));
    if (!s) return nullptr;
    if (!stream_open_name(s, name, mode)) {
        std::free(s);
        return nullptr;
    }
    return s;
}

// Returns what fclose says, so a writer learns of a failed final flush here. With file set to
// null, a second call returns 0.
int stream_close_inner(data_stream *s) {
    stream_drop_variant(s);
    int r = s->file ? std::fclose(s->file) : 0;
    s->file = nullptr;
    return r;
}

int stream_close(data_stream *s) {
    if (!s) return EOF;
    int r = stream_close_inner(s);
    std::free(s);
    return r;
}

// ---- Reading -----------------------------------------------------------

// Delivers decompressed bytes through the 1024-byte window.
static int stream_inflate_read(data_stream *s, uint8_t *dest, int count) {
    // Each turn hands out what is ready, then refills the window once it is drained. Reading 1500
    // bytes at the start of a long stream fills 1024, copies them, fills 1024 again and copies
    // 476; the other 548 wait for the next call.
    int delivered = 0;
    z_stream *z = &s->inflater;
    for (;;) {
        int ready = (int)(z->next_out - s->read_pointer);
        int take = ready < count - delivered ? ready : count - delivered;
        if (take > 0) {
            std::memcpy(dest + delivered, s->read_pointer, (size_t)take);
            s->read_pointer += take;
            delivered += take;
        }
        if (delivered == count || s->end_of_data) return delivered;
        if (z->avail_out == 0 && s->read_pointer == z->next_out) {
            z->next_out = s->window;
            z->avail_out = STREAM_WINDOW_BYTES;
            s->read_pointer = s->window;
        }
        // Inflate while zlib makes progress and the window has room. Corrupt or
        // truncated data ends the stream with what was decoded.
        while (z->avail_out > 0) {
            if (z->avail_in == 0) stream_refill_input(s);
            int r = inflate(z, Z_NO_FLUSH);
            if (r == Z_OK) continue;
            // The flag is tested only after the next copy, so bytes decoded before the end or the
            // error are still delivered.
            s->end_of_data = 1;  // Z_STREAM_END, or no progress possible, or an error
            break;
        }
    }
}

// position moves only on success. limit is tested for plain streams alone, as the two decoders
// find their own end.
static inline int stream_fresh_byte(data_stream *s) {
    uint8_t c;
    if (s->gzip) {
        if (s->read_pointer < s->inflater.next_out) {
            c = *s->read_pointer++;
        } else if (stream_inflate_read(s, &c, 1) != 1) {
            return -1;
        }
    } else if (s->scrambled) {
        if (scram_read(s->scram, &c, 1) != 1) return -1;
    } else {
        if (s->position >= s->limit) return -1;
        int r = getc(s->file);
        if (r == EOF) return -1;
        c = (uint8_t)r;
    }
    s->position++;
    return c;
}

// A peeked character was counted in position when it was peeked, so it isn't counted again.
int stream_getc(data_stream *s) {
    if (s->pushed >= 0) {
        int c = s->pushed;
        s->pushed = -1;
        return c;
    }
    return stream_fresh_byte(s);
}

int stream_peekc(data_stream *s) {
    if (s->pushed >= 0) return s->pushed;
    s->pushed = stream_fresh_byte(s);
    return s->pushed;
}

// Keeps the newline. Null means the end came before a character; a last line without a newline is
// still returned, and a size of 1 gives an empty string without reading.
char *stream_gets(data_stream *s, char *buffer, int size) {
    if (size <= 0) return nullptr;
    int n = 0, c = 0;
    while (n < size - 1) {
        c = stream_getc(s);
        if (c < 0) break;
        buffer[n++] = (char)c;
        if (c == '\n') break;
    }
    if (n == 0 && c < 0) return nullptr;
    buffer[n] = 0;
    return buffer;
}

int stream_read(data_stream *s, void *buffer, int count) {
    if (count <= 0) return 0;
    uint8_t *out = (uint8_t *)buffer;
    int n = 0;
    if (s->pushed >= 0) {
        out[n++] = (uint8_t)s->pushed;
        s->pushed = -1;
    }
    int want = count - n;
    if (want <= 0) return n;
    // Keeps a plain read inside its member: limit 100 and position 90 turn a request for 20 into
    // 10.
    uint32_t room = s->position < s->limit ? s->limit - s->position : 0;
    if ((uint32_t)want > room) want = (int)room;
    if (want <= 0) return n;
    int got;
    if (s->gzip)
        got = stream_inflate_read(s, out + n, want);
    else if (s->scrambled)
        got = scram_read(s->scram, out + n, want);
    else
        got = (int)std::fread(out + n, 1, (size_t)want, s->file);
    if (got < 0) got = 0;
    s->position += (uint32_t)got;
    return n + got;
}

uint32_t stream_tell(data_stream *s) { return s->position - (s->pushed >= 0 ? 1u : 0u); }

// Bytes of the file after its current position (-1 when unknown).
static int64_t file_bytes_after(FILE *f) {
    struct stat st;
    off_t at = ftello(f);
    if (at < 0 || fstat(fileno(f), &st) != 0) return -1;
    return (int64_t)st.st_size > (int64_t)at ? (int64_t)st.st_size - (int64_t)at : 0;
}

// Exact for scrambled data and for gzip that has reached its end; an upper bound while gzip is
// still being inflated.
int64_t stream_bytes_left(data_stream *s) {
    int64_t pushed = s->pushed >= 0 ? 1 : 0;
    if (s->gzip) {
        int64_t ready = (int64_t)(s->inflater.next_out - s->read_pointer);
        if (s->end_of_data) return pushed + ready;
        // A loose file's compressed_length is STREAM_NO_LIMIT, so the bytes that really remain cap
        // it. With 10 bytes ready, 100 in input and 50 still stored, the bound is 10 + 150 * 1032
        // + 65536 = 220346.
        int64_t raw = (int64_t)(s->compressed_length - s->compressed_read);
        int64_t stored = s->scram ? (int64_t)(s->scram->length - s->scram->position) : file_bytes_after(s->file);
        if (stored >= 0 && stored < raw) raw = stored;
        int64_t compressed = (int64_t)s->inflater.avail_in + raw;
        return pushed + ready + compressed * GZIP_MAX_EXPANSION + GZIP_PENDING_BYTES;
    }
    if (s->scrambled) return pushed + (int64_t)(s->scram->length - s->scram->position);
    int64_t left = s->position < s->limit ? (int64_t)(s->limit - s->position) : 0;
    int64_t in_file = file_bytes_after(s->file);
    if (in_file >= 0 && in_file < left) left = in_file;
    return pushed + left;
}

// ---- Writing -----------------------------------------------------------

int stream_putc(data_stream *s, int c) { return putc(c, s->file) == EOF ? 0 : 1; }

int stream_puts(data_stream *s, const char *text) { return std::fputs(text, s->file); }

// The writing calls leave position alone, so stream_tell doesn't reflect them.
int stream_write(data_stream *s, const void *bytes, int count) {
    if (count <= 0) return 0;
    return (int)std::fwrite(bytes, 1, (size_t)count, s->file);
}

int stream_write_whole(data_stream *s, const void *bytes, int count) {
    if (count <= 0) return 1;
    // The bytes below go to the descriptor, past the C buffer; what is still buffered must be
    // written first or it would land after them.
    if (std::fflush(s->file) != 0) return 0;
    return platform_write_whole(fileno(s->file), bytes, (size_t)count);
}

int stream_printf(data_stream *s, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = std::vfprintf(s->file, format, ap);
    va_end(ap);
    return r;
}

int stream_flush(data_stream *s) { return std::fflush(s->file); }

int stream_seek(data_stream *s, uint32_t position) {
    // limit itself is refused: with limit 100, 99 is the last position. Decoded streams can't seek
    // because their decoders only run forward.
    if (s->gzip || s->scrambled || position >= s->limit) return 0;
    if (fseeko(s->file, (off_t)s->base_offset + (off_t)position, SEEK_SET) != 0) return 0;
    s->pushed = -1;
    s->position = position;
    return 1;
}

// ---- Replacing ---------------------------------------------------------

// An "@" name in the home folder (search root 0), or a path, into buffer.
static int replace_path(const char *name, char *buffer, size_t size) {
    if (name[0] != '@') {
        if (std::strlen(name) >= size) return 0;
        std::strcpy(buffer, name);
        return 1;
    }
    // Looks at root 0 alone, unlike stream_open_name, which goes through the roots. A result that
    // would be cut is refused.
    const char *root = data_root_get(0);
    if (!root || !data_name_is_safe(name + 1)) return 0;
    int n = std::snprintf(buffer, size, "%s%s", root, name + 1);
    return n > 0 && (size_t)n < size;
}

int file_replace(const char *source, const char *target) {
    if (!source || !target) return 0;
    char from[STREAM_PATH_BYTES], to[STREAM_PATH_BYTES];
    if (!replace_path(source, from, sizeof from) || !replace_path(target, to, sizeof to)) return 0;
    // rename() puts the source in the target's place in one step: the old
    // target stays until then, and a failed rename loses neither file.
    return std::rename(from, to) == 0 ? 1 : 0;
}

// Digests the decoded bytes, so a file and its gzip copy give the same result. ctx must already be
// initialised, and the caller finishes it.
int stream_digest(const char *name, rmd160_ctx *ctx) {
    data_stream *in = stream_open(name, "rb");
    if (!in) return 0;
    char block[4096];
    for (int n; (n = stream_read(in, block, sizeof block)) > 0;) rmd160_update(ctx, block, (uint32_t)n);
    stream_close(in);
    return 1;
}
