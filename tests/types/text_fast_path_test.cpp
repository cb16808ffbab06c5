// DATE and DECIMAL text written and read by their direct paths against the
// general ones they stand in for: under every shipped client locale and
// many date formats, date_to_text writes what the locale's time formatter
// writes for the same format (buffers too small included) and reads it
// back; the settings' compiled format follows a change of setting; plain
// number texts read as the same texts in the general form.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "base/loc_backend.h"
#include "base/locale_setup.h"
#include "base/types/date.h"
#include "base/types/date_settings.h"
#include "base/types/decimal.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"
#include "locale/cx_errors.h"
#include "locale/cx_setlocale.h"
#include "tests/support/scoped_env.h"
#include "tests/types/installed_locales.h"

namespace {

const char* const kLocales[] = {"en_US.8859-1", "en_US.cp1252", "en_US.utf8",
                                "ja_JP.sjis",   "ja_JP.ujis",   "th_TH.thai620"};

// The general path: the settings' format through the locale's formatter.
std::string general_text(date_value d, size_t size, int* rc) {
  const char* format = nullptr;
  *rc = date_settings_get(&format, nullptr, nullptr);
  if (*rc != 0) return "";
  date_mdy mdy;
  *rc = date_to_mdy(d, &mdy);
  if (*rc != 0) return "";
  types_tm tm;
  memset(&tm, 0, sizeof tm);
  tm.mday = mdy.day;
  tm.month = mdy.month - 1;
  tm.year = mdy.year - 1900;
  tm.wday = date_weekday(d);
  std::string buf(size, '\0');
  int err = 0;
  int n = types_locale()->time_format(buf.data(), size, format, &tm, &err);
  if (n == 0 && err != 0) {
    *rc = tqtypes::date_status_from_locale(err);
    return "";
  }
  return std::string(buf.c_str());
}

struct Settings {
  const char* dbdate;  // null: unset
  const char* cx_date;
};

const Settings kSettings[] = {
    {nullptr, nullptr},       {"MDY4/", nullptr},     {"DMY2-", nullptr},     {"Y4MD.", nullptr},
    {"Y2DM0", nullptr},       {"MDY4", nullptr},      {nullptr, "%d.%m.%iY"}, {nullptr, "%Y%m%d"},
    {nullptr, "%y/%m/%d %%"}, {nullptr, "%d %B %iY"}, {"Y4MD-", "%d"},
};

class TextFastPath : public ::testing::Test {
 protected:
  tqtest::ScopedEnv env;
  loc_backend backend{};
  void SetUp() override {
    env.unset("DBDATE").unset("CX_DATE").unset("DBMONEY").set("DBCENTURY", "C");
    backend.load = tqtest::load_installed_locale;
    loc_set_backend(&backend);
  }
  void TearDown() override {
    types_locale_set(nullptr);
    loc_set_backend(nullptr);
  }
  bool use(const char* locale, const Settings& s) {
    env.set("CLIENT_LOCALE", locale).set("DB_LOCALE", locale);
    if (s.dbdate) env.set("DBDATE", s.dbdate);
    else env.unset("DBDATE");
    if (s.cx_date) env.set("CX_DATE", s.cx_date);
    else env.unset("CX_DATE");
    loc_reset_for_test();
    types_locale_set(types_locale_client());
    int rc = loc_ensure();
    EXPECT_EQ(rc, 0) << locale;
    if (rc != 0) return false;
    date_settings_init();
    return true;
  }
};

TEST_F(TextFastPath, DateTextAsTheLocaleFormatterWritesItInEveryLocale) {
  for (const char* locale : kLocales) {
    for (const Settings& s : kSettings) {
      SCOPED_TRACE(std::string(locale) + " DBDATE=" + (s.dbdate ? s.dbdate : "-") +
                   " CX_DATE=" + (s.cx_date ? s.cx_date : "-"));
      ASSERT_TRUE(use(locale, s));
      for (date_value d = DATE_MIN; d <= DATE_MAX; d += 9973) {
        for (size_t size : {size_t{64}, size_t{11}, size_t{10}, size_t{9}, size_t{3}, size_t{1}}) {
          int want_rc = 0;
          std::string want = general_text(d, size, &want_rc);
          char buf[64];
          memset(buf, 'x', sizeof buf);
          int rc = date_to_text(d, buf, size);
          ASSERT_EQ(rc, want_rc) << d << " in " << size << " bytes";
          if (rc == 0) {
            ASSERT_EQ(std::string(buf), want) << d;
          }
        }
      }
    }
  }
}

TEST_F(TextFastPath, DateTextReadsBackInEveryLocale) {
  const Settings readable[] = {{nullptr, nullptr},
                               {"MDY4/", nullptr},
                               {"Y4MD.", nullptr},
                               {"DMY4-", nullptr},
                               {"Y4MD0", nullptr}};
  for (const char* locale : kLocales) {
    for (const Settings& s : readable) {
      SCOPED_TRACE(std::string(locale) + " DBDATE=" + (s.dbdate ? s.dbdate : "-"));
      ASSERT_TRUE(use(locale, s));
      for (date_value d = DATE_MIN; d <= DATE_MAX; d += 7919) {
        char buf[64];
        ASSERT_EQ(date_to_text(d, buf, sizeof buf), 0);
        date_value back = 0;
        ASSERT_EQ(date_from_text(buf, &back), 0) << buf;
        EXPECT_EQ(back, d) << buf;
      }
    }
  }
}

// The compact form: runs of digits in the setting's order, or one run of
// six or eight; anything else goes to the general form.
TEST_F(TextFastPath, CompactDateFormsAndTheirRefusals) {
  ASSERT_TRUE(use("en_US.8859-1", Settings{"MDY4/", nullptr}));
  struct Case {
    const char* text;
    int rc;
    date_value d;
  } cases[] = {
      {"12/25/1999", 0, 36518},        {" 12/25/1999 ", 0, 36518},
      {"12-25-1999", 0, 36518},        {"12251999", 0, 36518},
      {"1/2/2000", 0, 36526},          {"13/25/1999", DATE_E_MONTH, 0},
      {"02/30/2000", DATE_E_DAY, 0},   {"12//1999", 0, 36512},
      {"12/25/19999", DATE_E_TEXT, 0}, {"", 0, DATE_NULL},
      {"   ", 0, DATE_NULL},           {"Dec 25 1999", 0, 36518},
  };
  for (const Case& c : cases) {
    date_value d = 0;
    int rc = date_from_text(c.text, &d);
    EXPECT_EQ(rc, c.rc) << c.text;
    if (rc == 0 && c.rc == 0) {
      EXPECT_EQ(d, c.d) << c.text;
    }
  }
}

// A change of setting takes effect once the settings are built again: the
// compiled format is that of the new setting.
TEST_F(TextFastPath, CompiledFormatFollowsTheSetting) {
  ASSERT_TRUE(use("en_US.8859-1", Settings{"MDY4/", nullptr}));
  char buf[32];
  ASSERT_EQ(date_to_text(36518, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "12/25/1999");
  env.set("DBDATE", "Y4MD-");
  date_settings_init();
  ASSERT_EQ(date_to_text(36518, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "1999-12-25");
  env.set("DBDATE", "DMY2.");
  tqtypes::date_settings_forget();
  ASSERT_EQ(date_to_text(36518, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "25.12.99");
}

// Plain numbers (digits and one point) take the direct path; the same
// text with a trailing blank takes the general one.
TEST_F(TextFastPath, PlainNumbersReadAsTheGeneralForm) {
  ASSERT_TRUE(use("en_US.8859-1", Settings{nullptr, nullptr}));
  std::string texts[] = {"0",
                         "00",
                         "0.0",
                         ".5",
                         "5.",
                         "-0.00",
                         "+12",
                         "1234.56",
                         "-1234.56",
                         "0.000123",
                         "000123.4500",
                         "99999999999999999999999999999999",
                         "999999999999999999999999999999999",
                         "1234567890123456789012345678901.5",
                         "0.00000000000000000000000000000000000001",
                         "1" + std::string(60, '0'),
                         "12.3.4",
                         ".",
                         "-",
                         "1e5",
                         "1,5",
                         "0." + std::string(124, '0') + "1",
                         "0." + std::string(125, '0') + "1",
                         "-0." + std::string(126, '0') + "12",
                         "0." + std::string(127, '0') + "5",
                         "0." + std::string(130, '0') + "5"};
  unsigned seed = 7;
  for (int i = 0; i < 400; i++) {
    std::string t;
    seed = seed * 1103515245u + 12345u;
    int len = 1 + static_cast<int>((seed >> 16) % 40);
    int point = static_cast<int>((seed >> 8) % (len + 2)) - 1;
    for (int k = 0; k < len; k++) {
      seed = seed * 1103515245u + 12345u;
      if (k == point) t += '.';
      t += static_cast<char>('0' + (seed >> 16) % 10);
    }
    decimal_value a, b;
    int ra = decimal_from_text(t.c_str(), -1, &a);
    int rb = decimal_from_text((t + " ").c_str(), -1, &b);
    ASSERT_EQ(ra, rb) << t;
    if (ra == 0) {
      ASSERT_EQ(memcmp(&a, &b, sizeof a), 0) << t;
    }
  }
  for (const std::string& t : texts) {
    decimal_value a, b;
    int ra = decimal_from_text(t.c_str(), -1, &a);
    int rb = decimal_from_text((t + " ").c_str(), -1, &b);
    EXPECT_EQ(ra, rb) << t;
    if (ra == 0 && rb == 0) {
      EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << t;
    }
    // A length shorter than the text reads only its start.
    int n = static_cast<int>(t.size()) / 2;
    ra = decimal_from_text(t.c_str(), n, &a);
    rb = decimal_from_text((t.substr(0, static_cast<size_t>(n)) + " ").c_str(), -1, &b);
    EXPECT_EQ(ra, rb) << t << " (" << n << " bytes)";
    if (ra == 0 && rb == 0) {
      EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << t;
    }
  }
}

// The decimal point the reader keeps follows a change of the number
// settings or of the client locale between two texts.
TEST_F(TextFastPath, DecimalPointFollowsAChangeBetweenTwoTexts) {
  ASSERT_TRUE(use("en_US.8859-1", Settings{nullptr, nullptr}));
  decimal_value v;
  ASSERT_EQ(decimal_from_text("2.5", -1, &v), 0);
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)decimal_value{1, 1, 2, {2, 50}}), 0);
  env.set("DBMONEY", ",DM");
  types_locale_set(types_locale_client());  // the settings are loaded again
  ASSERT_EQ(decimal_from_text("2,5", -1, &v), 0);
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)decimal_value{1, 1, 2, {2, 50}}), 0);
  ASSERT_EQ(decimal_from_text("2.5", -1, &v), 0);  // '.' separates thousands now
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)decimal_value{1, 1, 1, {25}}), 0);
  env.unset("DBMONEY");
  tqtypes::types_reset_for_test();
  loc_set_backend(&backend);
  ASSERT_EQ(decimal_from_text("2.5", -1, &v), 0);
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)decimal_value{1, 1, 2, {2, 50}}), 0);
  // A client locale that cannot be loaded fails the next text.
  backend.load = [](const char*, int, cx_locale** out, int*) -> int {
    *out = nullptr;
    return CX_E_NOFILE;
  };
  loc_reset_for_test();
  EXPECT_NE(decimal_from_text("2.5", -1, &v), 0);
  EXPECT_EQ(v.count, 0);
  backend.load = tqtest::load_installed_locale;
  env.set("CLIENT_LOCALE", "en_US.utf8").set("DB_LOCALE", "en_US.utf8");
  loc_reset_for_test();
  ASSERT_EQ(decimal_from_text("2.5", -1, &v), 0);
  EXPECT_EQ(decimal_compare(&v, &(const decimal_value&)decimal_value{1, 1, 2, {2, 50}}), 0);
}

