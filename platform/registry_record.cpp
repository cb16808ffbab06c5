// Encoder and bounded decoder of registry record files.
#include "platform/registry_record.h"

namespace pf::reg {

namespace {

constexpr std::string_view kMagic = "QMREG1 ";

class Cursor {
 public:
  Cursor(const char* p, size_t n) : p_(p), end_(p + n) {}
  bool at_end() const { return p_ == end_; }
  size_t left() const { return (size_t)(end_ - p_); }
  bool take(std::string_view lit) {
    if (left() < lit.size() || std::string_view(p_, lit.size()) != lit) return false;
    p_ += lit.size();
    return true;
  }
  // Bytes up to (not including) `stop`, which is consumed; false when absent.
  bool until(char stop, size_t max, std::string* out) {
    // The bound is inclusive so that the stop byte may follow max bytes: with max 8, eight digits
    // and a newline pass, nine digits fail. On failure nothing is consumed.
    for (size_t i = 0; i < left() && i <= max; i++) {
      if (p_[i] == stop) {
        out->assign(p_, i);
        p_ += i + 1;
        return true;
      }
    }
    return false;
  }
  bool bytes(size_t n, std::string* out) {
    // Compares with what is left instead of advancing first, so a huge length cannot push the
    // pointer past the end.
    if (n > left()) return false;
    out->assign(p_, n);
    p_ += n;
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

bool is_tag(const std::string& s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

bool parse_length(const std::string& s, size_t* out) {
  // Gives each length one spelling: "0" and "10" pass, "" and "07" do not. Eight digits keep v at
  // 99999999 or below, so the sum cannot overflow.
  if (s.empty() || s.size() > 8 || (s.size() > 1 && s[0] == '0')) return false;
  size_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (size_t)(c - '0');
  }
  *out = v;
  return true;
}

}  // namespace

// The pointer leads into fields, so a later add may invalidate it.
const std::string* Record::get(std::string_view tag) const {
  for (const auto& f : fields) {
    if (f.first == tag) return &f.second;
  }
  return nullptr;
}

// Writes kind and tags unchecked. For decode_record to accept the result they must be 1 to 32
// letters a-z, with no tag used twice.
std::string encode_record(const Record& rec) {
  std::string out(kMagic);
  out += rec.kind;
  out += '\n';
  for (const auto& f : rec.fields) {
    out += f.first;
    out += ' ';
    out += std::to_string(f.second.size());
    out += '\n';
    out += f.second;
    out += '\n';
  }
  return out;
}

bool decode_record(const char* data, size_t n, Record* out) {
  if (data == nullptr || n > kMaxRecordBytes) return false;
  Cursor c(data, n);
  // Fields gather in a local record, so a failure halfway leaves *out untouched.
  Record rec;
  if (!c.take(kMagic) || !c.until('\n', 32, &rec.kind) || !is_tag(rec.kind)) return false;
  while (!c.at_end()) {
    std::string tag, len_text, bytes;
    size_t len = 0;
    if (!c.until(' ', 32, &tag) || !is_tag(tag)) return false;
    if (!c.until('\n', 8, &len_text) || !parse_length(len_text, &len)) return false;
    // The length alone ends the data, which may therefore hold newlines or NULs; the newline after
    // it is framing and is not stored.
    if (!c.bytes(len, &bytes) || !c.take("\n")) return false;
    // Must come before add, which moves the tag away.
    if (rec.get(tag) != nullptr) return false;
    rec.add(std::move(tag), std::move(bytes));
  }
  *out = std::move(rec);
  return true;
}

}  // namespace pf::reg
