// The code-set registry and the locale specification conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"
#include "locale/cx_registry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks how code-set names become numbers and how locale specifications are turned into file
// names and normal forms built on those numbers. Registry gives each test a reset process state
// and a temporary installation directory. Its reg() writes small registry files whose paths go to
// the lookups, while a null path selects the default file or the cached table. Specs adds one
// registry for its tests and the err and out that its calls fill. The registry cache outlives a
// single call, so the state is reset before and after a test.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    cx_reset_process_state();
    env.unset("CX_PATH");
    env.set("QUELMARADIR", dir.str());
  }
  void TearDown() override { cx_reset_process_state(); }
  std::string reg(const std::string& text) {
    return dir.write("reg" + std::to_string(n++), text).string();
  }
  tqtest::TempDir dir;
  tqtest::ScopedEnv env;
  int n = 0;
};

TEST_F(Registry, LookupsInTheFile) {
  std::string r = reg("# comment\n  # indented comment\nLatin1 819\nmine 4000 trailing words\n");
  int err = 0;
  EXPECT_EQ(cx_cs_name2cs_num(&err, "latin1", r.c_str()), 819u);
  EXPECT_EQ(cx_cs_name2cs_num(&err, "LATIN1", r.c_str()), 819u);
  EXPECT_EQ(cx_cs_name2cs_num(&err, "mine", r.c_str()), 4000u);
  // A name made of digits is taken as the number itself, since no entry is called 819. 70000 is
  // refused with the same error as an unknown name.
  EXPECT_EQ(cx_cs_name2cs_num(&err, "819", r.c_str()), 819u);
  EXPECT_EQ(cx_cs_name2cs_num(&err, "70000", r.c_str()), CX_CS_BAD);
  EXPECT_EQ(err, CX_E_INCOMPLETE);
  err = 0;
  EXPECT_EQ(cx_cs_name2cs_num(&err, "nosuch", r.c_str()), CX_CS_BAD);
  EXPECT_EQ(err, CX_E_INCOMPLETE);
}

TEST_F(Registry, LastLineWithoutNewlineIsMalformed) {
  std::string r = reg("latin1 819\nmine 4000");
  int err = 0;
  EXPECT_EQ(cx_cs_name2cs_num(&err, "mine", r.c_str()), CX_CS_BAD);
  EXPECT_EQ(err, CX_E_FORMAT);
  EXPECT_EQ(cx_cs_name2cs_num(&err, "latin1", r.c_str()), 819u);
  err = 0;
  // Caching takes in the whole file, so the unterminated last line fails it, although the lookup
  // of latin1 on the line before still succeeded. err is cleared first because it holds
  // CX_E_FORMAT from the earlier lookup.
  EXPECT_NE(cx_cache_registry(&err, r.c_str()), 0);
  EXPECT_EQ(err, CX_E_FORMAT);
}

TEST_F(Registry, MissingFileFallsBackToTheBuiltInTable) {
  int err = 0;
  EXPECT_EQ(cx_cs_name2cs_num(&err, "8859-1", nullptr), CX_CS_BAD);
  EXPECT_EQ(err, CX_E_NOTFOUND);
  // The call reports failure, yet it leaves the built-in table in the cache, so the null-path
  // lookups that follow succeed until the cache is freed.
  EXPECT_NE(cx_cache_registry(&err, (dir / "none").c_str()), 0);
  EXPECT_EQ(err, CX_E_NOTFOUND);
  EXPECT_EQ(cx_cs_name2cs_num(&err, "8859-1", nullptr), 819u);
  EXPECT_EQ(cx_cs_name2cs_num(&err, "qa-unix-big5", nullptr), 57387u);
  EXPECT_EQ(cx_cs_name2cs_num(&err, "Thai620", nullptr), 57373u);
  cx_free_registry_cache();
  EXPECT_EQ(cx_cs_name2cs_num(&err, "8859-1", nullptr), CX_CS_BAD);
}

TEST_F(Registry, DefaultFileIsFoundUnderTheInstallation) {
  dir.write("csx/cm3/registry", "special 1234\n");
  int err = 0;
  EXPECT_EQ(cx_cs_name2cs_num(&err, "special", nullptr), 1234u);
  EXPECT_EQ(cx_cache_registry(&err, nullptr), 0);
  EXPECT_EQ(cx_cs_name2cs_num(&err, "special", nullptr), 1234u);
}

