// The named-pipe row's operations until the named-pipe driver is linked in:
// start and stop succeed and do nothing, every other operation reports
// "not supported" so that a pipe address fails cleanly.
#include "net/net_npipe_ops.h"

namespace {
// The stubs have internal linkage, so callers reach them through the npipe_ops table at the end.
// They keep no state: connect, listen and accept fail before any connection exists, which leaves
// buffers as the one thing close may have to give back. Refusals go through net_not_supported,
// which gets the service block to report in, except in the from-native and arm stubs, which return
// -1 and leave the block as it was.
int np_start(asf_service_block*, const net_init_params*, int, const char*) { return 0; }
int np_connect(net_driver_part*, const net_connect_params*, asf_service_block* sb) {
  return net_not_supported(sb);
}
int np_listen(net_driver_part*, const net_listen_params*, int, asf_service_block* sb) {
  return net_not_supported(sb);
}
int np_accept(net_driver_part*, asf_assoc*, net_formatted_address*, asf_service_block* sb) {
  return net_not_supported(sb);
}
int np_buffer(net_driver_part*, asf_buffer*, asf_service_block* sb) {
  return net_not_supported(sb);
}
int np_buffer_out(net_driver_part*, asf_buffer**, asf_service_block* sb) {
  return net_not_supported(sb);
}
int np_close(net_driver_part* d, unsigned, asf_service_block* sb) {
  return net_free_buffers(d, sb);
}
int np_serial(net_driver_part*, asf_serial_buffer*, asf_service_block* sb) {
  return net_not_supported(sb);
}
int np_option(net_driver_part*, net_option*, asf_service_block* sb) {
  return net_not_supported(sb);
}
int np_arg(net_driver_part*, void*, asf_service_block* sb) { return net_not_supported(sb); }
int np_zero(net_driver_part*, void*, asf_service_block*) { return 0; }
int np_parse(net_driver_part*, const char*, net_address*, asf_service_block* sb) {
  return net_not_supported(sb);
}
int np_to_native(net_driver_part*, const net_address*, void*, int*, asf_service_block* sb) {
  return net_not_supported(sb);
}
int np_from_native(net_driver_part*, const void*, int, net_address*, asf_service_block*) {
  return -1;
}
int np_set_options(net_driver_part*, int, int, asf_service_block*) { return 0; }
int np_arm(net_driver_part*, asf_assoc*, asf_service_block*) { return -1; }
}  // namespace

// Entries fill the slots by position, so one that moves would run as another operation.
// net_pipe_driver.cpp defines the same symbol, so a program links only one of the two.
extern "C" const net_driver_ops npipe_ops = {
    np_start,      np_start,     np_connect, np_listen,     np_accept,
    np_buffer,     np_buffer_out, np_buffer, np_buffer_out, np_close,
    np_serial,     np_serial,    np_option,  np_arg,        np_parse,
    nullptr,       np_zero,      np_to_native, np_from_native, np_set_options,
    np_arm,        np_zero,
};
