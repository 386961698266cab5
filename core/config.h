// NOT YET BUILT: minimal stand-in until the configuration file is built.
// Reads and writes "@config".
#pragma once

// Reads "@config" into the settings; a missing file leaves the defaults.
void config_read();
// Rewrites "@config" with the current settings (keeps the old file when the
// new one cannot be written).
void config_write();
