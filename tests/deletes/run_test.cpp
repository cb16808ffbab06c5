// The run of deletes over stand-in service calls: the calls it makes, in
// order and with which rights, and what it reports when each one fails,
// including a failing text lookup.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "tools/deletes/ds_run.h"

namespace {

// What the stand-ins saw and what they are to do.
struct Script {
  // Each service call is added before its result is decided, so a failing call is still the last
  // entry.
  std::vector<std::string> calls;
  std::string fail_at;  // the call that fails ("" for none)
  // Reaches the caller as the last error, and for delete and close also as the return value.
  uint32_t fail_code = 0;
  std::vector<uint32_t> no_text;  // codes whose text lookup fails
  uint32_t lookup_code = PF_ERROR_MR_MID_NOT_FOUND;
  uint32_t last = 0;
  // Goes up with each text handed out and down with each one freed, so zero at the end means that
  // none leaked.
  int texts_out = 0;
} g;

// Made-up values that are only compared and never followed. They differ, so a call that is given
// the wrong handle shows up in the record.
pf_sc_handle manager_handle() { return reinterpret_cast<pf_sc_handle>(0x1000); }
pf_sc_handle service_handle() { return reinterpret_cast<pf_sc_handle>(0x2000); }

// A call that succeeds clears the last error. The run must therefore read the code straight after
// a failure, because one more successful call would turn it into 0.
bool failing(const std::string& call) {
  if (g.fail_at == call) {
    g.last = g.fail_code;
    return true;
  }
  g.last = 0;
  return false;
}

pf_sc_handle fake_open_manager(const char* machine, const char* database, uint32_t access) {
  char buf[128];
  snprintf(buf, sizeof buf, "open_manager %s %s %#x", machine ? machine : "null",
           database ? database : "null", access);
  g.calls.push_back(buf);
  return failing("open_manager") ? nullptr : manager_handle();
}
// A handle other than the manager's is recorded as "?", which makes the comparison of calls fail.
pf_sc_handle fake_open_service(pf_sc_handle m, const char* name, uint32_t access) {
  char buf[512];
  snprintf(buf, sizeof buf, "open_service %s %s %#x", m == manager_handle() ? "mgr" : "?", name,
           access);
  g.calls.push_back(buf);
  return failing("open_service") ? nullptr : service_handle();
}
int fake_delete(pf_sc_handle s) {
  g.calls.push_back(s == service_handle() ? "delete svc" : "delete ?");
  return failing("delete") ? (int)g.fail_code : 0;
}
int fake_close(pf_sc_handle h) {
  // Anything that is not the service handle counts as the manager.
  std::string which = h == service_handle() ? "close_service" : "close_manager";
  g.calls.push_back(which);
  return failing(which) ? (int)g.fail_code : 0;
}
uint32_t fake_last_error() { return g.last; }
// A failing look-up overwrites the last error with its own code, so the caller must have saved the
// first one. The text is a fresh heap copy and has to go back through fake_free.
char* fake_format(uint32_t code) {
  for (uint32_t c : g.no_text) {
    if (c == code) {
      g.last = g.lookup_code;
      return nullptr;
    }
  }
  char buf[64];
  snprintf(buf, sizeof buf, "text of %u.", code);
  g.texts_out++;
  return strdup(buf);
}
void fake_free(char* t) {
  g.texts_out--;
  free(t);
}

// The entries are filled by position, so they must stay in the order of the fields in ds_ops.
const ds_ops k_fake = {fake_open_manager, fake_open_service, fake_delete, fake_close,
                       fake_last_error,   fake_format,       fake_free};

struct Outcome {
  int rc;
  std::string out;
};

Outcome run(std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string prog = "deletes";
  argv.push_back(prog.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  // The vector ends with a null pointer, as argv does, and the count leaves it out.
  int rc = ds_run(&k_fake, (int)argv.size() - 1, argv.data(), out);
  // The stream must be closed before buf and len are read, since they are only brought up to date
  // on a flush or close. The buffer then belongs to the caller, who frees it.
  fclose(out);
  std::string s(buf, len);
  free(buf);
  return {rc, s};
}

TEST(DeletesRun, OneNameOrTheUsageLine) {
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"},
                    std::vector<std::string>{"a", "b", "c"}}) {
    g = Script{};
    Outcome o = run(args);
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.out, "USAGE: deletes <service name>\n");
    // A wrong number of names ends the run before the service manager is even opened.
    EXPECT_TRUE(g.calls.empty());
  }
}