class Specs : public Registry {
 protected:
  void SetUp() override {
    Registry::SetUp();
    r = reg("8859-1 819\ncp1252 1252\nutf8 57372\n");
  }
  std::string r;
  char out[1024];
  int err = 0;
};

TEST_F(Specs, FileNameForms) {
  // The name is built from the lower-cased language and territory, a backslash, the code-set
  // number as four hex digits, the modifier without its @, and the extension. The registry turns
  // 8859-1 into 819, which is 0333 in hex.
  ASSERT_EQ(cx_lc_spec2lc_fname(&err, "en_US.8859-1", out, r.c_str(), nullptr), 0);
  EXPECT_STREQ(out, "en_us\\0333.lco");
  ASSERT_EQ(cx_lc_spec2lc_fname(&err, "en_US.8859-1@euro", out, r.c_str(), nullptr), 0);
  EXPECT_STREQ(out, "en_us\\0333euro.lco");
  EXPECT_EQ(cx_lc_spec2lc_fname(&err, "en_US", out, r.c_str(), nullptr), -1);
  EXPECT_EQ(err, CX_E_INCOMPLETE);
  ASSERT_EQ(cx_lc_spec2lc_fname(&err, "CX_CTYPE = en_US.8859-1 ; CX_TIME = de_DE.8859-1", out,
                                r.c_str(), "c:\\dir"),
            0);
  // With a directory, both entries get it and a 0xff byte before the file name. The literals are
  // split after \xff because the hex escape would otherwise swallow the e of en_us and the d of
  // de_de.
  EXPECT_STREQ(out,
               "CX_CTYPE = c:\\dir\xff"
               "en_us\\0333.lco ; CX_TIME = c:\\dir\xff"
               "de_de\\0333.lco");
  EXPECT_EQ(cx_lc_spec2lc_fname(&err, "CX_CTYPE = en_US.8859-1 ; CX_CTYPE = en_US.8859-1", out,
                                r.c_str(), nullptr),
            -1);
  // Both entries are valid alone, but they disagree on the code set, 819 against 1252.
  EXPECT_EQ(cx_lc_spec2lc_fname(&err, "CX_CTYPE = en_US.8859-1 ; CX_TIME = en_US.cp1252", out,
                                r.c_str(), nullptr),
            -1);
  ASSERT_EQ(cx_cs_nums2cv_fname(&err, 819, 1252, out, nullptr), 0);
  EXPECT_STREQ(out, "033304e4.cvo");
  ASSERT_EQ(cx_lc_spec2msg_dname(&err, "en_US.8859-1", out, r.c_str(), nullptr), 0);
  EXPECT_STREQ(out, "en_us\\0333");
}

TEST_F(Specs, CodeSetNumbersOfEveryForm) {
  EXPECT_EQ(cx_lc_spec2cs_num(&err, "en_US.8859-1", r.c_str()), 819u);
  EXPECT_EQ(cx_lc_spec2cs_num(&err, "cp1252", r.c_str()), 1252u);
  // The long form the library itself writes: every entry followed by " ; ".
  char longform[1024];
  ASSERT_EQ(cx_lc_short2lc_long(&err, "en_US.8859-1", longform, r.c_str()), 0);
  // The short form is repeated for six categories, in lower case but with the code-set name
  // instead of its number. The text ends without a separator, so the variant with a final one is
  // built by hand below, and both must parse.
  EXPECT_STREQ(longform,
               "CX_CTYPE = en_us.8859-1 ; CX_COLLATE = en_us.8859-1 ; CX_NUMERIC = en_us.8859-1 "
               "; CX_MONETARY = en_us.8859-1 ; CX_TIME = en_us.8859-1 ; CX_MESSAGES = "
               "en_us.8859-1");
  EXPECT_EQ(cx_lc_spec2cs_num(&err, longform, r.c_str()), 819u);
  std::string with_final = std::string(longform) + " ; ";
  EXPECT_EQ(cx_lc_spec2cs_num(&err, with_final.c_str(), r.c_str()), 819u);
  EXPECT_EQ(cx_lc_spec2cs_num(&err, "CX_CTYPE = en_US.8859-1 ; CX_TIME = en_US.utf8", r.c_str()),
            CX_CS_BAD);
  EXPECT_EQ(err, CX_E_INCOMPLETE);
}

