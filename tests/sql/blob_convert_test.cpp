// TEXT values under a client-server code-set converter: a stand-in locale
// library whose client-to-server conversion upper-cases letters and treats
// 0xC3 as the first byte of a two-byte character, and whose server-to-
// client conversion doubles every byte (expansion factor 2).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "base/env.h"
#include "base/loc_backend.h"
#include "base/locale_setup.h"
#include "base/types/typed_value.h"
#include "sql/blob_locator.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "tests/sql/blob_wire_fake.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace sqltest {
namespace {

// Only the addresses of these objects matter: the fakes cast a handle back and compare pointers,
// so to_db and to_client must stay separate objects.
struct fake_object {
  int error_cell;
};
fake_object locale_obj{0}, to_db{0}, to_client{0};
int cv_count = 0;

// Succeeds for whatever name is asked for, filling in the six from_file entries as 1 and handing
// out the one shared locale.
int fake_load(const char*, int, cx_locale** out, int from_file[6]) {
  for (int i = 0; i < 6; i++) from_file[i] = 1;
  *out = reinterpret_cast<cx_locale*>(&locale_obj);
  return 0;
}
// Rewrites only the client locale of SetUp, en_US.8859-1 to en_US.819; de_DE.1252 passes through
// as it is.
int fake_short(const char* name, char* out, size_t size) {
  std::string n = name;
  if (n == "en_US.8859-1") n = "en_US.819";
  snprintf(out, size, "%s", n.c_str());
  return 0;
}
// The client and database locales get different numbers: 819 for en_US.819, 1252 for de_DE.1252.
int fake_codeset(const char* spec, unsigned* number) {
  *number = std::string(spec).find("1252") != std::string::npos ? 1252 : 819;
  return 0;
}
// The names are ignored and only the order of loading decides: the first call gives to_db, later
// ones to_client. A test that loads again must zero cv_count first.
int fake_cv_load(const char*, const char*, cx_cv_object** out) {
  *out = reinterpret_cast<cx_cv_object*>(++cv_count == 1 ? &to_db : &to_client);
  return 0;
}
// Returns 0 when the input is used up, 14 when the output is full, 7 for a cut character and 1 for
// an invalid one. Every way out sets used and written, so the caller knows where to go on.
int fake_convert(cx_cv_object* cv, const char* in, size_t n, char* out, size_t size, size_t* used,
                 size_t* written) {
  size_t i = 0, o = 0;
  int rc = 0;
  if (reinterpret_cast<fake_object*>(cv) == &to_client) {
    for (; i < n; i++) {
      // The comma expression stores both counts and then returns 14. Room is checked before
      // writing, so a doubled byte is never half written.
      if (o + 2 > size) return *used = i, *written = o, 14;
      out[o++] = in[i];
      out[o++] = in[i];
    }
  } else {
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(in[i]);
      if (c == 0xC3) {
        // The index stays on the 0xC3, so used leaves it out: "xy\xC3" gives used 2, written 2 and
        // result 7, and the caller can keep the last byte for later.
        if (i + 1 >= n) {
          rc = 7;  // the character is cut by the end of the input
          break;
        }
        if (o + 2 > size) return *used = i, *written = o, 14;
        out[o++] = in[i++];
        out[o++] = in[i++];
      } else if (c == '!') {
        // '!' plays the invalid character; it is neither used nor written.
        rc = 1;
        break;
      } else {
        if (o + 1 > size) return *used = i, *written = o, 14;
        // The byte was made unsigned above because toupper is undefined for negative values other
        // than EOF.
        out[o++] = static_cast<char>(toupper(c));
        i++;
      }
    }
  }
  *used = i;
  *written = o;
  return rc;
}
double fake_growth(cx_cv_object* cv) {
  return reinterpret_cast<fake_object*>(cv) == &to_client ? 2.0 : 1.0;
}

const loc_backend kFake = {nullptr,      fake_load,    nullptr, nullptr,      fake_short,
                           fake_codeset, fake_cv_load, nullptr, fake_convert, fake_growth,
                           nullptr,      nullptr,      nullptr, nullptr,      nullptr};

class Converted : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locales, the counter and the backend are all in place before the runtime state is asked
    // for, so the converters come from the fakes.
    env.set("HOME", dir.str()).set("CLIENT_LOCALE", "en_US.8859-1").set("DB_LOCALE", "de_DE.1252");
    env.unset("DBAPICODE");
    cv_count = 0;  // the first converter loaded is the one to the database
    loc_reset_for_test();
    loc_set_backend(&kFake);
    env_reset();
    rt = sql_runtime_state();
    ASSERT_NE(rt, nullptr);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without both
    // converters.
    ASSERT_NE(loc_cv_client_to_db(), nullptr);
    ASSERT_NE(loc_cv_db_to_client(), nullptr);
    wire = &install_fake_wire();
    sql_clear_sqlca(rt);
  }
  void TearDown() override {
    remove_fake_wire();
    loc_reset_for_test();
    loc_set_backend(nullptr);
  }
  tqtest::TempDir dir{"tqblobcv"};
  tqtest::ScopedEnv env;
  sql_runtime* rt = nullptr;
  FakeWire* wire = nullptr;
};

