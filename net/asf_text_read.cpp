// Reading the text connect line on the server side: the tokens, the
// identity record behind ':', the data-representation option, the peer's
// connection parameters, the open request from its option letter and the
// "-g" group, and the environment pairs.
#include <string.h>

#include <vector>

#include "net/asf_pdu_wire.h"
#include "net/asf_text_connect.h"
#include "net/asf_text_tokens.h"
#include "net/srv_lookup.h"

namespace {

// Everything handed out comes from this pool, and asf_accept_open frees the records from the same
// one.
const int kPool = ASF_POOL_ASSOC;

struct Reader {
  asf_service_block* sb;
  // The pointers lead into the received line, so whatever outlives the read has to be copied with
  // dup.
  std::vector<char*> t;  // tokens after the password moved out
  asf_open_request* open = nullptr;
  int status = 0;

  size_t count() const { return t.size(); }
  // Null past the end lets optional tokens be tested without counting first; starts and dup both
  // accept it.
  const char* at(size_t i) const { return i < t.size() ? t[i] : nullptr; }
  // A null source is a success that stores null. False therefore means out of memory and nothing
  // else, which status records for the final error.
  bool dup(char** out, const char* s) {
    *out = nullptr;
    if (!s) return true;
    *out = asf_strdup(kPool, s);
    if (!*out) status = ASF_E_NOMEM;
    return *out != nullptr;
  }
  bool dup_nonempty(char** out, const char* s) { return dup(out, s && *s ? s : nullptr); }
};

bool starts(const char* s, const char* p) { return s && strncmp(s, p, strlen(p)) == 0; }

// The server name is the one chosen for this association, not a text from the line.
const char* chosen_server(asf_service_block* sb) {
  if (!sb || !asf_assoc_valid(sb->association) || !sb->association->body) return nullptr;
  asf_candidate* c = sb->association->body->chosen;
  return c ? c->server : nullptr;
}

// Database name, server name and, for 'c' and 's', the sixth token.
bool common_reader(Reader& r, char letter) {
  // Skips the dash and the letter: "-cstock" gives "stock", and a bare "-c" leaves the name null.
  // Callers have already seen the letter, so the +2 stays inside the token.
  if (!r.dup_nonempty(&r.open->database_name, r.at(4) + 2)) return false;
  if (!r.dup(&r.open->server_name, chosen_server(r.sb))) return false;
  int& f = r.open->open_flags;
  if ((letter == 'c' || letter == 's') && r.at(5)) {
    const char* s = r.at(5);
    // Three readings of the sixth token: an option sets bit 1, a text with a slash sets bit 2, and
    // anything else is kept as option text 0 and sets bit 1.
    if (s[0] == '-') {
      f |= 1;
    } else if (strchr(s, '/')) {
      f |= 2;
    } else {
      if (!r.dup(&r.open->option_text[0], s)) return false;
      f |= 1;
    }
  }
  // With neither bit decided, as for the letters 'd', 'n' and 'r' or a missing token, both are
  // set.
  if (!(f & 3)) f |= 3;
  return true;
}

bool read_open(Reader& r) {
  const char* opt = r.at(4);
  asf_open_request* o = r.open;
  int& f = o->open_flags;
  switch (opt[1]) {
    case 'V': o->open_type = 9; return true;
    case 'X': o->open_type = 11; return r.dup_nonempty(&o->database_name, opt + 2);
    case 't': o->open_type = 8; return true;
    case 'p': o->open_type = 6; return true;
    case 'l': o->open_type = 7; return r.dup_nonempty(&o->option_text[0], opt + 2);
    case 'r': o->open_type = 5; return common_reader(r, 'r');
    case 'd':
      if (r.at(5) && strcmp(r.at(5), "-e") == 0) f |= 4;
      o->open_type = 2;
      return common_reader(r, 'd');
    case 'n': {
      if (!common_reader(r, 'n')) return false;
      o->open_type = 4;
      const char* s = r.at(5);
      if (s && strcmp(s, "-a") == 0) f |= 0x1000000;
      else if (s && strcmp(s, "-l") == 0) f |= 0x80;
      else if (s && strcmp(s, "-n") == 0) f |= 0x40;
      return true;
    }
    case 'c': {
      if (!common_reader(r, 'c')) return false;
      o->open_type = 1;
      const char* s = r.at(6);
      if (s && (starts(s, "-a") || starts(s, "-l"))) {
        int mode = s[1] == 'a' ? 0x1000000 : 0x80;
        if (s[2]) {
          // A text behind the option switches from bit 1 to bit 2: flags 1 with "-ax" become
          // 0x1000002, and "x" is kept as option text 1.
          f = (f & ~1) | 2 | mode;
          return r.dup(&o->option_text[1], s + 2);
        }
        // A bare "-l" leaves the low bits alone when bit 2 is set; the other bare forms fall
        // through and end with bit 1 only.
        if (s[1] == 'l' && (f & 2)) {
          f |= mode;
          return true;
        }
        f = (f & ~2) | 1 | mode;
      } else if (s && strcmp(s, "-b") == 0) {
        f = (f & ~2) | 0x801;
      }
      return true;
    }
    case 's': {
      if (r.count() < 6) return false;
      if (!common_reader(r, 's')) return false;
      o->open_type = 3;
      // Overrides what common_reader chose: for this letter bit 2 is always set and bit 1 always
      // clear.
      f = (f & ~1) | 2;
      const char* s = r.at(6);
      if (s && (starts(s, "-a") || starts(s, "-l"))) {
        f |= s[1] == 'a' ? 0x1000000 : 0x80;
        return r.dup_nonempty(&o->option_text[1], s + 2);
      }
      return true;
    }
    default: return false;
  }
}

bool read_group(Reader& r) {
  // Only the first "-g" token counts, and a line without one is fine. The text right behind it
  // goes to option text 3 and the next to 2; missing ones become null.
  for (size_t i = 5; i < r.count(); ++i) {
    if (!starts(r.at(i), "-g")) continue;
    asf_open_request* o = r.open;
    if (starts(r.at(i), "-gr")) o->open_flags |= 0x10;
    else o->open_flags &= ~0x10;
    if (!r.dup(&o->option_text[3], r.at(i + 1))) return false;
    // Type 8 without the 'r' form has a single text, so the token after it is left alone.
    if (o->open_type == 8 && !(o->open_flags & 0x10)) return true;
    return r.dup(&o->option_text[2], r.at(i + 2));
  }
  return true;
}

int fail(asf_service_block* sb, int status) {
  asf_set_status(sb, status, sb ? sb->secondary : 0);
  return -1;
}

}  // namespace