TEST_F(Specs, PiecesAndNormalForms) {
  char lt[8], cs[8], mod[8];
  ASSERT_EQ(cx_lc_fname2lc_pieces(&err, "en_us\\0333.lco", lt, cs, mod), 0);
  EXPECT_STREQ(lt, "en_US");
  EXPECT_STREQ(cs, "819");
  EXPECT_STREQ(mod, "");
  ASSERT_EQ(cx_lc_fname2lc_pieces(&err, "de_de/04e4euro.lco", lt, cs, mod), 0);
  EXPECT_STREQ(cs, "1252");
  EXPECT_STREQ(mod, "euro");
  err = 0;
  // Two failures that return -1 alike: without a separator the text is not a locale file name and
  // err stays 0, while a digit in the language part sets an error. A caller has to read err to
  // tell them apart.
  EXPECT_EQ(cx_lc_fname2lc_pieces(&err, "en_usX0333.lco", lt, cs, mod), -1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(cx_lc_fname2lc_pieces(&err, "e1_us\\0333.lco", lt, cs, mod), -1);
  EXPECT_EQ(err, CX_E_INCOMPLETE);
  ASSERT_EQ(cx_lc_pieces2lc_spec(&err, "en_US", "819", "euro", out), 0);
  EXPECT_STREQ(out, "en_US.819@euro");
  EXPECT_EQ(cx_lc_pieces2lc_spec(&err, "en_US", "", nullptr, out), -1);
  ASSERT_EQ(_cx_lc_short_spec2lc_short_norm(&err, "EN_us.cp1252", out, r.c_str()), 0);
  EXPECT_STREQ(out, "en_US.1252");
  char longform[1024];
  ASSERT_EQ(cx_lc_short2lc_long(&err, "fr_FR.8859-1", longform, r.c_str()), 0);
  ASSERT_EQ(cx_lc_spec2lc_norm(&err, longform, out, r.c_str()), 0);
  EXPECT_EQ(std::string(out).find("CX_CTYPE = fr_FR.819 ; CX_COLLATE = fr_FR.819"), 0u);
  // 0 means the keyword form and -1 the short form. Only the form is judged, so an entry without a
  // code set passes as well.
  EXPECT_EQ(cx_is_lc_spec(&err, longform), 0);
  EXPECT_EQ(cx_is_lc_spec(&err, "fr_FR.8859-1"), -1);
  EXPECT_EQ(cx_is_lc_spec(&err, "CX_TIME = fr_FR"), 0);
  ASSERT_EQ(cx_lc_spec2lc_short(&err, longform, out, r.c_str()), 0);
  EXPECT_STREQ(out, "fr_fr.8859-1");
  ASSERT_EQ(cx_lc_spec2category(&err, longform, 3, out, r.c_str()), 0);  // 3 = CX_TIME
  EXPECT_STREQ(out, "fr_fr.8859-1");
  EXPECT_EQ(cx_lc_spec2lc_short(&err, "CX_TIME = fr_FR.8859-1", out, r.c_str()), -1);
}

TEST_F(Specs, FileNamesBackToSpecificationsCheckTheFiles) {
  // The content is no locale data, which does not matter here: the conversion needs the file to
  // exist, and de_de fails below because it does not.
  dir.write("lc/en_us/0333.lco", "x");
  std::string d = (dir / "lc").string();
  ASSERT_EQ(cx_lc_fname2lc_spec(&err, "en_us\\0333.lco", out, d.c_str()), 0);
  EXPECT_STREQ(out, "en_US.819");
  EXPECT_EQ(cx_lc_fname2lc_spec(&err, "de_de\\0333.lco", out, d.c_str()), -1);
  EXPECT_EQ(err, CX_E_NOTFOUND);
  ASSERT_EQ(cx_lc_fname2lc_spec(&err, "CX_CTYPE = en_us\\0333.lco ; CX_TIME = en_us\\0333.lco", out,
                                d.c_str()),
            0);
  EXPECT_STREQ(out, "CX_CTYPE = en_US.819 ; CX_TIME = en_US.819");
}

}  // namespace
