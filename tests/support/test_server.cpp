// The running test server of test_server.h.
#include "tests/support/test_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "oslib/nt_security.h"
#include "platform/accounts.h"
#include "platform/registry.h"

namespace tqtest {

namespace {

std::string login_name() {
  struct passwd* pw = ::getpwuid(::geteuid());
  return pw && pw->pw_name ? pw->pw_name : "";
}

}  // namespace

TestServer::TestServer(TestServerOptions o) : options_(std::move(o)), dir_("tqserve") {
  user_ = login_name();
  password_ = "test-pass-" + std::to_string(::getpid());
  char line[PF_ACCOUNT_LINE_MAX];
  // Few iterations: the tests log on often.
  EXPECT_EQ(pf_account_make_line(user_.c_str(), password_.c_str(), 1000, line, sizeof line), 0);
  auto accounts = dir_.write("accounts", std::string(line) + "\n");
  ::chmod(accounts.c_str(), 0600);
  ::mkdir((dir_.str() + "/pipes").c_str(), 0700);
  env_.set("QUELMARA_ACCOUNTS", accounts.string());
  env_.set("QUELMARA_PIPE_DIR", dir_.str() + "/pipes");
  registry_ = std::make_unique<TempRegistry>();
  if (options_.register_pipe) options_.pipe = true;
  pipe_ = options_.pipe ? "tqp" + std::to_string(::getpid()) : "";

  std::string bin = std::string(TQ_DIST_DIR) + "/bin/tqserver";
  std::string port_file = dir_.str() + "/port";
  std::vector<std::string> args = {bin,           "serve",   "--data", data_dir(),
                                   "--port-file", port_file, "--name", options_.name};
  if (!options_.version.empty()) args.insert(args.end(), {"--version", options_.version});
  if (!options_.kind.empty()) args.insert(args.end(), {"--kind", options_.kind});
  if (options_.pipe) args.insert(args.end(), {"--pipe", pipe_});
  args.insert(args.end(), options_.extra.begin(), options_.extra.end());
  std::string err = dir_.str() + "/stderr";
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test process that dies without its destructors (a sanitizer abort)
    // takes its server with it; otherwise the server would hold the test's
    // output open and the test run would wait for it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) ::dup2(fd, 2);
    ::close(1);
    ::open("/dev/null", O_WRONLY);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  // Wait for the port file (the server writes it whole).
  for (int i = 0; i < 400 && port_ == 0; ++i) {
    std::ifstream in(port_file);
    int p = 0;
    if (in >> p && p > 0) {
      port_ = p;
      break;
    }
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_GT(port_, 0) << "the server did not start: " << log();
  if (port_ > 0) {
    if (options_.register_pipe)
      registry_->add_server(options_.name, "localhost", pipe_, "kbipcnmp");
    else registry_->add_server(options_.name, "localhost", std::to_string(port_), "kbsoctcp");
    env_.set("QUELMARASERVER", options_.name);
    // What a tool's start-up does before its first connection: the user
    // records of this process, which the association layer's start needs.
    EXPECT_EQ(nt_security_init(), 0);
  }
}

TestServer::~TestServer() {
  // A server that crashed, leaked or failed to stop shows in its status.
  if (pid_ > 0) {
    EXPECT_EQ(stop(), 0) << log();
  }
}

std::string TestServer::tcp_address() const {
  return "127.0.0.1|" + std::to_string(port_) + "|soctcp";
}

std::string TestServer::pipe_address() const { return "localhost|" + pipe_ + "|ipcnmp"; }

std::string TestServer::log() const {
  std::ifstream in(dir_.str() + "/stderr");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int TestServer::stop(int sig) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, sig);
  int st = 0;
  // A server that does not stop fails the test instead of hanging the run.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStopWaitSeconds);
  while (::waitpid(pid_, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
      pid_ = -1;
      return kStopTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void TestServer::kill_now() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int st = 0;
  ::waitpid(pid_, &st, 0);
  pid_ = -1;
}

}  // namespace tqtest
