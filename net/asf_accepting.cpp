// The accepting side's services: listen (with the dynamic listener and its
// address file), accept with the peer's user check, respond and verify
// user.  A local peer is who the OS says it is: without a password it is
// let in only as the user the OS reports for its end of the connection.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "net/asf_internal.h"
#include "net/asf_records.h"
#include "net/csm.h"
#include "net/net_auth.h"
#include "oslib/nt_security.h"
#include "platform/clock.h"

namespace {

// At most eight characters are compared. A seven-letter literal brings its terminator as the
// eighth, so a longer name does not match it.
bool same8(const char* a, const char* b) { return strncmp(a, b, 8) == 0; }

// Runs the lookup on a status block of its own and copies the result into sb, on success as well
// as on failure. The caller owns the list and releases it with srv_free_candidates.
int lookup(asf_service_block* sb, const asf_server_spec* spec, asf_candidate_list** out) {
  srv_status_block st{};
  asf_auth auth{};
  int rc = srv_lookup(&st, 1, &auth, spec, out);
  sb->status = st.status;
  sb->secondary = st.secondary;
  snprintf(sb->text, sizeof sb->text, "%s", st.text);
  return rc;
}

// The private directory of the dynamic listener's file: QMRATMP under the
// user's runtime directory (or home), mode 0700 and owned by the user.
std::string private_dir() {
  const char* base = getenv("XDG_RUNTIME_DIR");
  std::string root = base && *base ? base : "";
  if (root.empty()) {
    const char* home = getenv("HOME");
    if (!home || !*home) return {};
    root = std::string(home) + "/.quelmara";
    mkdir(root.c_str(), 0700);
  }
  std::string dir = root + "/QMRATMP";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st;
  // An existing directory is accepted above, so what is there has to be checked. lstat does not
  // follow a link, so a link fails the directory test, and a mode such as 0750 fails because 0750
  // & 077 is 050.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return dir;
}

// Appends the address to the dynamic listener's file; a file that cannot
// be written does not fail the listen.
void record_dynamic(const char* text) {
  std::string dir = private_dir();
  if (dir.empty()) return;
  std::string file = dir + "/.dynamic_listener";
  // Lines are added after those of earlier listeners, and a symbolic link under this name makes
  // the open fail instead of being followed.
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  size_t n = strlen(text);
  // write may take only part of the text, so the loop goes on from where it stopped. An
  // interrupted call is repeated; another error ends the loop and keeps what was written.
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    text += w;
    n -= static_cast<size_t>(w);
  }
  close(fd);
}

// Rewrites a dynamic listen's spec into a literal address.
int dynamic_spec(asf_service_block* sb, asf_listen_request* rq, std::string* spec) {
  char host[ASF_HOST_NAME_MAX];
  if (asf_gethostname(host, sizeof host) != 0) return asf_fail(sb, ASF_E_NOMEM);
  std::string server;
  if (rq->spec_kind == SRV_SPEC_DATABASE && rq->spec_text) {
    char srv[SRV_NAME_MAX + 1] = "", db[SRV_DB_MAX + 1] = "";
    // Only the server half of a database name is kept. If the split fails, the server part of the
    // address stays empty.
    if (srv_split_database(rq->spec_text, srv, db) == 0) server = srv;
  } else if (rq->spec_text) {
    server = rq->spec_text;
  }
  if (!rq->protocol_name[0]) asf_copy_code(rq->protocol_name, "ipcshm");
  std::string proto = rq->protocol_name;
  // The text from the fourth character on must be exactly "tcp". The default "ipcshm" has "shm"
  // there and takes the form with port 0 and the server name. The size test comes first because
  // compare throws when its start lies beyond the end.
  if (proto.size() > 3 && proto.compare(3, std::string::npos, "tcp") == 0) {
    // The mask keeps bits 0 to 11 and bit 14 of the time, so the port falls in 20480 to 24575 or
    // in 36864 to 40959.
    long port = (static_cast<long>(pf_time_now()) & 0x4FFF) + 20480;
    *spec = std::string(host) + "|" + std::to_string(port) + "|" + proto;
  } else {
    *spec = std::string(host) + "|0|" + server;
  }
  return 0;
}

