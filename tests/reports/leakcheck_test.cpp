// The report tests' process: under a loaded machine LeakSanitizer's tracer crashed at the end of
// the page-rendering tests (with the painting threads of the preview and the backgrounds just
// ended), failing runs whose tests had all passed; the leak check is off here as in the binaries
// that load the database engine.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
