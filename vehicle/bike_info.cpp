/*
 * Expands a compact table of bike models and five groups of shared values into full parameter
 * records, and answers queries about them. A row supplies gearing, engine figures and a file stem,
 * its group supplies masses, springs and rpm limits, and the builder adds common dimensions, two
 * torque curves and the file names. The records and the strings they point to sit in one static
 * table, built on the first query and handed out as const pointers. Lookup by id is exact, so a
 * shortened id has to go through the alias step first, while the fallback lookup answers an
 * unknown id with a substitute. The torque and display functions read only the record they are
 * given.
 */
#include "vehicle/bike_info.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/clamp.h"
#include "core/util.h"

namespace {

// The values that differ between the five mass / spring / engine groups.
struct group_values {
    // The groups are initialised by position, so a field added or moved here needs the same change
    // in all five initialisers.
    float frame_mass, fork_mass, swingarm_mass, rider_mass;
    // The two ends of the adjustment range, which the display functions interpolate between.
    float fork_spring[2];
    float fork_rebound;
    float shock_spring[2];
    float shock_rebound;
    float engine_inertia;
    float driveline_stiffness, driveline_damping;
    // In every group downshift is below upshift and upshift below max_rpm. A row can override
    // max_rpm alone, so an override should stay above the group's upshift figure.
    float downshift, upshift, max_rpm;
    float full_start;  // full-throttle torque of the first entries
    float full_tail;   // full-throttle torque at 24500 rpm
};

// clang-format off
const group_values groups[5] = {
    {4.735f, 0.703125f, 0.5025f, 5.46875f, {376.303f, 913.878f}, 32, {2486.29f, 5174.16f}, 650, 0.0088501f,
     7500, 0.75f, 6000, 10500, 12000, 5, -34},
    {4.36562f, 0.75375f, 0.589375f, 5.46875f, {322.545f, 860.12f}, 30, {2083.1f, 4770.98f}, 600, 0.00683594f,
     7500, 0.75f, 6000, 9000, 10500, 5, -23.5f},
    {4.24f, 0.703125f, 0.504375f, 4.6875f, {335.984f, 873.56f}, 30, {2217.5f, 4905.37f}, 600, 0.00488281f,
     7500, 0.75f, 8000, 12500, 13250, 5, -23.5f},
    {3.65375f, 0.739688f, 0.541875f, 4.6875f, {322.545f, 860.12f}, 30, {1814.32f, 4502.19f}, 600, 0.00488281f,
     7500, 0.75f, 9400, 12000, 12750, 5, -11},
    {3.34125f, 0.739688f, 0.541875f, 4.6875f, {309.106f, 846.681f}, 30, {1814.32f, 4502.19f}, 600, 0.00119358f,
     1200, 1, 9400, 12000, 12750, 1, -5.5f},
};

// One row of the model table.
struct model_row {
    // The lookup key, compared exactly. Ids have to stay unique, since a search stops at the first
    // match and would hide a later duplicate.
    const char *id;
    const char *class_name;
    // Used less one as the index into groups, with no range check.
    int group;  // 1..5
    // Prefix of the model's own file names. Rows may share one: both kx450f years use the same
    // files, and the 50 class borrows those of the 125s.
    const char *stem;
    float primary;
    float countershaft, rear;
    // A five-speed row lists five ratios and leaves the sixth to be zero-filled by the language;
    // the builder turns that 0 into -1.
    float gears[6];  // 0 marks the end of the present gears
    // Input for the computed full-throttle curve only. The models with a point-by-point curve
    // don't read these three, so editing them there changes nothing.
    float peak, peak_rpm, zero_rpm;
    float inertia;  // 0: the group's
    float max_rpm;  // 0: the group's
};

// There must be exactly BIKE_INFO_COUNT rows: a shorter list would be padded with zeroed rows,
// whose group 0 indexes before the start of groups and whose id is null. The order matters too,
// because it is the index bike_info_at takes, and the fallback lookup picks the first row that
// matches its pattern.
const model_row rows[BIKE_INFO_COUNT] = {
    {"crf450(2013)", "450f", 1, "crf450v2013", 2.73913f, 13, 48, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f}, 31, 7000, 12000, 0, 0},
    {"kx450f(2013)", "450f", 1, "kx450f", 2.72727f, 13, 50, {1.75f, 1.41176f, 1.1875f, 1, 0.875f}, 31.2f, 7000, 12000, 0, 0},
    {"rmz450(2013)", "450f", 1, "rmz450", 2.625f, 13, 50, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f}, 33.3f, 7500, 12000, 0, 0},
    {"yz450f(2013)", "450f", 1, "yz450f", 2.65217f, 13, 48, {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f}, 29.7f, 7500, 12000, 0, 0},
    {"450sxf(2013)", "450f", 1, "450sxfv2013", 2.375f, 14, 50, {2, 1.66667f, 1.4f, 1.18182f, 1}, 33.9f, 7500, 12000, 0, 0},
    {"350sxf(2013)", "250f", 1, "350sxfv2013", 3.04167f, 14, 50, {2, 1.625f, 1.33333f, 1.14286f, 0.954545f}, 27.1f, 8500, 13500, 0.00683594f, 0},
    {"crf450(2011)", "450f", 1, "crf450", 2.73913f, 13, 48, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f}, 34.6f, 6500, 12000, 0, 0},
    {"kx450f(2011)", "450f", 1, "kx450f", 2.72727f, 13, 50, {1.75f, 1.41176f, 1.1875f, 1, 0.875f}, 35.8f, 6500, 12000, 0, 0},
    {"rmz450(2011)", "450f", 1, "rmz450", 2.625f, 13, 50, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f}, 36.1f, 7000, 12000, 0, 0},
    {"yz450f(2011)", "450f", 1, "yz450f", 2.65217f, 13, 48, {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f}, 33, 7000, 12000, 0, 0},
    {"450sxf(2011)", "450f", 1, "450sxf", 2.55172f, 14, 52, {2.125f, 1.63158f, 1.3f, 1.08696f, 0.923077f}, 35.4f, 7500, 12500, 0, 0},
    {"350sxf(2011)", "450f", 1, "350sxf", 3.04167f, 14, 50, {2, 1.625f, 1.33333f, 1.14286f, 0.954545f}, 27.7f, 8000, 12000, 0.00683594f, 0},
    {"250sx(2012)", "250", 2, "250sx", 2.76923f, 13, 48, {2, 1.6f, 1.33333f, 1.14286f, 0.954545f}, 32.5828f, 8000, 10500, 0, 0},
    {"cr250(2007)", "250", 2, "cr250", 3, 13, 49, {1.8f, 1.47059f, 1.21053f, 1, 0.869565f}, 32.8432f, 7500, 10500, 0, 0},
    {"kx250(2006)", "250", 2, "kx250", 3, 13, 51, {1.8f, 1.4375f, 1.17647f, 1, 0.869565f}, 32.0729f, 7500, 10500, 0, 0},
    {"rm250(2008)", "250", 2, "rm250", 3, 13, 50, {1.8f, 1.47059f, 1.21053f, 1, 0.869565f}, 31.5127f, 7500, 10500, 0, 0},
    {"yz250(2012)", "250", 2, "yz250", 3, 14, 50, {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f}, 29.902f, 7500, 10500, 0, 0},
    {"crf250(2013)", "250f", 3, "crf250v2010", 3.16667f, 13, 49, {2.35714f, 1.88235f, 1.55f, 1.33333f, 1.13636f}, 18.65f, 9000, 14000, 0, 0},
    {"kx250f(2013)", "250f", 3, "kx250fv2013", 3.35f, 13, 50, {2.14286f, 1.75f, 1.44444f, 1.23529f, 1.04545f}, 19.18f, 8500, 14000, 0, 0},
    {"rmz250(2013)", "250f", 3, "rmz250v2010", 3.31579f, 13, 49, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f}, 18.52f, 8500, 14000, 0, 0},
    {"yz250f(2013)", "250f", 3, "yz250fv2010", 3.35294f, 13, 50, {2.14286f, 1.75f, 1.44444f, 1.22222f, 1.04167f}, 18.68f, 8000, 14000, 0, 0},
    {"250sxf(2013)", "250f", 3, "250sxfv2013", 3.04167f, 13, 50, {2.46154f, 2, 1.64706f, 1.36842f, 1.19048f, 1.09091f}, 18.87f, 8500, 14000, 0, 0},
    {"crf250(2009)", "250f", 3, "crf250", 3.16667f, 13, 51, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f}, 20.39f, 8500, 14000, 0, 0},
    {"kx250f(2009)", "250f", 3, "kx250f", 3.35f, 13, 48, {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f}, 19.79f, 8000, 14000, 0, 0},
    {"rmz250(2009)", "250f", 3, "rmz250", 3.21053f, 13, 48, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f}, 20.24f, 8500, 14000, 0, 0},
    {"yz250f(2009)", "250f", 3, "yz250f", 3.35294f, 13, 48, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f}, 20.07f, 8500, 14000, 0, 0},
    {"250sxf(2009)", "250f", 3, "250sxf", 3.09091f, 13, 48, {2.46154f, 2, 1.64706f, 1.36842f, 1.19048f, 1.09091f}, 20.19f, 8500, 14000, 0, 0},
    {"crf250(2008)", "250f", 3, "crf250", 3.16667f, 13, 51, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f}, 19.1f, 9500, 13500, 0, 0},
    {"kx250f(2008)", "250f", 3, "kx250f", 3.35f, 13, 48, {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f}, 19, 8500, 13500, 0, 0},
    {"rmz250(2008)", "250f", 3, "rmz250", 3.21053f, 13, 48, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f}, 19.3f, 8500, 13500, 0, 0},
    {"yz250f(2008)", "250f", 3, "yz250f", 3.35294f, 13, 48, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f}, 19, 8500, 13500, 0, 0},
    {"cr125", "125", 4, "cr125", 3.15f, 13, 52, {2.35714f, 1.86667f, 1.57895f, 1.29412f, 1.13333f}, 15.9664f, 10000, 13000, 0, 0},
    {"kx125", "125", 4, "kx125", 3.2f, 13, 51, {2.38462f, 1.85714f, 1.52941f, 1.29412f, 1.125f, 1}, 16.8068f, 9500, 13000, 0, 0},
    {"rm125", "125", 4, "rm125", 3.36842f, 12, 50, {2.07143f, 1.6875f, 1.44444f, 1.2f, 1.05263f, 0.95f}, 16.5066f, 10500, 14000, 0, 13750},
    {"yz125", "125", 4, "yz125", 3.36842f, 13, 48, {2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f}, 15.8614f, 10000, 13000, 0, 0},
    {"125sx", "125", 4, "125sx", 3.04348f, 13, 50, {2.46154f, 2, 1.64706f, 1.4f, 1.21053f, 1.09091f}, 17.407f, 10500, 13000, 0, 0},
    {"crf250(2007)", "250f", 3, "crf250", 3.16667f, 13, 51, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f}, 19, 8000, 13500, 0, 0},
    {"kx250f(2007)", "250f", 3, "kx250f", 3.35f, 13, 48, {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f}, 19.6f, 8000, 13500, 0, 0},
    {"rmz250(2007)", "250f", 3, "rmz250", 3.21053f, 13, 48, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f}, 19.9f, 8000, 13500, 0, 0},
    {"yz250f(2007)", "250f", 3, "yz250f", 3.35294f, 13, 48, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f}, 18.3f, 8000, 13500, 0, 0},
    {"yz250f_se(2006)", "250f", 3, "yz250f", 3.35294f, 13, 48, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f}, 18.3f, 8000, 13500, 0, 0},
    {"rs50cr", "50", 5, "cr125", 3.71429f, 12, 55, {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 4.3123f, 9500, 13500, 0, 0},
    {"rs50kx", "50", 5, "kx125", 3.71429f, 12, 55, {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 4.3123f, 9500, 13500, 0, 0},
    {"rs50rm", "50", 5, "rm125", 3.71429f, 12, 55, {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 4.3123f, 9500, 13500, 0, 13750},
    {"rs50yz", "50", 5, "yz125", 3.71429f, 12, 55, {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 4.3123f, 9500, 13500, 0, 0},
};

// The four full-throttle curves that are given point by point.
const float yz125_full[TORQUE_CURVE_ENTRIES] = {
    5, 5, 5, 5, 5, 6, 7.1f, 8.2f, 9.3f, 10.4f, 11.5546f, 10.7907f, 10.5042f, 12.1203f, 13.1303f, 13.6555f,
    13.7868f, 14.2734f, 14.881f, 15.3693f, 15.8614f, 15.7063f, 15.6608f, 15.1626f, 13.6555f, 5.042f, 0, 0,
    -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7, -8, -8, -9, -9, -10, -10, -11, -11};
// Covers 0 to 12000 rpm in steps of 500; full_curve appends the negative tail. The peak of 31 at
// entry 14 and the 0 at entry 24 agree with the row's 7000 and 12000 rpm.
const float crf450_2013_full_head[25] = {5, 5, 5, 5, 5, 8, 11, 14.1f, 22.2f, 22.5f, 25.8f, 29.3f, 30.2f,
                                         30.7f, 31, 30.9f, 30.1f, 29.3f, 27.2f, 25.6f, 24.2f, 21.9f, 18.8f, 14.4f, 0};
// Reaches 0 at entry 28, which is 14000 rpm; full_curve fills the entries after it.
const float kx250f_2013_full_head[29] = {5, 5, 5, 5, 5, 6.5f, 8.1f, 9.7f, 11.3f, 12, 12.92f, 13.78f, 15.37f,
                                         17.43f, 18.22f, 18.75f, 19.08f, 19.18f, 19.05f, 18.82f, 18.45f, 18.09f,
                                         17.66f, 17.03f, 16.47f, 15.94f, 15.34f, 12, 0};
// Shared by all the group 5 models, with the peak of 4.3123 at entry 19 (9500 rpm) and 0 at entry
// 27 (13500 rpm).
const float rs50_full_head[28] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.1008f, 1.9099f, 1.7507f, 2.02f,
                                  2.1008f, 2.3109f, 2.823f, 3.5838f, 4.1433f, 4.3123f, 3.729f, 3.6014f, 3.772f, 3.5623f,
                                  2.6698f, 1.6807f, 0.808f, 0};

// Nine x, y, z points followed by five zeros. The first eight points are pairs mirrored in x,
// negative x first, and the ninth lies on the centre line. All records point at this one array, so
// a change here reaches every model.
const float rider_pose_points[9 * 3 + 5] = {
    -1.456f, 0.875f, 0.01f, 1.456f, 0.875f, 0.01f, -0.556f, 0.875f, 0.01f, 0.556f, 0.875f, 0.01f,
    -0.269f, -2.208f, 0.01f, 0.269f, -2.208f, 0.01f, -0.269f, -0.88f, 0.01f, 0.269f, -0.88f, 0.01f,
    0, -0.88f, 0.01f, 0, 0, 0, 0, 0};
// clang-format on

void set3(float *d, float x, float y, float z) {
    d[0] = x;
    d[1] = y;
    d[2] = z;
}

// Fills the torque at zero throttle, one entry per 500 rpm. It is slightly positive at entries 0
// to 2, zero at 1500 rpm and negative above, so a closed throttle holds the engine back harder the
// faster it turns.
void closed_curve(int group, float *c) {
    c[0] = 2;
    c[1] = 2;
    c[2] = 1;
    c[3] = 0;
    if (group == 1 || group == 3) {
        // Writes pairs: k = 0 puts -1 in entries 4 and 5, and k = 22 puts -23 in 48 and 49. The
        // bound tests only the first of the pair, which is enough because the entry count is even.
        for (int k = 0; 2 * k + 4 < TORQUE_CURVE_ENTRIES; k++) {
            c[2 * k + 4] = (float)-(k + 1);
            c[2 * k + 5] = (float)-(k + 1);
        }
        return;
    }
    // The other groups deepen more gently at first: entry 12 is -2.75 here against -5 in groups 1
    // and 3. Both forms meet at -10 in entries 22 and 23.
    static const float middle[18] = {-1, -1.2f,  -1.4f,  -1.6f, -1.8f, -2, -2.25f, -2.5f, -2.75f,
                                     -3, -3.33f, -3.67f, -4,    -5,    -6, -7,     -8,    -9};
    for (int i = 0; i < 18; i++) c[4 + i] = middle[i];
    for (int k = 10; 2 * k + 3 < TORQUE_CURVE_ENTRIES; k++) {  // -10, -10 at 22, 23 ... -23, -23 at 48, 49
        c[2 * k + 2] = (float)-k;
        c[2 * k + 3] = (float)-k;
    }
    // Halving starts at entry 4, so the small torque at the lowest speeds keeps its full value and
    // the curve ends at -11.5 instead of -23.
    if (group == 5)
        for (int i = 4; i < TORQUE_CURVE_ENTRIES; i++) c[i] *= 0.5f;
}

// A full-throttle curve of the table's shape: flat start for entries 0-4, a
// rise to the peak at its rpm, a fall to exactly 0 at the zero rpm, then
// negative and falling linearly to the group's tail value at entry 49.
void shaped_full_curve(const model_row &row, const group_values &g, float *c) {
    // Turns the two speeds into curve entries. The loops below rely on 4 < p < z <
    // TORQUE_CURVE_ENTRIES, which the table's rows satisfy; a new row has to as well, or the
    // writes to c[p] and c[z] may land outside the curve. For cr125, 10000 and 13000 rpm give p =
    // 20 and z = 26.
    int p = (int)std::lround(row.peak_rpm / 500.0f);
    int z = (int)std::lround(row.zero_rpm / 500.0f);
    const double half_pi = 1.5707963267948966;
    for (int i = 0; i <= 4; i++) c[i] = g.full_start;
    // A quarter sine that would equal full_start at entry 4 and the peak at p, so it joins both
    // sides without a jump. For cr125 entry 12 is halfway: 5 + 10.9664 * 0.7071, about 12.75.
    for (int i = 5; i < p; i++)
        c[i] = (float)(g.full_start + (row.peak - g.full_start) * std::sin(half_pi * (i - 4) / (p - 4)));
    c[p] = row.peak;
    // A quarter cosine from the peak down to zero; for cr125 entry 23 is 15.9664 * 0.7071, about
    // 11.29.
    for (int i = p + 1; i < z; i++) c[i] = (float)(row.peak * std::cos(half_pi * (i - p) / (z - p)));
    c[z] = 0;
    // The tail begins at two fifths of its final value rather than near 0, so torque drops sharply
    // just past the zero rpm. In group 4 it runs from -4.4 at the entry after z to -11 at entry
    // 49.
    float first = g.full_tail * 0.4f;
    int n = TORQUE_CURVE_ENTRIES - 1 - (z + 1);
    // n is the number of steps from the first tail entry to the last. When the tail is a single
    // entry n is 0, and the test avoids dividing by it.
    for (int i = z + 1; i < TORQUE_CURVE_ENTRIES; i++)
        c[i] = n > 0 ? first + (g.full_tail - first) * (float)(i - z - 1) / (float)n : g.full_tail;
}

// Picks the source of the full-throttle curve. Group 5 is tested first and as a group; three
// models are then matched by id, so renaming one of those rows would silently switch it to the
// computed shape. Whichever branch runs, all entries are written and the last equals the group's
// full_tail.
void full_curve(const model_row &row, const group_values &g, float *c) {
    if (row.group == 5) {
        for (int i = 0; i < 28; i++) c[i] = rs50_full_head[i];
        // Pairs again: -0.5 in entries 28 and 29, down to -5.5 in 48 and 49.
        for (int k = 0; 2 * k + 29 < TORQUE_CURVE_ENTRIES; k++) c[2 * k + 28] = c[2 * k + 29] = -0.5f * (k + 1);
    } else if (!std::strcmp(row.id, "yz125")) {
        for (int i = 0; i < TORQUE_CURVE_ENTRIES; i++) c[i] = yz125_full[i];
    } else if (!std::strcmp(row.id, "crf450(2013)")) {
        for (int i = 0; i < 25; i++) c[i] = crf450_2013_full_head[i];
        // Drops one unit per entry, from -10 at entry 25 to -34 at entry 49.
        for (int i = 25; i < TORQUE_CURVE_ENTRIES; i++) c[i] = (float)(-10 - (i - 25));
    } else if (!std::strcmp(row.id, "kx250f(2013)")) {
        for (int i = 0; i < 29; i++) c[i] = kx250f_2013_full_head[i];
        // Drops half a unit per entry, from -13.5 at entry 29 to -23.5 at entry 49.
        for (int i = 29; i < TORQUE_CURVE_ENTRIES; i++) c[i] = -13.5f - 0.5f * (float)(i - 29);
    } else {
        shaped_full_curve(row, g, c);
    }
}

// The records hold raw pointers into names, so a table must not be copied or moved once filled,
// nor its strings changed: the pointers would still refer to the old storage.
struct table {
    bike_info records[BIKE_INFO_COUNT];
    std::string names[BIKE_INFO_COUNT][7];  // the model-own file names
};

// Fills the static table row by row and returns its address. It is meant to run once, through
// the_table; a second run would reassign the strings while earlier callers may hold pointers into
// them.
table *build_table() {
    static table t;
    for (int m = 0; m < BIKE_INFO_COUNT; m++) {
        const model_row &row = rows[m];
        const group_values &g = groups[row.group - 1];
        bike_info &b = t.records[m];
        // Gives any field not set below a zero value. This is valid only while bike_info stays
        // plain data, so it should not gain members with constructors, such as std::string.
        std::memset(&b, 0, sizeof b);
        b.model_id = row.id;
        b.class_name = row.class_name;
        // Positions have y up and z growing towards the rear: the front wheel is at z = 1.11 and
        // the rear one at z = 6, so the bike faces negative z.
        set3(b.front_wheel.centre, 0, 1.09f, 1.11f);
        b.front_wheel.ring_radius = 0.833333f;
        b.front_wheel.tube_radius = 0.333333f;
        b.front_wheel.tyre_mass = 0.40625f;
        b.front_wheel.hub_radius = 0.5f;
        b.front_wheel.hub_mass = 0.15625f;
        set3(b.rear_wheel.centre, 0, 1.04f, 6);
        b.rear_wheel.ring_radius = 0.75f;
        b.rear_wheel.tube_radius = 0.333333f;
        b.rear_wheel.tyre_mass = 0.46875f;
        b.rear_wheel.hub_radius = 0.5f;
        b.rear_wheel.hub_mass = 0.3125f;
        set3(b.frame_position, 0, 1.98f, 3.6f);
        b.frame_mass = g.frame_mass;
        set3(b.frame_box, 0.833333f, 1.66667f, 1.66667f);
        set3(b.steering_head, 0, 2.9f, 2.16f);
        set3(b.swingarm_position, 0, 1.34f, 4.99f);
        set3(b.swingarm_pivot, 0, 1.58f, 4.17f);
        set3(b.fork_lower_position, 0, 1.77f, 1.59f);
        b.fork_spacing = 0.833333f;
        b.fork_length = 3;
        b.fork_mass = g.fork_mass;
        b.fork_spring_range[0] = g.fork_spring[0];
        b.fork_spring_range[1] = g.fork_spring[1];
        b.fork_preload_range[0] = 0;
        b.fork_preload_range[1] = 0.0833333f;
        // This range runs downwards, 0.416667 to 0.25, unlike the spring and preload ranges. Code
        // that uses it must not take the first value as the minimum.
        b.fork_oil_range[0] = 0.416667f;
        b.fork_oil_range[1] = 0.25f;
        b.fork_compression_damping = 60;
        b.fork_rebound_damping = g.fork_rebound;
        b.fork_travel = 1;
        b.swingarm_mass = g.swingarm_mass;
        b.shock_spring_range[0] = g.shock_spring[0];
        b.shock_spring_range[1] = g.shock_spring[1];
        b.shock_preload_range[0] = 0;
        b.shock_preload_range[1] = 0.0275f;
        b.shock_compression_damping = 800;
        b.shock_rebound_damping = g.shock_rebound;
        b.swingarm_max_angle = 0.55f;
        b.shock_leverage[0] = 0.615385f;
        b.shock_leverage[1] = 0.615385f;
        b.primary_ratio = row.primary;
        b.countershaft_teeth = row.countershaft;
        b.rear_sprocket_teeth = row.rear;
        // -1 marks an absent gear, so code choosing a gear has to test the sign before using the
        // ratio.
        for (int i = 0; i < 6; i++) b.gear_ratio[i] = row.gears[i] > 0 ? row.gears[i] : -1;
        // The row's own value wins when it is positive: the 350sxf rows use 0.00683594 in place of
        // group 1's 0.0088501. The rpm limit below works the same way, giving rm125 13750 instead
        // of 12750.
        b.engine_inertia = row.inertia > 0 ? row.inertia : g.engine_inertia;
        b.driveline_stiffness = g.driveline_stiffness;
        b.driveline_damping = g.driveline_damping;
        closed_curve(row.group, b.closed_torque);
        full_curve(row, g, b.full_torque);
        b.downshift_rpm = g.downshift;
        b.upshift_rpm = g.upshift;
        b.max_rpm = row.max_rpm > 0 ? row.max_rpm : g.max_rpm;
        set3(b.rider_slide_axis, 0, 0.0833333f, 0.0833333f);
        set3(b.rider_point, 0, 4.5f, 4.12f);
        b.rider_slide_range[0] = -0.666667f;
        b.rider_slide_range[1] = 0.5f;
        b.rider_mass = g.rider_mass;

        std::string stem = std::string("@") + row.stem;
        // The slot numbers written here have to match the c_str() calls below. All seven strings
        // are finished before any pointer is taken, since assigning to a string afterwards could
        // move its text.
        std::string *n = t.names[m];
        n[0] = stem + "_frame.dm";
        // This model shares its stem, and so its meshes, with the yz250f and differs only in the
        // default texture.
        n[1] = !std::strcmp(row.id, "yz250f_se(2006)") ? "@yz250f_se.png" : stem + ".png";
        n[2] = stem + "_fork_upper.dm";
        n[3] = stem + "_fork_lower.dm";
        n[4] = stem + "_swingarm.dm";
        n[5] = stem + "_side_plates.dm";
        n[6] = stem + "_front_plate.dm";
        // These pointers, and any copy of them in a copied record, borrow their text from the
        // table and must not be freed.
        b.frame_model = n[0].c_str();
        b.frame_shape = "@generic_frame.shp";
        b.default_bike_texture = n[1].c_str();
        b.fork_upper_model = n[2].c_str();
        b.fork_upper_shape = "@generic_fork_upper.shp";
        b.fork_lower_model = n[3].c_str();
        b.fork_lower_shape = "@generic_fork_lower.shp";
        b.swingarm_model = n[4].c_str();
        b.swingarm_shape = "@generic_swingarm.shp";
        b.front_wheel_model = "@front_wheel.dm";
        b.front_wheel_shape = "@front_wheel.shp";
        b.rear_wheel_model = "@rear_wheel.dm";
        b.rear_wheel_shape = "@rear_wheel.shp";
        b.default_wheels_texture = "@wheels.png";
        b.head_model = "@rider_head.dm";
        b.default_head_texture = "@rider_head.png";
        b.body_model = "@rider_body.dm";
        b.body_fp_model = "@rider_body_fp.dm";
        b.rider_shape = "@generic_rider.shp";
        b.default_body_texture = "@rider_body.png";
        b.side_plates_model = n[5].c_str();
        b.front_plate_model = n[6].c_str();
        b.rider_plate_model = "@rider_plate.dm";

        set3(b.head_point, 0, 0.808383f, -0.943369f);
        // Left and right points mirror each other in x, with left negative; change them in pairs
        // to keep the rider symmetrical.
        set3(b.shoulder_left, -0.556f, 0.580375f, -0.654514f);
        set3(b.shoulder_right, 0.556f, 0.580375f, -0.654514f);
        set3(b.hip_left, -0.269f, -0.570887f, 0.670607f);
        set3(b.hip_right, 0.269f, -0.570887f, 0.670607f);
        set3(b.grip_left, -1.097f, 1.145f, 0.753f);
        set3(b.grip_right, 1.097f, 1.145f, 0.753f);
        set3(b.peg_left, -0.6f, -0.557f, 0.584f);
        set3(b.peg_right, 0.6f, -0.557f, 0.584f);
        b.upper_arm_length = 0.9f;
        b.forearm_length = 1.15f;
        b.thigh_length = 1.328f;
        b.shin_length = 1.701f;
        b.rider_pose = rider_pose_points;
    }
    return &t;
}

// The local static defers the build to the first call and makes it happen once, even if several
// threads arrive together. Later calls just return the same table.
const table &the_table() {
    static table *t = build_table();
    return *t;
}

}  // namespace

// Returns null outside 0 to BIKE_INFO_COUNT - 1, so a caller can walk the models by counting up
// until null.
const bike_info *bike_info_at(int index) {
    if (index < 0 || index >= BIKE_INFO_COUNT) return nullptr;
    return &the_table().records[index];
}

// A linear search with a case-sensitive comparison. Null and unknown ids both give null, and
// aliases are not applied: "crf250" finds nothing, while "crf250(2008)" does.
const bike_info *bike_info_find(const char *model_id) {
    if (!model_id) return nullptr;
    for (const bike_info &b : the_table().records)
        if (!std::strcmp(b.model_id, model_id)) return &b;
    return nullptr;
}

// Maps ids without a year to a row that exists; the right-hand names must match table ids exactly.
const char *const bike_alias[4][2] = {
    {"crf250", "crf250(2008)"}, {"kx250f", "kx250f(2008)"}, {"rmz250", "rmz250(2008)"}, {"yz250f", "yz250f(2008)"}};

// Returns either a static string or the caller's own pointer, null included, so the result must
// not be freed and may last no longer than the argument.
const char *bike_alias_apply(const char *model_id) {
    if (!model_id) return model_id;
    for (const auto &pair : bike_alias)
        if (!std::strcmp(model_id, pair[0])) return pair[1];
    return model_id;
}

// Unlike bike_info_find this never returns null. It doesn't apply aliases either, so "crf250"
// passed here directly gets a substitute and a console message instead of the 2008 model.
const bike_info *bike_info_lookup_or_fallback(const char *model_id) {
    const bike_info *found = bike_info_find(model_id);
    if (found) return found;
    // strstr and the message format need a real string, so a null id is treated as an empty one,
    // which leads to the "250f" pattern.
    const char *requested = model_id ? model_id : "";
    const char *pattern = std::strstr(requested, "125") ? "125" : "250f";
    // Record 0 stands only if no id contains the pattern.
    const bike_info *chosen = &the_table().records[0];
    for (const bike_info &b : the_table().records)
        if (std::strstr(b.model_id, pattern)) {
            chosen = &b;
            break;
        }
    char message[128];
    // The precision of 20 bounds both names, so the text fits in the buffer however long the
    // requested id is.
    std::snprintf(message, sizeof message, "bike info for '%.20s' not found using '%.20s' instead", requested,
                  chosen->model_id);
    console_print(message);
    return chosen;
}

float bike_info_fork_spring_display(const bike_info *info, float t) {
    return lerp_range(info->fork_spring_range, t) * 0.000744082f;
}
// Group 1's ends of 2486.29 and 5174.16 show as about 3.70 and 7.70.
float bike_info_shock_spring_display(const bike_info *info, float t) {
    return lerp_range(info->shock_spring_range, t) * 0.00148816f;
}
// Converts feet to millimetres: the upper end, 0.0833333 ft, is 25.4 mm.
float bike_info_fork_preload_display(const bike_info *info, float t) {
    return lerp_range(info->fork_preload_range, t) * 304.8f;
}
// The displayed figure falls as t rises, since the range is stored high to low: 0.416667 ft is 127
// mm and 0.25 ft is 76.2 mm.
float bike_info_fork_oil_display(const bike_info *info, float t) {
    return lerp_range(info->fork_oil_range, t) * 304.8f;
}
float bike_info_shock_preload_display(const bike_info *info, float t) {
    return lerp_range(info->shock_preload_range, t) * 304.8f;
}
float bike_info_countershaft_teeth(const bike_info *info) { return info->countershaft_teeth; }
float bike_info_rear_sprocket_teeth(const bike_info *info) { return info->rear_sprocket_teeth; }

// Interpolates both curves at the given rpm, then blends between them by throttle. For
// crf450(2013) at 7250 rpm, x is 14.5, closed is -6 and full is halfway between 31 and 30.9, or
// 30.95; half throttle gives -6 + 36.95 * 0.5 = 12.475. Throttle is not clamped, so a value
// outside 0 to 1 extrapolates past the curves.
float bike_info_torque(const bike_info *info, float rpm, float throttle) {
    float x = rpm * 0.002f;
    if (!(x > 0)) x = 0;  // also catches NaN
    // Has to come before the cast, because converting a float too large for int is undefined.
    // Above 24500 rpm the torque stays at the last entry's value.
    if (x > 49) x = 49;
    int i = (int)x;
    float f = x - (float)i;
    // At exactly 49 there is no next entry, so the last one is paired with itself.
    int j = i + 1 > 49 ? 49 : i + 1;
    float closed = info->closed_torque[i] + (info->closed_torque[j] - info->closed_torque[i]) * f;
    float full = info->full_torque[i] + (info->full_torque[j] - info->full_torque[i]) * f;
    return closed + (full - closed) * throttle;
}
