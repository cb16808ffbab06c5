// The table-driven LALR(1) parser of one command-file statement.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define LD_PARSE_STACK 150

// Parses the statement the lexer was reset to: 0 when it was accepted, 1 on
// a syntax error or a stack overflow (the reason is in ld_lexstate.error).
int ld_parse(void);

// The action of `rule` (an ld_rule of the generated ld_rules.h); vals[0] is
// the value under the popped symbols and vals[1..len] those of the rule's
// symbols (read through the rule's ld_args record).  Returns 0, or 1 when
// the statement fails.  Sets *result to the value of the left-hand side.
int ld_reduce_action(int rule, const int* vals, int* result);

// Runs the current load unit (through the host hook).
void ld_run_load(void);

#ifdef __cplusplus
}
#endif
