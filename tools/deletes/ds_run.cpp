// The run of `deletes`: open the manager and the service with full access,
// delete the service, close both handles.  Every failure ends the run at
// once with its report; handles already open are left to process exit.
#include "tools/deletes/ds_run.h"

namespace {

int usage(FILE* out) {
  fprintf(out, "%s\n", DS_USAGE);
  return 1;
}

}  // namespace

extern "C" int ds_report_failure(const ds_ops* ops, const char* what, FILE* out) {
  uint32_t code = ops->last_error();
  char* text = ops->format_message(code);
  if (text != nullptr) {
    fprintf(out, "%s: %d: %s\n", what, (int)code, text);
    ops->free_text(text);
    return 1;
  }
  // Without a text, the failed call is still named with its number, then
  // the failure of the text lookup is reported, once.
  uint32_t lookup_code = ops->last_error();
  fprintf(out, "%s: %d\n", what, (int)code);
  char* lookup_text = ops->format_message(lookup_code);
  if (lookup_text != nullptr) {
    fprintf(out, "%s: %d: %s\n", DS_FORMAT_MESSAGE_FAILED, (int)lookup_code, lookup_text);
    ops->free_text(lookup_text);
  } else {
    fprintf(out, "%s: %d\n", DS_FORMAT_MESSAGE_FAILED, (int)lookup_code);
  }
  return 1;
}

extern "C" int ds_run(const ds_ops* ops, int argc, char** argv, FILE* out) {
  if (argc != 2) return usage(out);
  pf_sc_handle manager = ops->open_manager(nullptr, nullptr, PF_SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return ds_report_failure(ops, DS_OPEN_MANAGER_FAILED, out);
  pf_sc_handle service = ops->open_service(manager, argv[1], PF_SERVICE_ALL_ACCESS);
  if (service == nullptr) return ds_report_failure(ops, DS_OPEN_SERVICE_FAILED, out);
  if (ops->delete_service(service) != 0) {
    return ds_report_failure(ops, DS_DELETE_SERVICE_FAILED, out);
  }
  if (ops->close_handle(service) != 0) return ds_report_failure(ops, DS_CLOSE_HANDLE_FAILED, out);
  if (ops->close_handle(manager) != 0) return ds_report_failure(ops, DS_CLOSE_HANDLE_FAILED, out);
  return 0;
}
