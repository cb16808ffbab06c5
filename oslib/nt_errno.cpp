// Win32 error codes to the system's errno-style numbers.
#include "oslib/nt_filio.h"

extern "C" int nt_w32_to_errno(int code) {
  switch (code) {
    case 2: case 3: case 20: case 55: case 161: case 267:
      return 2;
    case 5: case 32: case 33: case 65:
      return 13;
    case 6:
      return 9;
    case 8: case 14: case 1453: case 1454:
      return 12;
    case 38:
      return 6;
    case 54: case 148:
      return 16;
    case 87:
      return 22;
    case 110: case 995: case 996: case 1117:
      return 5;
    case 111:
      return 38;
    case 183:
      return 17;
    case 997:
      return 36;
    case 1455:
      return 7;
    case 1784:
      return 14;
    default:
      return 0;
  }
}
