// LALR(1) table generator for the bulk loader's command-file grammar.
//
// Reads a grammar file (see ld_grammar.txt for its form), builds the LR(0)
// automaton, computes LALR(1) lookaheads by propagation, refuses any
// conflict, and writes the compact tables that ld_parse drives:
//   - states that reduce come first, shift-only states after them, the
//     start state last;
//   - a state whose only action is one reduction (no shifts) gets no
//     number of its own: a transition to it is the target rule + offset,
//     which the parser pushes and reduces at once, without a lookahead;
//     such a target stays on the stack and can be the predecessor of a goto
//     (after an empty rule).  A rule that several such states reduce keeps
//     real states, so that every target names one state;
//   - default reductions per reducing state, a rule number or the one's
//     complement of an index into (token, rule) exception pairs ended by a
//     negative token whose rule is the default;
//   - shift lists: from a state's index the shifted tokens in descending
//     order, the target of the k-th one stored k + 1 places before the
//     index as a one's complement;
//   - goto lists: per nonterminal an index L, entry L the one's complement
//     of the default target, the exceptional predecessor states after L in
//     descending order and their targets before L, counted backwards, as
//     one's complements;
//   - per rule its left-hand side (goto index) and length.
//
// With a fourth argument it also writes a header of the rules by name: an
// enum of the named rules (LD_RULE_NAME = N) and, per named rule, a record
// of its symbols' values (ld_args<LD_RULE_NAME>, one field per symbol,
// named after it; an empty rule's record holds `before`, the value under
// the rule), so that the grammar actions read by name.
//
// Usage: lalr_gen GRAMMAR OUTPUT.cpp [LISTING.txt [RULES.h]]
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Symbol {
  std::string name;
  bool terminal = false;
  int token = -1;  // terminals: the lexer's number
  int nt = -1;     // nonterminals: goto index
};

struct Rule {
  int number = -1;
  std::string name;  // empty for an unnamed rule
  int lhs = -1;      // symbol index
  std::vector<int> rhs;
};

struct Grammar {
  std::vector<Symbol> symbols;
  std::map<std::string, int> by_name;
  std::vector<Rule> rules;  // in file order
  int start = -1;           // the %start symbol
  int accept_rule = -1;     // index in rules of rule number 0
  int max_rule = -1;
  std::vector<int> nonterminals;  // symbol indices by goto index
};

[[noreturn]] void fail(const std::string& msg) {
  std::fprintf(stderr, "lalr_gen: %s\n", msg.c_str());
  std::exit(1);
}

int symbol_of(Grammar& g, const std::string& name) {
  auto it = g.by_name.find(name);
  if (it != g.by_name.end()) return it->second;
  Symbol s;
  s.name = name;
  g.symbols.push_back(s);
  int idx = static_cast<int>(g.symbols.size()) - 1;
  g.by_name[name] = idx;
  return idx;
}

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// A rule name: capitals, digits and '_', then the ':' that ends it.
bool is_rule_name(const std::string& w) {
  if (!std::isupper(static_cast<unsigned char>(w[0]))) return false;
  for (size_t i = 0; i + 1 < w.size(); i++)
    if (!std::isupper(static_cast<unsigned char>(w[i])) &&
        !std::isdigit(static_cast<unsigned char>(w[i])) && w[i] != '_')
      return false;
  return true;
}

