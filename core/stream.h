// data_stream: the one object through which every data file is read or
// written, whether loose, an archive member, gzip-compressed or scrambled.
#pragma once

#include <cstdint>
#include <cstdio>

struct scram_reader;

struct data_stream;  // defined in stream.cpp

// name: "@" + a path relative to the search roots, or a file path.
// mode: the runtime's modes ("rb", "wb", ...); a leading "~" makes a numbered
// backup of an existing file first. Null when the file can't be opened.
data_stream *stream_open(const char *name, const char *mode);
int stream_close(data_stream *stream);

int stream_getc(data_stream *stream);
int stream_peekc(data_stream *stream);
char *stream_gets(data_stream *stream, char *buffer, int size);
int stream_read(data_stream *stream, void *buffer, int count);
int stream_putc(data_stream *stream, int c);
int stream_puts(data_stream *stream, const char *text);
int stream_write(data_stream *stream, const void *bytes, int count);
int stream_printf(data_stream *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int stream_seek(data_stream *stream, uint32_t position);
int stream_flush(data_stream *stream);

// Formatted input (the scanf-style reader).
int stream_scanf(data_stream *stream, const char *format, ...);
int stream_read_int(data_stream *stream);
int stream_skip_comments(data_stream *stream);

// Removes target and renames source to it; the old target stays until the
// new file is in place. 1 when the rename succeeds.
int file_replace(const char *source, const char *target);
