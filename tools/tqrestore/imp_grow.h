// Growth of the import's text buffers: capacity grows in whole steps until
// it holds what is needed; a failed allocation leaves the buffer as it was.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 0 when *capacity already holds needed, 1 when grown, -1 when the memory
// cannot be had (the out-of-memory message is printed) or needed is
// negative or beyond the largest buffer the import keeps.
int imp_grow_buffer(char** buffer, int needed, int* capacity, int step);

enum { IMP_BUFFER_MAX = 0x40000000 };

#ifdef __cplusplus
}
#endif