Grammar read_grammar(const char* path) {
  std::ifstream in(path);
  if (!in) fail(std::string("cannot read ") + path);
  Grammar g;
  std::string line;
  int lineno = 0;
  std::string start_name;
  while (std::getline(in, line)) {
    lineno++;
    std::string where = std::string(path) + ":" + std::to_string(lineno);
    size_t hash = line.find('#');
    // '#' begins a comment unless it is quoted as a character token.
    if (hash != std::string::npos && !(hash > 0 && line[hash - 1] == '\'')) line.resize(hash);
    auto w = split_words(line);
    if (w.empty()) continue;
    if (w[0] == "%token") {
      if (w.size() != 3) fail(where + ": %token NAME VALUE");
      int s = symbol_of(g, w[1]);
      g.symbols[s].terminal = true;
      g.symbols[s].token = std::atoi(w[2].c_str());
      continue;
    }
    if (w[0] == "%start") {
      if (w.size() != 2) fail(where + ": %start SYMBOL");
      start_name = w[1];
      continue;
    }
    // "N: LHS : SYMBOLS", or "N NAME: LHS : SYMBOLS" for a named rule.
    Rule r;
    if (w[0].empty() || !std::isdigit(static_cast<unsigned char>(w[0][0])))
      fail(where + ": expected 'N:' or 'N NAME:'");
    r.number = std::atoi(w[0].c_str());
    if (w[0].back() != ':') {
      if (w.size() < 2 || w[1].size() < 2 || w[1].back() != ':' || !is_rule_name(w[1]))
        fail(where + ": expected 'N NAME:' (NAME in capitals, digits and '_')");
      r.name = w[1].substr(0, w[1].size() - 1);
      w.erase(w.begin() + 1);
    }
    if (w.size() < 3 || w[2] != ":") fail(where + ": expected 'N: LHS : SYMBOLS'");
    r.lhs = symbol_of(g, w[1]);
    for (size_t i = 3; i < w.size(); i++) r.rhs.push_back(symbol_of(g, w[i]));
    for (const Rule& o : g.rules) {
      if (o.number == r.number) fail(where + ": rule number used twice");
      if (!r.name.empty() && o.name == r.name) fail(where + ": rule name used twice");
    }
    g.max_rule = std::max(g.max_rule, r.number);
    if (r.number == 0) g.accept_rule = static_cast<int>(g.rules.size());
    g.rules.push_back(r);
  }
  if (g.accept_rule < 0) fail("no rule 0");
  if (start_name.empty() || !g.by_name.count(start_name)) fail("no %start symbol");
  g.start = g.by_name[start_name];
  for (size_t i = 0; i < g.symbols.size(); i++) {
    Symbol& s = g.symbols[i];
    if (s.terminal) continue;
    bool has_rule = false;
    for (const Rule& r : g.rules) has_rule |= (r.lhs == static_cast<int>(i));
    if (!has_rule) fail("symbol " + s.name + " is neither a token nor has a rule");
    s.nt = static_cast<int>(g.nonterminals.size());
    g.nonterminals.push_back(static_cast<int>(i));
  }
  for (const Rule& r : g.rules)
    if (g.symbols[r.lhs].terminal) fail("token " + g.symbols[r.lhs].name + " on a left-hand side");
  return g;
}

// ---- FIRST sets and nullability -------------------------------------------

struct Sets {
  std::vector<bool> nullable;        // per symbol
  std::vector<std::set<int>> first;  // per symbol: terminal symbol indices
};

Sets compute_sets(const Grammar& g) {
  Sets s;
  size_t n = g.symbols.size();
  s.nullable.assign(n, false);
  s.first.assign(n, {});
  for (size_t i = 0; i < n; i++)
    if (g.symbols[i].terminal) s.first[i].insert(static_cast<int>(i));
  bool changed = true;
  while (changed) {
    changed = false;
    for (const Rule& r : g.rules) {
      bool all_null = true;
      for (int x : r.rhs) {
        size_t before = s.first[r.lhs].size();
        s.first[r.lhs].insert(s.first[x].begin(), s.first[x].end());
        changed |= s.first[r.lhs].size() != before;
        if (!s.nullable[x]) {
          all_null = false;
          break;
        }
      }
      if (all_null && !s.nullable[r.lhs]) {
        s.nullable[r.lhs] = true;
        changed = true;
      }
    }
  }
  return s;
}

// ---- LR(0) automaton ---------------------------------------------------------

using Item = std::pair<int, int>;   // rule index, dot position
using ItemSet = std::vector<Item>;  // sorted

struct State {
  ItemSet kernel;
  std::map<int, int> trans;  // symbol -> state
};

ItemSet closure0(const Grammar& g, const ItemSet& kernel) {
  std::set<Item> items(kernel.begin(), kernel.end());
  std::vector<Item> work(kernel.begin(), kernel.end());
  while (!work.empty()) {
    Item it = work.back();
    work.pop_back();
    const Rule& r = g.rules[it.first];
    if (it.second >= static_cast<int>(r.rhs.size())) continue;
    int x = r.rhs[it.second];
    if (g.symbols[x].terminal) continue;
    for (size_t k = 0; k < g.rules.size(); k++) {
      if (g.rules[k].lhs != x) continue;
      Item ni{static_cast<int>(k), 0};
      if (items.insert(ni).second) work.push_back(ni);
    }
  }
  return ItemSet(items.begin(), items.end());
}

