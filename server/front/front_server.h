// The listening front end of `tqserver serve`: a TCP listener (and a named
// pipe when asked for) on the connectivity layer's accepting side
// (asf_call), one thread per association running the login check, the
// connect reply and then the SQL protocol over an engine session.  stop()
// makes every thread finish its association (open transactions roll back)
// and the accept loop end: the loop waits on its socket a poll at a time,
// so that it sees the stop without a connection to wake it, and an
// association still blocked a while after the stop (a peer that does not
// read its replies) has its connection shut down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/server_store.h"

struct asf_assoc;

namespace tqs::front {

// The stack of every thread of the server (each association's own).
constexpr size_t kServeThreadStack = size_t{16} << 20;

struct ServeOptions {
  std::string listen_host = "127.0.0.1";
  int listen_port = 0;  // 0: a free port
  std::string pipe;     // a named pipe as well, when not empty
  std::string version = "7.30.TC3";
  int poll_ms = 250;                             // how often blocked calls look at the stop flag
  std::map<std::string, std::string> redirects;  // database -> server
};

class FrontServer {
 public:
  FrontServer(ServerStore& store, ServeOptions options);
  ~FrontServer();
  FrontServer(const FrontServer&) = delete;
  FrontServer& operator=(const FrontServer&) = delete;

  // Starts listening: 0, or -1 with the reason in error().
  int start();
  // The TCP port listened on (after start).
  int port() const { return port_; }
  const std::string& error() const { return error_; }
  // Accepts until stop(); then waits for every association to end.
  void run();
  // Ends the accept loops (each listener is woken by a connection of our
  // own) and makes every association end.
  void stop();
  bool stopping() const { return stop_.load(); }
  // Associations that have been served to their end (for tests).
  int finished() const { return finished_.load(); }

 private:
  struct Listener;
  // The socket of a live association, for a shutdown at the stop; -1 once
  // its thread hands the association back to the layer.
  struct LiveSocket {
    std::mutex mutex;
    int fd = -1;
  };
  void accept_on(Listener& l);
  void serve_association(struct Accepted& peer, LiveSocket& live);
  // A pause that a stop cuts short.
  void pause(int ms);
  // Waits for the associations to see the stop; then shuts the connections
  // of those that have not, and joins every thread.
  void end_associations();

  ServerStore& store_;
  ServeOptions options_;
  int port_ = 0;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::atomic<int> finished_{0};
  std::mutex pause_mutex_;
  std::condition_variable pause_cv_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  // One worker a live association; finished ones are joined as new
  // associations arrive, so a long run keeps no dead threads.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<LiveSocket> live;
  };
  void reap(bool all);
  std::mutex threads_mutex_;
  std::list<Worker> threads_;
};

}  // namespace tqs::front
