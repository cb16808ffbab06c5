// The server lookup end to end: database texts, the default server, groups,
// DBPATH, literal addresses, gateway and local-path address forms, local
// databases, the user and password of each candidate (".netrc" for remote
// hosts) and the limit of the list.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "net/asf_os.h"
#include "net/srv_lookup.h"
#include "oslib/nt_security.h"
#include "platform/registry.h"
#include "tests/net/sqlhosts_registry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_registry.h"

namespace {

using tqtest::ScopedEnv;

// Gives the machine a fixed host name, so a server registered on host "here" counts as local and
// one on "far" as remote, wherever the tests run.
int here_name(char* buffer, int length) {
  snprintf(buffer, (size_t)length, "here");
  return 0;
}
const asf_os_hooks k_hooks = {nullptr, nullptr, nullptr, here_name, nullptr, nullptr};

struct Lookup : ::testing::Test {
  tqtest::TempRegistry reg;
  tqtest::TempDir dir;
  ScopedEnv env;
  std::string saved_cwd;
  asf_auth auth{ASF_AUTH_USER, "bob", "pw", 0, nullptr};
  srv_status_block sb{};

  // Clears what the caller's environment could add to the results. The temporary directory becomes
  // the current one because relative database names are resolved against it, and the tests also
  // put their ".netrc" there.
  void SetUp() override {
    asf_set_os_hooks(&k_hooks);
    env.set("DBPATH", "").set("QUELMARADIR", "/opt/qm").unset("QUELMARASERVER");
    saved_cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    // The last argument joins a product of two letters and a protocol: "vesoctcp" gives "ve" and
    // "soctcp".
    reg.add_server("srv1", "far", "qmsqlsvc", "vesoctcp");
  }
  void TearDown() override {
    // Leaves the temporary directory before the fixture's members, dir among them, are destroyed.
    std::filesystem::current_path(saved_cwd);
    asf_set_os_hooks(nullptr);
  }

  // Also checks for each lookup that a list comes back exactly when the result is 0. The caller
  // frees the list; on failure the reason is in sb.status.
  asf_candidate_list* run(int kind, const char* text, int no_dbpath = 0) {
    asf_server_spec spec{kind, text};
    asf_candidate_list* list = nullptr;
    int rc = srv_lookup(&sb, no_dbpath, &auth, &spec, &list);
    EXPECT_EQ(rc == 0, list != nullptr);
    return list;
  }
  // Writes each candidate as "server:database", so a candidate without a database shows as
  // "srv1:".
  static std::vector<std::string> dbs(const asf_candidate_list* l) {
    std::vector<std::string> out;
    for (int i = 0; i < l->count; i++)
      out.push_back(std::string(l->items[i].server) + ":" + l->items[i].database);
    return out;
  }
};

// The text ends at the first blank, so "ignored" has no effect. The server was registered without
// options, which makes the security value of 3 the default.
TEST_F(Lookup, DatabaseAtServer) {
  asf_candidate_list* l = run(SRV_SPEC_DATABASE, "stores@srv1 ignored");
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->count, 1);
  const asf_candidate& c = l->items[0];
  EXPECT_STREQ(c.server, "srv1");
  EXPECT_STREQ(c.database, "stores");
  EXPECT_STREQ(c.product, "ve");
  EXPECT_STREQ(c.protocol, "soctcp");
  EXPECT_EQ(c.address.kind, ASF_ADDR_TEXT);
  EXPECT_STREQ(c.address.text, "far|qmsqlsvc|soctcp");
  EXPECT_EQ(c.auth_kind, ASF_AUTH_USER);
  EXPECT_STREQ(c.user, "bob");
  EXPECT_STREQ(c.password, "pw");
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.options.security, 3);
  srv_free_candidates(l);
}