// Checks a peer's user: accepted with its ids and name in the body, or -1
// with the cause.
int peer_login(asf_service_block* sb, asf_assoc* a, bool check_password) {
  asf_assoc_body* body = a->body;
  asf_conn_params* p = body->peer_params;
  // A peer that names no user is refused with the same cause as one with a wrong password.
  if (!p || !p->user || !p->user[0]) return asf_fail(sb, ASF_E_BAD_PASSWORD);
  char here[ASF_HOST_NAME_MAX];
  if (asf_gethostname(here, sizeof here) != 0) return asf_fail(sb, ASF_E_NOMEM);
  const char* host = body->peer_local.host_name ? body->peer_local.host_name : "";
  const char* password = check_password ? p->password : nullptr;
  // An empty password counts as none, so it cannot slip past the rules below for peers without
  // one.
  if (password && !password[0]) password = nullptr;
  // Local means that the recorded host name is exactly "localhost" or this machine's name. A
  // missing host name became "" and so counts as remote.
  bool local = strcmp(host, "localhost") == 0 || strcmp(host, here) == 0;
  int security = body->chosen ? body->chosen->options.security : 3;
  if (local && body->os_verified && body->peer_local.user_name) {
    // The OS said who the peer is: without a password only that user.
    if (!password) {
      // The claimed name must equal the one the OS reported. The ids then come from the connection
      // and auth_check_peer is not run.
      if (strcmp(body->peer_local.user_name, p->user) != 0) return asf_fail(sb, ASF_E_BAD_PASSWORD);
      body->checked_uid = body->peer_local.user_id;
      body->checked_gid = body->peer_local.group_id;
      body->checked_user = asf_strdup(ASF_POOL_ASSOC, p->user);
      return 0;
    }
  } else if (local && !password) {
    // A local peer the OS cannot vouch for needs its password.
    return asf_fail(sb, ASF_E_BAD_PASSWORD);
  }
  int uid = -1, gid = -1;
  char name[128] = "";
  // Reached by remote peers and by local peers that gave a password, even if the OS verified them.
  // The password is null here for a remote peer in CSM mode.
  int rc = auth_check_peer(p->user, password, host, security, &uid, &gid, name, sizeof name);
  if (rc != 0) return asf_fail(sb, rc);
  body->checked_uid = uid;
  body->checked_gid = gid;
  // A name filled in by the check takes precedence over the one the peer sent.
  body->checked_user = asf_strdup(ASF_POOL_ASSOC, name[0] ? name : p->user);
  return 0;
}

// Two causes get a text: the user alone for a bad password, "(user@host)" for an untrusted host.
// For other causes the text stays as the caller left it.
void failure_text(asf_service_block* sb, asf_assoc* a, int cause) {
  asf_conn_params* p = a->body->peer_params;
  const char* user = p && p->user ? p->user : "";
  const char* host = a->body->peer_local.host_name ? a->body->peer_local.host_name : "";
  if (cause == ASF_E_BAD_PASSWORD) snprintf(sb->text, sizeof sb->text, "%s", user);
  else if (cause == ASF_E_HOST_NOT_TRUSTED)
    snprintf(sb->text, sizeof sb->text, "(%s@%s)", user, host);
}

// The user check of accept and verify: 0, or -1 with status 8, the cause as
// the secondary code and the user (and host) in the text.
int checked_peer(asf_service_block* sb, asf_assoc* a, int mode, asf_conn_params* verify) {
  if (asf_user_check(sb, a, mode, verify) != 0) {
    // The cause is read before asf_set_status replaces it. A wrong password for user ann ends as
    // status 8, secondary ASF_E_BAD_PASSWORD and text "ann".
    int cause = sb->status;
    asf_set_status(sb, ASF_ST_ACCEPT_FAILED, cause);
    sb->text[0] = '\0';
    failure_text(sb, a, cause);
    return -1;
  }
  asf_set_status(sb, 0, 0);
  return 0;
}

}  // namespace

