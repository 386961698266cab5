// System services: the per-user data folder, the program's own folder,
// opening a folder in the desktop's file browser, physical memory, the
// working-set request, the quit signals and whole writes to a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

// The per-user data folder: $XDG_DATA_HOME when set to an absolute path, else
// $HOME/.local/share (the password database's home when HOME is unset). No
// trailing "/". 1, or 0 when there is none or it does not fit in size bytes.
[[nodiscard]] int platform_user_data_folder(char *buffer, int size);
// The folder of the running program file, no trailing "/". 1, or 0 when it
// can't be read or does not fit.
[[nodiscard]] int platform_program_folder(char *buffer, int size);
// Shows a folder in the desktop's file browser through "xdg-open"; the path
// is passed as one argument, never through a shell. 1 when the opener ran.
[[nodiscard]] int platform_open_folder(const char *path);
// The same with a given opener program (looked up in PATH when it has no "/").
int platform_open_folder_with(const char *opener, const char *path);
// Physical memory in bytes; 0 when unknown.
uint64_t platform_physical_memory();
// The working-set range has no counterpart here: nothing is applied and the
// result is 1.
int platform_set_working_set_range(uint64_t low, uint64_t high);
// SIGINT and SIGTERM only set a flag, read by platform_quit_signalled().
// SIGPIPE is ignored: a write to a pipe whose reader has gone fails instead.
void platform_install_quit_signals();
int platform_quit_signalled();
// In a forked child before it runs another program or shows a box of its
// own: SIGINT, SIGTERM and SIGPIPE back to their defaults, so that a quit
// signal or a closed pipe ends it.
void platform_child_default_signals();

// Writes all count bytes to the file descriptor, however a pipe's reader
// takes them: an interrupting signal (the quit signals interrupt a blocked
// write) or a partial write is followed by the rest, and a non-blocking
// descriptor is waited on. 1, or 0 when the descriptor fails or the reader
// of a pipe is gone (how much arrived is then unknown).
[[nodiscard]] int platform_write_whole(int fd, const void *bytes, size_t count);
