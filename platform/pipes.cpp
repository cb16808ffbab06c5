// Pipe instances and client ends over Unix-domain sockets.
//
// The first instance of a pipe in this process takes the pipe's lock file
// (so no other process can serve the same name), binds the socket file and
// starts an acceptor thread.  The acceptor hands each arriving client to a
// free instance and answers it with one byte, 'A' (connected) or 'B' (all
// instances busy); that is how a client learns "busy" at once, as it does
// on the original platform, whether or not the server is inside
// pf_connect_named_pipe.  The last instance's close stops the acceptor and
// removes the socket file.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/last_error.h"
#include "platform/pipes.h"

namespace {

enum { HANDLE_BASE = 0x40000000, VERDICT_WAIT_MS = 5000, BACKLOG = 64 };
const char VERDICT_CONNECTED = 'A';
const char VERDICT_BUSY = 'B';

struct Server;

enum State { LISTENING, CONNECTED, CLOSED };

struct Handle {
  bool server_end = false;
  std::shared_ptr<Server> server;
  int fd = -1;
  State state = LISTENING;
  bool shared = false;  // a duplicate went to a child: close leaves the connection up
  ~Handle() {
    if (fd >= 0) close(fd);
  }
};

struct Server {
  std::string key;
  std::string sock_path;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  int lock_fd = -1;
  uint32_t max_instances = 0;
  int instances = 0;
  std::deque<std::shared_ptr<Handle>> free;
  std::thread acceptor;
};

// The tables live for the whole process and are never destroyed: a pipe
// still served at exit keeps its acceptor thread, which must not meet a
// destroyed table (or a joinable thread's destructor) during exit.
std::mutex& g_mu = *new std::mutex;
std::condition_variable& g_cv = *new std::condition_variable;
std::map<int, std::shared_ptr<Handle>>& g_handles = *new std::map<int, std::shared_ptr<Handle>>;
std::map<std::string, std::shared_ptr<Server>>& g_servers =
    *new std::map<std::string, std::shared_ptr<Server>>;
int g_next = HANDLE_BASE;

int add_handle(std::shared_ptr<Handle> h) {
  // Caller holds g_mu.
  while (g_handles.count(g_next)) g_next = g_next >= 0x7ffffff0 ? HANDLE_BASE : g_next + 1;
  int id = g_next;
  g_next = g_next >= 0x7ffffff0 ? HANDLE_BASE : g_next + 1;
  g_handles[id] = std::move(h);
  return id;
}

std::shared_ptr<Handle> find(int id) {
  auto it = g_handles.find(id);
  return it == g_handles.end() ? nullptr : it->second;
}

// A handle for the connected socket fd (a client's connect, a restored
// connection): its number, with the last error cleared.
int add_connected_handle(int fd) {
  auto h = std::make_shared<Handle>();
  h->fd = fd;
  h->state = CONNECTED;
  std::lock_guard<std::mutex> lk(g_mu);
  int id = add_handle(h);
  pf_set_last_error(0);
  return id;
}

bool local_host(const char* host) {
  if (strcmp(host, ".") == 0 || strcasecmp(host, "localhost") == 0) return true;
  char name[PF_MAX_COMPUTERNAME_LENGTH + 2];
  uint32_t size = sizeof name;
  return pf_get_computer_name(name, &size) == 0 && strcasecmp(name, host) == 0;
}

// The socket and lock file paths of a pipe name: 0 or a Win32 code.
uint32_t paths_of(const char* name, std::string* key, std::string* sock, std::string* lock) {
  char dir[4096];
  uint32_t rc = pf_pipe_directory(dir, sizeof dir);
  if (rc != 0) return rc;
  char file[96];
  rc = pf_pipe_file_name(name, file, sizeof file);
  if (rc != 0) return rc;
  *key = file;
  *sock = std::string(dir) + "/p-" + file;
  *lock = std::string(dir) + "/l-" + file;
  return 0;
}

// A sockaddr for path; a path too long for sun_path goes through the
// directory's descriptor under /proc (dirfd kept open by the caller).
bool make_addr(const std::string& path, sockaddr_un* sun, int* dirfd) {
  memset(sun, 0, sizeof *sun);
  sun->sun_family = AF_UNIX;
  *dirfd = -1;
  if (path.size() < sizeof sun->sun_path) {
    memcpy(sun->sun_path, path.c_str(), path.size() + 1);
    return true;
  }
  size_t slash = path.rfind('/');
  *dirfd = open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (*dirfd < 0) return false;
  int n = snprintf(sun->sun_path, sizeof sun->sun_path, "/proc/self/fd/%d/%s", *dirfd,
                   path.c_str() + slash + 1);
  return n > 0 && static_cast<size_t>(n) < sizeof sun->sun_path;
}

void acceptor_loop(Server* s) {
  for (;;) {
    pollfd p[2] = {{s->listen_fd, POLLIN, 0}, {s->wake[0], POLLIN, 0}};
    int r = poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lk(g_mu);
    std::shared_ptr<Handle> taker;
    while (!s->free.empty() && !taker) {
      auto h = s->free.front();
      s->free.pop_front();
      if (h->state == LISTENING) taker = h;
    }
    char verdict = taker ? VERDICT_CONNECTED : VERDICT_BUSY;
    ssize_t sent = send(fd, &verdict, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (!taker) {
      close(fd);
      continue;
    }
    (void)sent;  // a client that left at once is seen by the first read
    taker->fd = fd;
    taker->state = CONNECTED;
    g_cv.notify_all();
  }
}

void stop_server(const std::shared_ptr<Server>& s) {
  if (s->wake[1] >= 0) {
    char c = 0;
    ssize_t w = write(s->wake[1], &c, 1);
    (void)w;
  }
  if (s->acceptor.joinable()) s->acceptor.join();
  if (s->listen_fd >= 0) close(s->listen_fd);
  unlink(s->sock_path.c_str());
  for (int fd : s->wake)
    if (fd >= 0) close(fd);
  if (s->lock_fd >= 0) close(s->lock_fd);  // releases the lock
}

// Starts serving a pipe in this process: 0 or a Win32 code.
uint32_t start_server(Server* s, const std::string& lock_path) {
  s->lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (s->lock_fd < 0) return PF_ERROR_ACCESS_DENIED;
  if (flock(s->lock_fd, LOCK_EX | LOCK_NB) != 0) return PF_ERROR_ACCESS_DENIED;
  unlink(s->sock_path.c_str());  // left by a process that ended without closing
  s->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s->listen_fd < 0) return PF_ERROR_NO_SYSTEM_RESOURCES;
  sockaddr_un sun;
  int dirfd = -1;
  if (!make_addr(s->sock_path, &sun, &dirfd)) {
    if (dirfd >= 0) close(dirfd);
    return PF_ERROR_FILENAME_EXCED_RANGE;
  }
  int rc = bind(s->listen_fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun);
  int e = errno;
  if (dirfd >= 0) close(dirfd);
  if (rc != 0) return pf::win32_from_errno(e);
  chmod(s->sock_path.c_str(), 0600);
  if (listen(s->listen_fd, BACKLOG) != 0) return pf::win32_from_errno(errno);
  if (pipe2(s->wake, O_CLOEXEC) != 0) return PF_ERROR_NO_SYSTEM_RESOURCES;
  s->acceptor = std::thread(acceptor_loop, s);
  return 0;
}

int fail_handle(uint32_t code) {
  pf_set_last_error(code);
  return PF_INVALID_HANDLE_VALUE;
}

// Win32 code of a failed read or write on a connected socket.
uint32_t io_error(int e, bool writing) {
  if (e == EPIPE || e == ECONNRESET || e == ENOTCONN)
    return writing ? PF_ERROR_NO_DATA : PF_ERROR_BROKEN_PIPE;
  return pf::win32_from_errno(e);
}

}  // namespace