// For "ve" a single name after the server becomes "stores", while "kb" keeps "/stores". With a
// directory in between, as in "/dir/stores", the slash stays for "ve" too.
TEST_F(Lookup, SlashFormLosesTheSlashOnlyForVeAndVl) {
  reg.add_server("kbsrv", "far", "svc", "kbsoctcp");
  asf_candidate_list* l = run(SRV_SPEC_DATABASE, "//srv1/stores");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dbs(l), std::vector<std::string>{"srv1:stores"});
  srv_free_candidates(l);
  l = run(SRV_SPEC_DATABASE, "//kbsrv/stores");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dbs(l), std::vector<std::string>{"kbsrv:/stores"});
  srv_free_candidates(l);
  l = run(SRV_SPEC_DATABASE, "//srv1/dir/stores");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dbs(l), std::vector<std::string>{"srv1:/dir/stores"});
  srv_free_candidates(l);
}

TEST_F(Lookup, ServerWithoutDatabaseAndTheNoDatabaseKind) {
  asf_candidate_list* l = run(SRV_SPEC_DATABASE, "@srv1");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dbs(l), std::vector<std::string>{"srv1:"});
  srv_free_candidates(l);
  // DBPATH is set to show that this kind does not use it: the list still has one entry.
  env.set("QUELMARASERVER", "srv1").set("DBPATH", "/x");
  l = run(SRV_SPEC_DEFAULT_NODB, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dbs(l), std::vector<std::string>{"srv1:"});
  srv_free_candidates(l);
  l = run(SRV_SPEC_DEFAULT_NODB, "db@other");  // the default kinds take no text
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dbs(l), std::vector<std::string>{"srv1:"});
  srv_free_candidates(l);
}

// The default server with the plain name comes first, then the DBPATH entries in their order.
// "//srv2/dbdir" brings its own server, whereas "/local" is tried on the default server.
TEST_F(Lookup, DefaultServerAndDbpath) {
  reg.add_server("srv2", "other", "s2", "kbsoctcp");
  env.set("QUELMARASERVER", "srv1").set("DBPATH", "//srv2/dbdir:/local");
  asf_candidate_list* l = run(SRV_SPEC_DATABASE, "stores");
  ASSERT_NE(l, nullptr);
  // "/local/stores" holds a '/' and does not begin with "//": a "ve" server
  // does not take it.
  EXPECT_EQ(dbs(l), (std::vector<std::string>{"srv1:stores", "srv2:/dbdir/stores"}));
  srv_free_candidates(l);

  // Registers srv1 again as a "kb" server, which does accept a path, so the third candidate
  // appears.
  reg.add_server("srv1", "far", "qmsqlsvc", "kbsoctcp");
  l = run(SRV_SPEC_DATABASE, "stores");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dbs(l),
            (std::vector<std::string>{"srv1:stores", "srv2:/dbdir/stores", "srv1:/local/stores"}));
  srv_free_candidates(l);

  // No DBPATH when the caller asks for none, or a server is named.
  l = run(SRV_SPEC_DATABASE, "stores", 1);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->count, 1);
  srv_free_candidates(l);
  l = run(SRV_SPEC_DATABASE, "stores@srv1");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->count, 1);
  srv_free_candidates(l);
}

// The lookup as a whole succeeds. The entry for the unknown server has a status and no address
// text, so a user of the list has to look at the status before the address.
TEST_F(Lookup, DbpathServerThatIsUnknownGivesAMarkedCandidate) {
  env.set("QUELMARASERVER", "srv1").set("DBPATH", "//nosuch/d");
  asf_candidate_list* l = run(SRV_SPEC_DATABASE, "stores");
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->count, 2);
  EXPECT_STREQ(l->items[1].server, "nosuch");
  EXPECT_EQ(l->items[1].status, SRV_DBPATH_SERVER_UNKNOWN);
  EXPECT_EQ(l->items[1].address.text, nullptr);
  srv_free_candidates(l);
}

// The three limits differ. A DBPATH of 128 characters is too long by itself. The second has 122,
// but its server name of 120 is too long. The third has 123 and becomes 130 with "/stores" added.
TEST_F(Lookup, DbpathLimits) {
  env.set("QUELMARASERVER", "srv1").set("DBPATH", std::string(128, 'd'));
  EXPECT_EQ(run(SRV_SPEC_DATABASE, "stores"), nullptr);
  EXPECT_EQ(sb.status, SRV_DBPATH_TOO_LONG);
  env.set("DBPATH", "//" + std::string(120, 'd'));
  EXPECT_EQ(run(SRV_SPEC_DATABASE, "stores"), nullptr);
  EXPECT_EQ(sb.status, SRV_SLASH_SERVER_TOO_LONG);
  env.set("DBPATH", "/" + std::string(122, 'd'));
  EXPECT_EQ(run(SRV_SPEC_DATABASE, "stores"), nullptr);  // path of 130
  EXPECT_EQ(sb.status, SRV_DBPATH_TOO_LONG);
}