// The descriptor announces 3000 bytes and the factor is 2.0, so the allocated buffer must hold
// 6000; one sized from the descriptor alone would lose half the value.
TEST_F(Converted, ARuntimeBufferGrowsByTheExpansionFactor) {
  blob_desc d{};
  d.body[2] = 3000;
  unsigned char column[BLOB_DESC_WIRE_SIZE];
  blob_desc_to_wire(&d, column);
  std::string v(3000, 'q');
  wire->queue(cat({chunks_of(v, 1024), code(12)}));
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.size_or_name = -1;
  loc.sql_type = SQL_TEXT;
  short ind = 1;
  ASSERT_EQ(blob_fetch_into_locator(column, BLOB_DESC_WIRE_SIZE, &loc, &ind, rt, nullptr), 0);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(loc.size_or_name, 6000);
  EXPECT_EQ(loc.value_size, 6000);
  EXPECT_EQ(std::string(loc.buffer, 6000), std::string(6000, 'q'));
  sql_mem_free(loc.buffer);
}

// A conversion would show up as "ABC". The empty chunk is what ends a value.
TEST_F(Converted, AByteValueIsNotConverted) {
  std::string v = "abc";
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.size_or_name = 3;
  loc.buffer = v.data();
  loc.value_size = 3;
  loc.sql_type = SQL_BYTE;
  ASSERT_EQ(blob_send_locator(&loc, rt), 0);
  EXPECT_EQ(wire->sent, cat({chunk("abc"), chunk("")}));
}

TEST_F(Converted, ACharacterSplitAtAChunkBoundaryIsSentWhole) {
  // The literals are joined with + because a hex escape takes in every hex digit after it, and 'b'
  // is one. The first 1024 bytes end on the 0xC3.
  std::string v = std::string(1023, 'a') + "\xC3\xA9" + "bb";
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.size_or_name = static_cast<int>(v.size());
  loc.buffer = v.data();
  loc.value_size = static_cast<int>(v.size());
  loc.sql_type = SQL_TEXT;
  ASSERT_EQ(blob_send_locator(&loc, rt), 0);
  std::string got;
  size_t end = 0;
  std::vector<int> lengths;
  ASSERT_TRUE(parse_chunks(wire->sent, 0, &got, &end, &lengths));
  EXPECT_EQ(got, std::string(1023, 'A') + "\xC3\xA9" + "BB");
  // The lone 0xC3 is held back, leaving 1023 bytes in the first chunk; it then leads the second,
  // as 0xC3 0xA9 'B' 'B'. The 0 is the end of the value.
  EXPECT_EQ(lengths, (std::vector<int>{1023, 4, 0}));
}

TEST_F(Converted, AnInvalidCharacterAbortsTheValue) {
  std::string v = "ab!c";
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.size_or_name = 4;
  loc.buffer = v.data();
  loc.value_size = 4;
  loc.sql_type = SQL_TEXT;
  EXPECT_EQ(blob_send_locator(&loc, rt), -454);
  // The '!' stops the conversion before a chunk is written, so not even "AB" goes out, only the
  // abort code.
  EXPECT_EQ(wire->sent, code(40));
  // A value that ends inside a character is no better.
  std::string cut = "ab\xC3";
  loc.buffer = cut.data();
  loc.size_or_name = 3;
  loc.value_size = 3;
  wire->sent.clear();
  EXPECT_EQ(blob_send_locator(&loc, rt), -454);
  // Here "AB" has already been sent when the end of the value shows that the carried 0xC3 will
  // never be completed; the abort code replaces the empty chunk.
  EXPECT_EQ(wire->sent, cat({chunk("AB"), code(40)}));
}

// The carry and its count live with the caller between calls. The second call gets 2 bytes and
// returns 3, because the carried 0xC3 goes in front of them. The result is a byte count, or
// negative on failure.
TEST_F(Converted, ConvertChunkCarriesIncompleteCharacters) {
  unsigned char carry[BLOB_CARRY_MAX];
  int carried = 0;
  char out[64];
  EXPECT_EQ(blob_convert_chunk(1, carry, &carried, "xy\xC3", 3, out, 64), 2);
  EXPECT_EQ(std::string(out, 2), "XY");
  EXPECT_EQ(carried, 1);
  EXPECT_EQ(blob_convert_chunk(1, carry, &carried, "\xA9z", 2, out, 64), 3);
  EXPECT_EQ(std::string(out, 3), "\xC3\xA9Z");
  EXPECT_EQ(carried, 0);
  EXPECT_EQ(blob_convert_chunk(1, carry, &carried, "!", 1, out, 64), -23103);
}

}  // namespace
}  // namespace sqltest
