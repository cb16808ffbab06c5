// Keyword tries (see cx_trie.h): first-child, next-sibling nodes over
// lower-cased wide characters.
#include "locale/cx_trie.h"

#include <string.h>

#include "locale/cx_ctype.h"
#include "locale/cx_mbchar.h"

namespace {
// Lowering a character to compare it is no operation of the caller's: it
// leaves the error cell as it was.
cx_wchar lower(cx_locale* loc, cx_wchar wc) {
  if (loc->lower) return wc < 256 ? loc->lower[wc] : wc;
  int saved = loc->error;
  cx_wchar r = _cx_im_towlower(loc, wc);
  loc->error = saved;
  return r;
}

cx_trie_node* new_node(int ch) {
  cx_trie_node* n = static_cast<cx_trie_node*>(cx_malloc(sizeof(cx_trie_node)));
  if (n) {
    memset(n, 0, sizeof *n);
    n->ch = ch;
  }
  return n;
}

// The node for ch in the sibling chain at *slot, appended when missing.
cx_trie_node* find_or_add(cx_trie_node** slot, int ch) {
  cx_trie_node** p = slot;
  while (*p) {
    if ((*p)->ch == ch) return *p;
    p = &(*p)->sibling;
  }
  *p = new_node(ch);
  return *p;
}
// The key of the trie that is a prefix of text: the first one met on the
// walk (the shortest) or the longest; the empty key when nothing longer
// matches.  0, or -1 when no key matches.
int match(cx_locale* loc, const cx_trie_node* root, const cx_wchar* text, bool longest, int* length,
          int* value) {
  const cx_trie_node* level = root;
  int best_len = -1, best_val = 0;
  for (int i = 0; text[i] && level; i++) {
    int ch = static_cast<int>(lower(loc, text[i]));
    const cx_trie_node* n = level;
    while (n && n->ch != ch) n = n->sibling;
    if (!n) break;
    if (n->end) {
      best_len = i + 1;
      best_val = n->value;
      if (!longest) break;
    }
    level = n->child;
  }
  if (best_len < 0) {
    for (const cx_trie_node* n = root; n; n = n->sibling)
      if (n->ch == 0 && n->end) {
        best_len = 0;
        best_val = n->value;
        break;
      }
  }
  if (best_len < 0) return -1;
  if (length) *length = best_len;
  if (value) *value = best_val;
  return 0;
}
}  // namespace

extern "C" {

int cx_trie_insert(cx_locale* loc, cx_trie_node** root, const char* key, int value) {
  if (!root || !key) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  cx_trie_node** slot = root;
  cx_trie_node* node = nullptr;
  const char* p = key;
  while (!cx_at_term(loc, p)) {
    cx_wchar wc;
    int len;
    if (loc->single_byte) {
      wc = static_cast<unsigned char>(*p);
      len = 1;
    } else {
      len = cx_step(loc, p, -1, &wc);
      if (len < 0) return -1;
    }
    node = find_or_add(slot, static_cast<int>(lower(loc, wc)));
    if (!node) {
      cx_set_error(loc, CX_E_NOMEM);
      return -1;
    }
    slot = &node->child;
    p += len;
  }
  if (!node) {  // the empty key
    node = find_or_add(root, 0);
    if (!node) {
      cx_set_error(loc, CX_E_NOMEM);
      return -1;
    }
  }
  node->value = value;
  node->end = 1;
  return 0;
}

int cx_trie_match(cx_locale* loc, const cx_trie_node* root, const cx_wchar* text, int* length,
                  int* value) {
  if (!text) return -1;
  return match(loc, root, text, false, length, value);
}

int cx_trie_match_longest(cx_locale* loc, const cx_trie_node* root, const cx_wchar* text,
                          int* length, int* value) {
  if (!text || !loc) return -1;
  return match(loc, root, text, true, length, value);
}

void cx_trie_free(cx_locale* loc, cx_trie_node* root) {
  while (root) {
    cx_trie_node* next = root->sibling;
    cx_trie_free(loc, root->child);
    cx_free(root);
    root = next;
  }
}

}  // extern "C"
