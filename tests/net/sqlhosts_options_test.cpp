// The OPTIONS text of a server entry: defaults, every option with its
// range, separators, comments and parentheses, and the texts refused.
#include <gtest/gtest.h>

#include <string.h>

#include "net/srv_lookup.h"

namespace {

// Holds the return code and the options of one parse. Nothing here frees o.csm: a test that gets a
// support module must call sqlhosts_options_free itself, and before it assigns p again.
struct Parsed {
  int rc;
  sqlhosts_options o;
};

Parsed parse(const char* text, const char* protocol = "soctcp") {
  Parsed p;
  // The fill is neither zero nor a default, so a field the parser forgets to write fails the
  // checks, on refused texts too.
  memset(&p.o, 0x5A, sizeof p.o);
  p.rc = sqlhosts_options_parse_text(text, protocol, &p.o);
  return p;
}

TEST(SqlhostsOptions, EmptyTextGivesTheDefaults) {
  // Texts without a single item are valid: nothing, blanks, a comment, and separators with nothing
  // between them.
  for (const char* text : {"", "   ", "# only a comment", ",,"}) {
    Parsed p = parse(text);
    ASSERT_EQ(p.rc, 0) << text;
    EXPECT_EQ(p.o.security, 3);
    EXPECT_EQ(p.o.netrc, 1);
    EXPECT_EQ(p.o.keepalive, 1);
    EXPECT_EQ(p.o.buffer_size, 0);
    EXPECT_EQ(p.o.multiplex, 0);
    EXPECT_STREQ(p.o.group, "");
    EXPECT_STREQ(p.o.end_group, "");
    EXPECT_EQ(p.o.random_start, 0);
    EXPECT_EQ(p.o.int_option, 0);
    EXPECT_EQ(p.o.csm, nullptr);
  }
}

TEST(SqlhostsOptions, EachOptionSetsItsField) {
  // Comma, blank, tab and comma plus blank all separate items. Each value differs from its
  // default, so a skipped item shows.
  Parsed p = parse("b=8192,c=1 e=last\tg=grp1, i=7 k=0 m=3 r=0 s=2");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.o.buffer_size, 8192);
  EXPECT_EQ(p.o.random_start, 1);
  EXPECT_STREQ(p.o.end_group, "last");
  EXPECT_STREQ(p.o.group, "grp1");
  EXPECT_EQ(p.o.int_option, 7);
  EXPECT_EQ(p.o.keepalive, 0);
  EXPECT_EQ(p.o.multiplex, 3);
  EXPECT_EQ(p.o.netrc, 0);
  EXPECT_EQ(p.o.security, 2);
}

TEST(SqlhostsOptions, SecurityKeepAliveAndNetrcValues) {
  struct Case {
    const char* text;
    // All three fields are checked for each text, so setting one must leave the other two at 3, 1
    // and 1.
    int security, keepalive, netrc;
  } cases[] = {{"s=0", 0, 1, 1}, {"s=1", 1, 1, 1}, {"s=2", 2, 1, 1}, {"s=3", 3, 1, 1},
               {"k=1", 3, 1, 1}, {"k=0", 3, 0, 1}, {"r=1", 3, 1, 1}, {"r=0", 3, 1, 0}};
  for (const auto& c : cases) {
    Parsed p = parse(c.text);
    ASSERT_EQ(p.rc, 0) << c.text;
    EXPECT_EQ(p.o.security, c.security) << c.text;
    EXPECT_EQ(p.o.keepalive, c.keepalive) << c.text;
    EXPECT_EQ(p.o.netrc, c.netrc) << c.text;
  }
}

TEST(SqlhostsOptions, BufferSizeOnlyForTcpAndAtLeast140) {
  // Small sizes are raised, not refused: 1 and 100 both become 140. Zero is refused all the same,
  // and so is 40000, while 32768 passes unchanged.
  EXPECT_EQ(parse("b=100").o.buffer_size, 140);
  EXPECT_EQ(parse("b=1").o.buffer_size, 140);
  EXPECT_EQ(parse("b=32768").o.buffer_size, 32768);
  EXPECT_EQ(parse("b=40000").rc, SRV_BAD_OPTIONS);
  EXPECT_EQ(parse("b=0").rc, SRV_BAD_OPTIONS);
  // Not a TCP protocol: the option is not looked at.
  Parsed p = parse("b=40000", "ipcnmp");
  EXPECT_EQ(p.rc, 0);
  EXPECT_EQ(p.o.buffer_size, 0);
  EXPECT_EQ(parse("b=512", "tlitcp").o.buffer_size, 512);
}

