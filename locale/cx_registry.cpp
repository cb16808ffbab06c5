// The code-set registry: look-ups in the "registry" file (found in the
// library's cm directory), the process-wide cache of its entries, and the
// built-in table used when the file cannot be read.  The file is read with
// the C library's streams, as the cache lives on the C library's heap.
#include "locale/cx_registry.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"

namespace {

// Turns a code-set name into a 16-bit number. cx_cs_name2cs_num cuts and lowers the name, then
// consults one source: g_cache if it holds entries, else kBuiltin if g_use_builtin is set, else
// the file itself, read from the top by next_name, read_number and skip_rest. A name the chosen
// source lacks goes to fallback, which accepts a short decimal number. cx_cache_registry decides
// which source later calls use, and cx_reset_registry puts that choice back to the file.
struct Builtin {
  const char* name;
  unsigned number;
};

// Names must be lower case and at most 21 characters, as they are compared with the output of
// lower_name. Several names may share a number: "c", "posix", "8859-1" and "latin-1" all give 819.
const Builtin kBuiltin[] = {
    {"ascii", 364},
    {"c", 819},
    {"posix", 819},
    {"unitedstates", 437},
    {"cp437", 437},
    {"8859-1", 819},
    {"latin-1", 819},
    {"korhstextsbcs", 833},
    {"ccsid833", 833},
    {"korhstdbcs", 834},
    {"ccsid834", 834},
    {"tchhstdbcs", 835},
    {"ccsid835", 835},
    {"schhstextsbcs", 836},
    {"ccsid836", 836},
    {"schhstdbcs", 837},
    {"ccsid837", 837},
    {"pc-latin-1", 850},
    {"pc-latin-2", 852},
    {"pc-data-hebrew", 856},
    {"pc-hebrew-saa", 856},
    {"pc-cyrillic", 866},
    {"cis-1", 866},
    {"pc866", 866},
    {"8859-2", 912},
    {"latin-2", 912},
    {"cyrillic-8bit", 915},
    {"ccsid932", 932},
    {"sjis-s", 932},
    {"pc-sjis", 932},
    {"korhstmxexsbcs", 933},
    {"csid933", 933},
    {"schmxexsbcs", 935},
    {"ccsid935", 935},
    {"tchhstmxexsbcs", 937},
    {"ccsid937", 937},
    {"tchhstexsbcs", 28709},
    {"ccsid28709", 28709},
    {"8859-3", 57346},
    {"latin-3", 57346},
    {"8859-4", 57347},
    {"latin-4", 57347},
    {"8859-5", 915},
    {"latin-cyrillic", 915},
    {"8859-6", 1089},
    {"latin-arabic", 1089},
    {"8859-7", 813},
    {"latin-greek", 813},
    {"8859-8", 916},
    {"latin-hebrew", 916},
    {"8859-9", 920},
    {"latin-5", 920},
    {"iso-7-german", 1011},
    {"646de", 1011},
    {"iso-7-danish", 1017},
    {"pc1046", 1046},
    {"arabic-pc", 1046},
    {"unicode", 57349},
    {"east-europe", 1250},
    {"cp1250", 1250},
    {"pc-slavic", 1251},
    {"cp1251", 1251},
    {"west-europe", 1252},
    {"cp1252", 1252},
    {"pc-greek", 1253},
    {"cp1253", 1253},
    {"pc-latin5", 1254},
    {"cp1254", 1254},
    {"pc-turkish", 1254},
    {"pc-hebrew", 1255},
    {"cp1255", 1255},
    {"pc-arabic", 1256},
    {"cp1256", 1256},
    {"sjis", 57350},
    {"shift-jis", 57350},
    {"ujis", 57351},
    {"eucjp", 5050},
    {"big5", 57352},
    {"big-5", 57352},
    {"sbig5", 57353},
    {"shift-big-5", 57353},
    {"ccdc", 57354},
    {"cccii", 57355},
    {"greek", 737},
    {"ksc", 57356},
    {"ks5601", 57356},
    {"cp949", 57356},
    {"gb", 57357},
    {"gb2312-80", 57357},
    {"ebcdic", 37},
    {"ebcdic-us", 37},
    {"chngcase", 57358},
    {"banga", 57359},
    {"shift1", 57360},
    {"rot13", 57361},
    {"swap0to9", 57362},
    {"pcwin", 57363},
    {"qacvtest", 57365},
    {"swap09-nl", 57366},
    {"qa-unix-client", 57367},
    {"qa-unix-server", 57368},
    {"qa-win-client", 57369},
    {"guobiao2312", 57357},
    {"mik", 57370},
    {"utf8", 57372},
    {"thai", 57373},
    {"thai620", 57373},
    {"sopstw", 57374},
    {"euctw", 57375},
    {"cns", 57375},
    {"cns-extended", 57378},
    {"eucxtw", 57378},
    {"tst", 57376},
    {"qa-win-950", 57377},
    {"qa-win-932", 57379},
    {"koi-8", 57382},
    {"csk", 57383},
    {"mazovia", 57384},
    {"maz", 57384},
    {"roman8", 57385},
    {"qa-win-unicode", 57386},
    {"qa-unix-big5", 57387},
};
static_assert(sizeof kBuiltin / sizeof kBuiltin[0] == 122, "built-in code-set table, as listed");

// One cached registry line. name holds 21 characters and the terminator, the same cut that
// next_name and lower_name make. Entries come from malloc, so they must go back through free.
struct Entry {
  char name[22];
  unsigned short number;
  Entry* next;
};

// Null means either that nothing is cached or that the registry held no entries; in both cases
// look-ups move on to the next source.
Entry* g_cache = nullptr;
bool g_use_builtin = false;

void free_cache() {
  while (g_cache) {
    Entry* n = g_cache->next;
    free(g_cache);
    g_cache = n;
  }
}

// Cuts at 21 characters without an error, so longer names that agree in their first 21 count as
// the same name. The cast keeps bytes above 127 from reaching tolower as negative values.
void lower_name(const char* in, char out[22]) {
  size_t i = 0;
  for (; in[i] && i < 21; i++)
    out[i] = static_cast<char>(tolower(static_cast<unsigned char>(in[i])));
  out[i] = '\0';
}

enum ReadResult { kName, kEnd, kBad };

// Reads the next name of the registry (skipping blank and comment lines).
ReadResult next_name(FILE* f, char name[22]) {
  for (;;) {
    int c;
    while ((c = fgetc(f)) != EOF && isspace(c)) {
    }
    if (c == EOF) return kEnd;
    if (c == '#') {
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
      if (c == EOF) return kEnd;
      continue;
    }
    size_t n = 0;
    while (c != EOF && (isalnum(c) || ispunct(c))) {
      if (n < 21) name[n++] = static_cast<char>(tolower(c));
      c = fgetc(f);
    }
    name[n] = '\0';
    // Puts back the character that ended the name. If it is the newline, read_number then fails on
    // it instead of taking a number from the following line.
    if (c != EOF) ungetc(c, f);
    if (n == 0) return kBad;
    return kName;
  }
}

// The number after a name: blanks, digits, and some character after them.
bool read_number(FILE* f, unsigned* out) {
  int c;
  while ((c = fgetc(f)) == ' ' || c == '\t') {
  }
  if (c == EOF || !isdigit(c)) return false;
  unsigned long v = 0;
  while (c != EOF && isdigit(c)) {
    // The remainder keeps the value within the 16 bits of Entry::number: 65537 is 6553 * 10 + 7
    // and comes out as 1.
    v = (v * 10 + static_cast<unsigned>(c - '0')) % 65536;
    c = fgetc(f);
  }
  if (c == EOF) return false;
  // skip_rest must still see a newline that directly follows the digits, or it would swallow the
  // next line.
  ungetc(c, f);
  *out = static_cast<unsigned>(v);
  return true;
}

// False means the file ended before a newline. Both callers treat that as a format error, so a
// skipped last line must end in a newline too.
bool skip_rest(FILE* f) {
  int c;
  while ((c = fgetc(f)) != EOF)
    if (c == '\n') return true;
  return false;
}

FILE* open_registry(int* errctx, const char* registry) {
  if (registry) return cx_c_fopen(registry, "r");
  int dummy = 0;
  return cx_open_libfile_c(errctx ? errctx : &dummy, "registry", "cm", "3");
}

// A name of one to five digits stands for itself: "1252" gives 1252, while "70000" passes the
// digit test but fails the 16-bit limit. Everything else, the empty name included, gives CX_CS_BAD
// with CX_E_INCOMPLETE.
unsigned fallback(int* errctx, const char* name) {
  size_t n = strlen(name);
  bool digits = n > 0 && n <= 5;
  for (size_t i = 0; i < n && digits; i++) digits = isdigit(static_cast<unsigned char>(name[i]));
  if (digits) {
    unsigned long v = strtoul(name, nullptr, 10);
    if (v < 0x10000) return static_cast<unsigned>(v);
  }
  cx_set_error(errctx, CX_E_INCOMPLETE);
  return CX_CS_BAD;
}

}  // namespace

