// The Environment key of the current server: single values with the size
// protocol, all values, assignments, and the whole environment record,
// under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/qmra_reg.h"
#include "platform/error_codes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_registry.h"

namespace {

// Checks that environment settings kept in the registry come back with the right text, length and
// result code, and that writes reach just the root they name. The fixture gives a test its own
// temporary registry and sets QUELMARASERVER to srv1, which is how the library arrives at the key
// below. A test then stores values through reg or the pf_reg calls, runs the library call, and
// compares buffers, lengths or stored values. The results used throughout are 0 for success, 234
// for a value that does not fit, 87 for a bad argument and -2 when there is no key to read. Record
// reads can move the record through the grow callback, so the tests go on with the pointer the
// call leaves behind.
const char k_env_key[] = "Software\\Quelmara\\Velora\\srv1\\Environment";

// Googletest builds a new fixture object for each test, so values stored by one test are not seen
// by the next. The registry is declared first and therefore outlives the environment override when
// the fixture is destroyed.
class RegEnv : public ::testing::Test {
 protected:
  // The name has to match the srv1 part of k_env_key. With a different name the library would look
  // in one key while the tests fill another.
  RegEnv() { env.set("QUELMARASERVER", "srv1"); }
  tqtest::TempRegistry reg;
  tqtest::ScopedEnv env;
};

// Returns the text and passes the result code out through rc. The string is built from buf
// whatever the code is, so it depends on the call leaving a terminated text there. The tests use
// it where the key exists, including the binary value that fails with an empty text.
std::string get_env(pf_hkey root, const char* name, int* rc) {
  char buf[300];
  uint32_t len = sizeof buf;
  *rc = QmraRegGetEnv(root, name, buf, &len);
  return buf;
}

TEST_F(RegEnv, MissingValueReadsAsEmptyText) {
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBPATH", "/db");
  // Starting from junk shows that the call itself empties the buffer. The length comes back as 0,
  // so not even the NUL is counted for a missing value.
  char buf[16] = "junk";
  uint32_t len = sizeof buf;
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "DBDATE", buf, &len), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(len, 0u);
}

// Three ways to have no key: nothing stored yet, no server name, and a server name that is not a
// single key name. A missing key is an error, unlike a missing value in an existing key, which
// gives 0.
TEST_F(RegEnv, MissingKeyIsMinusTwo) {
  char buf[16];
  uint32_t len = sizeof buf;
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "DBDATE", buf, &len), -2);
  env.unset("QUELMARASERVER");
  // From here on the value exists, so the next two failures can come from the server name alone.
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBDATE", "MDY4/");
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "DBDATE", buf, &len), -2);
  // A server name that is not one key name never reaches another key.
  env.set("QUELMARASERVER", "srv1\\Environment\\..");
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "DBDATE", buf, &len), -2);
}

TEST_F(RegEnv, EachRootKeepsItsOwnValues) {
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBDATE", "MDY4/");
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBPATH", "/machine");
  reg.set_string(PF_HKEY_CURRENT_USER, k_env_key, "DBDATE", "DMY4.");
  int rc = -9;
  EXPECT_EQ(get_env(PF_HKEY_LOCAL_MACHINE, "DBDATE", &rc), "MDY4/");
  EXPECT_EQ(rc, 0);
  // The same name gives a different text under each root, so the root argument decides where the
  // value is read.
  EXPECT_EQ(get_env(PF_HKEY_CURRENT_USER, "DBDATE", &rc), "DMY4.");
  EXPECT_EQ(rc, 0);
  // Reading the user's key does not fall back to the machine's value.
  EXPECT_EQ(get_env(PF_HKEY_CURRENT_USER, "DBPATH", &rc), "");
  EXPECT_EQ(rc, 0);
  // Names are found without regard to case.
  EXPECT_EQ(get_env(PF_HKEY_LOCAL_MACHINE, "dbdate", &rc), "MDY4/");
}

TEST_F(RegEnv, SizeProtocol) {
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBPATH", "//srv2/dir");
  // With a null buffer the incoming length is ignored and replaced by the size needed: 10
  // characters plus the NUL gives 11.
  uint32_t len = 12345;
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "DBPATH", nullptr, &len), 0);
  EXPECT_EQ(len, 11u);
  char buf[11];
  // One byte short. The call does not hand out a cut text: it empties the buffer, reports 234 and
  // sets the length to 11, so a caller can enlarge its buffer and call again.
  len = 10;
  // The fill makes the check of buf[0] meaningful, since the NUL can then come from nowhere but
  // the call.
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "DBPATH", buf, &len), 234);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(len, 11u);
  len = 11;
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "DBPATH", buf, &len), 0);
  EXPECT_STREQ(buf, "//srv2/dir");
  // The name and the length pointer are required, while the buffer may be null.
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, nullptr, buf, &len), 87);
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "DBPATH", buf, nullptr), 87);
}