// The directory d1 holds "stores.dbs" and d2 does not, so d2 gives no candidate. The first entry
// needs no such directory: it comes from the plain name and not from DBPATH.
TEST_F(Lookup, DbpathOfLocalServersNeedsAnExistingDatabase) {
  reg.add_server("loc", "here", "svc", "kbsoctcp");
  std::filesystem::create_directories(dir / "d1" / "stores.dbs");
  std::filesystem::create_directories(dir / "d2");
  env.set("QUELMARASERVER", "loc")
      .set("DBPATH", (dir / "d1").string() + ":" + (dir / "d2").string());
  asf_candidate_list* l = run(SRV_SPEC_DATABASE, "stores");
  ASSERT_NE(l, nullptr);
  // The expected paths use the resolved name because the temporary directory may be reached
  // through a link, which the current directory's name does not show.
  std::string root = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(dbs(l),
            (std::vector<std::string>{"loc:" + root + "/stores", "loc:" + root + "/d1/stores"}));
  srv_free_candidates(l);
}

TEST_F(Lookup, LocalDatabaseIsLowerCasedAndMadeAbsolute) {
  reg.add_server("loc", "here", "svc", "kbsoctcp");
  std::filesystem::create_directories(dir / "sub" / "stores.dbs");
  asf_candidate_list* l = run(SRV_SPEC_DATABASE, "sub/STORES@loc");
  ASSERT_NE(l, nullptr);
  std::string root = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(dbs(l), std::vector<std::string>{"loc:" + root + "/sub/stores"});
  srv_free_candidates(l);
  // A remote "kb" server keeps the text, without a trailing '/'.
  reg.add_server("kbfar", "far", "svc", "kbsoctcp");
  l = run(SRV_SPEC_DATABASE, "sub/STORES/@kbfar");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dbs(l), std::vector<std::string>{"kbfar:sub/STORES"});
  srv_free_candidates(l);
}

// The group itself does not appear in the list. Its members stand in the order they were added,
// each with its own address and options, so k=0 turns keepalive off for m1.
TEST_F(Lookup, GroupsBecomeTheirMembers) {
  reg.add_server("grp", "-", "-", "group");
  reg.add_server("m1", "h1", "s1", "vesoctcp", "k=0");
  reg.add_server("m2", "h2", "s2", "vlsoctcp");
  add_member("grp", "m1");
  add_member("grp", "m2");
  asf_candidate_list* l = run(SRV_SPEC_DATABASE, "//grp/stores");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dbs(l), (std::vector<std::string>{"m1:stores", "m2:stores"}));
  EXPECT_EQ(l->items[0].options.keepalive, 0);
  EXPECT_STREQ(l->items[1].address.text, "h2|s2|soctcp");
  srv_free_candidates(l);
}

// Nothing is registered under "dbhost"; the host doubles as the server name. The fourth field is
// parsed into the options and left out of the address text. The first three must be present and
// not empty, and a bad option has a status of its own.
TEST_F(Lookup, LiteralAddress) {
  asf_candidate_list* l = run(SRV_SPEC_ADDRESS, "dbhost|9088|soctcp|k=0,b=1000");
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->count, 1);
  const asf_candidate& c = l->items[0];
  EXPECT_STREQ(c.server, "dbhost");
  EXPECT_STREQ(c.protocol, "soctcp");
  EXPECT_STREQ(c.address.text, "dbhost|9088|soctcp");
  EXPECT_EQ(c.options.keepalive, 0);
  EXPECT_EQ(c.options.buffer_size, 1000);
  srv_free_candidates(l);
  for (const char* bad : {"dbhost|9088", "|9088|soctcp", "dbhost||soctcp", "dbhost|9088|"}) {
    EXPECT_EQ(run(SRV_SPEC_ADDRESS, bad), nullptr) << bad;
    EXPECT_EQ(sb.status, SRV_NO_LIST) << bad;
  }
  EXPECT_EQ(run(SRV_SPEC_ADDRESS, "h|s|soctcp|s=9"), nullptr);
  EXPECT_EQ(sb.status, SRV_BAD_OPTIONS);
}

