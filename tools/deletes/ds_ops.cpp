// The platform layer behind the calls of `deletes`.
#include "tools/deletes/ds_ops.h"

#include "platform/error_codes.h"
#include "platform/error_text.h"
#include "platform/last_error.h"

namespace {

// The text of a code, or null with the reason as the last error: no text
// for that number, or no memory for a copy of it.
char* format_message(uint32_t code) {
  char* text = pf_format_message_alloc(code);
  if (text == nullptr) {
    pf_set_last_error(pf_error_text(code) != nullptr ? PF_ERROR_NOT_ENOUGH_MEMORY
                                                     : PF_ERROR_MR_MID_NOT_FOUND);
  }
  return text;
}

void free_text(char* text) { pf_local_free(text); }

const ds_ops k_platform_ops = {
    pf_open_sc_manager, pf_open_service, pf_delete_service, pf_close_service_handle,
    pf_get_last_error,  format_message,  free_text,
};

}  // namespace

extern "C" const ds_ops* ds_platform_ops(void) { return &k_platform_ops; }
