// The locale object: its record (the leading fields are read directly by
// the client layers), the data of its six categories, and the loader of
// whole locale object files (".lco") with the finish step that sets the
// flags, fast single-byte tables and method slots after any load.
#pragma once

#include "locale/cx_map.h"
#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Category numbers of the library.
enum {
  CX_LC_ALL = 1,
  CX_LC_CTYPE = 2,
  CX_LC_COLLATE = 3,
  CX_LC_NUMERIC = 4,
  CX_LC_MONETARY = 5,
  CX_LC_TIME = 6,
  CX_LC_MESSAGES = 7
};

typedef int (*cx_mbscoll_fn)(cx_locale* loc, const char* a, const char* b);
typedef int (*cx_mbsncoll_fn)(cx_locale* loc, const char* a, int an, const char* b, int bn);
typedef int (*cx_mbsxfrm_fn)(cx_locale* loc, char* out, const char* s, int n);
typedef int (*cx_mbstowcs_fn)(cx_locale* loc, cx_wchar* dst, const char* src, int n);
typedef int (*cx_mbfstowcfs_fn)(cx_locale* loc, cx_wchar* dst, const char* src, int len, int n);

typedef struct cx_extra_class {
  int bit;
  char* name;
} cx_extra_class;

typedef struct cx_case_pair {
  cx_wchar upper;
  cx_wchar lower;
} cx_case_pair;

typedef struct cx_ctype_data {
  cx_map* class_map;
  int extra_count;
  cx_extra_class* extra;
  cx_map* case_map;
  int pair_count;       // pairs 1..pair_count are valid
  cx_case_pair* pairs;  // pair_count + 1 entries; entry 0 is "no pair"
} cx_ctype_data;

typedef struct cx_expansion {
  int count;
  cx_wchar* chars;
} cx_expansion;

typedef struct cx_contraction {
  unsigned count;
  cx_wchar* chars;
  uint16_t element;
} cx_contraction;

enum { CX_COLL_NONE = 0, CX_COLL_TABLES = 1, CX_COLL_THAI = 2 };

typedef struct cx_collate {
  cx_map* map;
  int levels;
  int highest;
  int exp_count;
  int con_count;
  int largest;
  int direction[8];
  uint16_t* weights[8];
  cx_expansion* expansions;
  cx_contraction* contractions;
  int by_code;
  int16_t* sb_exp[8];  // per level, 256 expansion indexes or -1
  int* con_starts;     // 256 flags, or NULL without contractions
  int kind;
} cx_collate;

typedef struct cx_numeric {
  char* decimal_point;
  char* thousands_sep;
  int grouping_count;
  int grouping[15];
  char* positive_sign;
  char* negative_sign;
  cx_wchar* w_decimal_point;
  cx_wchar* w_thousands_sep;
  cx_wchar* w_positive_sign;
  cx_wchar* w_negative_sign;
} cx_numeric;

typedef struct cx_monetary {
  char* int_curr_symbol;
  char* currency_symbol;
  char* mon_decimal_point;
  char* mon_thousands_sep;
  int grouping_count;
  int grouping[15];
  char* positive_sign;
  char* negative_sign;
  // int_frac_digits, frac_digits, p_cs_precedes, p_sep_by_space,
  // n_cs_precedes, n_sep_by_space, p_sign_posn, n_sign_posn.
  int numbers[8];
  cx_wchar* w_int_curr_symbol;
  cx_wchar* w_currency_symbol;
  cx_wchar* w_mon_decimal_point;
  cx_wchar* w_mon_thousands_sep;
  cx_wchar* w_positive_sign;
  cx_wchar* w_negative_sign;
} cx_monetary;

typedef struct cx_messages {
  char* yesexpr;
  char* noexpr;
  char* yesstr;
  char* nostr;
  cx_wchar* w_yesexpr;
  cx_wchar* w_noexpr;
  cx_wchar* w_yesstr;
  cx_wchar* w_nostr;
} cx_messages;

typedef struct cx_era {
  int direction;
  int offset;
  int start_day, start_month, start_year;
  int end_day, end_month, end_year;
  int end_kind;  // 0 end date holds, 1 runs into the future, -1 into the past
  char* name;
  char* second;
  char* third;
  cx_wchar* w_third;
} cx_era;

typedef struct cx_trie_node cx_trie_node;

enum {
  CX_TRIE_ABDAY = 0,
  CX_TRIE_DAY,
  CX_TRIE_ABMON,
  CX_TRIE_MON,
  CX_TRIE_ERA_SECOND,
  CX_TRIE_ERA_NAME,
  CX_TRIE_ALT_DIGITS,
  CX_TRIE_AMPM,
  CX_TRIE_COUNT
};

