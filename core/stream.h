// data_stream: the one object through which every data file is read or
// written, whether loose, an archive member, gzip-compressed or scrambled.
#pragma once

#include <cstdint>
#include <cstdio>

struct scram_reader;
struct rmd160_ctx;

struct data_stream;  // defined in stream.cpp

// name: "@" + a path relative to the search roots, or a file path.
// mode: the runtime's modes ("rb", "wb", ...); a leading "~" makes a numbered
// backup of an existing file first. Null when the file can't be opened.
[[nodiscard]] data_stream *stream_open(const char *name, const char *mode);
// Closes the file and frees the object; the result of closing the file (0
// when everything written reached it, EOF otherwise).
int stream_close(data_stream *stream);
// The same without freeing the object.
int stream_close_inner(data_stream *stream);

int stream_getc(data_stream *stream);
int stream_peekc(data_stream *stream);
char *stream_gets(data_stream *stream, char *buffer, int size);
int stream_read(data_stream *stream, void *buffer, int count);
int stream_putc(data_stream *stream, int c);
int stream_puts(data_stream *stream, const char *text);
int stream_write(data_stream *stream, const void *bytes, int count);
// Writes the bytes straight to the file, past the stream's buffer, all of
// them whatever signal arrives meanwhile: for a stream written only in whole
// records that a reader may take from a pipe. 1, or 0 when the file fails.
[[nodiscard]] int stream_write_whole(data_stream *stream, const void *bytes, int count);
int stream_printf(data_stream *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int stream_seek(data_stream *stream, uint32_t position);
int stream_flush(data_stream *stream);
// The logical position: bytes of the stream's data consumed so far (a
// peeked character not counted).
uint32_t stream_tell(data_stream *stream);
// The most bytes the rest of the stream can still deliver: exact for a loose
// file, an archive member and a scrambled file; for gzip data the compressed
// bytes left times deflate's largest expansion. Readers check a size declared
// in a file against it before allocating for that size.
int64_t stream_bytes_left(data_stream *stream);

// Adds every byte of the named file (as stream_open names it) to the digest;
// 0 when the file does not open (the digest is then left as it was).
int stream_digest(const char *name, rmd160_ctx *ctx);

// Formatted input (the scanf-style reader). Conversions: %% d i o x X f s c [ n
// with width, "*", "h", "l", "ll", "L", "q". Returns the number of
// assignments, -1 at the end of the input before any, or at a literal that
// does not match.
//
// "%s" and "%[" store up to their width (1,000,000 without one) plus a zero
// byte: every caller passes an explicit width of at most its buffer size - 1
// (or suppresses the assignment with "*"). stream_scan_word is the bounded
// form that takes the buffer's size.
int stream_scanf(data_stream *stream, const char *format, ...);

// Flags of the number conversions.
enum {
    SCAN_SUPPRESS = 1,  // "*": nothing stored
    SCAN_SHORT = 2,     // "h": 16-bit integer
    SCAN_LONG = 4,      // "l": 32-bit integer, double
    SCAN_LONGLONG = 8,  // "ll", "L", "q": 32-bit integer, long double
};
// One integer (base 0: from its prefix) or floating-point number, white space
// already skipped; width 0 means none. Stores through destination unless
// suppressed; 1 for a converted value, 0 when no number starts here, -1 at
// the end of the input.
[[nodiscard]] int stream_scan_int(data_stream *stream, void *destination, int base, int width, int flags);
int stream_scan_float(data_stream *stream, void *destination, int width, int flags);
// Skips white space and reads a word of at most size - 1 characters into
// buffer, zero-terminated; the rest of a longer word stays in the stream.
// 1, 0 when size < 2, -1 at the end of the input.
[[nodiscard]] int stream_scan_word(data_stream *stream, char *buffer, int size);
int stream_read_int(data_stream *stream);
int stream_skip_comments(data_stream *stream);

// Removes target and renames source to it; the old target stays until the
// new file is in place. 1 when the rename succeeds.
[[nodiscard]] int file_replace(const char *source, const char *target);