TEST_F(RegEnv, TextStoredWithoutItsNulReadsTerminated) {
  pf_hkey k;
  ASSERT_EQ(pf_reg_create_key(PF_HKEY_LOCAL_MACHINE, k_env_key, nullptr, 0, PF_KEY_ALL_ACCESS, &k,
                              nullptr),
            0);
  // Stores 7 bytes, the letters without a NUL, which the registry accepts for a text value. The
  // reader has to add the terminator and count it in the size.
  ASSERT_EQ(pf_reg_set_value(k, "DBLANG", PF_REG_SZ, "english", 7), 0);
  pf_reg_close_key(k);
  char buf[8];
  memset(buf, 'x', sizeof buf);
  // Exactly enough: 7 letters plus the added NUL. The buffer was filled with x, so the comparison
  // below would not end correctly without that NUL.
  uint32_t len = 8;
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "DBLANG", buf, &len), 0);
  EXPECT_STREQ(buf, "english");
  len = 7;  // no room for the NUL the text needs
  EXPECT_EQ(QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "DBLANG", buf, &len), 234);
  EXPECT_EQ(len, 8u);
}

TEST_F(RegEnv, NumbersReadAsTextAndBinaryValuesAreNoText) {
  // A number of 3 is turned into the decimal text "3", so callers can treat it like any other
  // setting.
  reg.set_dword(PF_HKEY_LOCAL_MACHINE, k_env_key, "CONRETRY", 3);
  int rc = -9;
  EXPECT_EQ(get_env(PF_HKEY_LOCAL_MACHINE, "CONRETRY", &rc), "3");
  EXPECT_EQ(rc, 0);
  pf_hkey k;
  ASSERT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, k_env_key, PF_KEY_ALL_ACCESS, &k), 0);
  // Two raw bytes have no text form. The read reports the value as corrupt and gives an empty text
  // instead of passing the bytes on.
  ASSERT_EQ(pf_reg_set_value(k, "DBTEMP", PF_REG_BINARY, "\x01\x02", 2), 0);
  pf_reg_close_key(k);
  EXPECT_EQ(get_env(PF_HKEY_LOCAL_MACHINE, "DBTEMP", &rc), "");
  EXPECT_EQ(rc, PF_ERROR_REGISTRY_CORRUPT);
}

TEST_F(RegEnv, SetEnvWritesAndDeletes) {
  // The texts follow one another, each ended by a NUL; the compiler supplies the last one. Nothing
  // in the list marks its end, so the count of 3 passed below has to match the number of texts.
  const char list[] = "DBDATE=MDY4/\0DBPATH=//srv2/dir\0DBLANG=english";
  ASSERT_EQ(QmraRegSetEnv(PF_HKEY_CURRENT_USER, list, 3), 0);
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, k_env_key, "DBDATE"), "MDY4/");
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, k_env_key, "DBPATH"), "//srv2/dir");
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, k_env_key, "DBLANG"), "english");
  // Writing under the user's root leaves the machine's key without the value.
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBDATE"), "<missing>");
  // Nothing after the equals sign means delete, not store an empty text.
  ASSERT_EQ(QmraRegSetEnv(PF_HKEY_CURRENT_USER, "DBDATE=", 1), 0);
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, k_env_key, "DBDATE"), "<missing>");
  ASSERT_EQ(QmraRegSetEnv(PF_HKEY_CURRENT_USER, "DBDATE=", 1), 0);  // already gone
}

// Assignments are carried out in order and are not undone. With three texts of which the second is
// broken, the first stays written and the third is not reached, so after -1 a caller must expect a
// partly applied list.
TEST_F(RegEnv, SetEnvStopsAtATextWithoutEquals) {
  const char list[] = "DBDATE=Y4MD-\0BROKEN\0DBLANG=english";
  EXPECT_EQ(QmraRegSetEnv(PF_HKEY_LOCAL_MACHINE, list, 3), -1);
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBDATE"), "Y4MD-");
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBLANG"), "<missing>");
  // An equals sign alone is not enough: the name before it must not be empty.
  EXPECT_EQ(QmraRegSetEnv(PF_HKEY_LOCAL_MACHINE, "=value", 1), -1);
}

