// The generated parse tables: their shape, the encoding invariants the
// parser relies on, and the generator's refusal of grammars it cannot
// table.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tqbulk/ld_parse_tables.h"
#include "tools/tqbulk/ld_rules.h"

namespace {

TEST(LalrTables, AutomatonOfTheCommandGrammar) {
  EXPECT_EQ(ld_nstates, 38);
  EXPECT_EQ(ld_start_state, 37);
  EXPECT_EQ(ld_reduce_offset, 27);  // a target of 38 or more reduces target - 27
  EXPECT_EQ(ld_ndefred, 10);        // states 0-9 carry the default reductions
  EXPECT_EQ(ld_nrules, 59);
}

TEST(LalrTables, RulesByNameAreTheTablesRules) {
  EXPECT_EQ(ld_rule_len[LD_RULE_INSERT_STMT], 7);
  EXPECT_EQ(ld_rule_len[LD_RULE_FILE_STMT], 5);
  EXPECT_EQ(ld_rule_len[LD_RULE_FILE_BEGIN], 0);
  EXPECT_EQ(ld_rule_len[LD_RULE_RANGE], 3);
  EXPECT_EQ(LD_RULE_ACCEPT, 0);
  // A rule's record names its symbols' values on the parser's stack.
  const int stack[] = {11, 21, 22, 23};
  const ld_args<LD_RULE_FORMAT_DELIMITED> delimited(stack);
  EXPECT_EQ(delimited.delimiter, 21);
  EXPECT_EQ(delimited.string, 22);
  EXPECT_EQ(delimited.count, 23);
  EXPECT_EQ(ld_args<LD_RULE_RANGE_START>(stack).before, 11);
  EXPECT_EQ(ld_args<LD_RULE_RANGE_END>(stack).minus, 21);
}

TEST(LalrTables, RulesHaveTheirLengthsAndSides) {
  // Rules 1 and 2 are kept free; every other rule has a left-hand side.
  for (int r = 0; r < ld_nrules; r++) {
    if (r == 1 || r == 2) {
      EXPECT_EQ(ld_rule_lhs[r], -1);
      continue;
    }
    EXPECT_GE(ld_rule_lhs[r], 0) << r;
    EXPECT_LT(ld_rule_lhs[r], ld_nnonterminals) << r;
  }
  EXPECT_EQ(ld_rule_len[34], 7);  // INSERT INTO ... ';'
  EXPECT_EQ(ld_rule_len[55], 5);  // FILE ... ';'
  EXPECT_EQ(ld_rule_len[56], 0);
  EXPECT_EQ(ld_rule_len[39], 3);
  EXPECT_EQ(ld_rule_len[0], 1);
}

TEST(LalrTables, ShiftListsDescendWithTargetsBeforeThem) {
  for (int s = 0; s < ld_nstates; s++) {
    int i = ld_shift_index[s];
    ASSERT_GE(i, 0);
    ASSERT_LT(i, ld_act_size);
    int prev = 1 << 20;
    for (int k = 0; ld_act[i + k] >= 0; k++) {
      ASSERT_LT(ld_act[i + k], prev) << "state " << s;
      prev = ld_act[i + k];
      ASSERT_GE(i - k - 1, 0);
      int target = ~ld_act[i - k - 1];
      ASSERT_GE(target, 0);
      if (target >= ld_nstates) {
        int rule = target - ld_reduce_offset;
        EXPECT_GE(rule, 11);
        EXPECT_LT(rule, ld_nrules);
      }
    }
  }
  // The start state shifts exactly FILE and INSERT.
  int i = ld_shift_index[ld_start_state];
  EXPECT_EQ(ld_act[i], 259);
  EXPECT_EQ(ld_act[i + 1], 258);
  EXPECT_LT(ld_act[i + 2], 0);
}

TEST(LalrTables, DefaultReductionsAndExceptionPairs) {
  int pairs = 0;
  for (int s = 0; s < ld_ndefred; s++) {
    int d = ld_defred[s];
    if (d >= 0) continue;
    int k = ~d;
    while (ld_exca[k] >= 0) k += 2, pairs++;
    EXPECT_GE(ld_exca[k + 1], 0);
  }
  // owner: IDENT before '.', otherwise table: IDENT.
  EXPECT_EQ(pairs, 1);
  EXPECT_EQ(ld_exca[0], 220);
  EXPECT_EQ(ld_exca[1], 8);
  EXPECT_EQ(ld_exca[3], 26);
}

// A directory of this process's own: test cases run in parallel.
std::string own_dir() {
  std::string tmpl = testing::TempDir() + "/lalr-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const char* made = mkdtemp(buf.data());
  return made ? made : testing::TempDir();
}

std::string run_generator(const std::string& grammar, int* status) {
  std::string dir = own_dir();
  std::string g = dir + "/g.txt", out = dir + "/out.cpp", err = dir + "/err.txt";
  std::ofstream(g) << grammar;
  std::string cmd = std::string(LD_LALR_GEN) + " " + g + " " + out + " 2>" + err;
  *status = system(cmd.c_str());
  std::ifstream in(err);
  std::stringstream ss;
  ss << in.rdbuf();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ss.str();
}

TEST(LalrGenerator, RefusesConflictsAndUnknownSymbols) {
  int status = 0;
  std::string err = run_generator(
      "%token $end 0\n%token a 1\n%start s\n0: $accept : s\n3: s : s s\n4: s : a\n", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("conflict"), std::string::npos) << err;

  err = run_generator("%token $end 0\n%start s\n0: $accept : s\n3: s : t\n", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("neither a token"), std::string::npos) << err;
}

TEST(LalrGenerator, LookaheadsAreLalrNotSlr) {
  // S: L = R | R;  L: * R | id;  R: L  -- SLR(1) has a conflict on '=', LALR(1) none.
  int status = 0;
  std::string err = run_generator(
      "%token $end 0\n%token = 1\n%token * 2\n%token id 3\n%start s\n"
      "0: $accept : s\n3: s : l = r\n4: s : r\n5: l : * r\n6: l : id\n7: r : l\n",
      &status);
  EXPECT_EQ(status, 0) << err;
  // S: a A d | b B d | a B e | b A e;  A: c;  B: c  -- LR(1), but merging the
  // states after c makes a reduce/reduce conflict.
  err = run_generator(
      "%token $end 0\n%token a 1\n%token b 2\n%token c 3\n%token d 4\n%token e 5\n"
      "%start s\n0: $accept : s\n3: s : a x d\n4: s : b y d\n5: s : a y e\n"
      "6: s : b x e\n7: x : c\n8: y : c\n",
      &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("reduce/reduce"), std::string::npos) << err;
}

TEST(LalrGenerator, RuleNamesAreCheckedAndWrittenAsAnEnum) {
  int status = 0;
  std::string err = run_generator(
      "%token $end 0\n%token a 1\n%start s\n0 ACCEPT: $accept : s\n3 S: s : a\n4 S: s : a a\n",
      &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("rule name used twice"), std::string::npos) << err;
  err = run_generator("%token $end 0\n%token a 1\n%start s\n0: $accept : s\n3 lower: s : a\n",
                      &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("NAME"), std::string::npos) << err;

  std::string dir = own_dir();
  std::string g = dir + "/g.txt", rules = dir + "/rules.h";
  std::ofstream(g) << "%token $end 0\n%token a 1\n%token ',' 2\n%start s\n0: $accept : s\n"
                      "3 PAIR: s : a ',' a mark\n4 EMPTY: mark :\n";
  std::string cmd =
      std::string(LD_LALR_GEN) + " " + g + " " + dir + "/t.cpp " + dir + "/states.txt " + rules;
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::ifstream in(rules);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  EXPECT_NE(text.find("LD_RULE_PAIR = 3,"), std::string::npos) << text;
  EXPECT_NE(text.find("LD_RULE_EMPTY = 4,"), std::string::npos) << text;
  EXPECT_EQ(text.find("= 0,"), std::string::npos) << text;  // rule 0 has no name here
  EXPECT_NE(text.find("a(vals[1]), comma(vals[2]), a_2(vals[3]), mark(vals[4])"), std::string::npos)
      << text;
  EXPECT_NE(text.find("before(vals[0])"), std::string::npos) << text;
}

TEST(LalrGenerator, RegeneratesTheSameTablesFromTheGrammar) {
  // The build's tables are the generator's output for the grammar file.
  std::string dir = own_dir();
  std::string out = dir + "/again.cpp";
  std::string cmd = std::string(LD_LALR_GEN) + " " + LD_GRAMMAR_FILE + " " + out;
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  EXPECT_NE(text.find("const int ld_nstates = 38;"), std::string::npos);
  EXPECT_NE(text.find("const int ld_reduce_offset = 27;"), std::string::npos);
}

}  // namespace