int asf_text_read(asf_service_block* sb, asf_buffer* b, int* version, asf_conn_params** params,
                  asf_db_item** item, asf_env_list** env, asf_local_record* local,
                  asf_data_rep* rep) {
  // Cleared even before the argument check, so the caller can free the outputs after any failure.
  // Later failures may leave partly filled records in them, and those are the caller's to free.
  if (params) *params = nullptr;
  if (item) *item = nullptr;
  if (env) *env = nullptr;
  if (!b || !b->data || !version || !params || !item || !env || !local || !rep)
    return fail(sb, ASF_E_NO_RECORD);
  asf_pdu::clear_local(local);
  *version = 0;
  std::vector<char*> tok(ASF_TEXT_TOKENS_MAX);
  int n = asf_text_tokens(b, tok.data(), ASF_TEXT_TOKENS_MAX);
  if (n < 2) return fail(sb, ASF_E_BAD_MESSAGE);
  tok.resize(static_cast<size_t>(n));

  // The identity record.
  asf_identity id{};
  bool have_id = false;
  // Searched from the end and never among the first four tokens, so the last token that begins
  // with ':' is taken as the identity record.
  for (int i = n - 1; i >= 4; --i) {
    if (tok[i][0] != ':') continue;
    asf_buffer t{};
    t.data = reinterpret_cast<unsigned char*>(tok[i] + 1);
    t.length = static_cast<unsigned>(strlen(tok[i] + 1));
    short tag = 0;
    asf_service_block work{};
    int v = 0;
    asf_conn_params* p = nullptr;
    asf_db_item* it = nullptr;
    asf_env_list* e = nullptr;
    asf_data_rep d{};
    int rc = asf_pdu_identity(&work, ASF_PDU_READ, &t, &tag, &id, &v, &p, &it, &e, local, &d);
    // The identity reader can also return these records, but only id and local are used here, so
    // they are freed on success and failure alike.
    asf_conn_params_free(kPool, p);
    asf_db_item_free(kPool, it);
    asf_env_list_free(kPool, e);
    if (rc != 0 || tag != ASF_TAG_IDENTITY) {
      asf_identity_free_texts(kPool, &id);
      return fail(sb, rc != 0 && work.status == ASF_E_NOMEM ? ASF_E_NOMEM : ASF_E_BAD_MESSAGE);
    }
    have_id = true;
    *version = id.version;
    // Removed so that the positions and the searches below see only the plain tokens.
    tok.erase(tok.begin() + i);
    break;
  }

  // Data representation.
  bool sent = false;
  const char* sig = nullptr;
  for (size_t i = 4; i < tok.size(); ++i)
    if (starts(tok[i], "-f")) {
      sent = true;
      sig = tok[i] + 2;
      break;
    }
  asf_pdu::set_data_rep(rep, sig, sent);

  // The reader gets its own copy of the token list; taking the password out of it does not shift
  // tok.
  Reader r{sb, tok};
  auto* p = static_cast<asf_conn_params*>(asf_alloc(kPool, sizeof(asf_conn_params)));
  int result = 0;
  if (!p) {
    asf_identity_free_texts(kPool, &id);
    return fail(sb, ASF_E_NOMEM);
  }
  *params = p;
  p->auth_kind = ASF_AUTH_USER;
  bool ok = r.dup(&p->user, r.at(1));
  if (ok && starts(r.at(2), "-p")) {
    ok = r.dup(&p->password, r.at(2) + 2);
    // The password is wiped from the line once copied, and its token is removed so that later
    // positions do not depend on it: in "dbhostd ann -pabc V C -cstock" V moves from 3 to 2, C to
    // 3 and "-cstock" to 4.
    asf_wipe_text(r.t[2]);
    r.t.erase(r.t.begin() + 2);
  }
  memcpy(p->service_name, "dbhostd", 8);
  ok = ok && r.dup(&p->client_version, r.at(2)) && r.dup(&p->client_text, r.at(3));
  if (have_id) {
    // The identity record wins over the defaults. Its protocol text is moved, not copied, and the
    // pointer in id is cleared so the freeing at the end does not touch it.
    memcpy(p->service_name, id.service_name, ASF_SERVICE_SIZE);
    p->protocol_text = id.protocol_text;
    id.protocol_text = nullptr;
    memcpy(p->words, id.words, sizeof p->words);
    p->tail = id.tail;
  } else {
    p->tail.version = 50;
    p->tail.final_word = 1;
  }

  // The open request.
  if (ok && r.at(4) && r.at(4)[0] == '-') {
    auto* it = static_cast<asf_db_item*>(asf_alloc(kPool, sizeof(asf_db_item)));
    r.open = static_cast<asf_open_request*>(asf_alloc(kPool, sizeof(asf_open_request)));
    if (!it || !r.open) {
      asf_free(kPool, it);
      asf_free(kPool, r.open);
      r.status = ASF_E_NOMEM;
      ok = false;
    } else {
      it->kind = ASF_ITEM_OPEN;
      it->detail = r.open;
      *item = it;
      ok = read_open(r) && read_group(r);
      if (ok && have_id) {
        // Type and flags from the identity record replace those worked out from the letters, and
        // its server name replaces the chosen one, which is freed first.
        r.open->open_type = id.open_type;
        r.open->open_flags = id.open_flags;
        asf_free(kPool, r.open->server_name);
        r.open->server_name = id.server_name;
        id.server_name = nullptr;
      }
    }
  }

  // Environment pairs.
  if (ok) {
    std::vector<char*> pairs;
    // Whatever has an '=' and does not begin with '-' counts as a pair, wherever it stands from
    // the fifth token on.
    for (size_t i = 4; i < r.t.size(); ++i)
      if (r.t[i][0] != '-' && strchr(r.t[i], '=')) pairs.push_back(r.t[i]);
    if (!pairs.empty()) {
      auto* l = static_cast<asf_env_list*>(asf_alloc(kPool, sizeof(asf_env_list)));
      if (l) {
        *env = l;
        l->pairs =
            static_cast<asf_env_pair*>(asf_alloc(kPool, sizeof(asf_env_pair) * pairs.size()));
      }
      if (!l || !l->pairs) {
        r.status = ASF_E_NOMEM;
        ok = false;
      } else {
        // The count is a short, so 40000 pairs are cut to 32767 instead of turning negative.
        l->count = static_cast<short>(pairs.size() > 0x7FFF ? 0x7FFF : pairs.size());
        for (int i = 0; ok && i < l->count; ++i) {
          // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c". The '=' is
          // blanked only while the two parts are copied.
          char* eq = strchr(pairs[static_cast<size_t>(i)], '=');
          *eq = 0;
          ok = r.dup(&l->pairs[i].name, pairs[static_cast<size_t>(i)]) &&
               r.dup(&l->pairs[i].value, eq + 1);
          *eq = '=';
        }
      }
    }
  }
  // Frees what id still owns on both outcomes; texts moved out above are null by now.
  asf_identity_free_texts(kPool, &id);
  // A zero status here means nothing ran out of memory, so the line itself was malformed.
  if (!ok) return fail(sb, r.status ? r.status : ASF_E_BAD_MESSAGE);
  if (sb) sb->status = 0;
  return result;
}
