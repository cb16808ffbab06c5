// The listener's stop in this process: run() ends soon after stop()
// whatever the accept loop is doing: idle, under a storm of connections
// that come and go (accepts failing one after another), and with no
// descriptor left for the connection that used to wake it.  A server that does not end fails the
// test (and the process) instead of hanging the run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "oslib/nt_security.h"
#include "server/front/front_server.h"
#include "server/server_store.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using tqs::ServerStore;
using tqs::front::FrontServer;
using tqs::front::ServeOptions;

// Generous: the stop is seen within a poll (here 50 ms) and a connect
// request wait (2 s).
constexpr auto kEndBound = std::chrono::seconds(60);

// A socket connected to the server's port, or -1.  The connect gives up
// soon: a listener that has stopped accepting leaves its backlog full.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval soon{0, 200 * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &soon, sizeof soon);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sin.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The lowest descriptor not open: with the soft limit there, nothing more
// can be opened.
rlim_t lowest_free_descriptor() {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return static_cast<rlim_t>(fd);
}

class FrontStop : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("QUELMARASERVER", "tqstoptest");
    ASSERT_EQ(nt_security_init(), 0);
    store_ = std::make_unique<ServerStore>(dir_.str() + "/data");
    ServeOptions o;
    o.poll_ms = 50;
    server_ = std::make_unique<FrontServer>(*store_, o);
    ASSERT_EQ(server_->start(), 0) << server_->error();
    ended_ = ran_.get_future();
    runner_ = std::thread([this] {
      server_->run();
      ran_.set_value();
    });
    // A peer that says nothing and leaves: once the server has closed its
    // end, the accept loop runs and has been through a failed accept (the
    // cases that take every descriptor must not be the first to run those
    // paths: the sanitizers' checks need a descriptor then).
    int fd = connect_to(server_->port());
    ASSERT_GE(fd, 0);
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::shutdown(fd, SHUT_WR);
    char byte;
    while (::read(fd, &byte, 1) > 0) {
    }
    ::close(fd);
  }
  void TearDown() override {
    if (runner_.joinable()) {
      server_->stop();
      wait_for_end();
    }
    server_.reset();
    store_.reset();
  }
  // run() ended in time; a server that did not ends the test process.
  void wait_for_end() {
    if (ended_.wait_for(kEndBound) != std::future_status::ready) {
      ADD_FAILURE() << "the server did not end after its stop";
      std::abort();
    }
    runner_.join();
  }

  tqtest::TempDir dir_{"tqstop"};
  tqtest::ScopedEnv env_;
  std::unique_ptr<ServerStore> store_;
  std::unique_ptr<FrontServer> server_;
  std::promise<void> ran_;
  std::future<void> ended_;
  std::thread runner_;
};

TEST_F(FrontStop, EndsWhenIdle) {
  server_->stop();
  wait_for_end();
}

TEST_F(FrontStop, EndsDuringAStormOfConnectionsThatComeAndGo) {
  std::atomic<bool> storming{true};
  std::vector<std::thread> clients;
  int port = server_->port();
  for (int t = 0; t < 8; ++t)
    clients.emplace_back([&, t] {
      while (storming.load()) {
        int fd = connect_to(port);
        if (fd < 0) continue;
        if (t % 3 == 1) (void)!::write(fd, "\x01\x02\x03", 3);  // garbage for a request
        if (t % 3 == 2) {
          linger l{1, 0};  // a reset instead of an orderly close
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(fd);
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server_->stop();
  wait_for_end();
  storming = false;
  for (std::thread& c : clients) c.join();
}

// With every descriptor taken, stop() cannot make the connection that used
// to wake a listener blocked in its accept.
TEST_F(FrontStop, EndsWithNoDescriptorLeftToWakeTheListener) {
  rlimit keep{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &keep), 0);
  rlimit low = keep;
  low.rlim_cur = lowest_free_descriptor();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  server_->stop();
  // The limit is back before any thread ends (the sanitizers need a
  // descriptor then); the stop has found none for its connection.
  ::setrlimit(RLIMIT_NOFILE, &keep);
  wait_for_end();
}

}  // namespace
