// The code-set registry (code-set names to 16-bit numbers, from the
// "registry" file or a built-in table) and the locale specifications: the
// short form ll_TT[.codeset][@modifier], the long form of keywords, their
// file-name forms, and the conversions between them.
#pragma once

#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

unsigned cx_cs_name2cs_num(int* errctx, const char* name, const char* registry);
int cx_cache_registry(int* errctx, const char* registry);
int cx_free_registry_cache(void);

unsigned cx_lc_spec2cs_num(int* errctx, const char* spec, const char* registry);
int cx_lc_spec2lc_fname(int* errctx, const char* spec, char* out, const char* registry,
                        const char* dir);
int cx_lc_spec2msg_dname(int* errctx, const char* spec, char* out, const char* registry,
                         const char* dir);
int cx_cs_nums2cv_fname(int* errctx, unsigned a, unsigned b, char* out, const char* dir);
int cx_lc_pieces2lc_spec(int* errctx, const char* lang_terr, const char* codeset,
                         const char* modifier, char* out);
int cx_lc_fname2lc_pieces(int* errctx, const char* fname, char* lang_terr, char* codeset,
                          char* modifier);
int _cx_lc_short_spec2lc_short_norm(int* errctx, const char* spec, char* out, const char* registry);
int cx_lc_spec2lc_norm(int* errctx, const char* spec, char* out, const char* registry);
int cx_lc_short2lc_long(int* errctx, const char* spec, char* out, const char* registry);
int cx_is_lc_spec(int* errctx, const char* spec);
int cx_lc_spec2lc_short(int* errctx, const char* spec, char* out, const char* registry);
int cx_lc_spec2category(int* errctx, const char* spec, int category, char* out,
                        const char* registry);
int cx_lc_fname2lc_spec(int* errctx, const char* fname, char* out, const char* dir);

#ifdef __cplusplus
}
#endif
