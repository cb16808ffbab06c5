// What the SQL data types read from the rest of the client library: settings
// (DBDATE, DBCENTURY, DBTODAY, DBMONEY, DBTIME, CX_DATE, CX_DATETIME) through
// the environment lookup, the thread's conversion status and status record
// (DBTODAY state, digit buffer), the clock, and this module's own per-thread
// state (century rule, number settings, DATE width).  Kept in one place so
// that the clock can be replaced by a test.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/types/decimal.h"

#ifdef __cplusplus
extern "C" {
#endif

// A setting by name, as the library's environment lookup answers it; null
// when unset.  The text belongs to the library.
const char* types_setting(const char* name);

// The thread's conversion status.
int types_status_get(void);
int types_status_set(int v);

// One reading of the clock: seconds since the epoch and the local calendar
// time they stand for.
typedef struct types_clock_reading {
  int64_t epoch_seconds;
  int year;   // with century
  int month;  // 1..12
  int day;    // 1..31
  int hour;
  int minute;
  int second;
  int micro;  // 0..999999
} types_clock_reading;

typedef int (*types_clock_fn)(types_clock_reading* out);

// Reads the clock; 0, or -1 when the time cannot be had.
int types_clock_read(types_clock_reading* out);
// Replaces the clock (null restores the system clock).
void types_clock_set(types_clock_fn fn);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <atomic>
#include <string>
#include <vector>

namespace tqtypes {

// Number and money settings of the thread, loaded on first use.
struct NumberSettings {
  int loaded = 0;  // 0 not yet, 1 from DBMONEY, 2 from the locale
  std::string num_point = ".";
  int num_point_width = 1;
  std::string num_sep;
  std::string grouping;
  std::string int_curr;
  std::string curr;
  std::string mon_point = ".";
  int mon_point_width = 1;
  std::string mon_sep;
  std::string mon_grouping;
  std::string pos_sign;
  std::string neg_sign = "-";
  int int_frac_digits = 2;
  int frac_digits = 2;
  int p_cs_precedes = 1;
  int p_sep_by_space = 0;
  int n_cs_precedes = 1;
  int n_sep_by_space = 0;
  int p_sign_posn = 1;
  int n_sign_posn = 1;
  std::string front;  // MONEY symbol before the amount
  std::string back;   // MONEY symbol after the amount
  int status = 0;     // DISPLAY_E_DBMONEY when DBMONEY was refused
};

struct ThreadState {
  char century_rule = 0;
  NumberSettings numbers;
  int date_width = -1;  // cached display width of DATE
};

ThreadState& thread_state();

// A new number each time any thread's number settings are loaded or
// forgotten (never 0): what is kept from them, such as the decimal point
// of the DECIMAL reader, is good while the number is the same.
extern std::atomic<unsigned> numbers_generation;
inline void numbers_changed() { numbers_generation.fetch_add(1, std::memory_order_relaxed); }

// The thread's DBTODAY decision (in its status record): flags 2 reading
// DBTODAY, 4 offset in force, 8 use the clock; the offset is an INTERVAL
// DAY(9) TO SECOND.
enum { TODAY_READING = 2, TODAY_OFFSET = 4, TODAY_CLOCK = 8 };
int& today_flags();
bool today_offset(decimal_value* offset, uint16_t* qualifier);
void set_today_offset(const decimal_value& offset, uint16_t qualifier);

// Forgets this thread's cached settings (numbers and MONEY, century rule,
// DATE width, the DBTODAY decision) and the process's date settings, which
// are built again on first use; the table in force goes back to the
// default choice.  For tests that run one after another in one process.
void types_reset_for_test();

// The digit buffer of the thread's status record, at least size bytes;
// null when memory fails.
char* digit_buffer(size_t size);

}  // namespace tqtypes
#endif