TEST(SqlhostsOptions, SupportModuleLosesOneParenthesisPairAndTurnsMultiplexingOff) {
  // The m=1 comes first and is still 0 afterwards, because the support module overrides it.
  Parsed p = parse("m=1,csm=(x)");
  ASSERT_EQ(p.rc, 0);
  ASSERT_NE(p.o.csm, nullptr);
  EXPECT_STREQ(p.o.csm, "x");
  EXPECT_EQ(p.o.multiplex, 0);
  sqlhosts_options_free(&p.o);

  // Inside parentheses, blanks and commas belong to the value. Only the outermost pair is removed,
  // so the pair around p=1, q=2 stays.
  p = parse("csm=(SPW,(p=1, q=2)) csm=(second)");
  ASSERT_EQ(p.rc, 0);
  EXPECT_STREQ(p.o.csm, "SPW,(p=1, q=2)");  // the first csm counts
  sqlhosts_options_free(&p.o);
  EXPECT_EQ(p.o.csm, nullptr);
}

TEST(SqlhostsOptions, HashEndsTheTextOutsideParentheses) {
  Parsed p = parse("k=0 # s=0");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.o.security, 3);
  p = parse("csm=(a#b) s=1");
  ASSERT_EQ(p.rc, 0);
  EXPECT_STREQ(p.o.csm, "a#b");
  EXPECT_EQ(p.o.security, 1);
  sqlhosts_options_free(&p.o);
}

TEST(SqlhostsOptions, OtherKeysAreIgnored) {
  Parsed p = parse("x=1,zz=abc,q=(1 2),=1");
  EXPECT_EQ(p.rc, 0);
}

TEST(SqlhostsOptions, BadTextsAreRefusedWithTheDefaultsLeft) {
  // Several entries sit just past a limit: 2147483648 is one above the largest int, 256 is too
  // high for m, and both long names have 19 characters. The i value with eleven digits is refused
  // although it equals 1; the same number in ten digits passes below.
  const char* bad[] = {"k",
                       "k=",
                       "s=4",
                       "s=-1",
                       "c=2",
                       "k=2",
                       "r=2",
                       "i=-1",
                       "i=1x",
                       "i=2147483648",
                       "i=00000000001",
                       "m=256",
                       "g=name_longer_than_18",
                       "e=name_longer_than_18",
                       "b=abc",
                       "(a=1",
                       "a=1)",
                       "csm=(x",
                       "s=1 k"};
  for (const char* text : bad) {
    Parsed p = parse(text);
    EXPECT_EQ(p.rc, SRV_BAD_OPTIONS) << text;
    // In "s=1 k" a good item precedes the bad one, so 3 here means that nothing of a refused text
    // is kept.
    EXPECT_EQ(p.o.security, 3) << text;
    EXPECT_EQ(p.o.csm, nullptr) << text;
  }
  EXPECT_EQ(parse("i=2147483647").o.int_option, 2147483647);
  EXPECT_EQ(parse("i=0000000001").o.int_option, 1);
}

TEST(SqlhostsOptions, ABadItemAfterTheSupportModuleFreesIt) {
  // The module is already stored when s=9 fails. The caller gets a null pointer back, so only the
  // parser can release it.
  Parsed p = parse("csm=(mod) s=9");
  EXPECT_EQ(p.rc, SRV_BAD_OPTIONS);
  EXPECT_EQ(p.o.csm, nullptr);  // and the sanitizer sees no leak
}

TEST(SqlhostsOptions, AtMost32Items) {
  std::string text;
  // Ignored keys count towards the limit too, so x=1 fills all 32 places without setting anything.
  for (int i = 0; i < 32; i++) text += "x=1 ";
  EXPECT_EQ(parse(text.c_str()).rc, 0);
  text += "s=0";
  // A 33rd item would be dropped without a word; refusing keeps an option
  // such as s=0 from being silently lost.
  EXPECT_EQ(parse(text.c_str()).rc, SRV_BAD_OPTIONS);
}

TEST(SqlhostsOptions, EntryFormUsesTheEntrysProtocol) {
  sqlhosts_entry e;
  memset(&e, 0, sizeof e);
  strcpy(e.protocol, "ipcnmp");
  // With a TCP protocol b=100 would give 140; the 0 below shows that the protocol was taken from
  // the entry.
  strcpy(e.options, "b=100 s=1");
  sqlhosts_options o;
  ASSERT_EQ(sqlhosts_options_parse(&e, &o), 0);
  EXPECT_EQ(o.buffer_size, 0);
  EXPECT_EQ(o.security, 1);
}

}  // namespace
