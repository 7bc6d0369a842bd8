// Linked into every program of a sanitizer build: a sanitizer's report exits with a status of its
// own (86), never 1, which the tools use for refused input (a syntax error), so a crash is never
// read as an expected failure. Options given in the environment still come after these.

extern "C" const char *__asan_default_options() { return "exitcode=86"; }
extern "C" const char *__ubsan_default_options() { return "exitcode=86:print_stacktrace=1"; }

// Solving the standard library leaves one reference cycle behind: a type variable made by
// `TypeVar(...)` and the generic class its bound or default names hold each other through type
// words, which no reference count breaks. Its few hundred bytes are freed by the process's
// end; every other leak still fails the run. The bare function name matches wherever the
// function lives.
extern "C" const char *__lsan_default_suppressions() { return "leak:typevar_from_call\n"; }
// Quiet about that one suppression, so a sanitizer build prints what a release build does.
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }
