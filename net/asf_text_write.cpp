// Writing the text connect line: the eligibility check, the open options
// of each open type, the leading fields, the environment pairs and the
// identity record behind a ':'.
#include <stdio.h>
#include <string.h>

#include <string>

#include "net/asf_text_connect.h"

namespace {

const char* text(const char* t) { return t ? t : ""; }
bool empty(const char* t) { return !t || !*t; }

bool has_any(const char* t, const char* set) { return t && strpbrk(t, set) != nullptr; }

int fail(asf_service_block* sb, int status) {
  asf_set_status(sb, status, sb ? sb->secondary : 0);
  return -1;
}

// " -b", " -a" or " -l" after a create or start option.
void log_mode(std::string& s, int flags, bool with_b) {
  if (with_b && (flags & 0x800)) s += " -b";
  else if (flags & 0x1000000) s += " -a";
  else if (flags & 0x80) s += " -l";
  else return;
}

// The reader splits the line on blanks and newlines, takes a token that
// begins with '-' for an option and one that begins with ':' for the
// identity record, splits environment pairs at '=', and counts positions:
// a value may go as text only when it reads back as itself.

// A value inside another token ("-p" + password, "-d" + database name):
// no byte that could end the token.
bool embedded_safe(const char* t) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(t ? t : ""); *p; ++p)
    if (*p <= 0x20) return false;
  return true;
}

// A token of its own: not empty (its position counts), not taken for an
// option or the identity record, no '=' (never taken for an environment
// pair), nothing that ends it early.
bool token_safe(const char* t) {
  if (empty(t) || t[0] == '-' || t[0] == ':' || strchr(t, '=')) return false;
  return embedded_safe(t);
}

bool env_safe(const asf_env_list* env) {
  if (!env || env->count <= 0) return true;
  if (!env->pairs) return false;
  for (int i = 0; i < env->count; ++i) {
    const asf_env_pair& pair = env->pairs[i];
    if (!token_safe(pair.name)) return false;
    if (!embedded_safe(pair.value) || has_any(pair.value, "=")) return false;
  }
  return true;
}

// The open request's values as the options of its type place them.
bool open_safe(const asf_open_request* o) {
  const char* const* t = o->option_text;
  if (!embedded_safe(o->database_name) || !embedded_safe(t[1])) return false;
  switch (o->open_type) {
    case 1:
      // Option text 1 is a token of its own; a '/' in it reads as a flag.
      if (!empty(t[0]) && (!token_safe(t[0]) || strchr(t[0], '/'))) return false;
      break;
    case 7:
      if (!embedded_safe(t[0])) return false;
      break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 10:
    case 11: break;
    default: return false;  // a type the writer cannot write
  }
  // The group option's texts are tokens of their own.
  if (!empty(t[3]) && (!token_safe(t[3]) || (!empty(t[2]) && !token_safe(t[2])))) return false;
  return true;
}

}  // namespace

extern "C" int asf_text_eligible(const asf_conn_params* params, const asf_db_item* item,
                                 const asf_env_list* env) {
  if (!params || !item || item->kind != ASF_ITEM_OPEN || !item->detail) return 1;
  if (memcmp(params->service_name, "dbhostd", 8) != 0 &&
      memcmp(params->service_name, "razuvir", 8) != 0)
    return 1;
  if (!token_safe(params->user) || !embedded_safe(params->password)) return 1;
  if (!token_safe(params->client_version) || !token_safe(params->client_text)) return 1;
  if (!open_safe(static_cast<const asf_open_request*>(item->detail))) return 1;
  return env_safe(env) ? 0 : 1;
}

extern "C" int asf_text_options(asf_service_block* sb, const asf_open_request* o, char* out,
                                unsigned size) {
  std::string s;
  const char* db = text(o->database_name);
  const char* t1 = o->option_text[0];
  const char* t2 = o->option_text[1];
  const char* t3 = o->option_text[2];
  const char* t4 = o->option_text[3];
  int f = o->open_flags;
  switch (o->open_type) {
    case 1: {
      s = std::string("-c") + db;
      s += empty(t1) ? std::string(" -") : std::string(" ") + t1;
      size_t before = s.size();
      log_mode(s, f, true);
      if (s.size() != before && !empty(t2)) s += t2;
      break;
    }
    case 2:
      s = std::string("-d") + db;
      if (f & 4) s += " -e";
      break;
    case 3: {
      s = std::string("-s") + db + " -";
      size_t before = s.size();
      log_mode(s, f, false);
      if (s.size() != before && !empty(t2)) s += t2;
      break;
    }
    case 4:
      s = std::string("-n") + db;
      if (f & 0x1000000) s += " -a";
      else if (f & 0x80) s += " -l";
      else if (f & 0x40) s += " -n";
      break;
    case 5: s = std::string("-r") + db; break;
    case 6: s = "-p"; break;
    case 7: s = std::string("-l") + text(t1); break;
    case 10: s = "-x"; break;
    case 11: s = empty(db) ? std::string("-p") : std::string("-d") + db; break;
    default: return fail(sb, ASF_E_BAD_ARGUMENT);
  }
  if (!empty(t4)) {
    s += (f & 0x10) ? " -gr " : " -g ";
    s += t4;
    if (!empty(t3)) {
      s += " ";
      s += t3;
    }
  }
  if (s.size() + 1 > size) return fail(sb, ASF_E_NOMEM);
  memcpy(out, s.c_str(), s.size() + 1);
  return 0;
}

