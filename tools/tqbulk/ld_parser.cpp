// ld_parse: the table-driven loop over the generated tables.  A state at or
// above ld_nstates is pushed and reduced at once, without a lookahead;
// states below ld_ndefred reduce by default when the lookahead shifts
// nothing; any other state without a shift for the lookahead has a syntax
// error, which ends the parse (no state shifts the error token).
#include "tools/tqbulk/ld_parser.h"

#include "tools/tqbulk/ld_lexer.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_parse_tables.h"
#include "tools/tqbulk/ld_rules.h"

namespace {

constexpr int kNoToken = -2;

// The target of shifting tok in state, or -1.
int shift_target(int state, int tok) {
  int i = ld_shift_index[state];
  for (int k = 0; ld_act[i + k] >= 0; k++) {
    int t = ld_act[i + k];
    if (t == tok) return ~ld_act[i - k - 1];
    if (t < tok) break;  // descending order
  }
  return -1;
}

int default_rule(int state, int tok) {
  int d = ld_defred[state];
  if (d >= 0) return d;
  int i = ~d;
  while (ld_exca[i] >= 0 && ld_exca[i] != tok) i += 2;
  return ld_exca[i + 1];
}

int goto_target(int nt, int from) {
  int l = ld_goto_index[nt];
  for (int k = 0; ld_goto_tab[l + 1 + k] >= 0; k++) {
    int s = ld_goto_tab[l + 1 + k];
    if (s == from) return ~ld_goto_tab[l - 1 - k];
    if (s < from) break;  // descending order
  }
  return ~ld_goto_tab[l];
}

}  // namespace

extern "C" {

void ld_run_load(void) { ld_hooks()->run_load(); }

int ld_parse(void) {
  short states[LD_PARSE_STACK];
  int values[LD_PARSE_STACK];
  int sp = -1;
  int state = ld_start_state;
  int value = 0;
  int tok = kNoToken;
  int tok_value = 0;
  for (;;) {
    if (++sp >= LD_PARSE_STACK) {
      ld_action_error(LD_ERR_STACK, "Parser stack overflow");
      return 1;
    }
    states[sp] = static_cast<short>(state);
    values[sp] = value;
    int rule;
    if (state >= ld_nstates) {
      rule = state - ld_reduce_offset;
    } else {
      if (tok == kNoToken) {
        tok = ld_lex();
        if (tok < 0) tok = 0;
        tok_value = ld_lexstate.lval;
      }
      int target = shift_target(state, tok);
      if (target >= 0) {
        state = target;
        value = tok_value;
        tok = kNoToken;
        continue;
      }
      if (state >= ld_ndefred) {
        ld_syntax_error("Syntax error");
        return 1;
      }
      rule = default_rule(state, tok);
    }
    if (rule == LD_RULE_ACCEPT) return 0;
    int len = ld_rule_len[rule];
    const int* vals = &values[sp - len];
    int result = len > 0 ? vals[1] : 0;
    if (ld_reduce_action(rule, vals, &result) != 0) return 1;
    sp -= len;
    state = goto_target(ld_rule_lhs[rule], states[sp]);
    value = result;
  }
}
}
