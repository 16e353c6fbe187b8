// Linked into every test program. The font libraries under Qt keep caches
// for the life of the process; they are not this program's leaks, so the
// leak check is off however a test program is started.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
