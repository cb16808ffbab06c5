// qmreg's key names, type names and value data texts.
#include "platform/qmreg/qmreg_data.h"

#include <stdio.h>
#include <string.h>

#include "platform/text_helpers.h"

namespace qmreg {

// Converts between the texts qmreg takes or prints and what the registry store holds. Key names
// are split into machine, root and path, and display joins them again; type names map to type
// numbers and back. encode_data turns command text into value bytes and show_data turns stored
// bytes into text, so the two must agree on conventions such as the literal backslash-zero between
// the strings of a REG_MULTI_SZ. No state is kept between calls, and bad input is reported by
// returning false.
bool equals_nocase(const std::string& a, const char* b) { return pf_ascii_equal_nocase(a, b); }

// With a leading double backslash, the machine name runs to the next backslash: \\PC\HKLM\Soft
// gives machine PC, root HKLM and path Soft. k may be partly filled when the result is false.
bool parse_key(const std::string& text, KeyName* k) {
  std::string s = text;
  if (s.rfind("\\\\", 0) == 0) {
    size_t p = s.find('\\', 2);
    // A machine name with no root after it is refused, and so is an empty machine name.
    if (p == std::string::npos || p == 2) return false;
    k->machine = s.substr(2, p - 2);
    s = s.substr(p + 1);
  }
  size_t p = s.find('\\');
  std::string root = s.substr(0, p);
  k->path = p == std::string::npos ? "" : s.substr(p + 1);
  if (equals_nocase(root, "HKLM") || equals_nocase(root, "HKEY_LOCAL_MACHINE")) {
    k->root = PF_HKEY_LOCAL_MACHINE;
    k->root_name = "HKEY_LOCAL_MACHINE";
  } else if (equals_nocase(root, "HKCU") || equals_nocase(root, "HKEY_CURRENT_USER")) {
    k->root = PF_HKEY_CURRENT_USER;
    k->root_name = "HKEY_CURRENT_USER";
  } else {
    return false;
  }
  // A machine name goes only with HKEY_LOCAL_MACHINE, the one root that pf_reg_connect accepts.
  return !(!k->machine.empty() && k->root != PF_HKEY_LOCAL_MACHINE);
}

// The path comes from the argument and not from k.path, so keys below k can be printed with the
// same machine and root.
std::string display(const KeyName& k, const std::string& path) {
  std::string s = k.machine.empty() ? "" : "\\\\" + k.machine + "\\";
  s += k.root_name;
  if (!path.empty()) s += "\\" + path;
  return s;
}

bool parse_type(const std::string& t, uint32_t* type) {
  struct {
    const char* name;
    uint32_t type;
  } const types[] = {{"REG_SZ", PF_REG_SZ},
                     {"REG_EXPAND_SZ", PF_REG_EXPAND_SZ},
                     {"REG_DWORD", PF_REG_DWORD},
                     {"REG_BINARY", PF_REG_BINARY},
                     {"REG_MULTI_SZ", PF_REG_MULTI_SZ},
                     {"REG_NONE", PF_REG_NONE}};
  for (const auto& e : types) {
    if (equals_nocase(t, e.name)) {
      *type = e.type;
      return true;
    }
  }
  // *type keeps its old value when the name is unknown.
  return false;
}

const char* type_name(uint32_t type) {
  switch (type) {
    case PF_REG_NONE: return "REG_NONE";
    case PF_REG_SZ: return "REG_SZ";
    case PF_REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case PF_REG_BINARY: return "REG_BINARY";
    case PF_REG_DWORD: return "REG_DWORD";
    case PF_REG_MULTI_SZ: return "REG_MULTI_SZ";
    default: return "REG_UNKNOWN";
  }
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool encode_data(uint32_t type, const std::string& d, std::string* out, std::string* err) {
  out->clear();
  switch (type) {
    case PF_REG_SZ:
    case PF_REG_EXPAND_SZ:
      // show_data cuts at the first NUL, so text after an embedded one would be stored but never
      // shown.
      if (d.find('\0') != std::string::npos) {
        *err = "string data holds a NUL";
        return false;
      }
      *out = d;
      out->push_back('\0');
      return true;
    case PF_REG_MULTI_SZ: {
      size_t start = 0;
      for (;;) {
        // The separator is the two characters backslash and 0, not a NUL byte. The text a\0b
        // becomes a, NUL, b, NUL, NUL; empty text becomes two NULs.
        size_t p = d.find("\\0", start);
        out->append(d, start, p == std::string::npos ? std::string::npos : p - start);
        out->push_back('\0');
        if (p == std::string::npos) break;
        start = p + 2;
      }
      out->push_back('\0');
      return true;
    }
    case PF_REG_DWORD: {
      uint64_t v = 0;
      bool hex = d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X');
      size_t i = hex ? 2 : 0;
      // The digit limit keeps v far from 64-bit overflow: ten decimal digits reach at most
      // 9999999999, which the range test after the loop refuses. Leading zeros count as digits.
      if (i >= d.size() || d.size() - i > (hex ? 8u : 10u)) {
        *err = "REG_DWORD data must be a number from 0 to 4294967295 (or 0x0 to 0xffffffff)";
        return false;
      }
      for (; i < d.size(); i++) {
        int digit = hex ? hex_digit(d[i]) : (d[i] >= '0' && d[i] <= '9' ? d[i] - '0' : -1);
        if (digit < 0) {
          *err = "REG_DWORD data must be a number from 0 to 4294967295 (or 0x0 to 0xffffffff)";
          return false;
        }
        v = v * (hex ? 16 : 10) + (uint64_t)digit;
      }
      if (v > 0xFFFFFFFFull) {
        *err = "REG_DWORD data must be a number from 0 to 4294967295 (or 0x0 to 0xffffffff)";
        return false;
      }
      // The lowest byte goes first whatever the host's byte order: 0x1F is stored as 1F 00 00 00.
      for (int b = 0; b < 4; b++) out->push_back((char)((v >> (8 * b)) & 0xFF));
      return true;
    }
    case PF_REG_BINARY:
    case PF_REG_NONE:
      if (d.size() % 2 != 0) {
        *err = "binary data must be an even number of hex digits";
        return false;
      }
      // Each pair of digits makes one byte, so 0aFF gives 0A FF; empty text gives a value with no
      // bytes.
      for (size_t i = 0; i < d.size(); i += 2) {
        int hi = hex_digit(d[i]), lo = hex_digit(d[i + 1]);
        if (hi < 0 || lo < 0) {
          *err = "binary data must be hex digits";
          return false;
        }
        out->push_back((char)(hi * 16 + lo));
      }
      return true;
  }
  *err = "unknown type";
  return false;
}

std::string show_data(uint32_t type, const std::string& data) {
  std::string s;
  char buf[16];
  switch (type) {
    case PF_REG_SZ:
    case PF_REG_EXPAND_SZ: {
      s = data;
      size_t nul = s.find('\0');
      if (nul != std::string::npos) s.resize(nul);
      return s;
    }
    case PF_REG_MULTI_SZ: {
      std::string d = data;
      while (!d.empty() && d.back() == '\0') d.pop_back();
      for (char c : d) {
        if (c == '\0') s += "\\0";
        else s += c;
      }
      return s;
    }
    case PF_REG_DWORD:
      // A REG_DWORD that is not four bytes long cannot be shown as a number and falls through to
      // the plain hex dump.
      if (data.size() == 4) {
        uint32_t v = 0;
        for (int b = 3; b >= 0; b--) v = v << 8 | (uint8_t)data[(size_t)b];
        snprintf(buf, sizeof buf, "0x%x", v);
        return buf;
      }
      [[fallthrough]];
    default:
      for (unsigned char c : data) {
        snprintf(buf, sizeof buf, "%02X", c);
        s += buf;
      }
      return s;
  }
}

}  // namespace qmreg