extern "C" int pf_create_named_pipe(const char* name, uint32_t open_mode, uint32_t pipe_mode,
                                    uint32_t max_instances, uint32_t, uint32_t, uint32_t) {
  char host[PF_PIPE_NAME_MAX + 1], pname[PF_PIPE_NAME_MAX + 1];
  uint32_t rc = pf_pipe_split_path(name, host, sizeof host, pname, sizeof pname);
  if (rc != 0) return fail_handle(PF_ERROR_INVALID_NAME);
  if (!local_host(host)) return fail_handle(PF_ERROR_INVALID_NAME);
  uint32_t access = open_mode & PF_PIPE_ACCESS_DUPLEX;
  if (access == 0 || (pipe_mode & PF_PIPE_TYPE_MESSAGE) || max_instances == 0 ||
      max_instances > PF_PIPE_UNLIMITED_INSTANCES)
    return fail_handle(PF_ERROR_INVALID_PARAMETER);
  std::string key, sock, lock;
  rc = paths_of(pname, &key, &sock, &lock);
  if (rc != 0) return fail_handle(rc);

  std::unique_lock<std::mutex> lk(g_mu);
  std::shared_ptr<Server> s;
  auto it = g_servers.find(key);
  if (it != g_servers.end()) {
    s = it->second;
    if (s->instances >= static_cast<int>(s->max_instances)) return fail_handle(PF_ERROR_PIPE_BUSY);
  } else {
    s = std::make_shared<Server>();
    s->key = key;
    s->sock_path = sock;
    s->max_instances = max_instances;
    rc = start_server(s.get(), lock);
    if (rc != 0) {
      lk.unlock();
      stop_server(s);
      return fail_handle(rc);
    }
    g_servers[key] = s;
  }
  auto h = std::make_shared<Handle>();
  h->server_end = true;
  h->server = s;
  s->instances++;
  s->free.push_back(h);
  int id = add_handle(h);
  pf_set_last_error(0);
  return id;
}