// types_locale_ensure checks the locale as the table in force would: both
// tables of the default choice check it the same way, and an installed
// table is asked itself.
TEST_F(TextFastPath, LocaleCheckIsTheTablesOwn) {
  EXPECT_EQ(types_locale_client()->ensure, types_locale_c()->ensure);
  static int asked = 0;
  types_locale_ops failing = *types_locale_c();
  failing.ensure = [] {
    asked++;
    return -1;
  };
  types_locale_set(&failing);
  decimal_value v;
  EXPECT_EQ(decimal_from_text("1.5", -1, &v), -1);
  EXPECT_EQ(decimal_from_text("1.5", -1, &v), -1);
  EXPECT_EQ(asked, 2);
}

// One exponent reader serves DECIMAL and FLOAT text, each with its limits.
TEST_F(TextFastPath, ExponentsOfDecimalAndFloatText) {
  ASSERT_TRUE(use("en_US.8859-1", Settings{nullptr, nullptr}));
  struct Case {
    const char* text;
    int decimal_rc;
    int double_rc;
  } cases[] = {
      {"1e5", 0, 0},
      {"1E-5", 0, 0},
      {"1e+125", 0, 0},
      {"1e126", DEC_E_NOTNUM, 0},
      {"1e-129", 0, 0},
      {"1e-130", DEC_E_NOTNUM, 0},
      {"1e", DEC_E_NOTNUM, 0},
      {"1e+", DEC_E_NOTNUM, 0},
      {"1e99999999", DEC_E_NOTNUM, DEC_E_BADEXP},
      {"1e32767", DEC_E_NOTNUM, DEC_E_DBLRANGE},
      {"1e32768", DEC_E_NOTNUM, DEC_E_BADEXP},
      {"1e5x", DEC_E_NOTNUM, DEC_E_NOTNUM},
  };
  for (const Case& c : cases) {
    decimal_value v;
    EXPECT_EQ(decimal_from_text(c.text, -1, &v), c.decimal_rc) << c.text;
    double d = 0;
    EXPECT_EQ(double_from_text(c.text, &d), c.double_rc) << c.text;
  }
}

}  // namespace
