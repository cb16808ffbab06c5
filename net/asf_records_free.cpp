// Frees the connect-request records: connection parameters (the password
// wiped first), database items of every kind, environment lists and the
// identity's texts.
#include <string.h>

#include "net/asf_conn_params.h"

namespace {

// Releases record trees from the inside out: texts first, then the arrays holding them, then the
// record. The pool passed in must be the one the records were allocated from, as it goes to each
// asf_free unchanged. Null pointers are skipped at each level, so trees left half built by a
// failed read can be freed too.
void free_text(int pool, char* t) {
  if (t) asf_free(pool, t);
}

}  // namespace

extern "C" void asf_wipe_text(char* text) {
  if (!text) return;
  // Volatile keeps the compiler from dropping these stores as dead just before the memory is
  // freed. The wipe stops at the first NUL.
  volatile char* p = text;
  while (*p) *p++ = 0;
}

extern "C" void asf_conn_params_free(int pool, asf_conn_params* p) {
  if (!p) return;
  asf_wipe_text(p->password);
  free_text(pool, p->password);
  free_text(pool, p->user);
  free_text(pool, p->client_version);
  free_text(pool, p->client_text);
  free_text(pool, p->protocol_text);
  asf_free(pool, p);
}

// The kind decides how detail is cast, so the two must agree before this is called.
extern "C" void asf_db_item_free(int pool, asf_db_item* item) {
  if (!item) return;
  if (item->detail) {
    switch (item->kind) {
      case ASF_ITEM_OPEN: {
        auto* o = static_cast<asf_open_request*>(item->detail);
        free_text(pool, o->server_name);
        free_text(pool, o->database_name);
        for (char* t : o->option_text) free_text(pool, t);
        break;
      }
      case ASF_ITEM_REPLY: {
        auto* r = static_cast<asf_reply_detail*>(item->detail);
        if (r->entries) {
          // A counted entry can have null bytes, when its message was empty or its allocation
          // failed.
          for (int i = 0; i < r->entry_count; ++i)
            if (r->entries[i].bytes) asf_free(pool, r->entries[i].bytes);
          asf_free(pool, r->entries);
        }
        if (r->names) {
          for (int i = 0; i < r->name_count; ++i) free_text(pool, r->names[i]);
          asf_free(pool, r->names);
        }
        break;
      }
      case ASF_ITEM_OPAQUE: {
        auto* o = static_cast<asf_opaque_detail*>(item->detail);
        if (o->bytes) asf_free(pool, o->bytes);
        break;
      }
      // Other kinds lose only the detail block itself; a new kind that owns further memory needs
      // its own case.
      default: break;
    }
    asf_free(pool, item->detail);
  }
  asf_free(pool, item);
}

extern "C" void asf_env_list_free(int pool, asf_env_list* list) {
  if (!list) return;
  if (list->pairs) {
    for (int i = 0; i < list->count; ++i) {
      free_text(pool, list->pairs[i].name);
      free_text(pool, list->pairs[i].value);
    }
    asf_free(pool, list->pairs);
  }
  asf_free(pool, list);
}

extern "C" void asf_peer_records_free(int pool, asf_peer_records* r) {
  if (!r) return;
  asf_conn_params_free(pool, r->params);
  asf_db_item_free(pool, r->item);
  asf_env_list_free(pool, r->env);
  asf_local_record_free_texts(pool, &r->local);
  // The block itself stays with the caller; clearing it drops the freed pointers, so a second call
  // finds nulls.
  memset(r, 0, sizeof *r);
}

// Frees the texts but not the identity, and nulls both pointers so that it can be called again.
extern "C" void asf_identity_free_texts(int pool, asf_identity* id) {
  if (!id) return;
  free_text(pool, id->protocol_text);
  free_text(pool, id->server_name);
  id->protocol_text = nullptr;
  id->server_name = nullptr;
}
