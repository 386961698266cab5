// The sanitizers' settings for our sanitizer-built programs (the tests, the
// fuzz harnesses, the sample demo tool). Weak, so a program that needs other
// settings can define its own.
//
// The leak checker does not follow the thread-local blocks of libraries
// opened at run time (intercept_tls_get_addr=0): its record of them goes
// stale inside the GL driver and it then crashes reading them at the end of
// a run. What it would miss there is the driver's own, suppressed anyway.

extern "C" {
__attribute__((weak)) const char *__asan_default_options() {
    return "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0";
}
__attribute__((weak)) const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// Leaks inside the system's graphics, windowing and audio libraries, not ours.
__attribute__((weak)) const char *__lsan_default_suppressions() {
    return "leak:libLLVM\n"
           "leak:swrast_dri\n"
           "leak:libgallium\n"
           "leak:libGLX_mesa\n"
           "leak:libEGL_mesa\n"
           "leak:libglapi\n"
           "leak:libSDL2\n"
           "leak:libdbus\n"
           "leak:libX11\n"
           "leak:libxcb\n"
           "leak:libfontconfig\n"
           "leak:libpulse\n"
           "leak:libasound\n";
}
}
