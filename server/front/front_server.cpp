// Listeners, the accept loop and one thread per association.
#include "server/front/front_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/files.h"
#include "platform/pipes.h"
#include "server/engine.h"
#include "server/front/assoc_calls.h"
#include "server/front/login_check.h"
#include "server/front/front_errors.h"
#include "server/front/sql_protocol.h"
#include "server/front/wire_stream.h"
#include "server/server_errors.h"

namespace tqs::front {

struct FrontServer::Listener {
  asf_assoc* assoc = nullptr;
  unsigned generation = 0;
  bool pipe = false;
  std::string address;
  std::thread thread;
};

FrontServer::FrontServer(ServerStore& store, ServeOptions options)
    : store_(store), options_(std::move(options)) {}

namespace {

// Pauses after failed accepts: the first, and the longest a run of them
// grows to.
constexpr int kFirstPauseMs = 10;
constexpr int kLongestPauseMs = 200;
// How long associations get to see a stop by themselves before their
// connections are shut down.
constexpr int kStopGraceMinMs = 1000;
// The buffer size of the TCP listener and of the connections it accepts.
constexpr int kConnectionBuffer = 32768;

// 1 when fd has a connection waiting, 0 after ms without one (or an
// interruption), -1 when the socket cannot be waited on (it was closed).
int wait_readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int n = ::poll(&p, 1, ms);
  if (n < 0) return errno == EINTR ? 0 : -1;
  if (n == 0) return 0;
  return (p.revents & POLLNVAL) ? -1 : 1;
}

}  // namespace

FrontServer::~FrontServer() {
  stop();
  for (auto& l : listeners_)
    if (l->thread.joinable()) l->thread.join();
  end_associations();
  for (auto& l : listeners_) layer_end(l->assoc, l->generation, false);
}

void FrontServer::stop() {
  if (stop_.exchange(true)) return;
  { std::lock_guard<std::mutex> g(pause_mutex_); }
  pause_cv_.notify_all();
  // A TCP listener sees the flag within a poll; the connection below only
  // saves it the wait, and is never waited for (a full backlog, or no
  // descriptor left for it, must not hold the stop up).  A pipe listener
  // blocks in its accept until a client arrives.
  for (auto& l : listeners_) {
    if (l->pipe) {
      std::string path = "\\\\.\\pipe\\" + options_.pipe;
      int h =
          pf_pipe_open(path.c_str(), PF_GENERIC_READ | PF_GENERIC_WRITE, 0, PF_OPEN_EXISTING, 0);
      if (h >= 0) pf_pipe_close(h);
      continue;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port_));
    if (options_.listen_host == "localhost" || options_.listen_host == "0.0.0.0" ||
        ::inet_pton(AF_INET, options_.listen_host.c_str(), &sin.sin_addr) != 1)
      sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    ::close(fd);
  }
}

int FrontServer::start() {
  // Threads started from here on (listeners, associations) get a stack of
  // a known size rather than one that depends on the stack limit of the
  // shell that started the server: the engine reads nested statements by
  // recursion (bounded, see kMaxNesting), and sanitizer builds make every
  // frame several times larger.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, kServeThreadStack) == 0) pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
  if (layer_start(&error_) != 0) return -1;
  auto open_listener = [&](const std::string& address, bool pipe) -> int {
    auto l = std::make_unique<Listener>();
    l->pipe = pipe;
    l->address = address;
    int port = 0;
    l->assoc = layer_listen(address, &port, &l->generation, &error_);
    if (!l->assoc) return -1;
    if (!pipe) port_ = port;
    listeners_.push_back(std::move(l));
    return 0;
  };
  // Connections read and write through buffers of the largest size the
  // layer takes: a load arrives in a few receives per insert buffer
  // instead of one (and a wait) per 4 KB.
  if (open_listener(options_.listen_host + "|" + std::to_string(options_.listen_port) +
                        "|soctcp|b=" + std::to_string(kConnectionBuffer),
                    false) != 0)
    return -1;
  if (!options_.pipe.empty() && open_listener("localhost|" + options_.pipe + "|ipcnmp", true) != 0)
    return -1;
  return 0;
}

void FrontServer::pause(int ms) {
  std::unique_lock<std::mutex> g(pause_mutex_);
  pause_cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return stopping(); });
}

