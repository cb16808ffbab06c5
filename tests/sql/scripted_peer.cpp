// The scripted association layer (see scripted_peer.h).
#include "tests/sql/scripted_peer.h"

#include <string.h>

#include "net/asf_conn_params.h"

namespace sqltest {
namespace {

// Plays the association layer from a script: connection-level calls are answered from a
// ScriptedServer and recorded in it, while buffers, sends and receives are passed on to the memory
// transport. install_scripted sets both pointers and has to run before a connection is made; the
// server it is given must outlive its use. A successful connect stores the next MemoryPeer in the
// service block's association, which is where the memory transport looks for it. The functions at
// the end build reply bytes to queue on those peers.
ScriptedServer* server = nullptr;
const sqli_transport* memory = nullptr;

int get_send_buffer(sqli_service* sb, sqli_buffer* out) { return memory->get_send_buffer(sb, out); }
int send(sqli_service* sb, sqli_buffer* record) { return memory->send(sb, record); }
int receive(sqli_service* sb, sqli_buffer* out) { return memory->receive(sb, out); }

int fail(sqli_service* sb, int status) {
  sb->status = status;
  sb->secondary = 0;
  strcpy(sb->text, "scripted");
  return -1;
}

int start(sqli_service* sb, int, int, int, int) {
  // Counted before the status is looked at, so failed starts are included.
  server->start_calls++;
  if (server->start_status != 0) return fail(sb, server->start_status);
  sb->status = 0;
  return 0;
}

int candidates(sqli_service* sb, sqli_candidate_fn each, void* context) {
  for (const auto& [name, dir] : server->candidates) {
    // A non-zero answer from the callback stops the walk early, and the call still reports
    // success.
    if (each(context, name.c_str(), dir.c_str()) != 0) break;
  }
  sb->status = 0;
  return 0;
}

std::string text(const char* s) { return s ? s : ""; }

// Copies the request's strings into the record, with a null pointer stored as empty text, so a
// test can look at them after the request is gone.
int connect(sqli_service* sb, const sqli_connect_request* rq, sqli_connect_reply* reply) {
  ConnectSeen seen;
  seen.spec_kind = rq->spec_kind;
  seen.spec = text(rq->spec_text);
  seen.retry = rq->retry_count;
  seen.timeout = sb->timeout;
  seen.auth = rq->params->auth_kind;
  seen.user = text(rq->params->user);
  seen.password = text(rq->params->password);
  seen.client_version = text(rq->params->client_version);
  seen.protocol = text(rq->params->protocol_text);
  // The service name is read as a field of at most 12 characters that may lack a terminating null.
  seen.service = std::string(rq->params->service_name, strnlen(rq->params->service_name, 12));
  for (int i = 0; i < rq->environment->count; i++) {
    seen.environment.emplace_back(text(rq->environment->pairs[i].name),
                                  text(rq->environment->pairs[i].value));
  }
  seen.item_kind = rq->open_item->kind;
  // The detail is read as an asf_open_request whatever the item's kind, so a connect must carry
  // one.
  const auto* open = static_cast<const asf_open_request*>(rq->open_item->detail);
  seen.open_type = open->open_type;
  seen.open_flags = open->open_flags;
  seen.server = text(open->server_name);
  seen.database = text(open->database_name);
  // Recorded before any failure, so refused connects are seen too. The reply is also filled in
  // before the status is checked, and a refusal leaves the waiting peers for a later connect.
  server->connects.push_back(seen);
  *reply = server->reply;
  if (server->connect_status != 0) return fail(sb, server->connect_status);
  if (server->peers.empty()) return fail(sb, -25580);
  sb->association = server->peers.front();
  server->peers.pop_front();
  sb->status = 0;
  return 0;
}

int release(sqli_service* sb) {
  server->releases++;
  if (server->release_status != 0) return fail(sb, server->release_status);
  sb->status = 0;
  return 0;
}

int abort_association(sqli_service* sb, int flags) {
  server->aborts.push_back(flags);
  sb->status = 0;
  return 0;
}

int info(sqli_service* sb, sqli_server_info* out) {
  snprintf(out->server_name, sizeof out->server_name, "%s", server->server_name.c_str());
  out->address_kind = server->address_kind;
  sb->status = 0;
  return 0;
}

const sqli_transport scripted = {get_send_buffer, send,    receive,           start, candidates,
                                 connect,         release, abort_association, info};

}  // namespace

void install_scripted(ScriptedServer& s) {
  server = &s;
  memory = memory_transport();
  sqli_transport_set(&scripted);
}

// The length word leaves out the padding: "abc" gives 00 03, the three letters and a zero byte,
// while "ab" gives 00 02 and two letters.
std::string counted(const std::string& t) {
  std::string out = be16(static_cast<int>(t.size())) + t;
  if (t.size() & 1) out += '\0';
  return out;
}

std::string version_reply(const std::string& version) {
  return be16(53) + counted(version) + be16(12);
}

std::string eot() { return be16(12); }

// No end marker is added, so a test that needs one appends eot().
std::string done_reply(int warning, long rows, long d5, long d1) {
  return be16(15) + be16(warning) + be32(rows) + be32(d5) + be32(d1);
}

std::string error_reply(int code, int isam, int offset, const std::string& t) {
  return be16(13) + be16(code) + be16(isam) + be16(offset) + counted(t);
}

std::string describe_reply(int type, int id, const std::vector<Column>& columns) {
  std::string names;
  std::string cols;
  int start = 0;
  for (const Column& c : columns) {
    // Both offsets are taken before this column is added. For "id" of type 2 and length 4, then
    // "name" of type 0 and length 8, they are 0 and 0, then 3 and 4.
    cols += be16(static_cast<int>(names.size())) + be16(start) + be16(c.type) + be16(c.length);
    names += c.name + std::string(1, '\0');
    // Only the low byte selects the size rule; the full type, with any higher bits, is what goes
    // into the reply.
    int base = c.type & 0xFF;
    int size = c.length;
    // For these types the length packs two numbers: 0x0802 takes (8 + 0 + 3) / 2 = 5 bytes, and
    // 0x0803 takes (8 + 1 + 3) / 2 = 6.
    if (base == 5 || base == 8 || base == 10 || base == 14)
      size = (((c.length >> 8) & 0xFF) + (c.length & 1) + 3) / 2;
    // One byte more than the low byte of the length: 20 takes 21.
    if (base == 13 || base == 16) size = (c.length & 0xFF) + 1;
    start += size;
  }
  // After the loop start is the size of the whole row, 12 in the example above.
  std::string out = be16(8) + be16(type) + be16(id) + be32(0) + be16(start) +
                    be16(static_cast<int>(columns.size())) + be16(static_cast<int>(names.size())) +
                    cols + names;
  if (names.size() & 1) out += '\0';
  return out;
}

std::string tuple_reply(const std::string& row, int warning) {
  // The length is that of the row itself; a padding byte after an odd row is not counted.
  std::string out = be16(14) + be16(warning) + be16(static_cast<int>(row.size())) + row;
  if (row.size() & 1) out += '\0';
  return out;
}

}  // namespace sqltest
