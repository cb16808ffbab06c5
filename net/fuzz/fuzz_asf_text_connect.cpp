// Feeds arbitrary lines to the text connect reader; the line is split in
// place, so it gets a NUL behind it as the session layer's buffer has.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "net/asf_text_connect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  bytes.push_back(0);
  asf_buffer b;
  memset(&b, 0, sizeof b);
  b.base = b.data = bytes.data();
  b.length = static_cast<unsigned>(size);
  b.capacity = static_cast<unsigned>(bytes.size());
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  int version = 0;
  asf_conn_params* params = nullptr;
  asf_db_item* item = nullptr;
  asf_env_list* env = nullptr;
  asf_local_record local;
  memset(&local, 0, sizeof local);
  asf_data_rep rep;
  asf_text_connect(&sb, ASF_PDU_READ, &b, &version, &params, &item, &env, &local, &rep);
  asf_conn_params_free(ASF_POOL_ASSOC, params);
  asf_db_item_free(ASF_POOL_ASSOC, item);
  asf_env_list_free(ASF_POOL_ASSOC, env);
  asf_local_record_free_texts(ASF_POOL_ASSOC, &local);
  return 0;
}
