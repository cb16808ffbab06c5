// Candidate copies for the association body: the association keeps its own
// deep copy of the candidate it chose, independent of the lookup's list.
#include "net/asf_records.h"

#include <string.h>

#include "net/asf_objects.h"

extern "C" {

void asf_candidate_free(int pool, asf_candidate* c, int free_record) {
  if (!c) return;
  srv_free_candidate(c);  // texts, with the password cleared before it goes
  if (free_record) asf_free(pool, c);
}

asf_candidate* asf_candidate_copy(int pool, const asf_candidate* c) {
  if (!c) return nullptr;
  asf_candidate* copy = static_cast<asf_candidate*>(asf_alloc(pool, sizeof(asf_candidate)));
  if (!copy) return nullptr;
  *copy = *c;
  // Nothing of the original may be freed through the copy.
  copy->server = copy->database = copy->user = copy->password = nullptr;
  copy->address.text = nullptr;
  copy->options.csm = nullptr;
  struct {
    const char* from;
    char** to;
  } texts[] = {{c->server, &copy->server},
               {c->database, &copy->database},
               {c->address.text, &copy->address.text},
               {c->user, &copy->user},
               {c->password, &copy->password},
               {c->options.csm, &copy->options.csm}};
  for (const auto& t : texts) {
    if (!t.from) continue;
    *t.to = asf_strdup(pool, t.from);
    if (!*t.to) {
      asf_candidate_free(pool, copy, 1);
      return nullptr;
    }
  }
  return copy;
}

}  // extern "C"
