// Linked into every program of a sanitizer build: a sanitizer's report exits with a status of its
// own (86), never 1, which the tools use for refused input (a syntax error), so a crash is never
// read as an expected failure. Options given in the environment still come after these.

extern "C" const char *__asan_default_options() { return "exitcode=86"; }
extern "C" const char *__ubsan_default_options() { return "exitcode=86:print_stacktrace=1"; }