TEST_F(RegEnv, SetEnvOfNothingWritesNothing) {
  EXPECT_EQ(QmraRegSetEnv(PF_HKEY_CURRENT_USER, nullptr, 0), 0);
  pf_hkey k;
  // Result 2 means the key was not found, so a count of 0 does not even create an empty
  // Environment key.
  EXPECT_EQ(pf_reg_open_key(PF_HKEY_CURRENT_USER, k_env_key, PF_KEY_READ, &k), 2);
  // A null list is accepted with a count of 0, but not once the count claims a text.
  EXPECT_EQ(QmraRegSetEnv(PF_HKEY_CURRENT_USER, nullptr, 1), 87);
}

TEST_F(RegEnv, EnumerationWithTheSizeProtocol) {
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBDATE", "MDY4/");
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBPATH", "/a");
  // The explicit length keeps the embedded NULs, at the first of which a plain conversion would
  // stop. The sum is 12 + 1 for the first text, 9 + 1 for the second and 1 for the empty text that
  // closes the list: 24.
  const std::string expected = std::string("DBDATE=MDY4/\0DBPATH=/a\0", 24);
  uint32_t len = 0, count = 0;
  EXPECT_EQ(QmraRegGetEnvEnum(PF_HKEY_LOCAL_MACHINE, nullptr, &len, &count), 0);
  EXPECT_EQ(len, expected.size());
  EXPECT_EQ(count, 2u);
  // Sized to exactly what the first call reported, closing NUL included, so this also shows that
  // the reported length is sufficient.
  std::string buf(len, 'x');
  EXPECT_EQ(QmraRegGetEnvEnum(PF_HKEY_LOCAL_MACHINE, buf.data(), &len, &count), 0);
  EXPECT_EQ(buf, expected);
  // 23 bytes would hold both texts but not the closing NUL, and that already counts as too small.
  // The full 24 is reported back.
  uint32_t short_len = (uint32_t)expected.size() - 1;
  EXPECT_EQ(QmraRegGetEnvEnum(PF_HKEY_LOCAL_MACHINE, buf.data(), &short_len, &count), 234);
  EXPECT_EQ(short_len, expected.size());
  EXPECT_EQ(QmraRegGetEnvEnum(PF_HKEY_LOCAL_MACHINE, buf.data(), nullptr, &count), 87);
}

// ---- the environment record ------------------------------------------------

reg_env_record* grow_record(reg_env_record* r, size_t size) {
  // realloc may move the block, so records given to the library must come from the malloc family,
  // and older pointers to them must not be used after growth.
  return static_cast<reg_env_record*>(realloc(r, size));
}
// Stands for memory running out. It also shows when a read asks for no growth, because such a read
// does not fail with 14.
reg_env_record* refuse_grow(reg_env_record*, size_t) { return nullptr; }

// One free is enough: after a read the locale pointers point into the record's own block, and
// before a write they point at arrays owned by the test.
struct RecordDeleter {
  void operator()(reg_env_record* r) const { free(r); }
};

// The zero fill matters in both directions. A read requires null locale pointers, and a write
// takes an empty field as a request to delete its value.
reg_env_record* new_record() { return static_cast<reg_env_record*>(calloc(1, REG_ENV_FIXED_SIZE)); }

TEST(RegEnvLayout, FixedPartHoldsEveryField) {
  // 2120 bytes of fields with 4-byte pointers; here the two pointers are 8
  // bytes and aligned, so the fixed part is 2136 bytes.
  EXPECT_EQ(offsetof(reg_env_record, quelmaradir), 355u);
  // Nothing may lie between the two locale pointers and dbnls. The sum uses the pointer size so
  // that it holds for 4-byte and 8-byte pointers alike.
  EXPECT_EQ(offsetof(reg_env_record, dbnls),
            offsetof(reg_env_record, client_locale) + 2 * sizeof(char*));
  // Adding the 257 bytes of reserved4 measures to the end of that field, so the span covers the
  // whole run of fields after the pointers.
  EXPECT_EQ(offsetof(reg_env_record, reserved4) + 257 - offsetof(reg_env_record, dbnls), 1500u);
  EXPECT_EQ(sizeof(sqlhosts_reg_record), 332u);
  EXPECT_EQ(sizeof(sqlhosts_reg_record_old), 96u);
}

