// Build tool: compiles the text source of the SQLSTATE map into the binary
// map file ("sqst00", a big-endian count, then per record a big-endian
// sqlcode, a big-endian diagnostic number and five SQLSTATE characters, in
// descending sqlcode order).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct record {
  int32_t code;
  std::string state;
};

// Shifting the bytes out keeps the order big-endian whatever the build host uses. The unsigned
// cast preserves a negative code as two's complement, so -204 becomes FF FF FF 34.
void put32(std::string& out, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  out += static_cast<char>(u >> 24);
  out += static_cast<char>(u >> 16);
  out += static_cast<char>(u >> 8);
  out += static_cast<char>(u);
}

// The length must be exactly five because states are written with no length or terminator; any
// other size would shift every record after it.
bool valid_state(const std::string& s) {
  if (s.size() != 5) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sqlstate_gen SOURCE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  std::vector<record> records;
  std::set<int32_t> seen;
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    // Cutting the comment first lets a comment-only line pass as blank below.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    // Wider than the stored type, so a value just outside 32 bits is still read and then refused
    // by the range test before any narrowing cast.
    long long code;
    std::string state, extra;
    if (!(fields >> code)) {
      if (fields.eof() && line.find_first_not_of(" \t\r") == std::string::npos) continue;
      std::cerr << argv[1] << ":" << number << ": expected an sqlcode\n";
      return 1;
    }
    // Successfully reading a third field is an error here, so trailing text must be behind a '#'.
    if (!(fields >> state) || !valid_state(state) || (fields >> extra) || code < INT32_MIN ||
        code > INT32_MAX) {
      std::cerr << argv[1] << ":" << number << ": expected an sqlcode and a SQLSTATE\n";
      return 1;
    }
    if (!seen.insert(static_cast<int32_t>(code)).second) {
      std::cerr << argv[1] << ":" << number << ": sqlcode " << code << " twice\n";
      return 1;
    }
    records.push_back({static_cast<int32_t>(code), state});
  }
  // Codes are unique by now, so the order of the source lines cannot affect the output.
  std::sort(records.begin(), records.end(),
            [](const record& a, const record& b) { return a.code > b.code; });
  std::string out = "sqst00";
  put32(out, static_cast<int32_t>(records.size()));
  for (const record& r : records) {
    put32(out, r.code);
    // The source has no column for the diagnostic number, so it is written as zero.
    put32(out, 0);
    out += r.state;
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  // A failed open is caught here too, since writing to an unopened stream leaves it in a failed
  // state.
  if (!file) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
