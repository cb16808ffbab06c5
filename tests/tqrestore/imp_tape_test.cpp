// Tape input of the import: an export stream laid out on volumes as the
// export writes it (a header at the start of every volume, whole blocks,
// a new volume when less than a block of the tape size is left) reads back
// byte for byte, with and without the sizes given, over a file standing
// for a tape and over a drive of the tape stand-in; wrong volumes, other
// databases and the schema-file mark are caught.
#include "tools/tqrestore/imp_tape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/msg.h"
#include "platform/tape_config.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tools/tqrestore/imp_hooks.h"
#include "tools/tqrestore/imp_tape_header.h"
#include "tools/tqrestore/unl_reader.h"

namespace {

// Lays a made-up export stream out on volumes, mounts them through the tape code and reads the
// bytes back with unl_getc. The hooks are plain functions without a context argument, so what they
// are told goes into these globals: message texts, prompts and the number of confirmations. Each
// test writes images, calls start(), mounts, reads, and then checks the data and what was said or
// asked. SetUp empties the globals, and loops that count prompts clear them between rounds.
std::vector<std::string> g_texts;
std::vector<std::string> g_prompts;
int g_confirms = 0;

void record_text(const char* t) { g_texts.push_back(t); }
// Numbered messages are recorded by their catalog texts.
void record_numbered(int msgno) {
  char text[132];
  // A number without a catalog text is still recorded, as "message N", so a failing text check can
  // show which message came instead.
  if (msg_get(msgno, text, sizeof text) == 0) g_texts.push_back(text);
  else g_texts.push_back("message " + std::to_string(msgno));
}
void record_echo(const char*) {}
int answer(const char* prompt, char* out, int size) {
  g_prompts.push_back(prompt);
  // An empty string stands for a user who just presses Enter. The first 20 prompts are answered
  // this way; the 21st gets -1.
  if (size > 0) out[0] = '\0';
  return g_prompts.size() > 20 ? -1 : 0;  // a runaway dialogue ends
}
int stop_at_confirm(int) {
  g_confirms++;
  // A nonzero answer means stop, so a mount that asks for confirmation fails instead of going on.
  return 1;
}

// Sizes are written in bytes: header("db", 1, '|', 1024, 4096) ends in "block size 1024 tape size
// 4096" and a newline.
std::string header(const std::string& db, int volume, char delim, long block, long tape) {
  return "TAPE HEADER database " + db + " volume " + std::to_string(volume) + " delimiter " +
         std::string(1, delim) + " block size " + std::to_string(block) + " tape size " +
         std::to_string(tape) + "\n";
}

// The stream cut into volumes the way the export writes it.
std::vector<std::string> volumes(const std::string& stream, const std::string& db, long block,
                                 long tape, bool schema_file = false) {
  std::vector<std::string> out;
  size_t at = 0;
  int volume = 1;
  // The second condition gives an empty stream one volume too, holding just a header.
  while (at < stream.size() || out.empty()) {
    // A blank in front of the header marks a tape whose schema is in a separate file; only volume
    // 1 carries it.
    std::string v = (volume == 1 && schema_file ? " " : "") + header(db, volume, '|', block, tape);
    // Only whole blocks count, so a tape size that is no multiple of the block size is rounded
    // down. The header takes its share of this room and must be shorter than it, since the
    // subtraction below is unsigned.
    long room = (tape / block) * block;
    size_t take = std::min(stream.size() - at, static_cast<size_t>(room) - v.size());
    v += stream.substr(at, take);
    at += take;
    // Pads the last block with NUL bytes. For "stores" with 2048-byte blocks the header has 80
    // characters; with 1500 bytes of data that makes 1580, padded to 2048.
    v.resize((v.size() + static_cast<size_t>(block) - 1) / static_cast<size_t>(block) *
                 static_cast<size_t>(block),
             '\0');
    out.push_back(v);
    volume++;
  }
  return out;
}

std::string pattern(size_t n) {
  std::string s;
  // Letters repeat every 26 bytes and line ends every 61, so the whole pattern repeats only after
  // 1586 bytes, and a lost or doubled block shows up. It holds no NUL, so padding cannot pass for
  // data.
  for (size_t i = 0; i < n; i++) s.push_back(i % 61 == 60 ? '\n' : static_cast<char>('a' + i % 26));
  return s;
}

class TapeInput : public ::testing::Test {
 protected:
  void SetUp() override {
    g_texts.clear();
    g_prompts.clear();
    g_confirms = 0;
    // The members are filled by position; the two null entries are hooks these tests leave out.
    imp_hooks h = {record_numbered, nullptr,     record_echo, nullptr,
                   stop_at_confirm, record_text, answer};
    imp_set_hooks(&h);
    unl_reader_reset();
  }
  void TearDown() override {
    // Comes before the hooks are removed, so that anything said while finishing still reaches the
    // recorders.
    imp_tape_finish();
    imp_set_hooks(nullptr);
    unl_reader_reset();
  }
  // Reads at most n bytes. The caller gives the length because NUL padding follows the data on the
  // last volume; a shorter result means the stream stopped early.
  std::string read_stream(size_t n) {
    std::string got;
    for (size_t i = 0; i < n; i++) {
      int b = -1;
      if (unl_getc(nullptr, &b, 2) != 1) break;
      EXPECT_GE(b, 0);
      EXPECT_LE(b, 255);
      got.push_back(static_cast<char>(b));
    }
    return got;
  }
  void start(const std::string& device, long block, long tape, bool schema_file = false) {
    imp_tape_options o = {device.c_str(), block, tape, schema_file};
    device_ = device;
    // The options hold a bare pointer. Pointing it at the member keeps it valid after start()
    // returns, when an argument made from a literal is already gone.
    o.device = device_.c_str();
    imp_tape_start(&o);
  }
  bool text_has(const std::string& part) {
    for (const auto& t : g_texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  tqtest::TempDir dir_{"tapein"};
  std::string device_;
};

TEST_F(TapeInput, OneVolumeFileReadsBackWithAndWithoutTheSizes) {
  std::string stream = pattern(1500);
  std::vector<std::string> v = volumes(stream, "stores", 2048, 8192);
  ASSERT_EQ(v.size(), 1u);
  std::string file = dir_.write("tape.img", v[0]).string();
  // The second round gives both sizes as 0, so they have to come from the tape's header.
  for (long block : {2048L, 0L}) {
    SCOPED_TRACE(block);
    start(file, block, block ? 8192 : 0);
    ASSERT_EQ(imp_mount_tape_volume(), 0) << (g_texts.empty() ? "" : g_texts.back());
    EXPECT_EQ(imp_tape_block_size(), 2048);
    EXPECT_EQ(imp_tape_size(), 8192);
    EXPECT_STREQ(imp_tape_database(), "stores");
    EXPECT_EQ(unl_rd.delimiter, '|');
    EXPECT_EQ(read_stream(stream.size()), stream);
    EXPECT_EQ(g_prompts.size(), 1u) << "learning the block size asks once";
    g_prompts.clear();
  }
}

TEST_F(TapeInput, HeaderScanIsBoundedAndChecked) {
  struct Case {
    std::string line;
    bool ok;
  } const cases[] = {
      {header("db", 1, '|', 1024, 4096), true},
      {header("db@srv", 3, ';', 65536, 1024000), true},
      {header(std::string(300, 'n'), 1, '|', 1024, 4096), false},  // longer than any header
      {header("db", 0, '|', 1024, 4096), false},
      {header("db", 1, '|', 1000, 4096), false},  // not whole kilobytes
      {header("db", 1, '|', 4096, 1024), false},  // tape smaller than a block
      {header("db", 1, '|', 1024, 4096) + "x", false},
      {"TAPE HEADER database db volume 1 delimiter |\n", false},
      {"garbage\n", false},
  };
  for (const Case& c : cases) {
    imp_tape_header h;
    // The parser returns 0 for a good header. Besides the cases noted above, volume numbers below
    // 1, text after the line end and missing sizes are refused.
    EXPECT_EQ(imp_tape_parse_header(c.line.c_str(), c.line.size(), &h) == 0, c.ok) << c.line;
  }
}

TEST_F(TapeInput, SchemaFileMarkMustMatchTheOptions) {
  std::string with_f = volumes("x", "db", 1024, 4096, true)[0];
  std::string without_f = volumes("x", "db", 1024, 4096, false)[0];
  std::string a = dir_.write("with.img", with_f).string();
  std::string b = dir_.write("without.img", without_f).string();
  start(a, 1024, 4096, false);
  EXPECT_EQ(imp_mount_tape_volume(), -1);
  EXPECT_TRUE(text_has("no schema")) << "19151";
  g_texts.clear();
  start(b, 1024, 4096, true);
  EXPECT_EQ(imp_mount_tape_volume(), -1);
  EXPECT_TRUE(text_has("holds the schema")) << "19152";
  g_texts.clear();
  start(a, 1024, 4096, true);
  EXPECT_EQ(imp_mount_tape_volume(), 0);
  // The first byte read is already data: the blank mark and the header have been consumed by the
  // mount.
  EXPECT_EQ(read_stream(1), "x");
}

TEST_F(TapeInput, SizesThatDifferFromTheOptionsAreReported) {
  std::string file = dir_.write("t.img", volumes("x", "db", 2048, 8192)[0]).string();
  // The tape was written with 2048-byte blocks but 1024 is given. The message shows kilobytes,
  // 2048 / 1024 = 2 and 8192 / 1024 = 8.
  start(file, 1024, 8192);
  EXPECT_EQ(imp_mount_tape_volume(), -1) << "the user stops at the question";
  EXPECT_TRUE(text_has("block size 2 KB and tape size 8 KB"))
      << (g_texts.empty() ? "" : g_texts[0]);
  EXPECT_EQ(g_confirms, 1);
}

// A drive of the tape stand-in with two media: the stream runs from the
// first onto the second, which the autoloader puts in; asking for volume 2
// while volume 1 is still in the drive gives the other-volume message and
// the question again.
class TapeDriveInput : public TapeInput {
 protected:
  tqtest::TempDir root_{"tapedrives"};
  // Declared after root_ because its initializer uses the directory's path, and members are built
  // in order of declaration.
  tqtest::ScopedEnv env_{"QUELMARA_TAPE_DIR", root_.str()};
  void media(const std::vector<std::string>& v, bool autoload) {
    // Directory 0 stands for TAPE0. "medium = 1" puts the first volume into the drive, and media
    // are numbered from 1 while the vector starts at 0.
    root_.write("0/drive.cfg", std::string("autoload = ") + (autoload ? "yes" : "no") +
                                   "\nmedia = " + std::to_string(v.size()) + "\nmedium = 1\n");
    for (size_t i = 0; i < v.size(); i++) {
      char name[32];
      pf_tape_medium_name(static_cast<int>(i + 1), name, sizeof name);
      std::ofstream((root_ / ("0/" + std::string(name))).string(), std::ios::binary) << v[i];
    }
  }
};

TEST_F(TapeDriveInput, TwoVolumesReadBackAcrossTheChange) {
  std::string stream = pattern(5000);
  std::vector<std::string> v = volumes(stream, "stores", 1024, 3072);
  // The first volume takes 3072 - 80 = 2992 bytes of the stream after its header, leaving 2008 for
  // the second.
  ASSERT_EQ(v.size(), 2u);
  ASSERT_EQ(v[0].size(), 3072u) << "three blocks fill the first volume";
  media(v, true);
  for (long block : {1024L, 0L}) {
    SCOPED_TRACE(block);
    // Puts the drive back to medium 1, since the round before ended on the second volume.
    media(v, true);
    start("\\\\.\\TAPE0", block, block ? 3072 : 0);
    ASSERT_EQ(imp_mount_tape_volume(), 0) << (g_texts.empty() ? "" : g_texts.back());
    EXPECT_EQ(read_stream(stream.size()), stream);
    // Both volumes have been used, so the next one wanted would be 3. Each of the two was asked
    // for once.
    EXPECT_EQ(imp_tape_expected_volume(), 3);
    EXPECT_EQ(g_prompts.size(), 2u);
    g_prompts.clear();
    imp_tape_finish();
  }
}

TEST_F(TapeDriveInput, TheSameVolumeAgainIsAskedForAgain) {
  std::string stream = pattern(5000);
  std::vector<std::string> v = volumes(stream, "stores", 1024, 3072);
  media(v, false);  // nobody changes the medium
  start("\\\\.\\TAPE0", 1024, 3072);
  ASSERT_EQ(imp_mount_tape_volume(), 0);
  // Only the 2992 bytes of volume 1 can be had. The question for volume 2 then repeats until
  // answer() gives up.
  std::string got = read_stream(stream.size());
  EXPECT_LT(got.size(), stream.size()) << "the stream stops where volume 2 is missing";
  EXPECT_TRUE(text_has("Tape volume 1 is mounted")) << "19136";
  EXPECT_GT(g_prompts.size(), 2u) << "asked again after the wrong volume";
}

TEST_F(TapeDriveInput, AVolumeOfAnotherDatabaseIsRefused) {
  std::vector<std::string> a = volumes(pattern(5000), "stores", 1024, 3072);
  std::vector<std::string> b = volumes(pattern(5000), "other", 1024, 3072);
  // The second medium has the right volume number, 2, so only its database name can give it away.
  media({a[0], b[1]}, true);
  start("\\\\.\\TAPE0", 1024, 3072);
  ASSERT_EQ(imp_mount_tape_volume(), 0);
  read_stream(5000);
  EXPECT_TRUE(text_has("another database")) << "21263";
}

TEST_F(TapeInput, DataFilesFoldCarriageReturnsAndEndCleanly) {
  std::string file = dir_.write("d.unl", "a|b|\r\nc|\rd|\n").string();
  FILE* f = fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string got;
  int b = 0, rc = 0;
  while ((rc = unl_getc(f, &b, 1)) == 1) got.push_back(static_cast<char>(b));
  fclose(f);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(b, -1);
  // CR LF becomes LF, but the lone CR before d is data and stays.
  EXPECT_EQ(got, "a|b|\nc|\rd|\n");
}

}  // namespace
