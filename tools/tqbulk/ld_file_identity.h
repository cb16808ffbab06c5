// Whether two file names name the same file: the same text, or, when both
// files exist, the same device and inode (so "./data.unl" and "data.unl"
// are one file).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int ld_same_file(const char* a, const char* b);

#ifdef __cplusplus
}
#endif
