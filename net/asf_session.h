// The association layer's session control record: one per association,
// allocated together with the session layer's record.  The connect and
// accept flows set its state while they exchange the connect request and
// reply.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { ASF_CODE_SIZE = 8 };

// What a connect request sends after the connection parameters: product
// code, association version, protocol name, final connection word.
typedef struct asf_param_tail {
  char product_code[ASF_CODE_SIZE];
  int version;
  char protocol_name[ASF_CODE_SIZE];
  int final_word;
  int spare;
} asf_param_tail;

// The peer's data representation.
typedef struct asf_data_rep {
  int words[3];
  int float_format;
  int reserved;
  int last;
} asf_data_rep;

typedef struct asf_session {
  int state;
  int peer_version;  // -1: a raw session
  int open_type;     // -1: none
  int unused[2];
  asf_param_tail tail;
  asf_data_rep data_rep;
} asf_session;

#ifdef __cplusplus
}
#endif
