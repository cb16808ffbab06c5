// Folding and escaping of registry names into file names.
#include "platform/registry_names.h"

#include "platform/sha256.h"

namespace pf::reg {

namespace {
// Bounds the escaped text alone: entry_name puts a kind letter and '_' in front, so the longest
// unhashed file name is 202 bytes.
constexpr size_t kMaxEscaped = 200;
const char kHex[] = "0123456789ABCDEF";
}  // namespace

std::string fold(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  }
  return out;
}

std::string escape_folded(std::string_view name) {
  std::string out;
  for (char ch : fold(name)) {
    // Without the unsigned copy a byte above 0x7F could be negative and index outside kHex.
    unsigned char c = (unsigned char)ch;
    bool plain = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (plain) {
      out += (char)c;
    } else {
      // A space (0x20) becomes "%20" and '%' itself "%25", so two different folded names cannot
      // share an escaped form.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string entry_name(char kind, std::string_view name) {
  std::string esc = escape_folded(name);
  if (esc.size() <= kMaxEscaped) return std::string(1, kind) + "_" + esc;
  std::string folded = fold(name);
  uint8_t digest[PF_SHA256_SIZE];
  pf_sha256(folded.data(), folded.size(), digest);
  std::string out(1, kind);
  // The 'h' stands where the short form has '_', so a hashed name cannot equal an escaped one.
  out += 'h';
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace pf::reg