std::vector<State> build_lr0(const Grammar& g) {
  std::vector<State> states;
  std::map<ItemSet, int> index;
  State s0;
  s0.kernel = {{g.accept_rule, 0}};
  states.push_back(s0);
  index[s0.kernel] = 0;
  for (size_t i = 0; i < states.size(); i++) {
    ItemSet items = closure0(g, states[i].kernel);
    std::map<int, ItemSet> next;
    for (const Item& it : items) {
      const Rule& r = g.rules[it.first];
      if (it.second >= static_cast<int>(r.rhs.size())) continue;
      next[r.rhs[it.second]].push_back({it.first, it.second + 1});
    }
    for (auto& [sym, kernel] : next) {
      std::sort(kernel.begin(), kernel.end());
      auto f = index.find(kernel);
      int target;
      if (f == index.end()) {
        State ns;
        ns.kernel = kernel;
        states.push_back(ns);
        target = static_cast<int>(states.size()) - 1;
        index[kernel] = target;
      } else {
        target = f->second;
      }
      states[i].trans[sym] = target;
    }
  }
  return states;
}

// ---- LALR(1) lookaheads by propagation ---------------------------------------

using Lookaheads = std::vector<std::map<Item, std::set<int>>>;  // per state

// LR(1) closure of a state's kernel with its lookahead sets.
std::map<Item, std::set<int>> closure1(const Grammar& g, const Sets& sets,
                                       const std::map<Item, std::set<int>>& kernel) {
  std::map<Item, std::set<int>> items = kernel;
  bool changed = true;
  while (changed) {
    changed = false;
    for (auto& [it, la] : std::map<Item, std::set<int>>(items)) {
      const Rule& r = g.rules[it.first];
      if (it.second >= static_cast<int>(r.rhs.size())) continue;
      int x = r.rhs[it.second];
      if (g.symbols[x].terminal) continue;
      std::set<int> follow;
      bool rest_null = true;
      for (size_t k = it.second + 1; k < r.rhs.size(); k++) {
        int y = r.rhs[k];
        follow.insert(sets.first[y].begin(), sets.first[y].end());
        if (!sets.nullable[y]) {
          rest_null = false;
          break;
        }
      }
      if (rest_null) follow.insert(la.begin(), la.end());
      for (size_t k = 0; k < g.rules.size(); k++) {
        if (g.rules[k].lhs != x) continue;
        auto& dst = items[{static_cast<int>(k), 0}];
        size_t before = dst.size();
        dst.insert(follow.begin(), follow.end());
        changed |= dst.size() != before;
      }
    }
  }
  return items;
}

Lookaheads compute_lookaheads(const Grammar& g, const Sets& sets, const std::vector<State>& states,
                              std::vector<std::map<Item, std::set<int>>>& full) {
  Lookaheads la(states.size());
  for (size_t i = 0; i < states.size(); i++)
    for (const Item& it : states[i].kernel) la[i][it];
  // The statement is followed by the end of its text (the token numbered 0).
  int end_symbol = -1;
  for (size_t k = 0; k < g.symbols.size(); k++)
    if (g.symbols[k].terminal && g.symbols[k].token == 0) end_symbol = static_cast<int>(k);
  if (end_symbol < 0) fail("no token numbered 0 (the end of the text)");
  la[0][states[0].kernel[0]].insert(end_symbol);
  full.assign(states.size(), {});
  bool changed = true;
  while (changed) {
    changed = false;
    for (size_t i = 0; i < states.size(); i++) {
      full[i] = closure1(g, sets, la[i]);
      for (auto& [it, look] : full[i]) {
        const Rule& r = g.rules[it.first];
        if (it.second >= static_cast<int>(r.rhs.size())) continue;
        int target = states[i].trans.at(r.rhs[it.second]);
        auto& dst = la[target][{it.first, it.second + 1}];
        size_t before = dst.size();
        dst.insert(look.begin(), look.end());
        changed |= dst.size() != before;
      }
    }
  }
  return la;
}

// ---- Tables --------------------------------------------------------------------

struct StateActions {
  std::map<int, int> shifts;          // token number -> old state index
  std::map<int, std::set<int>> reds;  // rule number -> lookahead token numbers
};

struct Tables {
  int nstates = 0;
  int start = 0;
  int offset = 0;
  int ndefred = 0;
  std::vector<int> defred;
  std::vector<int> exca;
  std::vector<int> act;
  std::vector<int> shift_index;
  std::vector<int> goto_tab;
  std::vector<int> goto_index;
  std::vector<int> rule_lhs;
  std::vector<int> rule_len;
};

std::string join(const std::vector<int>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); i++) {
    if (i % 12 == 0) out += "\n   ";
    out += " " + std::to_string(v[i]) + ",";
  }
  return out;
}

