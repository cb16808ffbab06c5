// The socket drivers "soctcp" (TCP, protocol id 1) and "socosi" (OSI
// transport over sockets of family 7, protocol id 13): one body of socket
// code with the address functions, the option set-up and the urgent-data
// handling written twice.  Every failing socket call stores the system's
// errno-style number for its Windows Sockets error in the OS error cell.
#pragma once

#include "net/net_transport.h"
#include "platform/sockets.h"

#ifdef __cplusplus
extern "C" {
#endif

// The driver's record of a connection (16 bytes, what a save copies).
typedef struct soc_data {
  int socket;
  int word1;
  int word2;
  int option_word;  // 15 with keep-alive, 13 without
} soc_data;

extern const net_driver_ops soc_tcp_ops;
extern const net_driver_ops soc_osi_ops;

int soc_init(asf_service_block* sb, const net_init_params* p, int id, const char* name);
int soc_terminate(asf_service_block* sb, const net_init_params* p, int id, const char* name);
int soc_connect(net_driver_part* d, const net_connect_params* p, asf_service_block* sb);
int soc_listen(net_driver_part* d, const net_listen_params* p, int mode, asf_service_block* sb);
int soc_accept(net_driver_part* d, struct asf_assoc* new_assoc, net_formatted_address* peer,
               asf_service_block* sb);
int soc_send(net_driver_part* d, asf_buffer* b, asf_service_block* sb);
int soc_receive(net_driver_part* d, asf_buffer** b, asf_service_block* sb);
int soc_send_urgent(net_driver_part* d, asf_buffer* b, asf_service_block* sb);
int soc_take_urgent(net_driver_part* d, asf_buffer** b, asf_service_block* sb);
int soc_close(net_driver_part* d, unsigned flags, asf_service_block* sb);
int soc_save(net_driver_part* d, asf_serial_buffer* b, asf_service_block* sb);
int soc_restore(net_driver_part* d, asf_serial_buffer* b, asf_service_block* sb);

int soc_parse_tcp(net_driver_part* d, const char* text, net_address* out, asf_service_block* sb);
int soc_parse_osi(net_driver_part* d, const char* text, net_address* out, asf_service_block* sb);
int soc_format_tcp(net_driver_part* d, const net_address* a, net_formatted_address* out,
                   asf_service_block* sb);
int soc_format_osi(net_driver_part* d, const net_address* a, net_formatted_address* out,
                   asf_service_block* sb);
int soc_to_native_tcp(net_driver_part* d, const net_address* a, void* native, int* len,
                      asf_service_block* sb);
int soc_from_native_tcp(net_driver_part* d, const void* native, int len, net_address* a,
                        asf_service_block* sb);
int soc_to_native_osi(net_driver_part* d, const net_address* a, void* native, int* len,
                      asf_service_block* sb);
int soc_from_native_osi(net_driver_part* d, const void* native, int len, net_address* a,
                        asf_service_block* sb);
int soc_set_options_tcp(net_driver_part* d, int handle, int option_word, asf_service_block* sb);
int soc_set_options_osi(net_driver_part* d, int handle, int option_word, asf_service_block* sb);
int soc_arm_urgent(net_driver_part* d, struct asf_assoc* a, asf_service_block* sb);

enum {
  SOC_WAIT_READ = 1,
  SOC_WAIT_WRITE = 2,
  SOC_WAIT_ANY = 3,
  SOC_WAIT_READ_EXC = 4,
  SOC_WAIT_WRITE_EXC = 5
};
// 0 ready, -1 not ready (a zero time-out counts as ready at once).
int soc_wait(int socket, int seconds, int milliseconds, int kind);
// 15 when keep-alive is on, else 13.
int soc_option_word(int keepalive);

// The urgent-data handler of each driver kind (what slot 16 holds once
// armed): 0 with the byte in the urgent receive buffer, or -1.
int soc_urgent_handler_tcp(void);
int soc_urgent_handler_osi(void);

// ---- the socket calls, with their error mapping ------------------------------
enum soc_call {
  SOC_CALL_ACCEPT,
  SOC_CALL_BIND,
  SOC_CALL_CLOSESOCKET,
  SOC_CALL_CONNECT,
  SOC_CALL_IOCTL,
  SOC_CALL_LISTEN,
  SOC_CALL_RECV,
  SOC_CALL_SEND,
  SOC_CALL_SETSOCKOPT,
  SOC_CALL_SHUTDOWN,
  SOC_CALL_SOCKET,
  SOC_CALL_COUNT
};
// The stored number for a Windows Sockets error of a call, or 0 when the
// call's table does not list it (the OS error cell is then left alone).
int soc_map_error(enum soc_call call, int wsa_error);

// Wrappers: the platform call, repeated while it is interrupted; on failure
// the mapped number goes to the OS error cell.
int soc_x_socket(int af, int type, int protocol);
int soc_x_bind(int s, const void* addr, int len);
int soc_x_connect(int s, const pf_sockaddr_in* addr, int len);
int soc_x_listen(int s, int backlog);
int soc_x_accept(int s, pf_sockaddr_in* addr, int* len);
int soc_x_send(int s, const void* buf, int len, int flags);
int soc_x_recv(int s, void* buf, int len, int flags);
int soc_x_shutdown(int s, int how);
int soc_x_closesocket(int s);
int soc_x_ioctl(int s, unsigned cmd, unsigned* arg);
int soc_x_setsockopt(int s, int level, int name, const void* value, int len);

#ifdef __cplusplus
}
#endif
