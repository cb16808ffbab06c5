// The side word of the process-wide client state: 1 while the client has a
// connection, 0 before the first and after the last; the protocol trace
// labels the direction of each message by it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int client_side_get(void);
void client_side_set(int value);

#ifdef __cplusplus
}
#endif
