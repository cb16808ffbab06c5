// The identity record ('m') that the text connect line carries after its
// ':' token: versions, parameter tail, connection words, service name,
// protocol text, the open type, flags and server name, and the local
// record, all turned into 6-bit text.  An association record may travel in
// the same wrapping.
#include <vector>

#include "base/text6.h"
#include "net/asf_pdu.h"
#include "net/asf_pdu_wire.h"

using net_wire::Cursor;
using net_wire::Writer;
using namespace asf_pdu;

namespace {

// Packs an identity or association record into bytes and wraps them as 6-bit text, and undoes both
// steps when reading. Writing builds the bytes in a scratch vector, encodes them into the caller's
// buffer and then sets its length; reading decodes into a scratch vector and lets the first two
// bytes choose the parser. Association records go to asf_pdu_binary, identity records to
// put_identity and get_identity, whose field order must match. put_identity forces a terminator
// into the caller's service name, leaves out a null local record and closes with the end marker
// that get_items needs to stop.
bool put_identity(Writer& w, asf_identity* id, const asf_local_record* local) {
  id->service_name[ASF_SERVICE_SIZE - 1] = 0;
  return put16(w, ASF_TAG_IDENTITY) && put32(w, id->version) &&
         put_bytes(w, id->tail.product_code, ASF_CODE_SIZE) && put32(w, id->tail.version) &&
         put_bytes(w, id->tail.protocol_name, ASF_CODE_SIZE) && put32(w, id->tail.final_word) &&
         put32(w, id->words[0]) && put32(w, id->words[1]) && put32(w, id->words[2]) &&
         put_bytes(w, id->service_name, ASF_SERVICE_SIZE) && put_text(w, id->protocol_text) &&
         put16(w, id->open_type) && put32(w, id->open_flags) && put_text(w, id->server_name) &&
         (!local || put_local(w, local)) && put16(w, ASF_TAG_END);
}

// Texts are allocated from the pool and stored in id as they are read, so after a failure the
// caller still has to free those that arrived.
bool get_identity(Cursor& c, asf_identity* id, asf_local_record* local, Outcome& o) {
  const int pool = ASF_POOL_ASSOC;
  short tag;
  if (!get16(c, &tag) || tag != ASF_TAG_IDENTITY) return false;
  if (!(get32(c, &id->version) && get_fixed(c, id->tail.product_code, ASF_CODE_SIZE) &&
        get32(c, &id->tail.version) && get_fixed(c, id->tail.protocol_name, ASF_CODE_SIZE) &&
        get32(c, &id->tail.final_word) && get32(c, &id->words[0]) && get32(c, &id->words[1]) &&
        get32(c, &id->words[2]) && get_fixed(c, id->service_name, ASF_SERVICE_SIZE)))
    return false;
  id->service_name[ASF_SERVICE_SIZE - 1] = 0;
  if (!get_text(c, pool, &id->protocol_text, o) || !get16(c, &id->open_type) ||
      !get32(c, &id->open_flags) || !get_text(c, pool, &id->server_name, o))
    return false;
  // The rest are items: only the local record's belong here.
  return get_items(c, pool, nullptr, nullptr, local, o);
}

int fail(asf_service_block* sb, int status) {
  Outcome o;
  o.fail(status);
  return finish(sb, o);
}

}  // namespace

extern "C" int asf_pdu_identity(asf_service_block* sb, int mode, asf_buffer* b, short* tag,
                                asf_identity* id, int* version, asf_conn_params** params,
                                asf_db_item** item, asf_env_list** env, asf_local_record* local,
                                asf_data_rep* rep) {
  if (!b || !b->data || !tag) return fail(sb, ASF_E_NO_RECORD);
  if (mode == ASF_PDU_WRITE) {
    // Text carries 6 bits per character, so the bytes that can fit are fewer than b->length: 100
    // characters hold at most 75 bytes, and the scratch then has 116. The extra 16 also keep the
    // vector from being empty.
    std::vector<unsigned char> bytes(b->length + 16);
    size_t n = 0;
    if (*tag == ASF_TAG_ASSOC) {
      asf_buffer tmp{};
      tmp.data = tmp.base = bytes.data();
      tmp.length = tmp.capacity = static_cast<unsigned>(bytes.size());
      if (asf_pdu_binary(sb, ASF_PDU_WRITE, &tmp, version, params, item, env, local, rep) != 0)
        return -1;
      // asf_pdu_binary stops before the end marker and leaves the written size in tmp.length, so
      // the marker goes in right behind it.
      Writer w{bytes.data() + tmp.length, bytes.size() - tmp.length};
      if (!put16(w, ASF_TAG_END)) return fail(sb, ASF_E_NOMEM);
      n = tmp.length + w.used;
    } else if (*tag == ASF_TAG_IDENTITY) {
      if (!id) return fail(sb, ASF_E_NO_RECORD);
      Writer w{bytes.data(), bytes.size()};
      if (!put_identity(w, id, local)) return fail(sb, ASF_E_NOMEM);
      n = w.used;
    } else {
      return fail(sb, ASF_E_BAD_ARGUMENT);
    }
    int chars = text6_encoded_length(static_cast<int>(n));
    // The size is checked before encoding because text6_encode is given no output limit.
    if (chars < 0 || static_cast<unsigned>(chars) > b->length) return fail(sb, ASF_E_NOMEM);
    text6_encode(bytes.data(), reinterpret_cast<char*>(b->data), static_cast<int>(n));
    b->length = static_cast<unsigned>(chars);
    return finish(sb, Outcome{});
  }

  // The limit of 1048576 characters keeps the conversion to int in range and the scratch
  // allocation bounded.
  if (b->length == 0 || b->length > 0x100000) return fail(sb, ASF_E_BAD_MESSAGE);
  int chars = static_cast<int>(b->length);
  std::vector<unsigned char> bytes(static_cast<size_t>(text6_decoded_length(chars)) + 4);
  if (text6_decode(reinterpret_cast<const char*>(b->data), bytes.data(), chars) != 0)
    return fail(sb, ASF_E_BAD_MESSAGE);
  size_t n = static_cast<size_t>(text6_decoded_length(chars));
  // The tag takes two bytes. It is looked at here without being consumed, and the chosen reader
  // takes it again from the start.
  if (n < 2) return fail(sb, ASF_E_BAD_MESSAGE);
  short first = static_cast<short>(net_wire::get16(bytes.data()));
  if (first == ASF_TAG_ASSOC) {
    *tag = ASF_TAG_ASSOC;
    asf_buffer tmp{};
    tmp.data = tmp.base = bytes.data();
    tmp.length = tmp.capacity = static_cast<unsigned>(n);
    return asf_pdu_binary(sb, ASF_PDU_READ, &tmp, version, params, item, env, local, rep);
  }
  if (first != ASF_TAG_IDENTITY) return fail(sb, ASF_E_BAD_MESSAGE);
  *tag = ASF_TAG_IDENTITY;
  // Both records are overwritten below without being freed, so texts left in them from an earlier
  // read must be released by the caller first.
  if (!id || !local) return fail(sb, ASF_E_NO_RECORD);
  *id = asf_identity{};
  clear_local(local);
  Outcome o;
  Cursor c{bytes.data(), n};
  if (!get_identity(c, id, local, o)) o.fail(ASF_E_BAD_MESSAGE);
  return finish(sb, o);
}
