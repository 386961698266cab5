// The configuration file "@config": every setting, one "key=value" line each,
// read at start-up and rewritten whole at shutdown.
#pragma once

// Reads "@config" into the settings; a missing file leaves the defaults.
// Lines longer than the reader's 1024-byte buffer are cut there and their
// rest is skipped. A file that cannot be read, or with a line that is not
// "key=value" of a known key, is named on the console and stderr with its
// first problem, and the next config_write keeps it as "config.bad".
void config_read();
// Rewrites "@config" with the current settings: the new file is written
// beside the old one and renamed over it, so a failed write keeps the old.
// An old file that config_read found bad is first renamed "config.bad".
void config_write();

// Applies one "key=value" pair as config_read does; 1 when the key was known.
int config_apply(const char *key, const char *value);