// Fills a record, writes it, checks the stored values, then reads into a second, empty record.
// Reading into a new one makes sure the texts come from the registry and not from the record that
// was written.
TEST_F(RegEnv, RecordWrittenThenReadBack) {
  reg_env_record* w = new_record();
  strcpy(w->quelmaraserver, "srv1");
  strcpy(w->dbpath, "//srv2/dir");
  strcpy(w->dbdate, "MDY4/");
  strcpy(w->dbmoney, "$.");
  strcpy(w->dbtime, "%H:%M");
  strcpy(w->dbtemp, "c:\\tmp");
  strcpy(w->dblang, "english");
  // Flags are stored in one form: the small y here and the "yes" in delimident both become "Y",
  // and that is what the read returns.
  w->dbansiwarn = 'y';
  strcpy(w->delimident, "yes");
  strcpy(w->quelmaradir, "c:\\quelmara");
  char client[] = "en_us.8859-1", db[] = "de_de.8859-1";
  w->client_locale = client;
  w->db_locale = db;
  strcpy(w->conretry, "3");
  strcpy(w->dbss3, "abcd");
  ASSERT_EQ(QmraRegEnv(PF_HKEY_CURRENT_USER, QMRA_WRITE, &w, grow_record), 0);
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, k_env_key, "DBANSIWARN"), "Y");
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, k_env_key, "DELIMIDENT"), "Y");
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, k_env_key, "CLIENT_LOCALE"), "en_us.8859-1");
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, k_env_key, "DBSS3"), "abcd");
  // dbcodeset was left empty, and an empty field leaves no value behind.
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, k_env_key, "DBCODESET"), "<missing>");
  free(w);

  reg_env_record* r = new_record();
  ASSERT_EQ(QmraRegEnv(PF_HKEY_CURRENT_USER, QMRA_READ, &r, grow_record), 0);
  // Ownership is taken after the call because reading the locales can move the record. An owner
  // made earlier would keep the old address and free it a second time.
  std::unique_ptr<reg_env_record, RecordDeleter> own(r);
  EXPECT_STREQ(r->quelmaraserver, "srv1");
  EXPECT_STREQ(r->dbpath, "//srv2/dir");
  EXPECT_STREQ(r->dbtemp, "c:\\tmp");
  EXPECT_EQ(r->dbansiwarn, 'Y');
  EXPECT_STREQ(r->delimident, "Y");
  EXPECT_STREQ(r->quelmaradir, "c:\\quelmara");
  EXPECT_STREQ(r->conretry, "3");
  EXPECT_STREQ(r->dbss3, "abcd");
  ASSERT_NE(r->client_locale, nullptr);
  ASSERT_NE(r->db_locale, nullptr);
  // The locale texts are appended behind the fixed part, the client's first. It takes 12
  // characters and a NUL, so the second starts 13 bytes further on. Both pointers lose their
  // meaning when the record is moved or freed.
  EXPECT_EQ(r->client_locale, r->variable);
  EXPECT_STREQ(r->client_locale, "en_us.8859-1");
  EXPECT_EQ(r->db_locale, r->client_locale + strlen(client) + 1);
  EXPECT_STREQ(r->db_locale, "de_de.8859-1");
  // The machine's key was not touched.
  pf_hkey k;
  EXPECT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, k_env_key, PF_KEY_READ, &k), 2);
}

TEST_F(RegEnv, RecordReadWithoutLocalesNeedsNoGrowth) {
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBDATE", "DMY2-");
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DELIMIDENT", "abcdefg");
  reg_env_record* r = new_record();
  reg_env_record* before = r;
  // An attempt to grow would fail with 14, so the 234 expected below shows that the record was
  // read in place.
  int rc = QmraRegEnv(PF_HKEY_LOCAL_MACHINE, QMRA_READ, &r, refuse_grow);
  std::unique_ptr<reg_env_record, RecordDeleter> own(r);
  // DELIMIDENT takes up to 4 characters: a longer value does not fit.
  EXPECT_EQ(rc, 234);
  EXPECT_EQ(r, before);
  // DBDATE is read before DELIMIDENT and stays filled although the call as a whole fails.
  EXPECT_STREQ(r->dbdate, "DMY2-");
  EXPECT_STREQ(r->delimident, "");
}