// A product of "sr" is reached through a local program, so the protocol becomes "ipcpip" and the
// real target "ghost|gsvc|soctcp" is carried inside the address.
TEST_F(Lookup, GatewayAndLocalPathAddresses) {
  reg.add_server("gw", "ghost", "gsvc", "srsoctcp");
  asf_candidate_list* l = run(SRV_SPEC_DATABASE, "stores@gw");
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->items[0].protocol, "ipcpip");
  EXPECT_STREQ(l->items[0].address.text,
               "||ipcpip&ghost|gsvc|soctcp&kb&sr|/opt/qm/bin/bridgedsrsoctcp|ipcpip");
  srv_free_candidates(l);

  // A bare name is placed in the lib directory under QUELMARADIR, an absolute path is used as it
  // stands, and a relative path with a slash goes directly under QUELMARADIR.
  struct Case {
    const char* service;
    const char* address;
  } cases[] = {
      {"sock", "h|/opt/qm/lib/sock|ipcpip"},
      {"/run/sock", "h|/run/sock|ipcpip"},
      {"dir/sock", "h|/opt/qm/dir/sock|ipcpip"},
  };
  for (const auto& c : cases) {
    reg.add_server("pip", "h", c.service, "veipcpip");
    l = run(SRV_SPEC_DATABASE, "@pip");
    ASSERT_NE(l, nullptr) << c.service;
    EXPECT_STREQ(l->items[0].address.text, c.address);
    srv_free_candidates(l);
  }
  // The directory has 127 characters and the path would have 136 with "/lib/sock", which does not
  // fit, so no list is made.
  env.set("QUELMARADIR", "/" + std::string(126, 'q'));
  reg.add_server("pip", "h", "sock", "veipcpip");
  EXPECT_EQ(run(SRV_SPEC_DATABASE, "@pip"), nullptr);
  EXPECT_EQ(sb.status, SRV_NO_LIST);
}

// The first six cases fail on the text or the kind. The last two use a text that resolves in other
// tests, so the kind of authentication alone causes the refusal.
TEST_F(Lookup, BadArguments) {
  struct Case {
    int kind;
    const char* text;
    int auth_kind;
  } cases[] = {{SRV_SPEC_ADDRESS, nullptr, 1},
               {SRV_SPEC_ADDRESS, "", 1},
               {SRV_SPEC_DATABASE, "", 1},
               {5, "x", 1},
               {2, "x", 1},
               {-1, "x", 1},
               {SRV_SPEC_DATABASE, "db@srv1", 2},
               {SRV_SPEC_DATABASE, "db@srv1", 17}};
  for (const auto& c : cases) {
    auth.kind = c.auth_kind;
    EXPECT_EQ(run(c.kind, c.text), nullptr);
    EXPECT_EQ(sb.status, SRV_BAD_ARGS);
  }
}

// An unknown server named in the text and an unknown default have different statuses, and for the
// former sb.text holds the name. A server name of 19 characters is refused for its length before
// it is reported as not found.
TEST_F(Lookup, UnknownServersAndDefaults) {
  EXPECT_EQ(run(SRV_SPEC_DATABASE, "db@nosuch"), nullptr);
  EXPECT_EQ(sb.status, SRV_NOT_FOUND);
  EXPECT_STREQ(sb.text, "nosuch");
  EXPECT_EQ(run(SRV_SPEC_DEFAULT, nullptr), nullptr);
  EXPECT_EQ(sb.status, SRV_NO_DEFAULT);
  env.set("QUELMARASERVER", "gone");
  EXPECT_EQ(run(SRV_SPEC_DATABASE, "db"), nullptr);
  EXPECT_EQ(sb.status, SRV_DEFAULT_NOT_FOUND);
  std::string long_server = "db@" + std::string(19, 's');
  EXPECT_EQ(run(SRV_SPEC_DATABASE, long_server.c_str()), nullptr);
  EXPECT_EQ(sb.status, SRV_NAME_TOO_LONG);
}

