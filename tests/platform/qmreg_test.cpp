// qmreg driven as a user drives it: server entries added, read back and
// listed in the registry directory QUELMARA_REGISTRY names.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_registry.h"

namespace {

using RunResult = tqtest::ToolRun;

// Returns the exit status and both output streams without asserting anything, so the same helper
// serves runs that must fail. The input text matters to passwd, which takes its password from
// there; the other commands get all they need from args.
RunResult qmreg(const std::vector<std::string>& args, const std::string& input = "") {
  return tqtest::run_dist_tool("qmreg", args, input);
}

// Callers append a backslash and a server name to this. Arguments use the short root HKLM, while
// the tool prints it back as HKEY_LOCAL_MACHINE.
const std::string kHosts = "HKLM\\Software\\Quelmara\\SQLHOSTS";

TEST(Qmreg, RegistersReadsBackAndListsServers) {
  tqtest::TempRegistry reg;
  for (const auto& [server, host, service] :
       {std::tuple<std::string, std::string, std::string>{"srv_tcp", "dbhost", "1526"},
        {"srv_two", "otherhost", "qm_svc"}}) {
    std::string key = kHosts + "\\" + server;
    for (const auto& [name, data] : {std::pair<std::string, std::string>{"HOST", host},
                                     {"SERVICE", service},
                                     {"PROTOCOL", "kbsoctcp"},
                                     {"OPTIONS", "b=8192"}}) {
      // One run of the tool stores one value, so two servers with four values each take eight
      // runs. The assertion stops the test at the first failure because everything below reads
      // these values.
      RunResult r = qmreg({"add", key, "/v", name, "/t", "REG_SZ", "/d", data, "/f"});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
  // The library sees what the tool wrote, NUL included.
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\SQLHOSTS\\srv_tcp", "HOST"),
            "dbhost");
  pf_hkey k;
  ASSERT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\SQLHOSTS\\srv_two",
                            PF_KEY_READ, &k),
            0);
  uint32_t size = 0;
  // A null buffer asks only for the size: "qm_svc" is 6 characters, and the stored NUL makes it 7.
  ASSERT_EQ(pf_reg_query_value(k, "SERVICE", nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 7u);
  pf_reg_close_key(k);

  // Both names are given in another case than they were added in. The heading repeats the key as
  // typed, with the root spelled out, while the value line shows the stored name HOST.
  RunResult q = qmreg({"query", kHosts + "\\SRV_TCP", "/v", "host"});
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\Quelmara\\SQLHOSTS\\SRV_TCP\n"
            "    HOST    REG_SZ    dbhost\n");
  // Without /v the whole key is printed, sorted by value name and not in the order of the adds,
  // which was HOST, SERVICE, PROTOCOL, OPTIONS.
  RunResult all = qmreg({"query", kHosts + "\\srv_tcp"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\Quelmara\\SQLHOSTS\\srv_tcp\n"
            "    HOST    REG_SZ    dbhost\n"
            "    OPTIONS    REG_SZ    b=8192\n"
            "    PROTOCOL    REG_SZ    kbsoctcp\n"
            "    SERVICE    REG_SZ    1526\n");
  RunResult list = qmreg({"list", kHosts});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "srv_tcp\nsrv_two\n");

  // The key goes together with its four values; they need not be deleted first, and the sibling
  // srv_two stays.
  RunResult del = qmreg({"delete", kHosts + "\\srv_tcp", "/f"});
  ASSERT_EQ(del.status, 0) << del.err;
  EXPECT_EQ(qmreg({"list", kHosts}).out, "srv_two\n");
}

TEST(Qmreg, DwordBinaryAndDefaultValues) {
  tqtest::TempRegistry reg;
  const std::string key = "HKLM\\Software\\Quelmara\\Velora\\srv\\Security\\Users";
  // The number may be written in hex, and the add creates the missing keys along the path.
  ASSERT_EQ(qmreg({"add", key, "/v", "UIDSeed", "/t", "REG_DWORD", "/d", "0x10"}).status, 0);
  ASSERT_EQ(qmreg({"add", key, "/v", "Blob", "/t", "REG_BINARY", "/d", "00ff10"}).status, 0);
  // /ve addresses the unnamed value, and leaving out /t stores it as REG_SZ. The query shows it as
  // (Default), ahead of the named values.
  ASSERT_EQ(qmreg({"add", key, "/ve", "/d", "default text"}).status, 0);
  RunResult q = qmreg({"query", key});
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\Quelmara\\Velora\\srv\\Security\\Users\n"
            "    (Default)    REG_SZ    default text\n"
            "    Blob    REG_BINARY    00FF10\n"
            "    UIDSeed    REG_DWORD    0x10\n");
  pf_hkey k;
  ASSERT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE,
                            "Software\\Quelmara\\Velora\\srv\\Security\\Users", PF_KEY_READ, &k),
            0);
  uint8_t v[4];
  uint32_t size = sizeof v, type = 0;
  ASSERT_EQ(pf_reg_query_value(k, "UIDSeed", &type, v, &size), 0);
  EXPECT_EQ(type, PF_REG_DWORD);
  // A DWORD is stored low byte first, so 0x10 is found in v[0].
  EXPECT_EQ(v[0], 0x10);
  pf_reg_close_key(k);
  ASSERT_EQ(qmreg({"delete", key, "/v", "Blob"}).status, 0);
  // /va removes the values that are left, the unnamed one included, but keeps the key: the query
  // below still succeeds and prints just the heading.
  ASSERT_EQ(qmreg({"delete", key, "/va"}).status, 0);
  EXPECT_EQ(qmreg({"query", key}).out,
            "\nHKEY_LOCAL_MACHINE\\Software\\Quelmara\\Velora\\srv\\Security\\Users\n");
}