// Fields are filled in order until one does not fit. Here dbpath is kept, dbdate is left empty
// instead of being cut to 5 characters, and dbmoney is not reached even though its value would
// fit.
TEST_F(RegEnv, RecordReadStopsAtAValueTooLongForItsField) {
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBPATH", "/p");
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBDATE", "MDY4/x");  // 6 > 5 characters
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBMONEY", "$.");
  reg_env_record* r = new_record();
  // No locale is stored, so there is nothing to append and the record keeps its address. The owner
  // can therefore be made before the call.
  std::unique_ptr<reg_env_record, RecordDeleter> own(r);
  EXPECT_EQ(QmraRegEnv(PF_HKEY_LOCAL_MACHINE, QMRA_READ, &r, grow_record), 234);
  EXPECT_STREQ(r->dbpath, "/p");
  EXPECT_STREQ(r->dbdate, "");
  EXPECT_STREQ(r->dbmoney, "");
}

TEST_F(RegEnv, RecordArgumentsAndGrowthFailures) {
  reg_env_record* r = new_record();
  std::unique_ptr<reg_env_record, RecordDeleter> own(r);
  EXPECT_EQ(QmraRegEnv(PF_HKEY_LOCAL_MACHINE, 3, &r, grow_record), 87);
  EXPECT_EQ(QmraRegEnv(PF_HKEY_LOCAL_MACHINE, QMRA_READ, nullptr, grow_record), 87);
  // The arguments are in order now, but nothing has been stored yet and the key does not exist.
  EXPECT_EQ(QmraRegEnv(PF_HKEY_LOCAL_MACHINE, QMRA_READ, &r, grow_record), -2);
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DB_LOCALE", "en_us.8859-1");
  // A stored locale needs room behind the fixed part. When the callback returns null the old block
  // is still valid, so own keeps holding the right address.
  EXPECT_EQ(QmraRegEnv(PF_HKEY_LOCAL_MACHINE, QMRA_READ, &r, refuse_grow), 14);
  char text[] = "x";
  r->client_locale = text;  // a read needs the locale pointers null
  EXPECT_EQ(QmraRegEnv(PF_HKEY_LOCAL_MACHINE, QMRA_READ, &r, grow_record), 87);
  // Cleared so that the last 87 can come from nothing but the dbdate field.
  r->client_locale = nullptr;
  // A field that is not a text within its width is not written.
  memset(r->dbdate, 'M', sizeof r->dbdate);
  EXPECT_EQ(QmraRegEnv(PF_HKEY_LOCAL_MACHINE, QMRA_WRITE, &r, grow_record), 87);
}

// The record describes the whole environment: a write with empty fields and null locale pointers
// removes values that were there before. To change one setting, read the record first and write it
// back.
TEST_F(RegEnv, RecordWriteOfEmptyFieldsDeletesTheirValues) {
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBDATE", "MDY4/");
  reg.set_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DB_LOCALE", "en_us.8859-1");
  reg_env_record* r = new_record();
  std::unique_ptr<reg_env_record, RecordDeleter> own(r);
  ASSERT_EQ(QmraRegEnv(PF_HKEY_LOCAL_MACHINE, QMRA_WRITE, &r, grow_record), 0);
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DBDATE"), "<missing>");
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, k_env_key, "DB_LOCALE"), "<missing>");
}

}  // namespace

namespace {

// Lists the names of the values in a key, sorted so that the result does not depend on the
// registry's order. A key that cannot be opened gives an empty list, the same as a key without
// values.
std::vector<std::string> value_names(pf_hkey root, const char* key) {
  std::vector<std::string> names;
  pf_hkey k;
  if (pf_reg_open_key(root, key, PF_KEY_READ, &k) != 0) return names;
  for (uint32_t i = 0;; i++) {
    char name[256];
    // Must be set again on every pass: the call takes the buffer size in it and returns the length
    // of the name, which the string below is built from.
    uint32_t size = sizeof name;
    if (pf_reg_enum_value(k, i, name, &size, nullptr, nullptr, nullptr) != 0) break;
    names.emplace_back(name, size);
  }
  pf_reg_close_key(k);
  std::sort(names.begin(), names.end());
  return names;
}

// Every field written gets the value name of its resource text, in the
// case the resource table gives it.
TEST_F(RegEnv, RecordFieldsAreNamedByTheResourceTexts) {
  reg_env_record* w = new_record();
  std::unique_ptr<reg_env_record, RecordDeleter> own(w);
  char* base = reinterpret_cast<char*>(w);
  // Put "1" into every text field: walk the record's layout field by field.
  const size_t texts[] = {
      offsetof(reg_env_record, quelmaraserver), offsetof(reg_env_record, dbpath),
      offsetof(reg_env_record, dbdate),         offsetof(reg_env_record, dbmoney),
      offsetof(reg_env_record, dbtime),         offsetof(reg_env_record, dbtemp),
      offsetof(reg_env_record, dblang),         offsetof(reg_env_record, quelmaradir),
      offsetof(reg_env_record, dbnls),          offsetof(reg_env_record, collchar),
      offsetof(reg_env_record, lang),           offsetof(reg_env_record, lc_collate),
      offsetof(reg_env_record, lc_ctype),       offsetof(reg_env_record, lc_monetary),
      offsetof(reg_env_record, lc_numeric),     offsetof(reg_env_record, lc_time),
      offsetof(reg_env_record, conretry),       offsetof(reg_env_record, contime),
      offsetof(reg_env_record, delimident),     offsetof(reg_env_record, quelmarasqlhosts),
      offsetof(reg_env_record, fet_buff_size),  offsetof(reg_env_record, cc8bitlevel),
      offsetof(reg_env_record, esqlmf),         offsetof(reg_env_record, cx_date),
      offsetof(reg_env_record, cx_datetime),    offsetof(reg_env_record, dbalsbc),
      offsetof(reg_env_record, dbapicode),      offsetof(reg_env_record, dbasciibc),
      offsetof(reg_env_record, dbcentury),      offsetof(reg_env_record, dbcodeset),
      offsetof(reg_env_record, dbconnect),      offsetof(reg_env_record, dbcsconv),
      offsetof(reg_env_record, dbcsoverride),   offsetof(reg_env_record, dbcswidth),
      offsetof(reg_env_record, dbfltmsk),       offsetof(reg_env_record, dbmoneyscale),
      offsetof(reg_env_record, dbss2),          offsetof(reg_env_record, dbss3),
  };
  // One character is enough, since the zero fill behind it ends the text.
  for (size_t off : texts) base[off] = '1';
  // This field is a single character, not a text, so it is set apart from the loop.
  w->dbansiwarn = '1';
  char loc[] = "1";
  // Both locales may share one array because a write just reads them.
  w->client_locale = loc;
  w->db_locale = loc;
  ASSERT_EQ(QmraRegEnv(PF_HKEY_LOCAL_MACHINE, QMRA_WRITE, &w, grow_record), 0);
  std::vector<std::string> expected = {
      "CC8BITLEVEL",     "CLIENT_LOCALE", "COLLCHAR",  "CONRETRY",    "CONTIME",
      "CX_DATE",         "CX_DATETIME",   "DBALSBC",   "DBANSIWARN",  "DBAPICODE",
      "DBASCIIBC",       "DBCENTURY",     "DBCODESET", "DBCONNECT",   "DBCSCONV",
      "DBCSOVERRIDE",    "DBCSWIDTH",     "DBDATE",    "DBFLTMSK",    "DBLANG",
      "DBMONEY",         "DBMONEYSCALE",  "DBNLS",     "DBPATH",      "DBSS2",
      "DBSS3",           "DBTEMP",        "DBTIME",    "DB_LOCALE",   "DELIMIDENT",
      "ESQLMF",          "FET_BUFF_SIZE", "LANG",      "LC_COLLATE",  "LC_CTYPE",
      "LC_MONETARY",     "LC_NUMERIC",    "LC_TIME",   "QUELMARADIR", "QUELMARASERVER",
      "QUELMARASQLHOSTS"};
  std::sort(expected.begin(), expected.end());
  // The 38 text fields, dbansiwarn and the two locales make 41 names. Comparing whole lists
  // catches a missing name, a wrongly spelled one and an extra one. A new field needs an entry in
  // both tables.
  EXPECT_EQ(value_names(PF_HKEY_LOCAL_MACHINE, k_env_key), expected);
  pf_hkey k;
  ASSERT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, k_env_key, PF_KEY_READ, &k), 0);
  pf_reg_key_info info{};
  ASSERT_EQ(pf_reg_query_info(k, &info), 0);
  // The key did not exist before the write, so its class was set by the library when it created
  // the key.
  EXPECT_STREQ(info.key_class, "Quelmara Registry Info");
  pf_reg_close_key(k);
}

}  // namespace
