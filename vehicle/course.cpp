// The race clock and the course queries' defaults: a course with nothing on it.
#include "vehicle/course.h"

race_clock_t race_clock;

namespace {
int no_gate(int, float *) { return 0; }
const line_point *no_line(int, int, int *count) {
    *count = 0;
    return nullptr;
}
void never_finished(bike *) {}
}  // namespace

course_queries_t course_queries = {no_gate, no_line, never_finished};
