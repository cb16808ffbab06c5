// Keyword tries: case-insensitive matching of a locale's names (days,
// months, eras, digits, AM/PM) in one pass over a wide text.
#pragma once

#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cx_trie_node {
  int ch;  // lower-cased wide character, 0 for the empty key
  int value;
  int end;  // 1 when a key ends here
  struct cx_trie_node* child;
  struct cx_trie_node* sibling;
};
typedef struct cx_trie_node cx_trie_node;

int cx_trie_insert(cx_locale* loc, cx_trie_node** root, const char* key, int value);
int cx_trie_match(cx_locale* loc, const cx_trie_node* root, const cx_wchar* text, int* length,
                  int* value);
// The longest key of the trie that is a prefix of text (the empty key
// when nothing longer matches); 0, or -1 when nothing matches.
int cx_trie_match_longest(cx_locale* loc, const cx_trie_node* root, const cx_wchar* text,
                          int* length, int* value);
void cx_trie_free(cx_locale* loc, cx_trie_node* root);

#ifdef __cplusplus
}
#endif