// Runs the check of one concrete mode and leaves the cause of a failure in sb->status, where
// checked_peer picks it up. ASF_AUTH_MODE_PER_ENTRY ends in the default case as an error, so
// callers must settle it first: asf_accept_finish returns early and asf_verify_user picks a mode.
int asf_user_check(asf_service_block* sb, asf_assoc* a, int mode, asf_conn_params* verify) {
  switch (mode) {
    case ASF_AUTH_MODE_NONE: return 0;
    case ASF_AUTH_MODE_USER: {
      asf_conn_params* p = a->body->peer_params;
      if (!p || p->auth_kind != ASF_AUTH_USER) return asf_fail(sb, ASF_E_BAD_AUTH_KIND);
      return peer_login(sb, a, true);
    }
    case ASF_AUTH_MODE_CSM: {
      asf_candidate* c = a->body->chosen;
      csm_conn_desc desc{};
      desc.server_name = c ? c->server : nullptr;
      desc.options = c ? c->options.csm : nullptr;
      desc.local_name = verify && verify->user ? verify->user : nullptr;
      if (csm_config_ensure(sb) != 0) return -1;
      csm_frame_tokens(1);
      int rc = csm_server_begin(sb, c ? c->options.csm : nullptr, &desc);
      // Framing is switched off before rc is examined, so a failed exchange does not leave it on.
      csm_frame_tokens(0);
      if (rc != 0) return -1;
      // The password is ignored in this mode, so a local peer passes only if the OS verified it
      // under the name it claims.
      if (peer_login(sb, a, false) != 0) return -1;
      // The module vouches for the user, or nobody does.
      if (!csm_user_checked(sb)) return asf_fail(sb, ASF_E_USER_NOT_CHECKED);
      return 0;
    }
    default: return asf_fail(sb, ASF_E_BAD_AUTH_KIND);
  }
}

// Resolves the spec to candidates, opens the first one and leaves a copy of it, with the version
// and the authentication mode, in the association. asf_accept_finish hands these on to each
// accepted connection.
int asf_listen(asf_service_block* sb, asf_listen_request* rq) {
  asf_assoc* a = sb->association;
  if ((rq->auth_mode != ASF_AUTH_MODE_NONE && rq->auth_mode != ASF_AUTH_MODE_USER &&
       rq->auth_mode != ASF_AUTH_MODE_PER_ENTRY) ||
      !rq->spec_text || !rq->spec_text[0])
    return asf_fail(sb, ASF_E_BAD_ARGUMENT);
  asf_server_spec spec{rq->spec_kind, rq->spec_text};
  std::string dynamic;
  bool is_dynamic = (rq->flags & 3u) == ASF_LISTEN_DYNAMIC;
  if (is_dynamic) {
    if (dynamic_spec(sb, rq, &dynamic) != 0) return -1;
    spec.kind = SRV_SPEC_ADDRESS;
    // The spec points into the string's own storage, so dynamic must stay alive and unchanged
    // until the lookup is done.
    spec.text = dynamic.c_str();
  }
  asf_candidate_list* list = nullptr;
  if (lookup(sb, &spec, &list) != 0 || !list) {
    // A lookup that succeeds but yields no list leaves status 0, which would look like success to
    // the caller.
    if (sb->status == 0) sb->status = ASF_E_NO_SESSION_SETUP;
    srv_free_candidates(list);
    return -1;
  }
  // Only the first candidate counts: if its status is not 0 the listen fails, whatever comes after
  // it.
  if (list->count == 0 || list->items[0].status != 0) {
    // The status lives inside the list, so it is read before the list is released.
    int st = list->count ? list->items[0].status : ASF_E_NO_SERVERS;
    srv_free_candidates(list);
    return asf_fail(sb, st);
  }
  asf_candidate* c = &list->items[0];
  if (csm_named(c) && !csm_config_loaded() && csm_config_ensure(sb) != 0) {
    int err = sb->status;
    srv_free_candidates(list);
    return asf_fail(sb, ASF_ST_ACCEPT_FAILED, err);
  }
  int rc = asf_listen_open(sb, c, rq);
  if (rc == 0) {
    asf_candidate_free(ASF_POOL_ASSOC, a->body->chosen, 1);
    // A copy is needed because c points into the list, which is released below.
    a->body->chosen = asf_candidate_copy(ASF_POOL_ASSOC, c);
    a->body->protocol_version = rq->version;
    a->body->auth_mode = rq->auth_mode;
    if (!a->body->chosen) rc = asf_fail(sb, ASF_E_NOMEM);
  }
  srv_free_candidates(list);
  if (rc == 0 && is_dynamic) {
    // The real address: a port of 0 became the one the system gave.
    std::string text = dynamic + "\n";
    // The caller's copy is cut to spec_size, while the listener file gets the whole line.
    if (rq->spec_text && rq->spec_size > 0)
      snprintf(rq->spec_text, static_cast<size_t>(rq->spec_size), "%s", text.c_str());
    rq->spec_kind = SRV_SPEC_ADDRESS;
    record_dynamic(text.c_str());
  }
  if (rc == 0) asf_set_status(sb, 0, 0);
  return rc;
}

