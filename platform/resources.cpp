// The string-resource table and the bounded formatter.
#include "platform/resources.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "platform/text_helpers.h"

namespace {

// Ids have gaps: 6 to 8, 28, 29, 49, 50 and 64 to 69 have no row, so an id is not an index into
// the array.
const pf_numbered_text k_resources[] = {
    {1, "Software"},       {2, "Quelmara"},
    {3, "QUELMARADIR"},    {4, "QUELMARASERVER"},
    {5, "ENVIRONMENT"},    {9, "DBANSIWARN"},
    {10, "DBDATE"},        {11, "DBLANG"},
    {12, "DBMONEY"},       {13, "DBPATH"},
    {14, "DBTEMP"},        {15, "DB_LOCALE"},
    {16, "CLIENT_LOCALE"}, {17, "CONRETRY"},
    {18, "CONTIME"},       {19, "QUELMARASERVERLIST"},
    {20, "HOST"},          {21, "USER"},
    {22, "PASS"},          {23, "SERVICE"},
    {24, "PROTOCOL"},      {25, "PROTOCOLLIST"},
    {26, "DELIMIDENT"},    {27, "AskPassword"},
    {30, "DBNLS"},         {31, "COLLCHAR"},
    {32, "LANG"},          {33, "LC_COLLATE"},
    {34, "LC_CTYPE"},      {35, "LC_MONETARY"},
    {36, "LC_NUMERIC"},    {37, "LC_TIME"},
    {38, "DBTIME"},        {39, "QUELMARASQLHOSTS"},
    {40, "SqlHosts"},      {41, "netrc"},
    {42, "OPTIONS"},       {43, "FET_BUFF_SIZE"},
    {44, "CC8BITLEVEL"},   {45, "ESQLMF"},
    {46, "PLXHosts"},      {47, "CX_DATE"},
    {48, "CX_DATETIME"},   {51, "DBALSBC"},
    {52, "DBAPICODE"},     {53, "DBASCIIBC"},
    {54, "DBCENTURY"},     {55, "DBCODESET"},
    {56, "DBCONNECT"},     {57, "DBCSCONV"},
    {58, "DBCSOVERRIDE"},  {59, "DBCSWIDTH"},
    {60, "DBFLTMSK"},      {61, "DBMONEYSCALE"},
    {62, "DBSS2"},         {63, "DBSS3"},
    {70, "Control Panel"}, {71, "International"},
    {72, "sShortDate"},    {73, "sDate"},
    {74, "sLanguage"},     {75, "intl"},
};

// Accepts only the conversions wsprintf knows.
bool format_ok(const char* f) {
  for (const char* p = f; *p; p++) {
    if (*p != '%') continue;
    // After a '%' at the very end this steps onto the NUL, which reaches the default case below
    // and is refused, so the loop never walks past the terminator.
    p++;
    if (*p == '%') continue;
    while (*p == '-' || *p == '0') p++;
    // Leading zeros were already taken as flags, so "%010d" counts two digits here. Five or more
    // digits are refused, which holds a width to 9999.
    for (int n = 0; *p >= '0' && *p <= '9'; p++) {
      if (++n > 4) return false;
    }
    if (*p == '.') {
      p++;
      for (int n = 0; *p >= '0' && *p <= '9'; p++) {
        if (++n > 4) return false;
      }
    }
    bool sized = false;
    // Takes one size letter at most: "%ld" passes, while in "%lld" the second 'l' lands in the
    // default case and is refused.
    if (*p == 'h' || *p == 'l') {
      sized = true;
      p++;
    }
    switch (*p) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': break;
      case 'c':
      case 's':
        if (sized) return false;  // wide forms are not supported
        break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

extern "C" const char* pf_string_resource(uint32_t id) { return pf_text_of(k_resources, id); }

extern "C" int pf_load_string(uint32_t id, char* buf, int size) {
  const char* t = pf_string_resource(id);
  if (t == nullptr || buf == nullptr || size <= 0) {
    // An unknown id still leaves an empty string whenever the buffer has room for the NUL, so the
    // caller can use buf without looking at the result.
    if (buf != nullptr && size > 0) buf[0] = '\0';
    return 0;
  }
  return (int)pf_copy_bounded(buf, (size_t)size, t);
}

// Only the format is checked. The arguments must still match it in number and type, as for printf,
// because nothing here can verify them.
extern "C" int pf_wsprintf(char* buf, size_t size, const char* fmt, ...) {
  if (buf == nullptr || size == 0) return -1;
  // Done before the format check, so that a refused format also leaves "".
  buf[0] = '\0';
  if (fmt == nullptr || !format_ok(fmt)) return -1;
  va_list ap;
  va_start(ap, fmt);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
  int n = vsnprintf(buf, size, fmt, ap);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  va_end(ap);
  // vsnprintf returns the length the whole text needs. With size 8 an 8-character text returns 8
  // and has no room for its NUL, so it is dropped rather than cut: half a registry name would name
  // a different key.
  if (n < 0 || (size_t)n >= size) {
    buf[0] = '\0';
    return -1;
  }
  return n;
}
