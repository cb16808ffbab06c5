// The service control manager over the registry store: who may open the
// manager and a service with which rights, what names are refused, and how
// a deletion mark turns into the removal of the service.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/security.h"
#include "platform/services.h"
#include "platform/services_text.h"
#include "tests/platform/service_keys.h"
#include "tests/support/temp_registry.h"

namespace {

using tqtest::add_service;
using tqtest::service_key_exists;

// Token information of the account running the test. It is returned by value, so the token can be
// closed first, and it starts zeroed so that a failed query leaves empty fields.
pf_token_info me() {
  pf_token* t = nullptr;
  EXPECT_EQ(pf_open_process_token(&t), 0);
  pf_token_info info{};
  EXPECT_EQ(pf_get_token_info(t, &info), 0);
  pf_close_token(t);
  return info;
}

// The pid of a process that has ended.
uint32_t ended_pid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int st = 0;
  // Reaping the child matters: until then it stays a zombie whose /proc entry still exists, and it
  // could pass for a running process.
  waitpid(pid, &st, 0);
  return (uint32_t)pid;
}

// Result of an open call together with the last error read right after it, before another call can
// replace it. On failure the handle is null.
struct Opened {
  pf_sc_handle h;
  uint32_t error;
};

Opened open_manager(uint32_t access, const char* machine = nullptr,
                    const char* database = nullptr) {
  // A marker value, so that an open which leaves the last error alone is noticed: success is
  // expected to set it to 0, not merely to keep an old 0.
  pf_set_last_error(12345);
  pf_sc_handle h = pf_open_sc_manager(machine, database, access);
  return {h, pf_get_last_error()};
}

// Same scheme as open_manager. The name is passed on unchanged, null included, for the test of
// invalid parameters.
Opened open_service(pf_sc_handle manager, const char* name, uint32_t access) {
  pf_set_last_error(12345);
  pf_sc_handle h = pf_open_service(manager, name, access);
  return {h, pf_get_last_error()};
}

