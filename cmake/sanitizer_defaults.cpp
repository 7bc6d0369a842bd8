// Linked into every program of a sanitizer build: a sanitizer's report exits with a status of its
// own (86), never 1, which the tools use for refused input (a syntax error), so a crash is never
// read as an expected failure. Options given in the environment still come after these.

extern "C" const char *__asan_default_options() { return "exitcode=86"; }
extern "C" const char *__ubsan_default_options() { return "exitcode=86:print_stacktrace=1"; }

// Building the standard library's class table leaves a few hundred bytes behind: `slice`'s type
// variables `_StartT_co` and `_StopT_co` of builtins.pyi and the union of the two that is the
// default of `_StepT_co`, made under `typevar_from_call` and rewritten when the class's type
// parameters are validated (`validated_tparam_list`), are never released. Only allocations
// made while the table is bootstrapped (`Stdlib::new_with_bootstrapping`) or under
// `typevar_from_call` are suppressed; every other leak still fails the run. Bare function
// names match wherever the functions live.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:typevar_from_call\nleak:new_with_bootstrapping\n";
}
// Quiet about these suppressions, so a sanitizer build prints what a release build does.
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }
