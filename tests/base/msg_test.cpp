// Message catalogs: the reader over both index kinds, the lookup and its
// fallback texts, the number map, the path search, message tables and the
// version option.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/msg.h"
#include "base/msg_catalog.h"
#include "base/thread_status.h"
#include "base/version.h"
#include "tests/base/catalog_writer.h"
#include "tests/base/locale_data.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using tqtest::make_catalog;
using tqtest::ScopedEnv;
using tqtest::TempDir;

namespace {

// An installation tree with catalogs in msg/en_us/0333 and nothing else
// that the search could find.
struct Tree {
  // Declared before env, so the directory exists when the constructor points QUELMARADIR at it,
  // and it is destroyed only after env.
  TempDir dir{"tqmsg"};
  ScopedEnv env;
  Tree() {
    env.set("QUELMARADIR", dir.str());
    env.unset("DBLANG").unset("CLIENT_LOCALE").unset("DBNLS").unset("LANG");
    env.set("HOME", dir.str());
    // A message lookup runs the client locale set-up first and reports its failure instead of the
    // text, so the tree needs locale data even for tests about messages only.
    tqtest::link_locale_data(dir.path());
    // Comes after the environment is ready, so the first lookup of the test starts afresh on this
    // tree.
    msg_reset();
  }
  void put(const std::string& rel, const std::string& bytes) { dir.write(rel, bytes); }
  void put_default(const std::string& file, const std::string& bytes) {
    put("msg/en_us/0333/" + file, bytes);
  }
};

// A path of the search in native form (the derived message directories
// are written the system's way, with a backslash).
std::string native(const char* p) {
  // A null path becomes visible text, since building a std::string from a null pointer is
  // undefined. The comparison then fails with a readable value.
  std::string s = p ? p : "(null)";
  for (auto& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

std::string text_of(int n) { return "text " + std::to_string(n) + "\n"; }

std::string lookup(int n, int* status, int size = 160) {
  std::vector<char> buf(size);
  *status = msg_get(n, buf.data(), size);
  return buf.data();
}

}  // namespace

TEST(MsgFileRanges, MapsAbsoluteNumbersToCatalogs) {
  // The sign is ignored when the file is chosen: -1227 and -201 find their files as positive
  // numbers would. A number without a row gives -3 but still names os.iem, and that is the catalog
  // the lookup then tries. Several rows sit on range edges, such as 5824 in sql.iem and 5825 in no
  // range, or 32766 and 32767.
  struct Case {
    int number;
    const char* file;
    int status;
  } cases[] = {
      {1, "os.iem", 0},          {-79, "os.iem", 0},         {80, "os.iem", -3},
      {100, "isam.iem", 0},      {-1227, "values.iem", 0},   {-201, "sql.iem", 0},
      {1820, "sqli.iem", 0},     {5824, "sql.iem", 0},       {5825, "os.iem", -3},
      {14588, "css.iem", 0},     {16200, "tqbulk.iem", 0},   {19001, "tooltext.iem", 0},
      {21000, "dozovi.iem", 0},  {21269, "tooltext.iem", 0}, {-23101, "cals.iem", 0},
      {-25507, "netsrv.iem", 0}, {25600, "nerm.iem", 0},     {-27001, "net.iem", 0},
      {32765, "os.iem", 0},      {32766, "os.iem", 0},       {32767, "os.iem", -3},
      {33500, "util.iem", 0},    {42306, "tooltext.iem", 0}, {42350, "os.iem", -3},
      {0, "os.iem", -3},
  };
  for (const auto& c : cases) {
    const char* file = nullptr;
    EXPECT_EQ(msg_file_for_number(c.number, &file), c.status) << c.number;
    EXPECT_STREQ(file, c.file) << c.number;
  }
  // The rows are in ascending order of low and none is empty.
  for (const msg_file_range* r = msg_file_ranges; r->group != 0; r++) {
    EXPECT_LE(r->low, r->high);
    // A row with group 0 ends the table. It is left out of the order check, because its low value
    // belongs to no range.
    if (r[1].group != 0) {
      EXPECT_LT(r->low, r[1].low);
    }
  }
}

// Every number of catalogs of both kinds and several counts is found, and
// the gaps around each number are not.
TEST(MsgCatalogReader, FindsEveryNumberAndNoGap) {
  // Both index kinds must behave alike. The counts include a single entry and the values on either
  // side of 8.
  for (char kind : {'h', 'i'}) {
    for (int count : {1, 7, 8, 9, 100}) {
      std::vector<std::pair<int, std::string>> entries;
      for (int i = 0; i < count; i++) {
        // A step of 3 keeps n - 1 and n + 1 from ever hitting a neighbouring entry, so both probes
        // must miss. With 100 entries the numbers run from -300 to -3.
        int n = -300 + i * 3;  // gaps of two between numbers, both signs
        entries.emplace_back(n, text_of(n));
      }
      std::string bytes = make_catalog(kind, entries);
      // The stream reads straight from the string's storage, so bytes must stay alive and
      // unchanged until the catalog is closed.
      FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
      msg_catalog cat{};
      ASSERT_EQ(msg_cat_attach(&cat, f), 0);
      EXPECT_EQ(cat.count, count);
      for (const auto& [n, t] : entries) {
        for (int probe : {n, n - 1, n + 1}) {
          msg_index_entry e{};
          int rc = msg_cat_find(&cat, probe, &e);
          if (probe == n) {
            ASSERT_EQ(rc, 0) << kind << " count " << count << " number " << n;
            char buf[64];
            int len = 0;
            ASSERT_EQ(msg_cat_read_text(&cat, &e, buf, sizeof buf, &len), 0);
            EXPECT_EQ(buf, t);
            // The length counts the newline but not the terminator.
            EXPECT_EQ(len, static_cast<int>(t.size()));
          } else {
            EXPECT_EQ(rc, MSG_NOT_FOUND) << kind << " count " << count << " probe " << probe;
          }
        }
      }
      msg_cat_close(&cat);
      // The block is not released by msg_cat_close; whoever owns the catalog structure frees it.
      // Starting from a zeroed structure keeps this valid when no block was allocated, as freeing
      // null does nothing.
      free(cat.block);
    }
  }
}

// The search reads blocks of at most the entries left in the index: text
// bytes right after the index are never taken for entries.
TEST(MsgCatalogReader, TextBytesAfterTheIndexAreNeverReadAsEntries) {
  // The index holds nine entries, 1 to 9, and the first text follows it directly. That text is
  // built with an explicit length because it contains zero bytes.
  std::vector<std::pair<int, std::string>> entries;
  // The first text's bytes, read as an 'h' entry, would be number 0x7000.
  entries.emplace_back(1, std::string("\x70\x00\x00\x02\x00\x00\x00\x04\n", 9));
  for (int n = 2; n <= 9; n++) entries.emplace_back(n, text_of(n));
  std::string bytes = make_catalog('h', entries);
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  msg_catalog cat{};
  ASSERT_EQ(msg_cat_attach(&cat, f), 0);
  msg_index_entry e{};
  // 0x7000 is larger than every number in the index, so the search is driven to its end, where the
  // planted bytes would look like a match.
  EXPECT_EQ(msg_cat_find(&cat, 0x7000, &e), MSG_NOT_FOUND);
  EXPECT_EQ(msg_cat_find(&cat, 9, &e), 0);
  msg_cat_close(&cat);
  free(cat.block);
}

TEST(MsgCatalogReader, LongIndexHoldsNumbersBeyondSixteenBits) {
  std::string bytes = make_catalog('i', {{-70000, "minus\n"}, {16201, "mid\n"}, {70000, "plus\n"}});
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  msg_catalog cat{};
  ASSERT_EQ(msg_cat_attach(&cat, f), 0);
  msg_index_entry e{};
  EXPECT_EQ(msg_cat_find(&cat, 70000, &e), 0);
  EXPECT_EQ(msg_cat_find(&cat, -70000, &e), 0);
  // 70000 - 65536 is 4464, the number that 70000 would become if it were cut to 16 bits. It must
  // not be found.
  EXPECT_EQ(msg_cat_find(&cat, 70000 - 65536, &e), MSG_NOT_FOUND);
  msg_cat_close(&cat);
  free(cat.block);
}

TEST(MsgCatalogReader, RejectsBadHeadersAndOutOfFileData) {
  // A header has four bytes: 0xfe, the kind letter and a two-byte count. The rows break it by an
  // empty file, a missing rest, an unknown kind and a wrong first byte. The last row is valid with
  // a count of zero. The lengths are explicit because the headers contain zero bytes.
  struct Case {
    std::string bytes;
    int attach;
  } cases[] = {
      {"", MSG_BAD_HEADER},
      {"\xfe", MSG_BAD_HEADER},
      {std::string("\xfe"
                   "x\0\1",
                   4),
       MSG_BAD_HEADER},
      {std::string("\xff"
                   "h\0\1",
                   4),
       MSG_BAD_HEADER},
      {std::string("\xfe"
                   "h\0\0",
                   4),
       0},
  };
  for (auto& c : cases) {
    // A memory stream of size 0 may be refused, so the empty case first opens a one-byte
    // placeholder and then replaces it with an empty temporary file.
    FILE* f = fmemopen(c.bytes.empty() ? nullptr : c.bytes.data(),
                       c.bytes.empty() ? 1 : c.bytes.size(), "rb");
    if (c.bytes.empty()) {
      // An empty file.
      fclose(f);
      f = tmpfile();
    }
    msg_catalog cat{};
    EXPECT_EQ(msg_cat_attach(&cat, f), c.attach);
    // An index without entries is a valid catalog in which every search simply misses.
    if (c.attach == 0) {
      msg_index_entry e{};
      EXPECT_EQ(msg_cat_find(&cat, 1, &e), MSG_NOT_FOUND);
    }
    msg_cat_close(&cat);
    free(cat.block);
  }

  // An index that claims more entries than the file holds: a short read.
  std::string big(
      "\xfe"
      "i\xff\xff",
      4);
  // The header claims 65535 entries but only ten bytes follow. Attaching still succeeds, since the
  // count is not compared with the file size there; the search is what meets the end of the file.
  big += std::string(10, '\0');
  FILE* f = fmemopen(big.data(), big.size(), "rb");
  msg_catalog cat{};
  ASSERT_EQ(msg_cat_attach(&cat, f), 0);
  msg_index_entry e{};
  EXPECT_EQ(msg_cat_find(&cat, 5, &e), MSG_SHORT_READ);

  // A text offset beyond the end of the file.
  std::string bad = make_catalog('h', {{1, "abc\n"}});
  // Cutting two bytes shortens only the text, from "abc" and its newline to "ab". The index entry
  // stays whole, so the number is found and reading its text is what fails. The buffer must then
  // be empty and not hold the two bytes that could be read.
  bad.resize(bad.size() - 2);
  FILE* g = fmemopen(bad.data(), bad.size(), "rb");
  msg_catalog cat2{};
  ASSERT_EQ(msg_cat_attach(&cat2, g), 0);
  ASSERT_EQ(msg_cat_find(&cat2, 1, &e), 0);
  char buf[16];
  int len = 0;
  EXPECT_EQ(msg_cat_read_text(&cat2, &e, buf, sizeof buf, &len), MSG_SHORT_READ);
  EXPECT_STREQ(buf, "");
  msg_cat_close(&cat);
  free(cat.block);
  msg_cat_close(&cat2);
  free(cat2.block);
}

TEST(MsgLookup, TextIsCutToTheBufferAndReportsItsLength) {
  Tree t;
  // The text is 40 bytes with its newline. A buffer of 10 takes nine of them and the terminator,
  // while the reported length stays 40, so a caller can see how much room the whole text needs.
  std::string forty(39, 'x');
  forty += "\n";
  t.put_default("tooltext.iem", make_catalog('h', {{19001, forty}}));
  char buf[10];
  int len = 0;
  EXPECT_EQ(msg_get_len(19001, buf, sizeof buf, &len), MSG_TRUNCATED);
  EXPECT_EQ(std::string(buf), std::string(9, 'x'));
  EXPECT_EQ(len, 40);
}

TEST(MsgLookup, GetTextAndAllocAgree) {
  Tree t;
  t.put_default("tooltext.iem", make_catalog('h', {{19001, "Usage: %s\n"}, {19002, "\n"}}));
  int status = 0;
  EXPECT_EQ(lookup(19001, &status), "Usage: %s\n");
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(msg_text(19001), "Usage: %s\n");
  // msg_text keeps the final newline and msg_alloc removes it.
  EXPECT_STREQ(msg_alloc(19001, nullptr), "Usage: %s");
  // A text that is only its newline becomes empty.
  EXPECT_STREQ(msg_alloc(19002, nullptr), "");
}

TEST(MsgLookup, MissingCatalogGivesTheCannotOpenText) {
  Tree t;
  int status = 0;
  // No catalog exists in the tree yet, not even os.iem, so the fallback text is the built-in one.
  std::string text = lookup(-1227, &status);
  EXPECT_EQ(status, MSG_CANNOT_OPEN);
  EXPECT_EQ(text, "Cannot open file 'values.iem'\n");
  // With os.iem present its 32765 text is used.
  t.put_default("os.iem", make_catalog('h', {{32765, "No catalog %s here.\n"},
                                             {32766, "No text for %d.\n"}}));
  // Needed after a catalog is added between two lookups, so that the next one starts over and can
  // find the new file.
  msg_reset();
  text = lookup(-1227, &status);
  EXPECT_EQ(status, MSG_CANNOT_OPEN);
  EXPECT_EQ(text, "No catalog values.iem here.\n");
}

TEST(MsgLookup, UnknownNumberGivesTheUnknownNumberText) {
  Tree t;
  t.put_default("tooltext.iem", make_catalog('h', {{19001, "a\n"}}));
  int status = 0;
  // 19005 lies in the range of tooltext.iem, which is present but lacks the number. That gives
  // MSG_NOT_FOUND, where a missing file gives MSG_CANNOT_OPEN.
  EXPECT_EQ(lookup(19005, &status), "Unknown error message number '19005'\n");
  EXPECT_EQ(status, MSG_NOT_FOUND);
  t.put_default("os.iem", make_catalog('h', {{32766, "No text for %d.\n"}}));
  msg_reset();
  EXPECT_EQ(lookup(19005, &status), "No text for 19005.\n");
}

TEST(MsgLookup, FallbackTextsWithWrongConversionsAreNotUsedAsFormats) {
  Tree t;
  // The text of 32765 is formatted with a file name and that of 32766 with a number, so only a
  // single %s or a single %d fits. Other conversions would read arguments that were not passed,
  // and %n would write to memory. Such texts are passed over in favour of the built-in ones.
  t.put_default("os.iem", make_catalog('h', {{32765, "bad %d %s\n"}, {32766, "bad %s%n\n"}}));
  t.put_default("tooltext.iem", make_catalog('h', {{19001, "a\n"}}));
  int status = 0;
  EXPECT_EQ(lookup(19005, &status), "Unknown error message number '19005'\n");
  EXPECT_EQ(lookup(-1227, &status), "Cannot open file 'values.iem'\n");
}

// These two numbers supply the fallback texts. If they used the fallback themselves, a missing
// os.iem would make the lookup call itself again, so they end with an empty text and -1.
TEST(MsgLookup, FailuresOfTheFallbackNumbersThemselvesGiveNoText) {
  Tree t;
  int status = 0;
  EXPECT_EQ(lookup(32765, &status), "");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(lookup(32766, &status), "");
  EXPECT_EQ(status, -1);
}

TEST(MsgLookup, BadHeaderIsReported) {
  Tree t;
  t.put_default("tooltext.iem",
                "\xfe"
                "q\0\1garbage");
  int status = 0;
  lookup(19001, &status);
  EXPECT_EQ(status, MSG_BAD_HEADER);
}

TEST(MsgLookup, NumberWithoutRowIsLookedUpInOsCatalog) {
  Tree t;
  t.put_default("os.iem", make_catalog('h', {{-5000, "from os\n"}}));
  int status = 0;
  EXPECT_EQ(lookup(-5000, &status), "from os\n");
  EXPECT_EQ(status, 0);
}

TEST(MsgLookup, NoStatusRecordGivesMinus406) {
  Tree t;
  // On a thread of its own, which has no status record yet (this one may
  // have made its record in an earlier test).
  std::thread th([] {
    // Makes the creation of the status record fail. Functions that return a status then give an
    // error code and those that return a pointer give null. The setting is taken back before the
    // thread ends.
    thread_status_fail_for_test(1);
    char buf[16];
    EXPECT_EQ(msg_get(19001, buf, sizeof buf), BASE_E_NOMEM);
    EXPECT_EQ(msg_text(19001), nullptr);
    EXPECT_EQ(msg_find_path("os.iem", nullptr), nullptr);
    EXPECT_EQ(loc_status_get(), -406);
    EXPECT_EQ(conv_status_get(), -406);
    thread_status_fail_for_test(0);
  });
  th.join();
}

TEST(MsgTable, LoadsEverySlotOrReportsTheFirstMissingNumber) {
  Tree t;
  t.put_default("tooltext.iem",
                make_catalog('h', {{19001, "one\n"}, {19002, "two\n"}, {19004, "four\n"}}));
  char* a = nullptr;
  char* b = nullptr;
  char* c = nullptr;
  char* d = nullptr;
  // An entry with a null slot ends the table.
  msg_table_entry table[] = {{&a, 19001}, {&b, 19002}, {&c, 19003}, {&d, 19004}, {nullptr, 0}};
  // Loading stops at the first missing number and returns it. The slots before it keep their
  // texts, while d stays null although 19004 exists.
  EXPECT_EQ(msg_table_load(table), 19003);
  EXPECT_STREQ(a, "one");
  EXPECT_STREQ(b, "two");
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(d, nullptr);
  msg_table_entry good[] = {{&a, 19004}, {&b, 19001}, {nullptr, 0}};
  EXPECT_EQ(msg_table_load(good), 0);
  // The slot already held "one" from the first table; a later load replaces it.
  EXPECT_STREQ(a, "four");
}

TEST(MsgTable, BuiltinTableNeedsItsFourNumbers) {
  Tree t;
  t.put_default("os.iem", make_catalog('h', {{32766, "No text for %d.\n"}}));
  // The built-in table draws on two catalogs: 32766 from os.iem, then 1202 to 1204 from
  // values.iem. The texts are stored without their newline.
  t.put_default("values.iem", make_catalog('h', {{1202, "a\n"}, {1203, "b\n"}, {1204, "c\n"}}));
  EXPECT_EQ(msg_table_load_builtin(), 0);
  EXPECT_STREQ(msg_builtin_texts[0], "No text for %d.");
  EXPECT_STREQ(msg_builtin_texts[3], "c");
}

TEST(MsgTable, FallsBackToTheEnglishLocaleDirectory) {
  Tree t;
  t.env.set("DBLANG", "fr_FR.8859-1");
  // The French directory exists but holds only values.iem, so the search for tooltext.iem has to
  // move on to the English directory.
  t.put("msg/fr_FR.8859-1/values.iem", make_catalog('h', {{1203, "b\n"}}));
  t.put("msg/en_US.8859-1/tooltext.iem", make_catalog('h', {{19001, "english\n"}}));
  char* a = nullptr;
  msg_table_entry table[] = {{&a, 19001}, {nullptr, 0}};
  EXPECT_EQ(msg_table_load(table), 0);
  EXPECT_STREQ(a, "english");
}

// The candidates of the path search, in order, over a temporary tree.
TEST(MsgFindPath, CandidatesInOrder) {
  Tree t;
  t.env.set("DBLANG", "de");
  t.env.set("CLIENT_LOCALE", "xx_YY.utf8");
  std::vector<std::string> order = {
      "msg/de/f.iem",           "de/f.iem",  "msg/xx_YY.utf8/f.iem", "msg/en_us/0333/f.iem",
      "msg/en_US.8859-1/f.iem", "msg/f.iem", "msg/english/f.iem"};
  for (const auto& p : order) t.put(p, "x");
  // All candidates exist at first. Each round must find the best one left and then deletes it,
  // which exposes the next. msg_reset keeps an earlier result from answering for the new state.
  for (const auto& p : order) {
    msg_reset();
    const char* got = msg_find_path("f.iem", nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), t.dir.str() + "/" + p);
    std::filesystem::remove(t.dir / p);
  }
  msg_reset();
  // Nothing found is an empty string; a null pointer is kept for failures such as an overlong
  // path.
  EXPECT_STREQ(msg_find_path("f.iem", nullptr), "");
}

TEST(MsgFindPath, UnsetLanguageAndLocaleTryTheTreeRoot) {
  Tree t;
  t.put("f.iem", "x");
  EXPECT_EQ(std::string(msg_find_path("f.iem", nullptr)), t.dir.str() + "/f.iem");
}

TEST(MsgFindPath, TrailingSlashOfQuelmaradirIsNotDoubled) {
  Tree t;
  t.env.set("QUELMARADIR", t.dir.str() + "/");
  t.put_default("f.iem", "x");
  msg_reset();
  EXPECT_EQ(native(msg_find_path("f.iem", nullptr)), t.dir.str() + "/msg/en_us/0333/f.iem");
}

// Both files exist, so the result shows that the argument takes the place of DBLANG and is not
// merely tried after it.
TEST(MsgFindPath, LocaleArgumentReplacesTheLanguage) {
  Tree t;
  t.env.set("DBLANG", "de");
  t.put("msg/de/f.iem", "x");
  t.put("msg/en_US.8859-1/f.iem", "x");
  EXPECT_EQ(std::string(msg_find_path("f.iem", "en_US.8859-1")),
            t.dir.str() + "/msg/en_US.8859-1/f.iem");
}

// msg/de/f.iem exists but must be ignored, because DBNLS is unset and LANG therefore has no
// effect.
TEST(MsgFindPath, LangCountsOnlyUnderDbnls) {
  Tree t;
  t.env.set("LANG", "de");
  t.put("msg/de/f.iem", "x");
  t.put_default("f.iem", "x");
  EXPECT_EQ(native(msg_find_path("f.iem", nullptr)), t.dir.str() + "/msg/en_us/0333/f.iem");
}

TEST(MsgFindPath, LanguageOrLocaleCannotLeaveTheMessageDirectories) {
  TempDir outside("tqout");
  outside.write("f.iem", "x");
  // The values cover parent steps and both kinds of separator.
  for (const char* bad : {"../../x", "..", "a/b", "a\\b", "x/../.."}) {
    Tree t;
    t.env.set("DBLANG", bad);
    t.env.set("CLIENT_LOCALE", bad);
    // These files lie where a plain joining of the value to the path would lead: "a/b" to msg/a/b
    // or a/b, and ".." from msg to the tree root. An empty result shows that the value was refused
    // and not that the files were missing.
    t.put("msg/a/b/f.iem", "x");
    t.put("a/b/f.iem", "x");
    t.put("f.iem", "x");
    msg_reset();
    const char* got = msg_find_path("f.iem", nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "") << bad;
  }
  Tree t;
  t.put_default("f.iem", "x");
  // The file name is held to the same rule, and an empty name is refused too.
  for (const char* bad : {"../f.iem", "a/f.iem", "a\\f.iem", ""})
    EXPECT_STREQ(msg_find_path(bad, nullptr), "") << bad;
}

TEST(MsgFindPath, OverlongNamesGiveUp) {
  Tree t;
  // Tree path and name together make 102 characters, for which the search gives up with null. One
  // character less is accepted and gives a non-null result, even though no such file exists. The
  // subtraction is unsigned, so the temporary path must be shorter than 102 characters.
  std::string name(102 - t.dir.str().size(), 'n');
  EXPECT_EQ(msg_find_path(name.c_str(), nullptr), nullptr);
  name.pop_back();
  EXPECT_NE(msg_find_path(name.c_str(), nullptr), nullptr);
}

TEST(VersionOption, DashVAloneprintsTheBannerAndExitsZero) {
  // The option counts only when it is the sole argument, that is, when the count is 2. Otherwise
  // the function returns 0 and the program goes on. A match ends the process, so that case runs in
  // a child under EXPECT_EXIT.
  EXPECT_EQ(version_option(3, "-V", TQ_VERSION_BANNER), 0);
  EXPECT_EQ(version_option(2, "-x", TQ_VERSION_BANNER), 0);
  EXPECT_EQ(version_option(1, nullptr, TQ_VERSION_BANNER), 0);
  EXPECT_EXIT(version_option(2, "-v", TQ_VERSION_BANNER), ::testing::ExitedWithCode(0), "");
}

TEST(VersionOption, BannerGoesToStandardOutput) {
  // Text still buffered at the fork would be copied into the child and written a second time when
  // it exits.
  fflush(stdout);
  testing::internal::CaptureStdout();
  pid_t pid = fork();
  // The child ends inside version_option, which prints the banner and exits, so it does not go on
  // to the checks below.
  if (pid == 0) version_option(2, "-V", TQ_VERSION_BANNER);
  int st = 0;
  // Waiting comes before the capture is read, so that the child's output is complete by then.
  waitpid(pid, &st, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(out, "QUELMARA-SQL Version 7.30.TC3  \n");
}