extern "C" uint32_t pf_connect_named_pipe(int handle) {
  std::unique_lock<std::mutex> lk(g_mu);
  auto h = find(handle);
  if (!h) return pf::fail(PF_ERROR_INVALID_HANDLE);
  if (!h->server_end) return pf::fail(PF_ERROR_INVALID_FUNCTION);
  if (h->state == CONNECTED) {
    char c;
    ssize_t r = recv(h->fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return pf::fail(r == 0 ? PF_ERROR_NO_DATA : PF_ERROR_PIPE_CONNECTED);
  }
  g_cv.wait(lk, [&] { return h->state != LISTENING; });
  return pf::fail(h->state == CONNECTED ? 0 : PF_ERROR_OPERATION_ABORTED);
}

extern "C" int pf_pipe_open(const char* name, uint32_t access, uint32_t, uint32_t disposition,
                            uint32_t) {
  char host[PF_PIPE_NAME_MAX + 1], pname[PF_PIPE_NAME_MAX + 1];
  uint32_t rc = pf_pipe_split_path(name, host, sizeof host, pname, sizeof pname);
  if (rc != 0) return fail_handle(rc);
  if (!local_host(host)) return fail_handle(PF_ERROR_BAD_NETPATH);
  if (disposition != PF_OPEN_EXISTING || (access & ~(PF_GENERIC_READ | PF_GENERIC_WRITE)) != 0)
    return fail_handle(PF_ERROR_INVALID_PARAMETER);
  std::string key, sock, lock;
  rc = paths_of(pname, &key, &sock, &lock);
  if (rc != 0) return fail_handle(rc);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail_handle(PF_ERROR_NO_SYSTEM_RESOURCES);
  sockaddr_un sun;
  int dirfd = -1;
  if (!make_addr(sock, &sun, &dirfd)) {
    if (dirfd >= 0) close(dirfd);
    close(fd);
    return fail_handle(PF_ERROR_FILENAME_EXCED_RANGE);
  }
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun);
  } while (r != 0 && errno == EINTR);
  int e = errno;
  if (dirfd >= 0) close(dirfd);
  if (r != 0) {
    close(fd);
    if (e == ENOENT || e == ECONNREFUSED || e == ENOTDIR)
      return fail_handle(PF_ERROR_FILE_NOT_FOUND);
    if (e == EAGAIN) return fail_handle(PF_ERROR_PIPE_BUSY);  // backlog full
    if (e == EACCES || e == EPERM) return fail_handle(PF_ERROR_ACCESS_DENIED);
    return fail_handle(pf::win32_from_errno(e));
  }
  // The acceptor's verdict.
  pollfd p{fd, POLLIN, 0};
  int pr;
  do {
    pr = poll(&p, 1, VERDICT_WAIT_MS);
  } while (pr < 0 && errno == EINTR);
  char verdict = 0;
  ssize_t got = pr == 1 ? recv(fd, &verdict, 1, 0) : -1;
  if (got != 1 || verdict != VERDICT_CONNECTED) {
    close(fd);
    // No answer in time, or "busy": busy.  The server going away: not found.
    return fail_handle(got == 0 ? PF_ERROR_FILE_NOT_FOUND : PF_ERROR_PIPE_BUSY);
  }
  return add_connected_handle(fd);
}

namespace {
// The connected handle for I/O, held by the caller for the call's length
// so that a close in another thread cannot take the socket away under it.
uint32_t io_handle(int handle, std::shared_ptr<Handle>* out) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto h = find(handle);
  if (!h) return PF_ERROR_INVALID_HANDLE;
  if (h->state == LISTENING) return PF_ERROR_PIPE_LISTENING;
  if (h->state != CONNECTED) return PF_ERROR_PIPE_NOT_CONNECTED;
  *out = h;
  return 0;
}
}  // namespace

