// The editor's scene export for the POV-Ray ray tracer: "track.pov" in the
// home folder's copy of the track, declaring the statues' meshes, a union of
// the placed statues, a union of the billboards (invocations of macros named
// after their textures, which the including scene defines) and the ground as
// a height field over the "terrain.png" beside it.
// Private to editor/: the other layers' folders never include it.
#pragma once

struct data_stream;

// Writes "track.pov" for the loaded track and the editor's terrain, with
// "terrain.png" beside it when the home folder's copy has none. 1 when the
// file was written whole; 0 with a console message otherwise (an older
// "track.pov" then stays as it was).
[[nodiscard]] int pov_export();

// Writes a file name as a POV-Ray identifier: without a leading "@", from its
// last "/" on (as "_"), up to its last ".", with "_" before a leading digit
// and "_" for every character that is not an ASCII letter or digit.
void pov_write_identifier(data_stream *stream, const char *name);
