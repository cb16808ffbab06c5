// Process exit of the OS layer: frees this thread's string lists, flushes
// every C stream and ends the process without C exit processing.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

[[noreturn]] void nt_exit(int code);

#ifdef __cplusplus
}
#endif
