// A running `tqserver serve` for integration tests: a fresh data
// directory, an accounts file with the current user and a known password,
// a private pipe directory, a registry with the server's SQLHOSTS entry and
// QUELMARASERVER naming it, and this process's user records set up as a
// tool's start-up does.  The server listens on a free port (and on a pipe
// when asked for) and is stopped with SIGTERM at the end.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_registry.h"

namespace tqtest {

struct TestServerOptions {
  std::string name = "tqtestsrv";
  std::string version;             // empty: the server's default
  std::string kind;                // "full" or "standard"; empty: default
  bool pipe = false;               // listen on a named pipe too
  bool register_pipe = false;      // the registry entry names the pipe, not the port
  std::vector<std::string> extra;  // more options for `serve`
};

class TestServer {
 public:
  explicit TestServer(TestServerOptions o = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  const std::string& name() const { return options_.name; }
  const std::string& pipe_name() const { return pipe_; }
  std::string tcp_address() const;   // "127.0.0.1|PORT|soctcp"
  std::string pipe_address() const;  // "localhost|NAME|ipcnmp"
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  std::string data_dir() const { return dir_.str() + "/data"; }
  // What the server wrote to standard error so far.
  std::string log() const;

  // A signal (SIGTERM unless given) and wait: the exit status (or 128 +
  // the signal that ended it).
  // A server still running kStopWaitSeconds after the signal is killed and
  // kStopTimedOut returned.
  int stop(int sig = 15);
  static constexpr int kStopWaitSeconds = 120;
  static constexpr int kStopTimedOut = -2;
  // SIGKILL and wait.
  void kill_now();

 private:
  TestServerOptions options_;
  TempDir dir_;
  ScopedEnv env_;
  std::unique_ptr<TempRegistry> registry_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string user_, password_, pipe_;
};

}  // namespace tqtest
