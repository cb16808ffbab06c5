// The connect step of an accepted association: the client's connect
// request (binary records or the text line, read with the connectivity
// layer's own codecs), the check of the user against the accounts file or
// the peer's verified OS identity, the database the request names, and the
// final reply with its status record (error 0, or the refusal the client
// reports: -951, -329, ...).
#pragma once

#include <string>

#include "net/asf_service.h"

struct asf_assoc;
struct asf_buffer;

namespace tqs::front {

struct ConnectRequest {
  int version = 0;         // the peer's association version
  std::string user;
  std::string password;    // wiped when the request goes away
  std::string database;    // the open request's database, or empty
  std::string server;      // the server the client asked for, or empty
  bool text_form = false;
  ~ConnectRequest();
};

// Reads the first message.  0, or -1 for a request of no known form.
int read_connect_request(const asf_buffer* request, ConnectRequest& out);

// Who the OS says is at the other end of an accepted association: the
// pipe's peer, or for loopback TCP the owner of the peer's socket.  Empty
// when it cannot say.
// server_port is the port the client connected to.
std::string peer_os_user(asf_assoc* a, const char* peer_address, int server_port);
// The owner of a loopback TCP connection from client_port to server_port,
// as /proc/net/tcp (or tcp6) lists it; empty when it is not listed.
std::string loopback_tcp_owner(int client_port, int server_port);

// 0 when the user may connect: a password that the accounts file accepts,
// or no password and a peer the OS shows to be that user.  Else -951.
int check_login(const ConnectRequest& rq, const std::string& os_user);

// Sends the final reply: status error 0 (accepted) or the refusal with its
// argument.  0, or -1 when the reply could not be sent.
int send_connect_reply(asf_service_block* sb, const ConnectRequest& rq, int error, int isam,
                       const std::string& argument, int warnings);

}  // namespace tqs::front