void cx_reset_registry(void) {
  free_cache();
  g_use_builtin = false;
}

extern "C" {

unsigned cx_cs_name2cs_num(int* errctx, const char* in, const char* registry) {
  if (!in) {
    cx_set_error(errctx, CX_E_NULLARG);
    return CX_CS_BAD;
  }
  char name[22];
  lower_name(in, name);
  // Once entries are cached the registry argument is not used, and an unlisted name does not cause
  // the file to be read.
  if (g_cache) {
    for (Entry* e = g_cache; e; e = e->next)
      if (strcmp(e->name, name) == 0) return e->number;
    return fallback(errctx, name);
  }
  if (g_use_builtin) {
    for (const auto& b : kBuiltin)
      if (strcmp(b.name, name) == 0) return b.number;
    return fallback(errctx, name);
  }
  FILE* f = open_registry(errctx, registry);
  if (!f) {
    cx_set_error(errctx, CX_E_NOTFOUND);
    return CX_CS_BAD;
  }
  char got[22];
  for (;;) {
    ReadResult r = next_name(f, got);
    if (r == kEnd) break;
    if (r == kBad) {
      fclose(f);
      cx_set_error(errctx, CX_E_FORMAT);
      return CX_CS_BAD;
    }
    if (strcmp(got, name) != 0) {
      if (!skip_rest(f)) {
        fclose(f);
        cx_set_error(errctx, CX_E_FORMAT);
        return CX_CS_BAD;
      }
      continue;
    }
    unsigned num;
    bool ok = read_number(f, &num);
    fclose(f);
    if (!ok) {
      cx_set_error(errctx, CX_E_FORMAT);
      return CX_CS_BAD;
    }
    return num;
  }
  fclose(f);
  return fallback(errctx, name);
}

// Drops the old cache before opening the file, so a failed reload leaves the built-in table in use
// and not the earlier entries. Returns 0 on success and 1 on failure.
int cx_cache_registry(int* errctx, const char* registry) {
  free_cache();
  g_use_builtin = false;
  FILE* f = open_registry(errctx, registry);
  if (!f) {
    cx_set_error(errctx, CX_E_NOTFOUND);
    g_use_builtin = true;
    return 1;
  }
  Entry* head = nullptr;
  // Appending at the tail keeps file order, so for a repeated name the first line wins, as in a
  // direct scan of the file.
  Entry** tail = &head;
  int err = 0;
  for (;;) {
    char name[22];
    ReadResult r = next_name(f, name);
    if (r == kEnd) break;
    unsigned num;
    if (r == kBad || !read_number(f, &num) || !skip_rest(f)) {
      err = CX_E_FORMAT;
      break;
    }
    Entry* e = static_cast<Entry*>(malloc(sizeof(Entry)));
    if (!e) {
      err = CX_E_NOMEM;
      break;
    }
    strcpy(e->name, name);
    e->number = static_cast<unsigned short>(num);
    e->next = nullptr;
    *tail = e;
    tail = &e->next;
  }
  fclose(f);
  // Stored even after an error, so that free_cache below can release the entries read so far.
  g_cache = head;
  if (err) {
    free_cache();
    cx_set_error(errctx, err);
    g_use_builtin = true;
    return 1;
  }
  return 0;
}

int cx_free_registry_cache(void) {
  cx_reset_registry();
  return 0;
}

}  // extern "C"