TEST(ServiceManager, StoreOwnerAdministersAManagerWithoutList) {
  tqtest::TempRegistry reg;
  // The fresh store has no Administrators value, and full access is granted. An Administrators
  // value that is present but empty behaves differently: the next test expects a refusal for it.
  Opened m = open_manager(PF_SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(m.h, nullptr);
  EXPECT_EQ(m.error, 0u);
  EXPECT_EQ(pf_close_service_handle(m.h), 0);
}

// Who an Administrators list of the manager lets open it with full access.
TEST(ServiceManager, AdministratorsListDecidesFullAccess) {
  pf_token_info info = me();
  std::string name = info.user.name;
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    bool admin;
  } cases[] = {
      {"own SID", {"S-1-5-18", info.user.sid}, true},
      {"own SID in lower case",
       {[&] {
         std::string s = info.user.sid;
         // Only the leading letter has a case to change in a SID made of digits and dashes.
         s[0] = 's';
         return s;
       }()},
       true},
      {"own name", {name}, true},
      {"own name with the domain", {std::string(info.user.domain) + "\\" + name}, true},
      {"primary group", {info.group_sid}, true},
      {"everyone", {"S-1-1-0"}, true},
      {"blanks around the entry", {"  " + std::string(info.user.sid) + " "}, true},
      {"others only", {"S-1-5-18", "S-1-5-21-1-2-3-1-99999"}, false},
      {"unknown names", {"no-such-account-here"}, false},
      {"an empty list", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new store for each case, so that no list carries over to the next one.
    tqtest::TempRegistry reg;
    tqtest::set_manager_administrators(c.entries);
    Opened full = open_manager(PF_SC_MANAGER_ALL_ACCESS);
    if (c.admin) {
      ASSERT_NE(full.h, nullptr);
      pf_close_service_handle(full.h);
    } else {
      EXPECT_EQ(full.h, nullptr);
      EXPECT_EQ(full.error, (uint32_t)PF_ERROR_ACCESS_DENIED);
      // Reading stays open to everyone.
      for (uint32_t access :
           {0u, (uint32_t)PF_SC_MANAGER_CONNECT, (uint32_t)PF_SC_MANAGER_ENUMERATE_SERVICE,
            PF_GENERIC_READ, (uint32_t)PF_MAXIMUM_ALLOWED}) {
        // Asking for no right at all also works, and PF_MAXIMUM_ALLOWED settles for what the
        // caller may have instead of failing.
        Opened r = open_manager(access);
        EXPECT_NE(r.h, nullptr) << access;
        if (r.h) pf_close_service_handle(r.h);
      }
      for (uint32_t access : {(uint32_t)PF_SC_MANAGER_CREATE_SERVICE, PF_GENERIC_WRITE,
                              PF_GENERIC_ALL, (uint32_t)PF_DELETE}) {
        // One right that changes something is enough for a refusal, whether it is named directly
        // or comes through a generic right.
        EXPECT_EQ(open_manager(access).error, (uint32_t)PF_ERROR_ACCESS_DENIED) << access;
      }
    }
  }
}

TEST(ServiceManager, AListOfAnotherTypeGrantsNothing) {
  tqtest::TempRegistry reg;
  uint32_t one = 1;
  tqtest::set_key_value("", PF_SERVICE_MANAGER_KEY, "Administrators", PF_REG_DWORD,
                        std::string(reinterpret_cast<const char*>(&one), 4));
  // The value exists but cannot be read as a list, so it must refuse. Treating it as missing would
  // give full access, as the test without a list shows.
  EXPECT_EQ(open_manager(PF_SC_MANAGER_ALL_ACCESS).error, (uint32_t)PF_ERROR_ACCESS_DENIED);
}

TEST(ServiceManager, ASingleStringListsOneAdministrator) {
  tqtest::TempRegistry reg;
  // A plain string is taken as a list with one entry, so a REG_SZ value works as well as a
  // REG_MULTI_SZ one.
  tqtest::set_key_value("", PF_SERVICE_MANAGER_KEY, "Administrators", PF_REG_SZ,
                        std::string(me().user.sid) + '\0');
  Opened m = open_manager(PF_SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(m.h, nullptr);
  pf_close_service_handle(m.h);
}

TEST(ServiceManager, DatabasesAndMachines) {
  tqtest::TempRegistry reg;
  // Null, the empty name and ServicesActive in either case all select the same database; another
  // name is an error of its own.
  for (const char* db : {"ServicesActive", "servicesactive", ""}) {
    Opened m = open_manager(PF_SC_MANAGER_ALL_ACCESS, nullptr, db);
    EXPECT_NE(m.h, nullptr) << db;
    if (m.h) pf_close_service_handle(m.h);
  }
  EXPECT_EQ(open_manager(PF_SC_MANAGER_ALL_ACCESS, nullptr, "ServicesFailed").error,
            (uint32_t)PF_ERROR_DATABASE_DOES_NOT_EXIST);
  EXPECT_EQ(open_manager(PF_SC_MANAGER_ALL_ACCESS, "\\\\NOSUCHBOX").error,
            (uint32_t)PF_RPC_S_SERVER_UNAVAILABLE);

  // Another machine the store knows has services of its own.
  reg.add_machine("OTHERBOX");
  add_service("remote_svc", "OTHERBOX");
  Opened local = open_manager(PF_SC_MANAGER_ALL_ACCESS);
  // The local manager must not find a service that exists only under the other machine.
  EXPECT_EQ(open_service(local.h, "remote_svc", PF_SERVICE_ALL_ACCESS).error,
            (uint32_t)PF_ERROR_SERVICE_DOES_NOT_EXIST);
  Opened other = open_manager(PF_SC_MANAGER_ALL_ACCESS, "\\\\OTHERBOX");
  ASSERT_NE(other.h, nullptr);
  // The service was added in lower case and is found in upper case.
  Opened s = open_service(other.h, "REMOTE_SVC", PF_SERVICE_ALL_ACCESS);
  ASSERT_NE(s.h, nullptr);
  EXPECT_EQ(pf_delete_service(s.h), 0);
  EXPECT_EQ(pf_close_service_handle(s.h), 0);
  // The mark and the removal have to reach the other machine's part of the store, so the key is
  // looked up there.
  EXPECT_FALSE(service_key_exists("remote_svc", "OTHERBOX"));
  pf_close_service_handle(other.h);
  pf_close_service_handle(local.h);
}

TEST(ServiceManager, ServiceNamesAndWhatCountsAsAService) {
  tqtest::TempRegistry reg;
  add_service("good");
  // A key under the services key counts as a service only if it has a Type value of type DWORD.
  // This one has an image path but no Type.
  tqtest::set_key_value("", tqtest::service_key("no_type"), "ImagePath", PF_REG_SZ,
                        std::string("x") + '\0');
  // Here Type exists, but as the string 16 rather than a DWORD, so this key is no service either.
  tqtest::set_key_value("", tqtest::service_key("string_type"), "Type", PF_REG_SZ,
                        std::string("16") + '\0');
  Opened m = open_manager(PF_SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(m.h, nullptr);
  // Names are checked before the store is searched: a slash, a backslash, an empty name or more
  // than 256 characters is invalid. A name of exactly 256 passes the check and is merely not
  // found. So is the name of two dots, which must not lead to the parent key.
  struct Case {
    std::string name;
    uint32_t error;
  } cases[] = {
      {"good", 0},
      {"GOOD", 0},
      {"", PF_ERROR_INVALID_NAME},
      {"go\\od", PF_ERROR_INVALID_NAME},
      {"..\\good", PF_ERROR_INVALID_NAME},
      {"go/od", PF_ERROR_INVALID_NAME},
      {std::string(257, 'a'), PF_ERROR_INVALID_NAME},
      {std::string(256, 'a'), PF_ERROR_SERVICE_DOES_NOT_EXIST},
      {std::string(255, 'a'), PF_ERROR_SERVICE_DOES_NOT_EXIST},
      {"missing", PF_ERROR_SERVICE_DOES_NOT_EXIST},
      {"..", PF_ERROR_SERVICE_DOES_NOT_EXIST},
      {"no_type", PF_ERROR_SERVICE_DOES_NOT_EXIST},
      {"string_type", PF_ERROR_SERVICE_DOES_NOT_EXIST},
  };
  for (const Case& c : cases) {
    Opened s = open_service(m.h, c.name.c_str(), PF_SERVICE_ALL_ACCESS);
    EXPECT_EQ(s.error, c.error) << c.name;
    // A handle and an error exclude each other: the handle is null exactly when an error is
    // expected.
    EXPECT_EQ(s.h == nullptr, c.error != 0) << c.name;
    if (s.h) pf_close_service_handle(s.h);
  }
  // Null is reported as a bad parameter, unlike the empty string above, which is a bad name.
  EXPECT_EQ(open_service(m.h, nullptr, PF_SERVICE_ALL_ACCESS).error,
            (uint32_t)PF_ERROR_INVALID_PARAMETER);
  pf_close_service_handle(m.h);
}

TEST(ServiceManager, HandlesOfTheWrongKindOrClosed) {
  tqtest::TempRegistry reg;
  add_service("svc");
  Opened m = open_manager(PF_SC_MANAGER_ALL_ACCESS);
  Opened s = open_service(m.h, "svc", PF_SERVICE_ALL_ACCESS);
  ASSERT_NE(s.h, nullptr);
  EXPECT_EQ(open_service(nullptr, "svc", PF_SERVICE_ALL_ACCESS).error,
            (uint32_t)PF_ERROR_INVALID_HANDLE);
  // A service handle is valid in itself, but not where a manager is needed; the kind of handle has
  // to be checked too. The deletion below tries the reverse.
  EXPECT_EQ(open_service(s.h, "svc", PF_SERVICE_ALL_ACCESS).error,
            (uint32_t)PF_ERROR_INVALID_HANDLE);
  EXPECT_EQ(pf_delete_service(m.h), PF_ERROR_INVALID_HANDLE);
  EXPECT_EQ(pf_delete_service(nullptr), PF_ERROR_INVALID_HANDLE);
  EXPECT_EQ(pf_close_service_handle(nullptr), PF_ERROR_INVALID_HANDLE);
  // Functions that return their error code set the last error as well.
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_INVALID_HANDLE);
  EXPECT_EQ(pf_close_service_handle(s.h), 0);
  EXPECT_EQ(pf_close_service_handle(m.h), 0);
  // Closing a second time must be recognised and reported, not carried out.
  EXPECT_EQ(pf_close_service_handle(m.h), PF_ERROR_INVALID_HANDLE);
  EXPECT_TRUE(service_key_exists("svc"));  // never marked, never removed
}

TEST(ServiceManager, ServiceRightsFollowTheAdministrators) {
  tqtest::TempRegistry reg;
  add_service("svc");
  pf_token_info info = me();
  // Not an administrator of the manager: read rights on services only.
  tqtest::set_manager_administrators({"S-1-5-18"});
  // The handle is opened with the connect right only, and it stays in use below when full access
  // to the service is granted. Rights on a service therefore come from the lists, not from the
  // access of the manager handle.
  Opened m = open_manager(PF_SC_MANAGER_CONNECT);
  ASSERT_NE(m.h, nullptr);
  EXPECT_EQ(open_service(m.h, "svc", PF_SERVICE_ALL_ACCESS).error,
            (uint32_t)PF_ERROR_ACCESS_DENIED);
  EXPECT_EQ(open_service(m.h, "svc", PF_DELETE).error, (uint32_t)PF_ERROR_ACCESS_DENIED);
  // A missing service is reported as missing even to a caller who would be refused the right.
  EXPECT_EQ(open_service(m.h, "missing", PF_DELETE).error,
            (uint32_t)PF_ERROR_SERVICE_DOES_NOT_EXIST);
  Opened r = open_service(m.h, "svc", PF_GENERIC_READ);
  ASSERT_NE(r.h, nullptr);
  // Deletion depends on the rights the handle was opened with, so a read handle cannot mark the
  // service.
  EXPECT_EQ(pf_delete_service(r.h), PF_ERROR_ACCESS_DENIED);
  pf_close_service_handle(r.h);

  // The service's own list lets this caller in.
  tqtest::set_service_administrators("svc", {info.user.sid});
  // The manager handle is not reopened: the service's list is consulted when the service is
  // opened, so a changed list takes effect at the next open.
  Opened s = open_service(m.h, "svc", PF_SERVICE_ALL_ACCESS);
  ASSERT_NE(s.h, nullptr);
  pf_close_service_handle(s.h);
  pf_close_service_handle(m.h);

  // And a service's own list can keep out an administrator of the manager.
  tqtest::set_manager_administrators({info.user.sid});
  // The service's own list replaces the manager's for that service rather than adding to it. If
  // the two were merged, the open below would succeed.
  tqtest::set_service_administrators("svc", {"S-1-5-18"});
  Opened full = open_manager(PF_SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(full.h, nullptr);
  EXPECT_EQ(open_service(full.h, "svc", PF_SERVICE_ALL_ACCESS).error,
            (uint32_t)PF_ERROR_ACCESS_DENIED);
  pf_close_service_handle(full.h);
  EXPECT_TRUE(service_key_exists("svc"));
}

TEST(ServiceManager, DeletionRemovesAtTheLastCloseWithEverySubkey) {
  tqtest::TempRegistry reg;
  // The extra value sits two levels down, in Parameters\Deep, so the removal has to descend
  // through nested subkeys.
  add_service("svc", "", /*with_parameters=*/true);
  // Must survive, which shows that only the marked service's tree is removed.
  add_service("neighbour");
  Opened m = open_manager(PF_SC_MANAGER_ALL_ACCESS);
  Opened a = open_service(m.h, "svc", PF_SERVICE_ALL_ACCESS);
  // Opened under another spelling, this handle still has to count for the same service; otherwise
  // closing the first one would remove the key too early.
  Opened b = open_service(m.h, "Svc", PF_DELETE);
  ASSERT_NE(a.h, nullptr);
  ASSERT_NE(b.h, nullptr);
  EXPECT_EQ(pf_delete_service(a.h), 0);
  EXPECT_EQ(pf_get_last_error(), 0u);
  // Marked: a second deletion is refused, through either handle.
  EXPECT_EQ(pf_delete_service(b.h), PF_ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(pf_delete_service(a.h), PF_ERROR_SERVICE_MARKED_FOR_DELETE);
  // Still there while this process holds a handle; another can be opened.
  EXPECT_EQ(pf_close_service_handle(a.h), 0);
  EXPECT_TRUE(service_key_exists("svc"));
  // Opened after the mark, yet it also delays the removal. Handles go from a and b to b, then b
  // and c, then c; the key disappears only when c is closed.
  Opened c = open_service(m.h, "svc", PF_SERVICE_QUERY_STATUS);
  ASSERT_NE(c.h, nullptr);
  EXPECT_EQ(pf_close_service_handle(b.h), 0);
  EXPECT_TRUE(service_key_exists("svc"));
  EXPECT_EQ(pf_close_service_handle(c.h), 0);
  EXPECT_FALSE(service_key_exists("svc"));
  EXPECT_TRUE(service_key_exists("neighbour"));
  EXPECT_EQ(open_service(m.h, "svc", PF_SERVICE_ALL_ACCESS).error,
            (uint32_t)PF_ERROR_SERVICE_DOES_NOT_EXIST);
  pf_close_service_handle(m.h);
}

TEST(ServiceManager, AServiceRemovedUnderItsHandleCountsAsMarked) {
  tqtest::TempRegistry reg;
  add_service("svc");
  Opened m = open_manager(PF_SC_MANAGER_ALL_ACCESS);
  Opened s = open_service(m.h, "svc", PF_SERVICE_ALL_ACCESS);
  ASSERT_NE(s.h, nullptr);
  pf_hkey root = tqtest::machine_root(""), services = nullptr;
  ASSERT_EQ(pf_reg_open_key(root, PF_SERVICES_KEY, PF_KEY_ALL_ACCESS, &services), 0);
  // Removes the key through the registry, behind the manager's back, while a service handle is
  // still open.
  ASSERT_EQ(pf_reg_delete_key(services, "svc"), 0);
  pf_reg_close_key(services);
  pf_reg_close_key(root);
  // The handle is still valid, so the answer is that the service is already being deleted, not
  // that the handle or the service is unknown. Closing it afterwards must succeed although there
  // is nothing left to remove.
  EXPECT_EQ(pf_delete_service(s.h), PF_ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(pf_close_service_handle(s.h), 0);
  pf_close_service_handle(m.h);
}

TEST(ServiceManager, MarksOfOtherProcesses) {
  tqtest::TempRegistry reg;
  add_service("live");
  add_service("ended");
  add_service("garbled");
  // A mark of a process that runs (the parent of this one stands for it).
  uint64_t parent_start = 0;
  {
    // A mark names its process by pid and start time, because pids are reused. The parent's start
    // time is needed exactly, or its mark would look like that of an ended process.
    FILE* f = fopen(("/proc/" + std::to_string(getppid()) + "/stat").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    ASSERT_TRUE(pf::sc::parse_proc_start_time(std::string(buf, n), &parent_start));
  }
  tqtest::mark_service("live", (uint32_t)getppid(), parent_start);
  uint32_t gone = ended_pid();
  // The start time need not be real: the process is gone, and a later one given the same pid would
  // not be expected to match the value 1.
  tqtest::mark_service("ended", gone, 1);
  // A removal that stopped after taking the Type value.
  add_service("half_removed", "", /*with_parameters=*/true);
  tqtest::mark_service("half_removed", gone, 1);
  {
    pf_hkey root = tqtest::machine_root(""), key = nullptr;
    ASSERT_EQ(
        pf_reg_open_key(root, tqtest::service_key("half_removed").c_str(), PF_KEY_ALL_ACCESS, &key),
        0);
    // Without Type the key no longer counts as a service, but the opener must still notice the
    // mark and finish the removal. Otherwise the remains would stay in the store for good.
    ASSERT_EQ(pf_reg_delete_value(key, "Type"), 0);
    pf_reg_close_key(key);
    pf_reg_close_key(root);
  }
  {
    pf_hkey root = tqtest::machine_root(""), key = nullptr;
    // The text goes into the same argument where mark_service puts a well-formed mark. As it names
    // no running process, it is treated like the mark of an ended one.
    ASSERT_EQ(pf_reg_create_key(root, (tqtest::service_key("garbled") + "\\DeletePending").c_str(),
                                "not a mark", 0, PF_KEY_ALL_ACCESS, &key, nullptr),
              0);
    pf_reg_close_key(key);
    pf_reg_close_key(root);
  }
  Opened m = open_manager(PF_SC_MANAGER_ALL_ACCESS);
  // A live process's mark does not prevent opening the service, only deleting it again.
  Opened live = open_service(m.h, "live", PF_SERVICE_ALL_ACCESS);
  ASSERT_NE(live.h, nullptr);
  EXPECT_EQ(pf_delete_service(live.h), PF_ERROR_SERVICE_MARKED_FOR_DELETE);
  // This is the last handle here, but the mark belongs to another process, so closing must leave
  // the key in place.
  EXPECT_EQ(pf_close_service_handle(live.h), 0);
  EXPECT_TRUE(service_key_exists("live"));  // its own deleter removes it
  // A mark whose process has ended is finished by the next opener.
  for (const char* name : {"ended", "garbled", "half_removed"}) {
    // Asking only for the query right is enough: the opener completes the removal first and then
    // reports the service as missing.
    EXPECT_EQ(open_service(m.h, name, PF_SERVICE_QUERY_STATUS).error,
              (uint32_t)PF_ERROR_SERVICE_DOES_NOT_EXIST)
        << name;
    EXPECT_FALSE(service_key_exists(name)) << name;
  }
  pf_close_service_handle(m.h);
}

// Six child processes try to delete the same service. One pipe tells the parent that a child has
// tried, and the other holds the children back until they have all done so.
TEST(ServiceManager, OfTwoDeletersInParallelExactlyOneMarks) {
  tqtest::TempRegistry reg;
  add_service("svc");
  constexpr int kProcs = 6;
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pids[kProcs];
  for (int i = 0; i < kProcs; i++) {
    pids[i] = fork();
    if (pids[i] == 0) {
      // A child must close its copy of the write end. The release is the end of file on this pipe,
      // which comes only when no process holds that end open.
      close(go[1]);
      close(ready[0]);
      pf_sc_handle m = pf_open_sc_manager(nullptr, nullptr, PF_SC_MANAGER_ALL_ACCESS);
      pf_sc_handle s = m ? pf_open_service(m, "svc", PF_SERVICE_ALL_ACCESS) : nullptr;
      // If an open failed, its error takes the place of the result, so it ends up in the exit code
      // below.
      int rc = s ? pf_delete_service(s) : (int)pf_get_last_error();
      // Hold the handle until every deleter has tried, so that no removal
      // hides a mark.
      char c = 'r';
      // At the release, read returns 0 for the end of file, which is the expected outcome; only a
      // negative result is a failure.
      if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) < 0) _exit(100);
      // Exit code 0 means marked, 1 refused because of a mark, and 2 another error. Using _exit
      // skips destructors, so a child does not run the cleanup of the store object it inherited
      // from the parent.
      _exit(rc == 0 ? 0 : rc == PF_ERROR_SERVICE_MARKED_FOR_DELETE ? 1 : 2);
    }
  }
  for (int i = 0; i < kProcs; i++) {
    char c;
    // One byte arrives from each child, so after six reads every deletion has been tried while the
    // handles are still open.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
  }
  close(go[1]);  // releases them all
  int marked = 0, refused = 0;
  for (int i = 0; i < kProcs; i++) {
    int st = 0;
    waitpid(pids[i], &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    // Codes other than 0 and 1 are counted nowhere, so an unexpected error makes the totals below
    // fall short of 1 and 5.
    if (WEXITSTATUS(st) == 0) marked++;
    if (WEXITSTATUS(st) == 1) refused++;
  }
  close(ready[0]);
  close(ready[1]);
  close(go[0]);
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(refused, kProcs - 1);
  // The marking process ended without closing: the next opener removes it.
  Opened m = open_manager(PF_SC_MANAGER_ALL_ACCESS);
  EXPECT_EQ(open_service(m.h, "svc", PF_SERVICE_ALL_ACCESS).error,
            (uint32_t)PF_ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_FALSE(service_key_exists("svc"));
  pf_close_service_handle(m.h);
}

TEST(ServiceTexts, AdministratorLists) {
  std::vector<std::string> out;
  // The length is given because the text contains null bytes and would otherwise stop at the
  // first. The 26 bytes include the literal's own terminator. Blanks around an entry are dropped,
  // and the empty string after alice ends the list, so the rest is ignored.
  std::string multi("S-1-1-0\0 alice \0\0ignored\0", 26);
  ASSERT_TRUE(pf::sc::parse_principals(multi.data(), multi.size(), PF_REG_MULTI_SZ, &out));
  EXPECT_EQ(out, (std::vector<std::string>{"S-1-1-0", "alice"}));
  // Nine bytes, without the terminator after carol: an entry cut off by the end of the data still
  // counts.
  std::string unended("bob\0carol", 9);
  ASSERT_TRUE(pf::sc::parse_principals(unended.data(), unended.size(), PF_REG_MULTI_SZ, &out));
  EXPECT_EQ(out, (std::vector<std::string>{"bob", "carol"}));
  // A single string ends at its first null byte; what follows is not a second entry.
  std::string sz("dave\0junk", 9);
  ASSERT_TRUE(pf::sc::parse_principals(sz.data(), sz.size(), PF_REG_SZ, &out));
  EXPECT_EQ(out, (std::vector<std::string>{"dave"}));
  // No data is a valid, empty list. The call also has to clear the vector, which still holds dave
  // from the call before.
  ASSERT_TRUE(pf::sc::parse_principals(nullptr, 0, PF_REG_MULTI_SZ, &out));
  EXPECT_TRUE(out.empty());
  // Another type is reported as unreadable rather than as an empty list.
  EXPECT_FALSE(pf::sc::parse_principals(sz.data(), sz.size(), PF_REG_BINARY, &out));
}

TEST(ServiceTexts, MarksAndProcessStatusLines) {
  pf::sc::Marker m;
  ASSERT_TRUE(pf::sc::parse_marker("4242 123456", &m));
  EXPECT_EQ(m.pid, 4242u);
  EXPECT_EQ(m.start_time, 123456u);
  // Formatting gives back the text that was parsed, so a mark written by one process reads the
  // same in another.
  EXPECT_EQ(pf::sc::format_marker(m), "4242 123456");
  // Two decimal numbers with one blank between them are required. A leading zero, a pid of 0, a
  // sign and trailing text are refused. So are 4294967296 and 18446744073709551616, each one more
  // than its 32-bit or 64-bit field can hold.
  for (const char* bad : {"", "4242", "4242 ", " 4242 1", "0 1", "04242 1", "4242 1x",
                          "4294967296 1", "1 18446744073709551616", "-1 5"}) {
    EXPECT_FALSE(pf::sc::parse_marker(bad, &m)) << bad;
  }
  uint64_t t = 0;
  // The command name may itself contain blanks and parentheses, so fields are counted from the
  // last closing parenthesis. The state S after it is field 3, and the start time is field 22,
  // here 98765. Counting from the first parenthesis would pick the wrong field.
  ASSERT_TRUE(pf::sc::parse_proc_start_time(
      "77 (a) b (c)) S 1 77 77 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 98765 1000 10\n", &t));
  EXPECT_EQ(t, 98765u);
  // The line ends before the start time, which must be an error and not a time of 0.
  EXPECT_FALSE(pf::sc::parse_proc_start_time("77 (a) S 1 2 3", &t));
  EXPECT_FALSE(pf::sc::parse_proc_start_time("no parenthesis", &t));
}

}  // namespace
