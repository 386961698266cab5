// The configuration file "@config": every setting, one "key=value" line each,
// read at start-up and rewritten whole at shutdown.
#pragma once

// Reads "@config" into the settings; a missing file leaves the defaults.
// Lines longer than the reader's 1024-byte buffer are cut there and their
// rest is skipped.
void config_read();
// Rewrites "@config" with the current settings: the new file is written
// beside the old one and renamed over it, so a failed write keeps the old.
void config_write();

// Applies one "key=value" pair as config_read does; 1 when the key was known.
int config_apply(const char *key, const char *value);
