// A loadable module for the module-loading tests: exports an entry point by
// the name the communication support modules use.
extern "C" int csm_init(void) { return 42; }
