// Linked only into test binaries that load the embedded engine: LeakSanitizer's tracer
// crashes at exit in such processes (and the engine keeps per-process caches it never frees),
// so leak detection is off there. Every other binary keeps it.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