// The field name of a symbol in a rule's record: the symbol in lower case,
// a quoted character by its name; a second use gets _2, a third _3.
std::string field_name(const std::string& symbol) {
  static const std::map<std::string, std::string> chars = {
      {"'('", "lparen"}, {"')'", "rparen"}, {"'+'", "plus"},      {"','", "comma"},
      {"'-'", "minus"},  {"':'", "colon"},  {"';'", "semicolon"}, {"'='", "equals"},
      {"'.'", "dot"},    {"'*'", "star"},   {"'/'", "slash"}};
  auto c = chars.find(symbol);
  if (c != chars.end()) return c->second;
  std::string out;
  for (char ch : symbol) {
    unsigned char u = static_cast<unsigned char>(ch);
    out += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '_';
  }
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "s_" + out;
  return out;
}

// Writes the header of the named rules (see the top of this file).
void write_rules_header(const Grammar& g, const char* path) {
  std::FILE* h = std::fopen(path, "w");
  if (!h) fail(std::string("cannot write ") + path);
  std::fprintf(h,
               "// Generated by lalr_gen from the command-file grammar; do not edit.\n"
               "// The grammar's rules by name, and per rule a record of the values of\n"
               "// its symbols, read from the parser's value stack (vals[1] is the first\n"
               "// symbol's; an empty rule's `before` is the value under it, vals[0]).\n"
               "#pragma once\n\n"
               "enum ld_rule {\n");
  std::vector<const Rule*> named;
  for (const Rule& r : g.rules)
    if (!r.name.empty()) named.push_back(&r);
  std::sort(named.begin(), named.end(),
            [](const Rule* a, const Rule* b) { return a->number < b->number; });
  auto rule_text = [&](const Rule& r) {
    std::string text = g.symbols[r.lhs].name + " :";
    for (int sym : r.rhs) text += " " + g.symbols[sym].name;
    return text;
  };
  size_t width = 0;
  for (const Rule* r : named)
    width = std::max(width, r->name.size() + std::to_string(r->number).size());
  for (const Rule* r : named) {
    std::string entry = "LD_RULE_" + r->name + " = " + std::to_string(r->number) + ",";
    std::fprintf(h, "  %-*s  // %s\n", static_cast<int>(width + 12), entry.c_str(),
                 rule_text(*r).c_str());
  }
  std::fprintf(h, "};\n\n#ifdef __cplusplus\ntemplate <ld_rule R>\nstruct ld_args;\n");
  for (const Rule* r : named) {
    std::fprintf(h, "\n// %s\ntemplate <>\nstruct ld_args<LD_RULE_%s> {\n", rule_text(*r).c_str(),
                 r->name.c_str());
    std::vector<std::string> fields;
    if (r->rhs.empty()) {
      fields.push_back("before");
    } else {
      std::map<std::string, int> used;
      for (int sym : r->rhs) {
        std::string f = field_name(g.symbols[sym].name);
        int n = ++used[f];
        fields.push_back(n == 1 ? f : f + "_" + std::to_string(n));
      }
    }
    for (const std::string& f : fields) std::fprintf(h, "  int %s;\n", f.c_str());
    std::fprintf(h, "  explicit ld_args(const int* vals)\n      : ");
    for (size_t i = 0; i < fields.size(); i++)
      std::fprintf(h, "%s%s(vals[%zu])", i ? ", " : "", fields[i].c_str(),
                   r->rhs.empty() ? size_t{0} : i + 1);
    std::fprintf(h, " {}\n};\n");
  }
  std::fprintf(h, "#endif\n");
  if (std::fclose(h) != 0) fail(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: lalr_gen GRAMMAR OUTPUT.cpp [LISTING.txt [RULES.h]]");
  Grammar g = read_grammar(argv[1]);
  const Rule& acc = g.rules[g.accept_rule];
  // Reducing rule 0 accepts.  Nothing follows a statement's ';' in its
  // text, so the state after START reduces it by default.
  if (acc.rhs.size() != 1 || acc.rhs[0] != g.start) fail("rule 0 must be: $accept : START");
  Sets sets = compute_sets(g);
  std::vector<State> states = build_lr0(g);
  std::vector<std::map<Item, std::set<int>>> full;
  compute_lookaheads(g, sets, states, full);

  // Actions per state, with conflicts refused.
  std::vector<StateActions> acts(states.size());
  std::string conflicts;
  for (size_t i = 0; i < states.size(); i++) {
    for (auto& [sym, target] : states[i].trans)
      if (g.symbols[sym].terminal) acts[i].shifts[g.symbols[sym].token] = target;
    std::map<int, int> owner;  // token -> rule number reducing on it
    for (auto& [it, look] : full[i]) {
      const Rule& r = g.rules[it.first];
      if (it.second != static_cast<int>(r.rhs.size())) continue;
      auto& set = acts[i].reds[r.number];
      for (int t : look) {
        int tok = g.symbols[t].token;
        if (acts[i].shifts.count(tok))
          conflicts += "state " + std::to_string(i) + ": shift/reduce on " + g.symbols[t].name +
                       " (rule " + std::to_string(r.number) + ")\n";
        if (owner.count(tok) && owner[tok] != r.number)
          conflicts +=
              "state " + std::to_string(i) + ": reduce/reduce on " + g.symbols[t].name + "\n";
        owner[tok] = r.number;
        set.insert(tok);
      }
    }
  }
  if (!conflicts.empty()) fail("conflicts:\n" + conflicts);

  // States kept: every state but those whose only action is one reduction.
  size_t n = states.size();
  std::vector<int> immediate_rule(n, -1);
  std::map<int, int> single;  // rule -> number of states that only reduce it
  for (size_t i = 0; i < n; i++)
    if (acts[i].shifts.empty() && acts[i].reds.size() == 1) single[acts[i].reds.begin()->first]++;
  for (size_t i = 0; i < n; i++) {
    if (!acts[i].shifts.empty() || acts[i].reds.size() != 1) continue;
    int rule = acts[i].reds.begin()->first;
    // The target rule + offset must name one state: a rule that several
    // states reduce alone keeps real states.
    if (rule != 0 && single[rule] == 1) immediate_rule[i] = rule;
  }
  std::vector<int> reducing, shifting;
  for (size_t i = 0; i < n; i++) {
    if (immediate_rule[i] >= 0) continue;
    if (i == 0) continue;  // the start state goes last
    if (!acts[i].reds.empty()) reducing.push_back(static_cast<int>(i));
    else shifting.push_back(static_cast<int>(i));
  }
  if (!acts[0].reds.empty()) fail("the start state reduces");
  std::vector<int> order = reducing;
  order.insert(order.end(), shifting.begin(), shifting.end());
  order.push_back(0);
  Tables t;
  t.nstates = static_cast<int>(order.size());
  t.start = t.nstates - 1;
  t.ndefred = static_cast<int>(reducing.size());
  int min_rule = g.max_rule + 1;
  for (size_t i = 0; i < n; i++)
    if (immediate_rule[i] >= 0) min_rule = std::min(min_rule, immediate_rule[i]);
  t.offset = t.nstates - min_rule;
  std::vector<int> new_number(n, -1);
  for (size_t k = 0; k < order.size(); k++) new_number[order[k]] = static_cast<int>(k);
  auto target_of = [&](int old) {
    return immediate_rule[old] >= 0 ? immediate_rule[old] + t.offset : new_number[old];
  };

  // Default reductions and exception pairs.
  for (int old : reducing) {
    const auto& reds = acts[old].reds;
    if (reds.size() == 1) {
      t.defred.push_back(reds.begin()->first);
      continue;
    }
    int def = -1;
    size_t best = 0;
    for (auto& [rule, look] : reds)
      if (def < 0 || look.size() > best) def = rule, best = look.size();
    t.defred.push_back(~static_cast<int>(t.exca.size()));
    for (auto& [rule, look] : reds) {
      if (rule == def) continue;
      for (int tok : look) {
        t.exca.push_back(tok);
        t.exca.push_back(rule);
      }
    }
    t.exca.push_back(-1);
    t.exca.push_back(def);
  }

  // Shift lists.
  t.act.push_back(-1);  // the shared empty list
  for (int old : order) {
    const auto& sh = acts[old].shifts;
    if (sh.empty()) {
      t.shift_index.push_back(0);
      continue;
    }
    std::vector<std::pair<int, int>> desc(sh.rbegin(), sh.rend());
    for (size_t k = desc.size(); k-- > 0;) t.act.push_back(~target_of(desc[k].second));
    t.shift_index.push_back(static_cast<int>(t.act.size()));
    for (auto& d : desc) t.act.push_back(d.first);
  }
  t.act.push_back(-1);

  // Goto lists.
  for (int sym : g.nonterminals) {
    std::map<int, int> from;  // new predecessor -> target
    for (size_t i = 0; i < n; i++) {
      auto f = states[i].trans.find(sym);
      if (f == states[i].trans.end()) continue;
      from[target_of(static_cast<int>(i))] = target_of(f->second);
    }
    if (from.empty()) {
      if (sym != g.rules[g.accept_rule].lhs)
        fail("nonterminal " + g.symbols[sym].name + " unreachable");
      t.goto_index.push_back(static_cast<int>(t.goto_tab.size()));
      t.goto_tab.push_back(~0);
      continue;
    }
    std::map<int, int> count;
    for (auto& [p, tg] : from) count[tg]++;
    int def = from.begin()->second;
    for (auto& [tg, c] : count)
      if (c > count[def]) def = tg;
    std::vector<std::pair<int, int>> exc;  // descending predecessor
    for (auto it = from.rbegin(); it != from.rend(); ++it)
      if (it->second != def) exc.push_back(*it);
    for (size_t k = exc.size(); k-- > 0;) t.goto_tab.push_back(~exc[k].second);
    t.goto_index.push_back(static_cast<int>(t.goto_tab.size()));
    t.goto_tab.push_back(~def);
    for (auto& e : exc) t.goto_tab.push_back(e.first);
  }
  t.goto_tab.push_back(-1);

  // Rules.
  t.rule_lhs.assign(g.max_rule + 1, -1);
  t.rule_len.assign(g.max_rule + 1, 0);
  for (const Rule& r : g.rules) {
    t.rule_lhs[r.number] = g.symbols[r.lhs].nt;
    t.rule_len[r.number] = static_cast<int>(r.rhs.size());
  }

  // Output.
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) fail(std::string("cannot write ") + argv[2]);
  std::fprintf(out,
               "// Generated by lalr_gen from the command-file grammar; do not edit.\n"
               "#include \"tools/tqbulk/ld_parse_tables.h\"\n\n"
               "extern \"C\" {\n"
               "const int ld_nstates = %d;\n"
               "const int ld_start_state = %d;\n"
               "const int ld_reduce_offset = %d;\n"
               "const int ld_ndefred = %d;\n"
               "const int ld_nrules = %d;\n"
               "const int ld_nnonterminals = %d;\n",
               t.nstates, t.start, t.offset, t.ndefred, g.max_rule + 1,
               static_cast<int>(g.nonterminals.size()));
  auto array = [&](const char* name, const std::vector<int>& v) {
    std::fprintf(out, "const short %s[%zu] = {%s\n};\nconst int %s_size = %zu;\n", name, v.size(),
                 join(v).c_str(), name, v.size());
  };
  array("ld_defred", t.defred);
  array("ld_exca", t.exca);
  array("ld_act", t.act);
  array("ld_shift_index", t.shift_index);
  array("ld_goto_tab", t.goto_tab);
  array("ld_goto_index", t.goto_index);
  array("ld_rule_lhs", t.rule_lhs);
  array("ld_rule_len", t.rule_len);
  std::fprintf(out, "}\n");
  if (std::fclose(out) != 0) fail(std::string("cannot write ") + argv[2]);

  if (argc > 3) {
    std::FILE* lst = std::fopen(argv[3], "w");
    if (!lst) fail(std::string("cannot write ") + argv[3]);
    std::fprintf(lst, "%d states, start %d, reduce offset %d, %d reducing states\n\n", t.nstates,
                 t.start, t.offset, t.ndefred);
    for (size_t k = 0; k < order.size(); k++) {
      int old = order[k];
      std::fprintf(lst, "state %zu\n", k);
      for (const Item& it : states[old].kernel) {
        const Rule& r = g.rules[it.first];
        std::string text = "  " + std::to_string(r.number) + ": " + g.symbols[r.lhs].name + " :";
        for (size_t j = 0; j <= r.rhs.size(); j++) {
          if (static_cast<int>(j) == it.second) text += " .";
          if (j < r.rhs.size()) text += " " + g.symbols[r.rhs[j]].name;
        }
        std::fprintf(lst, "%s\n", text.c_str());
      }
      for (auto& [sym, tg] : states[old].trans)
        std::fprintf(lst, "    %s -> %d\n", g.symbols[sym].name.c_str(), target_of(tg));
      for (auto& [rule, look] : acts[old].reds) {
        std::fprintf(lst, "    reduce %d on", rule);
        for (int tok : look) std::fprintf(lst, " %d", tok);
        std::fprintf(lst, "\n");
      }
      std::fprintf(lst, "\n");
    }
    std::fclose(lst);
  }
  if (argc > 4) write_rules_header(g, argv[4]);
  return 0;
}