TEST_F(Lookup, CurrentUserWhenNoneIsGiven) {
  env.set("QUELMARASERVER", "srv1");
  ASSERT_EQ(nt_security_init(), 0);
  char me[256];
  ASSERT_EQ(asf_current_user_name(me, sizeof me), 0);
  // An empty user name counts as none given, and the password that came with it is dropped.
  for (asf_auth a : {asf_auth{ASF_AUTH_NONE, nullptr, nullptr, 0, nullptr},
                     asf_auth{ASF_AUTH_USER, "", "ignored", 0, nullptr}}) {
    auth = a;
    asf_candidate_list* l = run(SRV_SPEC_DATABASE, "db@srv1");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->items[0].auth_kind, ASF_AUTH_CURRENT);
    EXPECT_STREQ(l->items[0].user, me);
    EXPECT_EQ(l->items[0].password, nullptr);
    srv_free_candidates(l);
  }
}

// The entry is matched by the host "far" and not by the server name "srv1". Its login replaces the
// caller's "bob" along with the missing password.
TEST_F(Lookup, NetrcGivesLoginAndPasswordForRemoteHosts) {
  dir.write(".netrc", "machine far login alice password secret\nmachine here login x password y\n");
  chmod((dir / ".netrc").c_str(), 0600);
  auth = {ASF_AUTH_USER, "bob", nullptr, 0, nullptr};
  asf_candidate_list* l = run(SRV_SPEC_DATABASE, "db@srv1");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->items[0].auth_kind, ASF_AUTH_USER);
  EXPECT_STREQ(l->items[0].user, "alice");
  EXPECT_STREQ(l->items[0].password, "secret");
  srv_free_candidates(l);

  // Option r=0, a local host, or a password of the caller: no look-up.
  reg.add_server("nor", "far", "s", "vesoctcp", "r=0");
  // The file does have an entry for "here", so a user that is still "bob" proves that local hosts
  // skip it. In the same way "nor" is on "far" and would match without r=0.
  reg.add_server("loc", "here", "s", "vesoctcp");
  for (const char* text : {"db@nor", "db@loc"}) {
    l = run(SRV_SPEC_DATABASE, text);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->items[0].user, "bob") << text;
    EXPECT_EQ(l->items[0].password, nullptr) << text;
    srv_free_candidates(l);
  }
  // With a password given, the login is not taken from the file either, so the user and password
  // are not mixed from two sources.
  auth.password = "mine";
  l = run(SRV_SPEC_DATABASE, "db@srv1");
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->items[0].password, "mine");
  EXPECT_STREQ(l->items[0].user, "bob");
  srv_free_candidates(l);
}

// The login is ignored together with the password, and the lookup still succeeds with what the
// caller gave.
TEST_F(Lookup, NetrcReadableByOthersGivesNoPassword) {
  dir.write(".netrc", "machine far login alice password secret\n");
  chmod((dir / ".netrc").c_str(), 0644);
  auth = {ASF_AUTH_USER, "bob", nullptr, 0, nullptr};
  asf_candidate_list* l = run(SRV_SPEC_DATABASE, "db@srv1");
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->items[0].user, "bob");
  EXPECT_EQ(l->items[0].password, nullptr);
  srv_free_candidates(l);
}

TEST_F(Lookup, ListHolds101Candidates) {
  // Starts from a zeroed list, so count is 0 and the candidates are added directly without a
  // lookup.
  asf_candidate_list* list = static_cast<asf_candidate_list*>(calloc(1, sizeof *list));
  sqlhosts_entry e;
  ASSERT_EQ(sqlhosts_find("srv1", &e), 0);
  for (int i = 0; i < 101; i++) ASSERT_EQ(srv_add_candidate(&e, "db", &auth, list, nullptr, 0), 0);
  EXPECT_EQ(list->count, 101);
  // The refused candidate leaves the count alone, so the 101 entries already in the list remain
  // usable.
  EXPECT_EQ(srv_add_candidate(&e, "db", &auth, list, nullptr, 0), -1);
  EXPECT_EQ(list->count, 101);
  srv_free_candidates(list);
}

}  // namespace