extern "C" uint32_t pf_pipe_read(int handle, void* buf, uint32_t n, uint32_t* done) {
  if (done) *done = 0;
  std::shared_ptr<Handle> h;
  uint32_t rc = io_handle(handle, &h);
  if (rc != 0) return pf::fail(rc);
  if (n == 0) return pf::fail(0);
  if (!buf) return pf::fail(PF_ERROR_INVALID_USER_BUFFER);
  ssize_t r;
  do {
    r = recv(h->fd, buf, n, 0);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return pf::fail(PF_ERROR_BROKEN_PIPE);
  if (r < 0) return pf::fail(io_error(errno, false));
  if (done) *done = static_cast<uint32_t>(r);
  return pf::fail(0);
}

extern "C" uint32_t pf_pipe_read_timed(int handle, void* buf, uint32_t n, uint32_t* done,
                                       uint32_t timeout_ms) {
  if (done) *done = 0;
  std::shared_ptr<Handle> h;
  uint32_t rc = io_handle(handle, &h);
  if (rc != 0) return pf::fail(rc);
  pollfd p{h->fd, POLLIN, 0};
  int ms = timeout_ms > 0x7fffffffu ? 0x7fffffff : static_cast<int>(timeout_ms);
  int pr;
  do {
    pr = poll(&p, 1, ms);
  } while (pr < 0 && errno == EINTR);
  if (pr < 0) return pf::fail(pf::win32_from_errno(errno));
  if (pr == 0) return pf::fail(PF_ERROR_SEM_TIMEOUT);
  h.reset();
  return pf_pipe_read(handle, buf, n, done);
}

extern "C" int pf_pipe_duplicate(int handle) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto h = find(handle);
  if (!h) return fail_handle(PF_ERROR_INVALID_HANDLE);
  if (h->state != CONNECTED) return fail_handle(PF_ERROR_PIPE_NOT_CONNECTED);
  int fd = fcntl(h->fd, F_DUPFD, 3);  // no close-on-exec: the child inherits it
  if (fd < 0) return fail_handle(pf::win32_from_errno(errno));
  h->shared = true;
  pf_set_last_error(0);
  return fd;
}

extern "C" int pf_pipe_adopt(int fd) {
  int domain = 0, type = 0;
  socklen_t len = sizeof domain;
  sockaddr_un peer;
  socklen_t plen = sizeof peer;
  if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX)
    return fail_handle(PF_ERROR_INVALID_HANDLE);
  len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0)
    return fail_handle(PF_ERROR_INVALID_HANDLE);
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0)
    return fail_handle(PF_ERROR_INVALID_HANDLE);
  return add_connected_handle(fd);
}

extern "C" uint32_t pf_pipe_write(int handle, const void* buf, uint32_t n, uint32_t* done) {
  if (done) *done = 0;
  std::shared_ptr<Handle> h;
  uint32_t rc = io_handle(handle, &h);
  if (rc != 0) return pf::fail(rc);
  if (n > 0 && !buf) return pf::fail(PF_ERROR_INVALID_USER_BUFFER);
  const char* p = static_cast<const char*>(buf);
  uint32_t left = n;
  while (left > 0) {
    ssize_t w = send(h->fd, p, left, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return pf::fail(io_error(errno, true));
    }
    p += w;
    left -= static_cast<uint32_t>(w);
    if (done) *done = n - left;
  }
  return pf::fail(0);
}

extern "C" uint32_t pf_pipe_close(int handle) {
  std::shared_ptr<Server> last;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_handles.find(handle);
    if (it == g_handles.end()) return pf::fail(PF_ERROR_INVALID_HANDLE);
    std::shared_ptr<Handle> h = it->second;
    g_handles.erase(it);
    h->state = CLOSED;
    // Ends reads blocked in other threads; a connection handed to a child
    // stays up for it.
    if (h->fd >= 0 && !h->shared) shutdown(h->fd, SHUT_RDWR);
    g_cv.notify_all();
    if (h->server_end && h->server) {
      std::shared_ptr<Server> s = h->server;
      for (auto f = s->free.begin(); f != s->free.end(); ++f)
        if (*f == h) {
          s->free.erase(f);
          break;
        }
      h->server.reset();
      if (--s->instances == 0) {
        g_servers.erase(s->key);
        last = s;
      }
    }
  }
  if (last) stop_server(last);
  return pf::fail(0);
}

extern "C" uint32_t pf_pipe_peer_identity(int handle, pf_pipe_peer* out) {
  if (!out) return pf::fail(PF_ERROR_INVALID_PARAMETER);
  std::shared_ptr<Handle> h;
  uint32_t rc = io_handle(handle, &h);
  if (rc == PF_ERROR_PIPE_LISTENING) rc = PF_ERROR_PIPE_NOT_CONNECTED;
  if (rc != 0) return pf::fail(rc);
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(h->fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return pf::fail(PF_ERROR_PIPE_NOT_CONNECTED);
  memset(out, 0, sizeof *out);
  out->pid = static_cast<uint32_t>(cred.pid);
  out->uid = static_cast<uint32_t>(cred.uid);
  out->gid = static_cast<uint32_t>(cred.gid);
  struct passwd pw, *res = nullptr;
  char scratch[4096];
  if (getpwuid_r(cred.uid, &pw, scratch, sizeof scratch, &res) == 0 && res && res->pw_name)
    snprintf(out->user, sizeof out->user, "%s", res->pw_name);
  else snprintf(out->user, sizeof out->user, "uid%u", static_cast<unsigned>(cred.uid));
  return pf::fail(0);
}
