// The parse tables of the command-file grammar, written by lalr_gen at
// build time (see lalr/lalr_gen.cpp for their encoding).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

extern const int ld_nstates;  // real states; a target at or above is a reduction
extern const int ld_start_state;
extern const int ld_reduce_offset;  // target - offset = the rule reduced at once
extern const int ld_ndefred;        // states 0 .. ndefred - 1 reduce by default
extern const int ld_nrules;
extern const int ld_nnonterminals;

extern const short ld_defred[];       // per reducing state: rule, or ~index into ld_exca
extern const short ld_exca[];         // (token, rule) pairs; a negative token ends them
extern const short ld_act[];          // shift lists
extern const short ld_shift_index[];  // per state: index of its shift list
extern const short ld_goto_tab[];     // goto lists
extern const short ld_goto_index[];   // per nonterminal: index L of its goto list
extern const short ld_rule_lhs[];     // per rule: goto index of its left-hand side
extern const short ld_rule_len[];     // per rule: symbols popped

extern const int ld_defred_size, ld_exca_size, ld_act_size, ld_shift_index_size;
extern const int ld_goto_tab_size, ld_goto_index_size, ld_rule_lhs_size, ld_rule_len_size;

#ifdef __cplusplus
}
#endif
