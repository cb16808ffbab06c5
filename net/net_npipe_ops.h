// The named-pipe driver's operation table ("ipcnmp", protocol id 16).
#pragma once

#include "net/net_transport.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const net_driver_ops npipe_ops;

#ifdef __cplusplus
}
#endif
