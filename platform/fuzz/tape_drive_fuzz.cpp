// Fuzz target: a tape drive's settings file and medium.  The input is the
// settings text, a NUL, then the medium's bytes.  Settings that parse must
// write back to text that parses to the same values; a drive built from the
// input must open or fail cleanly, read back exactly its medium, and take a
// write and a close.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tape.h"
#include "platform/tape_config.h"

namespace {

// Splits each input into settings text and medium bytes, lays them out on disk as one drive, and
// aborts when the tape code breaks a round trip. Settings are first parsed, formatted and parsed
// again in memory. The same text and bytes then become files under a temporary root that is
// created on the first input and reused by later ones, so the folder is emptied before each run.
// The drive is then opened, read to its end, written once and closed.
std::filesystem::path g_root;

void remove_root() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

std::filesystem::path drive_dir() {
  static std::filesystem::path dir;
  // The first call creates the folder and sets the environment variable, so it must come before
  // the first pf_tape_open; later calls return the same path.
  if (dir.empty()) {
    char tmpl[] = "/tmp/fuzz_tape_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    setenv("QUELMARA_TAPE_DIR", tmpl, 1);
    g_root = tmpl;
    atexit(remove_root);
    dir = g_root / "0";
    std::filesystem::create_directory(dir);
  }
  return dir;
}

void put(const std::filesystem::path& p, const char* data, size_t n) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data, (std::streamsize)n);
}

bool same(const pf_tape_config& a, const pf_tape_config& b) {
  return a.max_block_size == b.max_block_size && a.capacity == b.capacity &&
         a.write_protect == b.write_protect && a.autoload == b.autoload && a.media == b.media &&
         a.medium == b.medium;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char empty[1] = {0};
  const char* text = size == 0 ? empty : reinterpret_cast<const char*>(data);
  const void* nul = memchr(text, 0, size);
  // For the four bytes 'a', NUL, 'b', 'c', cfg_len is 1 and the medium starts at offset 2 with
  // length 2. Without a NUL the whole input is settings and the medium is empty.
  size_t cfg_len = nul == nullptr ? size : (size_t)((const char*)nul - text);
  const char* medium = nul == nullptr ? text + size : text + cfg_len + 1;
  size_t medium_len = (size_t)(text + size - medium);

  pf_tape_config cfg;
  int bad = pf_tape_config_parse(text, cfg_len, &cfg);
  if (bad == 0) {
    char buf[512];
    size_t n = pf_tape_config_format(&cfg, buf, sizeof buf);
    pf_tape_config again;
    if (n == 0 || pf_tape_config_parse(buf, n, &again) != 0 || !same(cfg, again)) abort();
  }

  std::filesystem::path dir = drive_dir();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove(e, ec);
  put(dir / "drive.cfg", text, cfg_len);
  if (bad == 0 && cfg.medium != 0) {
    char name[32];
    pf_tape_medium_name(cfg.medium, name, sizeof name);
    put(dir / name, medium, medium_len);
  }

  pf_tape* t = pf_tape_open("\\\\.\\TAPE0");
  if (bad != 0 && t != nullptr) abort();
  if (t == nullptr) return 0;
  pf_tape_drive_params dp;
  pf_tape_media_params mp;
  pf_tape_get_status(t);
  pf_tape_get_drive_params(t, &dp);
  pf_tape_get_media_params(t, &mp);
  // The medium's first byte sets the read size, 1 to 256, so inputs vary how reads line up with
  // the data.
  uint32_t chunk = medium_len > 0 ? (uint32_t)(unsigned char)medium[0] + 1 : 1;
  pf_tape_set_media_block_size(t, 0);
  std::vector<char> got;
  std::vector<char> block(chunk);
  for (;;) {
    uint32_t done = 0;
    if (pf_tape_read(t, block.data(), chunk, &done) != 0 || done == 0) break;
    got.insert(got.end(), block.data(), block.data() + done);
  }
  // With cfg.medium 0 no medium file was written, so there is nothing to compare.
  if (cfg.medium != 0 && std::string(got.begin(), got.end()) != std::string(medium, medium_len))
    abort();
  pf_tape_prepare(t, PF_TAPE_LOAD, 0);
  uint32_t done = 0;
  pf_tape_write(t, block.data(), chunk, &done);
  pf_tape_close(t);
  return 0;
}