// Resets the new association's body, takes the connection and lets asf_accept_finish settle the
// rest. An even mode is refused before anything is opened.
int asf_accept(asf_service_block* sb, asf_assoc* fresh, asf_accept_request* rq) {
  asf_body_reset(fresh->body);
  if (sb->mode % 2 != 1) return asf_fail(sb, ASF_E_BAD_ARGUMENT);
  if (asf_accept_open(sb, sb->association, fresh, rq) != 0) return -1;
  return asf_accept_finish(sb, fresh, rq);
}

int asf_accept_finish(asf_service_block* sb, asf_assoc* fresh, asf_accept_request* rq) {
  asf_assoc* listener = sb->association;
  asf_assoc_body* body = fresh->body;
  int agreed = listener->body->protocol_version;
  // A listener version of -1 or 0 stands for the default. The lower side then wins: 5 from the
  // listener and 3 from the peer give 3, stored in both the body and the request.
  if (agreed == -1 || agreed == 0) agreed = ASF_VERSION_DEFAULT;
  if (rq->tail.version < agreed) agreed = rq->tail.version;
  body->protocol_version = agreed;
  rq->tail.version = agreed;
  if (body->peer_db_item && body->peer_db_item->kind != ASF_ITEM_OPEN) {
    asf_db_item_free(ASF_POOL_ASSOC, body->peer_db_item);
    body->peer_db_item = nullptr;
    rq->out_peer_item = nullptr;
  }
  // The association's own copy: it may outlive its listener.
  asf_candidate_free(ASF_POOL_ASSOC, body->chosen, 1);
  body->chosen =
      listener->body->chosen ? asf_candidate_copy(ASF_POOL_ASSOC, listener->body->chosen) : nullptr;
  // A null copy means lack of memory only if the listener had a candidate to copy.
  if (listener->body->chosen && !body->chosen) return asf_fail(sb, ASF_E_NOMEM);
  body->auth_mode = listener->body->auth_mode;
  // The connection is accepted without a user check in this mode; asf_verify_user has to be called
  // to make it.
  if (body->auth_mode == ASF_AUTH_MODE_PER_ENTRY) return 0;
  return checked_peer(sb, fresh, body->auth_mode, nullptr);
}

int asf_respond(asf_service_block* sb, asf_respond_request* rq) {
  asf_assoc* a = sb->association;
  if (!asf_assoc_valid(a)) return asf_fail(sb, ASF_E_BAD_ASSOC);
  if (!asf_global_get()) return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
  if (rq->version != -1) {
    // A reply may lower the agreed version but not raise it: after 3, a 2 is taken and a 4 is
    // refused. The value -1 keeps what was agreed.
    if (rq->version > a->body->protocol_version) return asf_fail(sb, ASF_E_BAD_VERSION);
    a->body->protocol_version = rq->version;
  }
  return asf_reply_final(sb, rq);
}

int asf_verify_user(asf_service_block* sb, asf_verify_request* rq) {
  asf_assoc* a = sb->association;
  if (!asf_assoc_valid(a) || !asf_global_get()) return asf_fail(sb, ASF_E_BAD_ASSOC);
  asf_conn_params* own = rq->params;
  char me[128];
  if (own && (own->auth_kind == ASF_AUTH_NONE || (own->auth_kind == ASF_AUTH_USER && !own->user))) {
    // The lookup only makes sure that the current user has a name. The parameters get the new
    // kind, not the name.
    if (asf_current_user_name(me, sizeof me) != 0) return asf_fail(sb, ASF_E_NO_CURRENT_USER);
    own->auth_kind = ASF_AUTH_CURRENT;
  }
  int mode = a->body->auth_mode;
  if (mode == ASF_AUTH_MODE_PER_ENTRY) {
    asf_conn_params* peer = a->body->peer_params;
    bool razuvir = peer && same8(peer->service_name, "razuvir");
    // An entry that names a CSM uses it unless the peer's service is "razuvir"; otherwise the user
    // and password check applies.
    mode = csm_named(a->body->chosen) && !razuvir ? ASF_AUTH_MODE_CSM : ASF_AUTH_MODE_USER;
  }
  if (mode == ASF_AUTH_MODE_CSM && asf_reply_continue(sb, rq) != 0) {
    // An old peer is reported in the same form as a failed user check, with the cause as secondary
    // code. Other errors keep their status.
    if (sb->status == ASF_E_OLD_PEER) asf_set_status(sb, ASF_ST_ACCEPT_FAILED, ASF_E_OLD_PEER);
    return -1;
  }
  return checked_peer(sb, a, mode, own);
}
