// The stock shape check: one digest over the seven stock sphere-set files of
// bike and rider, compared with the digest of the files the game ships.
// Online play needs a match.
#pragma once

#include "vehicle/shape.h"

// 1 before the check; afterwards 1 when the files match, else 0.
extern int fixed_shapes_ok;
// The digest the stock files have, 40 lower-case hex digits, and the seven
// files in digest order: the vehicle layer's own, held there once.
inline const char (&fixed_shapes_digest)[41] = stock_shape_digest_hex;
inline const char *const (&fixed_shape_files)[7] = stock_shape_names;

// Writes the digest of the seven files as it is now (a file that does not
// open is left out) as 40 hex digits and a zero.
void fixed_shapes_compute(char hex[41]);
// Start-up: sets fixed_shapes_ok.
void check_fixed_shapes();