TEST(DeletesRun, RemovesWithFullAccessAndClosesServiceThenManager) {
  g = Script{};
  Outcome o = run({"My Service"});
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.out, "");
  std::vector<std::string> want = {"open_manager null null 0xf003f",
                                   "open_service mgr My Service 0xf01ff", "delete svc",
                                   "close_service", "close_manager"};
  EXPECT_EQ(g.calls, want);
}

// Each failing call is named with its number and text; the run stops there.
TEST(DeletesRun, EachFailureIsReportedAndEndsTheRun) {
  struct Case {
    const char* call;
    uint32_t code;
    const char* line;
    const char* last_call;
  } cases[] = {
      {"open_manager", 5, "OpenSCManager() failed: 5: text of 5.\n", "open_manager"},
      {"open_service", 1060, "OpenService() failed: 1060: text of 1060.\n", "open_service"},
      {"delete", 1072, "DeleteService() failed: 1072: text of 1072.\n", "delete"},
      {"close_service", 6, "CloseServiceHandle() failed: 6: text of 6.\n", "close_service"},
      {"close_manager", 6, "CloseServiceHandle() failed: 6: text of 6.\n", "close_manager"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    g = Script{};
    g.fail_at = c.call;
    g.fail_code = c.code;
    Outcome o = run({"svc"});
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.out, c.line);
    // Tests for a prefix, since an entry may carry arguments: "open_service mgr svc 0xf01ff"
    // begins with "open_service". A close made after a failed delete would become the last entry
    // and fail here.
    EXPECT_EQ(g.calls.back().rfind(c.last_call, 0), 0u) << g.calls.back();
    EXPECT_EQ(g.texts_out, 0);  // every text released
  }
}

TEST(DeletesRun, AFailedTextLookupIsReportedOnce) {
  g = Script{};
  g.fail_at = "open_service";
  g.fail_code = 4321;
  // Code 4321 has no text, so its line ends after the number. The look-up's own failure, 317,
  // follows as a second message, and that one has a text.
  g.no_text = {4321};
  Outcome o = run({"svc"});
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.out,
            "OpenService() failed: 4321\n"
            "FormatMessage() failed: 317: text of 317.\n");
  EXPECT_EQ(g.texts_out, 0);
}

TEST(DeletesRun, ALookupThatFailsForItsOwnFailureToo) {
  g = Script{};
  g.fail_at = "open_manager";
  g.fail_code = 5;
  // Neither code has a text. The run stops after the second line instead of trying to explain the
  // failed look-up again and again.
  g.no_text = {5, 317};
  Outcome o = run({"svc"});
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.out,
            "OpenSCManager() failed: 5\n"
            "FormatMessage() failed: 317\n");
}

// The platform's lookup: a text for every code the manager gives, and the
// reason when there is none.
TEST(DeletesRun, PlatformTextsOfTheManagersCodes) {
  const ds_ops* ops = ds_platform_ops();
  for (uint32_t code : {5u, 6u, 87u, 123u, 1060u, 1065u, 1072u, 1722u, 317u}) {
    char* t = ops->format_message(code);
    ASSERT_NE(t, nullptr) << code;
    EXPECT_GT(strlen(t), 0u);
    ops->free_text(t);
  }
  // Cleared, so that the code read below can only come from the failed look-up.
  pf_set_last_error(0);
  EXPECT_EQ(ops->format_message(777777), nullptr);
  EXPECT_EQ(ops->last_error(), (uint32_t)PF_ERROR_MR_MID_NOT_FOUND);
}

}  // namespace
