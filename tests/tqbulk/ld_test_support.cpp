// The command-file test fixture.
#include "tests/tqbulk/ld_test_support.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>

#include "tools/tqbulk/ld_charset.h"
#include "tools/tqbulk/ld_joblist.h"
#include "tools/tqbulk/ld_lexer.h"
#include "tools/tqbulk/ld_parser.h"
#include "tools/tqbulk/ld_reader.h"
#include "tools/tqbulk/ld_settings.h"

namespace tqbulk_test {

// The hooks are plain functions without a fixture argument, so they reach the running test through
// these static pointers. They are set in SetUp and null again after TearDown, which means one
// fixture at a time can record.
std::vector<LoadCall>* LoaderTest::loads = nullptr;
int* LoaderTest::close_counter = nullptr;

namespace {

std::string* printed_sink = nullptr;

// Text printed while no test is set up is dropped.
void record_text(const char* text) {
  if (printed_sink) *printed_sink += text;
}
// Tests read messages back through ld_messages_count and ld_messages_get, so this hook has nothing
// to record.
void quiet_message(const ld_msg_record*) {}
void record_close() {
  if (LoaderTest::close_counter) ++*LoaderTest::close_counter;
}
// Unwinds out of the reader or parser to the catch in parse or read_file, so an exit in the tool's
// code ends the call and not the test program.
void throw_exit(int code) { throw ProgramExit{code}; }
void record_load() {
  // The lists are turned into text at the moment of the run, so later changes to ld_pstate do not
  // alter what was recorded.
  if (LoaderTest::loads)
    LoaderTest::loads->push_back({ld_pstate.data_file, dump_fields(), dump_inserts()});
}

// Sign 0 prints as minus, a negative sign as null and a positive one as plus: sign 1, exponent 1
// and pairs 1 and 50 give "+e1[1,50]".
std::string decimal_text(const ld_decimal& d) {
  std::string s = d.sign == 0 ? "-" : (d.sign < 0 ? "null" : "+");
  s += "e" + std::to_string(d.exponent) + "[";
  for (int i = 0; i < d.count; i++) s += (i ? "," : "") + std::to_string(d.pairs[i]);
  return s + "]";
}

}  // namespace

void LoaderTest::SetUp() {
  printed_sink = &printed;
  loads = &load_calls;
  close_counter = &close_calls;
  // The hooks are given by position, so this order must match the members of ld_host_hooks.
  ld_host_hooks hooks = {record_text, quiet_message, record_close, throw_exit, record_load};
  ld_set_hooks(&hooks);
  ld_messages_clear();
  // Settings are global: clearing them keeps a flag such as delimident, set by one test, from
  // reaching the next.
  memset(&ld_config, 0, sizeof ld_config);
  strcpy(ld_config.error_log, "errors.log");
  strcpy(ld_config.command_file, "commands.ctl");
  ld_set_client_charset(nullptr);
  ld_parse_state_reset();
  // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
  // literal.
  char tmpl[] = "/tmp/tqbulk-test-XXXXXX";
  char* made = mkdtemp(tmpl);
  ASSERT_NE(made, nullptr);
  dir = made;
}

void LoaderTest::TearDown() {
  ld_parse_state_reset();
  ld_set_hooks(nullptr);
  ld_set_client_charset(nullptr);
  printed_sink = nullptr;
  loads = nullptr;
  close_counter = nullptr;
  std::error_code ec;
  // With an error code argument a failed removal does not throw out of TearDown.
  std::filesystem::remove_all(dir, ec);
}

Outcome LoaderTest::parse(const std::string& text) {
  Outcome o;
  ld_lex_reset(text.c_str(), static_cast<int>(text.size()));
  try {
    o.result = ld_parse();
  } catch (const ProgramExit& e) {
    // result keeps its initial 0 here, so a test must look at exited before it takes 0 for
    // success.
    o.exited = true;
    o.exit_code = e.code;
  }
  return o;
}

Outcome LoaderTest::read_file(const std::string& content) {
  std::string path = dir + "/commands.ctl";
  {
    // Binary mode keeps line ends and odd bytes as the test wrote them; the inner scope closes the
    // stream, so the content is on disk before the reader opens it.
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  Outcome o;
  try {
    o.result = ld_read_command_file(path.c_str());
  } catch (const ProgramExit& e) {
    o.exited = true;
    o.exit_code = e.code;
  }
  return o;
}

std::vector<int> LoaderTest::message_numbers() const {
  std::vector<int> out;
  for (int i = 0; i < ld_messages_count(); i++) out.push_back(ld_messages_get(i)->number);
  return out;
}

const ld_msg_record* LoaderTest::message(int number) const {
  // The search runs on after a match, so a repeated number yields its latest record.
  const ld_msg_record* found = nullptr;
  for (int i = 0; i < ld_messages_count(); i++)
    if (ld_messages_get(i)->number == number) found = ld_messages_get(i);
  return found;
}

std::string dump_fields() {
  std::string out;
  // A list ends at a null pointer or at a node whose end_flag is set; such a node holds no field.
  for (ld_field* f = ld_pstate.fields; f != nullptr && f->end_flag == 0; f = f->next) {
    if (!out.empty()) out += " ";
    out += f->name;
    // Number 0 is left out: a field "a" with ranges 1-5 and 7-7 gives "a[1-5,7-7]".
    if (f->number) out += "#" + std::to_string(f->number);
    out += "[";
    bool first = true;
    for (ld_range* r = f->ranges; r != nullptr && r->end_flag == 0; r = r->next) {
      out += (first ? "" : ",") + std::to_string(r->start) + "-" + std::to_string(r->end);
      first = false;
    }
    out += "]";
    if (f->null_text) out += std::string("=") + f->null_text;
  }
  return out;
}

std::string dump_inserts() {
  std::string out;
  for (ld_insert* i = ld_pstate.inserts; i != nullptr && i->end_flag == 0; i = i->next) {
    if (i == ld_pstate.insert) break;  // the node the next INSERT would fill
    if (!out.empty()) out += "; ";
    out += std::string(i->owner) + "." + i->table + " " + std::to_string(i->ncolumns) + "/" +
           std::to_string(i->nvalues) + " s" + std::to_string(i->state) + " (";
    bool first = true;
    for (ld_column* c = i->columns; c != nullptr && c->end_flag == 0; c = c->next) {
      out += first ? "" : ", ";
      first = false;
      out += std::string(c->name) + "=";
      // A column that refers to a field shows the field's name, or "?" while no field is attached;
      // one with neither field nor constant shows "-".
      if (c->field_ref) {
        out += c->field ? c->field->name : "?";
      } else if (c->constant == nullptr) {
        out += "-";
      } else {
        const ld_constant* k = c->constant;
        switch (k->kind) {
          // The stored length decides, not a terminating zero, so zero bytes inside the string
          // stay visible.
          case LD_CONST_STRING: out += "'" + std::string(k->text, k->length) + "'"; break;
          case LD_CONST_INTEGER: out += "int:" + std::to_string(k->integer); break;
          case LD_CONST_DECIMAL: out += "dec:" + decimal_text(k->decimal); break;
          case LD_CONST_NULL: out += "NULL"; break;
          default: out += "kind" + std::to_string(k->kind);
        }
      }
    }
    out += ")";
  }
  return out;
}

}  // namespace tqbulk_test