void FrontServer::accept_on(Listener& l) {
  // A TCP listener is accepted from only once a connection waits, so that
  // the loop looks at the stop flag at least once a poll whatever happens to
  // the connections or the listener.
  int fd = l.pipe ? -1 : layer_socket(l.assoc);
  int pause_ms = 0;
  while (!stopping()) {
    if (fd >= 0) {
      int ready = wait_readable(fd, options_.poll_ms);
      if (ready == 0) continue;
      if (ready < 0) {
        pause(kLongestPauseMs);
        continue;
      }
    }
    auto peer = std::make_shared<Accepted>();
    if (layer_accept(l.assoc, peer.get()) != 0) {
      // One peer's failure, or an accept that cannot take the connection
      // (no descriptor left): a pause, longer while the failures last, keeps
      // the loop from spinning on a connection that stays waiting.
      pause_ms = pause_ms == 0 ? kFirstPauseMs : std::min(pause_ms * 2, kLongestPauseMs);
      pause(pause_ms);
      continue;
    }
    pause_ms = 0;
    if (stopping()) {
      layer_end(peer->assoc, peer->generation, false);
      break;
    }
    reap(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto live = std::make_shared<LiveSocket>();
    live->fd = layer_socket(peer->assoc);
    std::lock_guard<std::mutex> g(threads_mutex_);
    threads_.push_back(Worker{std::thread([this, peer, done, live] {
                                serve_association(*peer, *live);
                                finished_++;
                                done->store(true);
                              }),
                              done, live});
  }
}

void FrontServer::end_associations() {
  int grace = std::max(kStopGraceMinMs, 4 * options_.poll_ms);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace);
  auto all_done = [this] {
    std::lock_guard<std::mutex> g(threads_mutex_);
    for (const Worker& w : threads_)
      if (!w.done->load()) return false;
    return true;
  };
  while (!all_done() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    // A thread blocked in a send to a peer that reads nothing, or in a
    // receive the layer does not time out, ends with its connection.
    std::lock_guard<std::mutex> g(threads_mutex_);
    for (Worker& w : threads_) {
      std::lock_guard<std::mutex> l(w.live->mutex);
      if (w.live->fd >= 0) ::shutdown(w.live->fd, SHUT_RDWR);
    }
  }
  reap(true);
}

void FrontServer::reap(bool all) {
  std::list<Worker> ended;
  {
    std::lock_guard<std::mutex> g(threads_mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      auto next = std::next(it);
      if (all || it->done->load()) ended.splice(ended.end(), threads_, it);
      it = next;
    }
  }
  for (Worker& w : ended)
    if (w.thread.joinable()) w.thread.join();
}

void FrontServer::serve_association(Accepted& peer, LiveSocket& live) {
  asf_assoc* a = peer.assoc;
  // The socket is the layer's again (and may be closed) from here on.
  auto release = [&live] {
    std::lock_guard<std::mutex> g(live.mutex);
    live.fd = -1;
  };
  int err = check_login(peer.user, peer.password, peer.os_user);
  std::string user = peer.user.empty() ? peer.os_user : peer.user;
  std::string argument = user;
  int isam = 0, warnings = 0;
  std::unique_ptr<Session> session;
  if (err == 0) {
    session = std::make_unique<Session>(store_, user);
    if (!peer.database.empty()) {
      argument.clear();
      if (!plain_database_name(peer.database)) {
        err = E_BAD_NAME;
        argument = peer.database;
      } else {
        Result r = session->execute("database " + peer.database);
        if (r.sqlcode < 0) {
          err = r.sqlcode;
          isam = r.isam;
          argument = error_argument(r.sqlcode, r.message);
        } else {
          warnings = warning_word(r);
        }
      }
    }
  }
  if (err != 0) {
    session.reset();
    // A refusal ends the association in the layer.
    release();
    if (layer_respond(a, err, isam, argument, 0) != 0) layer_end(a, peer.generation, false);
    return;
  }
  if (layer_respond(a, 0, 0, "", warnings) != 0) {
    session.reset();
    release();
    layer_end(a, peer.generation, false);
    return;
  }
  bool orderly = false;
  {
    AssocSource src(a, stop_, options_.poll_ms);
    AssocSink sink(a);
    WireReader in(src);
    WireWriter out(sink);
    ProtocolSettings settings;
    settings.version = options_.version;
    settings.redirects = options_.redirects;
    SqlProtocol proto(*session, in, out, settings);
    try {
      while (proto.serve_request()) {
      }
      orderly = true;
    } catch (const WireError&) {
      // Garbage, a lying length, a cut message, a closed connection or the
      // server stopping: the association is aborted.
    } catch (const std::exception&) {
    }
  }
  session.reset();  // rolls back an open transaction
  release();
  layer_end(a, peer.generation, orderly);
}

void FrontServer::run() {
  for (auto& l : listeners_) {
    Listener* lp = l.get();
    l->thread = std::thread([this, lp] { accept_on(*lp); });
  }
  for (auto& l : listeners_)
    if (l->thread.joinable()) l->thread.join();
  end_associations();
}

}  // namespace tqs::front
