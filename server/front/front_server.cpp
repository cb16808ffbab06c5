// Listeners, the accept loop and one thread per association.
#include "server/front/front_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string.h>

#include <cstdio>

#include "net/asf_objects.h"
#include "net/net_transport.h"
#include "net/sl_session.h"
#include "platform/files.h"
#include "platform/pipes.h"
#include "server/engine.h"
#include "server/front/assoc_connect.h"
#include "server/front/front_errors.h"
#include "server/front/sql_protocol.h"
#include "server/front/wire_stream.h"
#include "server/server_errors.h"

namespace tqs::front {

namespace {

enum { ASSOC_VERSION = 61 };
const char kProduct[] = "kb";

asf_service_block blank_block(asf_assoc* a, int timeout) {
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  sb.association = a;
  sb.mode = 1;
  sb.timeout = timeout;
  return sb;
}

// Ends an association: released when it closed in order, else aborted.
void end_association(asf_assoc* a, bool orderly) {
  asf_service_block sb = blank_block(a, -1);
  if (a->sl && a->sl->common) {
    if (!orderly || sl_close(&sb, SL_CLOSE_RELEASE, nullptr) != 0)
      sl_close(&sb, SL_CLOSE_ABORT | 0x8000, nullptr);
  }
  if (a->transport) net_close(&sb, NET_CLOSE_ABORT);
  asf_assoc_destroy(a);
}

// Received data of an open association; polls the stop flag while idle.
class SessionSource : public ByteSource {
 public:
  SessionSource(asf_assoc* a, const std::atomic<bool>& stop, int poll_ms)
      : a_(a), stop_(stop), poll_ms_(poll_ms) {}
  void next(const uint8_t*& data, size_t& len) override {
    for (;;) {
      asf_service_block sb = blank_block(a_, poll_ms_);
      asf_buffer* in = nullptr;
      if (sl_receive(&sb, &in) == 0) {
        if (in != nullptr && in->length > 0) {
          data = in->data;
          len = in->length;
          return;
        }
        continue;
      }
      if (sb.status != ASF_ST_WOULD_BLOCK) throw WireError(WireFault::Closed, "connection ended");
      if (stop_.load()) throw WireError(WireFault::Stopped, "server stopping");
    }
  }

 private:
  asf_assoc* a_;
  const std::atomic<bool>& stop_;
  int poll_ms_;
};

// Reply bytes into the association's send buffer, a buffer at a time.
class SessionSink : public ByteSink {
 public:
  explicit SessionSink(asf_assoc* a) : a_(a) {}
  void send(const uint8_t* data, size_t len) override {
    while (len > 0) {
      asf_buffer* out = a_->send_slot;
      if (out == nullptr) throw WireError(WireFault::Closed, "no send buffer");
      a_->send_slot = nullptr;
      size_t room = out->capacity - static_cast<size_t>(out->data - out->base);
      if (room == 0) throw WireError(WireFault::Closed, "no room to send");
      size_t n = len < room ? len : room;
      memcpy(out->data, data, n);
      out->length = static_cast<unsigned>(n);
      asf_service_block sb = blank_block(a_, -1);
      if (sl_send(&sb, out) != 0) throw WireError(WireFault::Closed, "send failed");
      data += n;
      len -= n;
    }
  }

