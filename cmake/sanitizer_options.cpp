// Default settings of the sanitizers in the sanitizer build, linked into every
// program. Settings in ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS still
// apply on top of these.
extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:check_initialization_order=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __lsan_default_options() { return "suppressions=" PLOTKIT_LSAN_SUPPRESSIONS; }

}
