// A shared library that is not a communication support module: it exports
// something, but no "csm_init".
extern "C" __attribute__((visibility("default"))) int csm_something_else(void) { return 7; }
