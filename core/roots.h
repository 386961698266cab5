// Search roots: the home folder (where output goes and where files hide the
// shipped data of the same name) and the game-data folder, plus the start-up
// check that real game data is present.
#pragma once

// The concatenation of two texts with every "\" turned into "/" and every run
// of "/" reduced to one; null when either part is null or memory is short.
// The caller frees it with free().
[[nodiscard]] char *path_join(const char *first, const char *second);

// The search root of that index (ends in "/"), or null for an index outside the
// list. The first call builds the list: root 0 is the home folder
// ($XDG_DATA_HOME or ~/.local/share, plus "/Rutvane/") when there is one, then
// "RV_HOME" or else the program's own folder.
const char *data_root_get(int index);
// How many search roots there are (0 to 2).
int data_root_count();
// Forgets the search roots; the next call finds them again from the
// environment. Free the file index first, which points into them.
void data_roots_free();

// Creates every folder on the path: the text before each "/" (runs of "/"
// counting once). Errors are ignored; paths of 1024 characters or more are
// not created.
void make_folder_path(const char *path);

// 1 when the relative part of an "@" name may be joined to a search root: no
// ".." component, no leading "/" and no backslash; else 0.
int data_name_is_safe(const char *relative);

// Creates the home folder and shows it in the desktop's file browser
// ("--open-home"). 1 when the browser was started, else 0.
[[nodiscard]] int open_home_folder();

// Creates the home folder, names the log file "lastlog.txt" in it, and returns
// 1 when some search root holds a "zzzz.saf" whose first MiB has the expected
// digest, else 0.
[[nodiscard]] int startup_open_log_and_find_data();

// The expected RIPEMD-160 of the first 1,048,576 bytes of "zzzz.saf", 40 hex digits.
extern const char game_data_digest[41];
// 1 when the file at path exists and its first MiB has the expected digest.
int game_data_file_matches(const char *path);
