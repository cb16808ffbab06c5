// The objects of the fixture database crossed with tqddl's command lines:
// each cell says whether the object's SQL must appear in what the run
// wrote.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/tqddl/ddl_run.h"

namespace tqddl_test {
namespace {

// One object kind of the fixture and the text only its SQL holds.
const std::map<std::string, std::string> kObjects = {
    {"table_alltypes", "create table \"dbo\".alltypes"},
    {"table_customer", "create table \"dbo\".customer"},
    {"table_items", "create table \"dbo\".items"},
    {"index", "create unique index \"dbo\".items_ix on \"dbo\".items (item_id desc,"},
    {"fragment", "fragment by round robin in dbs1"},
    {"storage", "extent size 32 next size 16 lock mode row"},
    {"key_constraint", "constraint \"dbo\".cust_pk"},
    {"alter_constraint", "alter table \"dbo\".items add constraint unique (item_id,code)"},
    {"foreign_key", "constraint \"dbo\".items_fk"},
    {"violations", "start violations table for \"dbo\".customer"},
    {"optical", "create optical cluster \"dbo\".doc_cl"},
    {"table_grant", "grant select on \"dbo\".customer to \"alice\" with grant option as \"dbo\";"},
    {"chained_grant", "grant select on \"dbo\".customer to \"bob\" as \"alice\";"},
    {"column_grant", "grant update(city) on \"dbo\".customer to \"bob\""},
    {"fragment_grant", "grant fragment  insert on \"dbo\".items(dbs1) to \"bob\""},
    {"db_right_alice", "grant connect to \"alice\";"},
    {"db_right_bob", "grant resource to \"bob\";"},
    {"role", "create role \"clerks\" ;"},
    {"role_grant", "grant \"clerks\" to \"alice\" with grant option;"},
    {"synonym", "create synonym \"dbo\".cust for \"dbo\".customer;"},
    {"private_synonym", "create private synonym \"dbo\".my_orders for \"dbo\".orders;"},
    {"remote_synonym", "for otherdb@othersrv:\"sam\".parts;"},
    {"view", "create view 'dbo'.big_orders as"},
    {"view_grant", "grant select on \"dbo\".big_orders to \"bob\""},
    {"view_synonym", "create synonym \"dbo\".big for \"dbo\".big_orders;"},
    {"procedure", "create procedure \"dbo\".raise_credit"},
    {"dba_procedure", "create dba procedure \"dbo\".purge_orders"},
    {"proc_grant", "grant  execute on \"dbo\".raise_credit to \"alice\" with grant option"},
    {"trigger", "create trigger cust_upd"},
    {"trigger_state", "set triggers \"dbo\".cust_upd  disabled ;"},
    {"distribution_customer", "Distribution for column dbo.customer.name"},
    {"distribution_orders", "Distribution for column dbo.orders.order_id"},
};

// The names are keys of kObjects, 27 of its 32. Left out are fragment, storage and fragment_grant,
// which a plain run must not print, and the two distribution entries, which runs() expects under
// -hd. A name that is not a key of kObjects has no effect, since the test looks up the map's keys
// in this set and not the other way round.
const std::set<std::string> kAllButServerSyntax = {
    "table_alltypes",   "table_customer", "table_items",     "index",          "key_constraint",
    "alter_constraint", "foreign_key",    "violations",      "optical",        "table_grant",
    "chained_grant",    "column_grant",   "db_right_alice",  "db_right_bob",   "role",
    "role_grant",       "synonym",        "private_synonym", "remote_synonym", "view",
    "view_grant",       "view_synonym",   "procedure",       "dba_procedure",  "proc_grant",
    "trigger",          "trigger_state"};

// The set comes in by value, so the shared base set stays as it is for the other rows of runs().
// Names already present are ignored by insert. For server_syntax the 27 base names and the three
// added ones give 30, and just the two distributions must still be absent.
std::set<std::string> with(std::set<std::string> s, std::initializer_list<const char*> more) {
  for (const char* m : more) s.insert(m);
  return s;
}

// One row of the matrix. The expected set is exact: an object of kObjects that is not named in it
// must be missing from the output. The rows in runs() fill the fields by position, so their order
// here matters.
struct matrix_run {
  const char* name;
  std::vector<std::string> args;
  std::set<std::string> expected;
  bool to_stdout = false;
};
// Test names and listings show the run's name, not its bytes.
void PrintTo(const matrix_run& m, std::ostream* os) { *os << m.name; }

// The narrow rows test the filter as much as the printing. Under privileges_alice chained_grant is
// absent although alice made that grant, because the selection goes by who receives a right.
// table_items_ss gives the name in capitals and expects fragment but not storage, so the storage
// text must come from another table.
const std::vector<matrix_run>& runs() {
  static const std::vector<matrix_run> r = {
      {"all", {"-q", "-d", "fixture"}, kAllButServerSyntax},
      {"server_syntax",
       {"-q", "-d", "fixture", "-ss"},
       with(kAllButServerSyntax, {"fragment", "storage", "fragment_grant"})},
      {"table_customer",
       {"-q", "-d", "fixture", "-t", "customer"},
       {"table_customer", "key_constraint", "violations", "trigger", "trigger_state"}},
      {"table_items",
       {"-q", "-d", "fixture", "-t", "dbo.items"},
       {"table_items", "index", "alter_constraint", "foreign_key"}},
      {"table_items_ss",
       {"-q", "-d", "fixture", "-t", "ITEMS", "-ss"},
       {"table_items", "index", "alter_constraint", "foreign_key", "fragment"}},
      {"view_only", {"-q", "-d", "fixture", "-t", "big_orders"}, {"view"}},
      {"procedure", {"-q", "-d", "fixture", "-f", "raise_credit"}, {"procedure"}},
      {"privileges_alice",
       {"-q", "-d", "fixture", "-p", "alice"},
       {"db_right_alice", "table_grant", "proc_grant"}},
      {"privileges_all",
       {"-q", "-d", "fixture", "-p", "all"},
       {"db_right_alice", "db_right_bob", "table_grant", "chained_grant", "column_grant",
        "proc_grant", "view_grant"}},
      {"synonyms",
       {"-q", "-d", "fixture", "-s", "dbo"},
       {"synonym", "private_synonym", "remote_synonym", "view_synonym"}},
      {"roles", {"-q", "-d", "fixture", "-r", "clerks"}, {"role", "role_grant"}},
      {"distribution_customer",
       {"-q", "-d", "fixture", "-hd", "customer"},
       {"distribution_customer"}},
      {"distribution_all",
       {"-q", "-d", "fixture", "-hd", "all"},
       {"distribution_customer", "distribution_orders"}},
      {"standard_output", {"-q", "-d", "fixture"}, kAllButServerSyntax, true},
  };
  return r;
}

class Matrix : public DdlRun, public ::testing::WithParamInterface<matrix_run> {};

TEST_P(Matrix, EachObjectAppearsExactlyWhenSelected) {
  const matrix_run& m = GetParam();
  run_result r = run(m.args, m.to_stdout);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string& text = m.to_stdout ? r.out : r.schema;
  // Walking kObjects rather than m.expected checks both directions: a selected object that is
  // missing and an unselected one that slipped in.
  for (const auto& [object, marker] : kObjects) {
    bool expected = m.expected.count(object) != 0;
    // Two truth values are compared. The search finds a marker anywhere in the text, so a marker
    // has to be long enough not to occur in another object's SQL: table_grant and chained_grant
    // share their first words and differ from the grantee on. EXPECT lets the loop go on to the
    // remaining objects.
    EXPECT_EQ(text.find(marker) != std::string::npos, expected)
        << "object " << object << " in run " << m.name << "\n"
        << text;
  }
}

// The row's name becomes the last part of the test's name, as in
// Runs/Matrix.EachObjectAppearsExactlyWhenSelected/all, so it must be unique among the rows and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, Matrix, ::testing::ValuesIn(runs()),
                         [](const testing::TestParamInfo<matrix_run>& p) { return p.param.name; });

}  // namespace
}  // namespace tqddl_test