 private:
  asf_assoc* a_;
};

}  // namespace

struct FrontServer::Listener {
  asf_assoc* assoc = nullptr;
  bool pipe = false;
  std::string address;
  std::thread thread;
};

FrontServer::FrontServer(ServerStore& store, ServeOptions options)
    : store_(store), options_(std::move(options)) {}

FrontServer::~FrontServer() {
  stop();
  for (auto& l : listeners_)
    if (l->thread.joinable()) l->thread.join();
  {
    std::lock_guard<std::mutex> g(threads_mutex_);
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  for (auto& l : listeners_) {
    if (!l->assoc) continue;
    asf_service_block sb = blank_block(l->assoc, -1);
    sl_close(&sb, SL_CLOSE_ABORT, nullptr);
    if (l->assoc->transport) net_close(&sb, NET_CLOSE_LISTENER);
    asf_assoc_destroy(l->assoc);
  }
}

void FrontServer::stop() {
  if (stop_.exchange(true)) return;
  for (auto& l : listeners_) {
    if (!l->thread.joinable()) continue;
    if (l->pipe) {
      std::string path = "\\\\.\\pipe\\" + options_.pipe;
      int h = pf_pipe_open(path.c_str(), PF_GENERIC_READ | PF_GENERIC_WRITE, 0, PF_OPEN_EXISTING, 0);
      if (h >= 0) pf_pipe_close(h);
      continue;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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
  asf_service_block s = blank_block(nullptr, -1);
  if (!net_started()) {
    net_init_entry all[] = {{""}};
    net_init_params p{NET_INIT_LAYER_START, 1, all};
    if (net_start(&s, &p) != 0) {
      error_ = "cannot start the network layer (" + std::to_string(s.status) + ")";
      return -1;
    }
  }
  auto open_listener = [&](const std::string& address, bool pipe) -> int {
    auto l = std::make_unique<Listener>();
    l->pipe = pipe;
    l->address = address;
    asf_service_block lsb = blank_block(nullptr, -1);
    l->assoc = asf_assoc_new(&lsb, ASF_KIND_LISTENER, nullptr);
    if (!l->assoc) {
      error_ = "no memory for a listener";
      return -1;
    }
    lsb.association = l->assoc;
    if (asf_session_record_new(&lsb, 0, kProduct, pipe ? "ipcnmp" : "soctcp") != 0) {
      error_ = "cannot make the listener's records (" + std::to_string(lsb.status) + ")";
      asf_assoc_destroy(l->assoc);
      return -1;
    }
    net_connect_params p{{NET_PEER_TEXT, l->address.c_str()}, nullptr};
    if (sl_listen(&lsb, &p, ASSOC_VERSION, 0) != 0) {
      error_ = "cannot listen on " + address + " (" + std::to_string(lsb.status) + ", " +
               std::to_string(lsb.secondary) + ")";
      sl_close(&lsb, SL_CLOSE_ABORT, nullptr);
      if (l->assoc->transport) net_close(&lsb, NET_CLOSE_LISTENER);
      asf_assoc_destroy(l->assoc);
      return -1;
    }
    if (!pipe) port_ = ntohs(static_cast<uint16_t>(l->assoc->transport->drv.peer.u.tcp.port));
    listeners_.push_back(std::move(l));
    return 0;
  };
  if (open_listener(options_.listen_host + "|" + std::to_string(options_.listen_port) + "|soctcp",
                    false) != 0)
    return -1;
  if (!options_.pipe.empty() && open_listener("localhost|" + options_.pipe + "|ipcnmp", true) != 0)
    return -1;
  return 0;
}

void FrontServer::accept_on(Listener& l) {
  while (!stopping()) {
    asf_service_block lsb = blank_block(l.assoc, l.pipe ? -1 : 1000);
    asf_service_block nsb = blank_block(nullptr, -1);
    asf_assoc* a = asf_assoc_new(&nsb, ASF_KIND_ACCEPTED, nullptr);
    if (!a) return;
    nsb.association = a;
    if (asf_session_record_new(&nsb, 0, kProduct, l.pipe ? "ipcnmp" : "soctcp") != 0) {
      asf_assoc_destroy(a);
      return;
    }
    asf_buffer* request = nullptr;
    net_formatted_address from{};
    if (sl_accept(&lsb, a, &request, &from) != 0) {
      sl_buffer_free(request);
      end_association(a, false);
      continue;
    }
    if (stopping()) {
      sl_buffer_free(request);
      end_association(a, false);
      break;
    }
    // The request is read in the association's own thread.
    std::string peer = from.text;
    bool pipe = l.pipe;
    std::lock_guard<std::mutex> g(threads_mutex_);
    threads_.emplace_back([this, a, request, peer, pipe] {
      ConnectRequest rq;
      int rc = read_connect_request(request, rq);
      sl_buffer_free(request);
      if (rc != 0) {
        end_association(a, false);
        finished_++;
        return;
      }
      (void)pipe;
      serve_association(a, rq, peer);
      finished_++;
    });
  }
}

void FrontServer::serve_association(asf_assoc* a, ConnectRequest& rq, const std::string& peer) {
  asf_service_block sb = blank_block(a, -1);
  std::string os_user = peer_os_user(a, peer.c_str(), port_);
  int err = check_login(rq, os_user);
  std::string user = rq.user.empty() ? os_user : rq.user;
  std::string argument = user;
  int isam = 0, warnings = 0;
  std::unique_ptr<Session> session;
  if (err == 0) {
    session = std::make_unique<Session>(store_, user);
    if (!rq.database.empty()) {
      argument.clear();
      if (!plain_database_name(rq.database)) {
        err = E_BAD_NAME;
        argument = rq.database;
      } else {
        Result r = session->execute("database " + rq.database);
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
    send_connect_reply(&sb, rq, err, isam, argument, 0);
    end_association(a, false);
    return;
  }
  if (send_connect_reply(&sb, rq, 0, 0, "", warnings) != 0) {
    session.reset();
    end_association(a, false);
    return;
  }
  bool orderly = false;
  {
    SessionSource src(a, stop_, options_.poll_ms);
    SessionSink sink(a);
    WireReader in(src);
    WireWriter out(sink);
    ProtocolSettings settings;
    settings.version = options_.version;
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
  end_association(a, orderly);
}

void FrontServer::run() {
  for (auto& l : listeners_) {
    Listener* lp = l.get();
    l->thread = std::thread([this, lp] { accept_on(*lp); });
  }
  for (auto& l : listeners_)
    if (l->thread.joinable()) l->thread.join();
  std::vector<std::thread> done;
  {
    std::lock_guard<std::mutex> g(threads_mutex_);
    done.swap(threads_);
  }
  for (std::thread& t : done)
    if (t.joinable()) t.join();
}

}  // namespace tqs::front