TEST(Qmreg, FailuresSayWhyAndExitNonZero) {
  tqtest::TempRegistry reg;
  // err_part is a fragment of the expected error text. The data cases sit on the edges: 4294967296
  // is 2^32, one more than a DWORD holds, "12x" has a trailing character, and "abc" is an odd
  // number of hex digits and so no whole bytes.
  struct Case {
    std::vector<std::string> args;
    const char* err_part;
  } const cases[] = {
      {{}, "usage"},
      {{"frobnicate", "HKLM\\x"}, "unknown command"},
      {{"add", "HKXX\\Software"}, "invalid key name"},
      {{"add", "HKLM\\S", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296"}, "REG_DWORD"},
      {{"add", "HKLM\\S", "/v", "n", "/t", "REG_DWORD", "/d", "12x"}, "REG_DWORD"},
      {{"add", "HKLM\\S", "/v", "n", "/t", "REG_BINARY", "/d", "abc"}, "hex"},
      {{"add", "HKLM\\S", "/v", "n", "/t", "REG_WHAT"}, "unknown type"},
      {{"add", "HKLM\\S", "/v"}, "needs an argument"},
      {{"query", "HKLM\\Software\\Missing"}, "cannot open"},
      {{"query", "\\\\NOSUCH\\HKLM\\Software"}, "RPC server is unavailable"},
      {{"delete", "HKLM"}, "root key"},
      {{"list", "HKLM\\Software\\Missing"}, "cannot open"},
  };
  for (const auto& c : cases) {
    RunResult r = qmreg(c.args);
    // Usage errors and failed registry calls share exit status 1, so the message is what tells the
    // cases apart.
    EXPECT_EQ(r.status, 1) << c.err_part;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
  // Nothing half-written by the failed adds.
  EXPECT_EQ(qmreg({"query", "HKLM\\S", "/v", "n"}).status, 1);
}

TEST(Qmreg, ReachesAnotherMachineOnceItIsKnown) {
  tqtest::TempRegistry reg;
  // A machine has to be made known before its name works in a key path; an unknown one fails with
  // the RPC message, as the NOSUCH case shows.
  ASSERT_EQ(qmreg({"addmachine", "DBBOX"}).status, 0);
  ASSERT_EQ(qmreg({"add", "\\\\DBBOX\\HKLM\\Software\\Quelmara\\SQLHOSTS\\far", "/v", "HOST", "/d",
                   "farhost"})
                .status,
            0);
  // The machine name is matched without regard to case.
  EXPECT_EQ(qmreg({"list", "\\\\dbbox\\HKLM\\Software\\Quelmara\\SQLHOSTS"}).out, "far\n");
  // The same path on the local machine was never created, so listing it is an error and not an
  // empty list.
  EXPECT_EQ(qmreg({"list", "HKLM\\Software\\Quelmara\\SQLHOSTS"}).status, 1);
}

}  // namespace

namespace {

TEST(Qmreg, PasswdWritesAnAccountsLineThatLogonAccepts) {
  tqtest::TempDir dir;
  std::string file = (dir / "accounts").string();
  tqtest::ScopedEnv env("QUELMARA_ACCOUNTS", file);
  std::string user = getpwuid(geteuid())->pw_name;
  // The newline ends the password and is not part of it.
  ASSERT_EQ(qmreg({"passwd", user, "/i", "1000"}, "first\n").status, 0);
  ASSERT_EQ(qmreg({"passwd", "other", "/i", "1000"}, "x\r\n").status, 0);
  // A second passwd for the same user replaces that user's line. This password contains a space,
  // and the logon below needs all of it, so the line must not be cut at the blank.
  RunResult again = qmreg({"passwd", user, "/i", "1000"}, "second pw\n");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.find("second"), std::string::npos);  // the secret is never echoed
  std::string text = tqtest::TempDir::read(file);
  EXPECT_EQ(text.find("second"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);  // the old line was replaced
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The file holds account data, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  pf_token* t = nullptr;
  // The replaced password must stop working; t is closed only after the logon that succeeds.
  EXPECT_EQ(pf_logon_user(user.c_str(), nullptr, "first", &t), PF_ERROR_LOGON_FAILURE);
  ASSERT_EQ(pf_logon_user(user.c_str(), nullptr, "second pw", &t), 0);
  pf_close_token(t);
  EXPECT_EQ(qmreg({"passwd", user}, "").status, 1);  // no password given
  // An id of 0 is refused even though a password is given.
  EXPECT_EQ(qmreg({"passwd", user, "/i", "0"}, "pw\n").status, 1);
  // With the variable unset the command has no accounts file to write to and must fail.
  env.unset("QUELMARA_ACCOUNTS");
  EXPECT_EQ(qmreg({"passwd", user}, "pw\n").status, 1);
}

}  // namespace