extern "C" int startup_format(asf_service_block* sb, asf_buffer* b, const asf_conn_params* auth,
                              const asf_conn_params* params, const char* options,
                              const asf_env_list*) {
  std::string pw = auth && auth->password ? std::string("-p") + auth->password : std::string();
  int n = snprintf(reinterpret_cast<char*>(b->data), b->length, "dbhostd %s %s %s %s %s -f%s",
                   text(auth ? auth->user : nullptr), pw.c_str(), text(params->client_version),
                   text(params->client_text), text(options), "IEEEI");
  asf_wipe_text(pw.data());
  if (n < 0 || static_cast<unsigned>(n) >= b->length) return fail(sb, ASF_E_NOMEM);
  return n;
}

extern "C" int asf_text_pair(asf_buffer* b, unsigned* used, const char* name, const char* value) {
  size_t nl = strlen(text(name)), vl = strlen(text(value));
  size_t need = 1 + nl + 1 + vl;
  if (*used + need + 1 > b->length) return -1;
  unsigned char* p = b->data + *used;
  *p++ = ' ';
  memcpy(p, text(name), nl);
  p += nl;
  *p++ = '=';
  memcpy(p, text(value), vl);
  *used += static_cast<unsigned>(need);
  b->data[*used] = 0;
  return 0;
}

int asf_text_write(asf_service_block* sb, asf_buffer* b, int version, asf_conn_params* params,
                   asf_db_item* item, asf_env_list* env, asf_local_record* local) {
  if (!b || !b->data || !params) return fail(sb, ASF_E_NO_RECORD);
  if (!item || item->kind != ASF_ITEM_OPEN || !item->detail) return fail(sb, ASF_E_NO_RECORD);
  auto* open = static_cast<asf_open_request*>(item->detail);
  char options[ASF_TEXT_OPTIONS_SIZE];
  if (asf_text_options(sb, open, options, sizeof options) != 0) return -1;
  int n = startup_format(sb, b, params, params, options, env);
  if (n < 0) return -1;
  unsigned used = static_cast<unsigned>(n);
  if (env && env->pairs)
    for (int i = 0; i < env->count; ++i)
      if (asf_text_pair(b, &used, env->pairs[i].name, env->pairs[i].value) != 0)
        return fail(sb, ASF_E_NOMEM);

  // The identity record goes behind " :".
  asf_identity id{};
  id.version = version;
  id.tail = params->tail;
  memcpy(id.words, params->words, sizeof id.words);
  memcpy(id.service_name, params->service_name, ASF_SERVICE_SIZE);
  id.protocol_text = params->protocol_text;
  id.open_type = open->open_type;
  id.open_flags = open->open_flags;
  id.server_name = open->server_name;
  // A line without it would read as an older peer's request: when it does
  // not fit, the request goes in the binary form instead.
  if (used + 3 >= b->length) return fail(sb, ASF_E_NOMEM);
  asf_buffer t{};
  t.data = b->data + used + 2;
  t.length = b->length - used - 3;
  short tag = ASF_TAG_IDENTITY;
  asf_service_block work{};
  if (asf_pdu_identity(&work, ASF_PDU_WRITE, &t, &tag, &id, nullptr, nullptr, nullptr, nullptr,
                       local, nullptr) != 0)
    return fail(sb, ASF_E_NOMEM);
  b->data[used] = ' ';
  b->data[used + 1] = ':';
  used += 2 + t.length;
  b->data[used] = 0;
  b->length = used + 1;
  if (sb) sb->status = 0;
  return 0;
}

int asf_text_read(asf_service_block* sb, asf_buffer* b, int* version, asf_conn_params** params,
                  asf_db_item** item, asf_env_list** env, asf_local_record* local,
                  asf_data_rep* rep);

extern "C" int asf_text_connect(asf_service_block* sb, int mode, asf_buffer* b, int* version,
                                asf_conn_params** params, asf_db_item** item, asf_env_list** env,
                                asf_local_record* local, asf_data_rep* rep) {
  if (mode == ASF_PDU_WRITE)
    return asf_text_write(sb, b, version ? *version : 0, params ? *params : nullptr,
                          item ? *item : nullptr, env ? *env : nullptr, local);
  return asf_text_read(sb, b, version, params, item, env, local, rep);
}