typedef struct cx_time {
  int calendar;
  char* abday[7];
  char* day[7];
  int abmon_count;
  char** abmon;
  int mon_count;
  char** mon;
  char* d_t_fmt;
  char* d_fmt;
  char* t_fmt;
  char* t_fmt_ampm;
  char* am;
  char* pm;
  char* era_d_fmt;
  char* era_d_t_fmt;
  char* era_t_fmt;
  int era_count;
  char** era_strings;
  cx_era* eras;  // era_count parsed eras, or NULL
  char* era_joined;
  int alt_count;
  char** alt_digits;
  char* alt_joined;
  cx_trie_node* tries[CX_TRIE_COUNT];
  cx_wchar* w_abday[7];
  cx_wchar* w_day[7];
  cx_wchar** w_abmon;
  cx_wchar** w_mon;
  cx_wchar* w_d_t_fmt;
  cx_wchar* w_d_fmt;
  cx_wchar* w_t_fmt;
  cx_wchar* w_t_fmt_ampm;
  cx_wchar* w_am;
  cx_wchar* w_pm;
  cx_wchar* w_era_d_fmt;
  cx_wchar* w_era_d_t_fmt;
  cx_wchar* w_era_t_fmt;
  cx_wchar** w_alt_digits;
  cx_wchar* w_era_joined;
  cx_wchar* w_alt_joined;
} cx_time;

typedef struct cx_lconv {
  char* decimal_point;
  cx_wchar* w_decimal_point;
  char* thousands_sep;
  cx_wchar* w_thousands_sep;
  char* grouping;
  cx_wchar* w_grouping;
  char* int_curr_symbol;
  cx_wchar* w_int_curr_symbol;
  char* currency_symbol;
  cx_wchar* w_currency_symbol;
  char* mon_decimal_point;
  cx_wchar* w_mon_decimal_point;
  char* mon_thousands_sep;
  cx_wchar* w_mon_thousands_sep;
  char* mon_grouping;
  cx_wchar* w_mon_grouping;
  char* positive_sign;
  cx_wchar* w_positive_sign;
  char* negative_sign;
  cx_wchar* w_negative_sign;
  char* num_positive_sign;
  cx_wchar* w_num_positive_sign;
  char* num_negative_sign;
  cx_wchar* w_num_negative_sign;
  signed char int_frac_digits;
  signed char frac_digits;
  signed char p_cs_precedes;
  signed char p_sep_by_space;
  signed char n_cs_precedes;
  signed char n_sep_by_space;
  signed char p_sign_posn;
  signed char n_sign_posn;
} cx_lconv;

// Index of a category 2..7 in the per-category arrays below.
#define CX_CAT_INDEX(category) ((category)-2)

struct cx_locale {
  int error;
  cx_mbscoll_fn mbscoll;
  cx_mbsncoll_fn mbsncoll;
  cx_mbsxfrm_fn mbsxfrm;
  cx_mbstowcs_fn mbstowcs;
  cx_mbfstowcfs_fn mbfstowcfs;
  double case_factor;
  unsigned char* upper;
  unsigned char* lower;
  uint16_t* classes;
  int single_byte;
  int collate_by_code;
  cx_collate collate;
  cx_ctype_data ctype;
  cx_numeric numeric;
  cx_monetary monetary;
  cx_messages messages;
  cx_time time;
  cx_lconv lconv;
  char cs_name[6][21];
  cx_wchar w_cs_name[6][21];
  char file_name[6][32];
  cx_wchar w_file_name[6][32];
  // 1 when the category's data belong to another locale (cx_copy_cat):
  // releasing this locale or reloading the category never frees them.
  int borrowed[6];
  int time_eras_borrowed;
  // Who owns what is borrowed: each category has one owner, which lists
  // the locales that borrow it.  When the owner releases the category, the
  // first borrower takes the data over, so no copy ever outlives them.
  struct cx_locale* lender[6];         // the owner of a borrowed category
  struct cx_locale* borrowers[6];      // the first borrower of an owned one
  struct cx_locale* next_borrower[6];  // the next borrower of the same owner
};

// Static locales handed out in place of one that could not be made.
extern cx_locale cx_nomem_locale;   // CX_E_NOMEM
extern cx_locale cx_nofile_locale;  // CX_E_NOFILE
int cx_is_static_locale(const cx_locale* loc);

int cx_create_null_locale_4(cx_locale** loc);
void cx_make_null_category(cx_locale* loc, int category);
void cx_free_category(cx_locale* loc, int category);
int cx_createlocale2_4(cx_locale** loc, const char* dir);
int cx_lc_read_header(FILE* stream, char* cs_name, int* error);
int cx_lc_read_all(FILE* stream, cx_locale* loc);
int cx_lc_read_ctype(FILE* stream, cx_locale* loc);
char* cx_lc_read_string(FILE* stream, int* error);
int cx_lc_read_numlist(FILE* stream, int* list, int* count, int* error);
void cx_lc_finish(cx_locale* loc);
int cx_lc_set_methods(cx_locale* loc);
int _cx_sl_wctomb(cx_locale* loc, unsigned char* out, cx_wchar wc);

// Releases a locale that no one else refers to: every category it owns,
// its fast tables and the block.  The static locales are ignored.
void cx_destroy_locale(cx_locale* loc);
// Reads one category's section (after its marker line) and sets it up.
int cx_lc_read_section(FILE* stream, cx_locale* loc, int category);
// Fills the wide copies of the six code-set names and file names.
void cx_lc_wide_names(cx_locale* loc);

#ifdef __cplusplus
}
#endif
