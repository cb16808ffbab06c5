// Fuzz target of the protocol front end's message reader: arbitrary bytes
// as the requests of one association, cut into receive buffers of a size
// the first byte picks, run against a database in a scratch data directory.
// Every input must end in a reply or a WireError, never a crash or a read
// past the bytes given.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/engine.h"
#include "server/front/sql_protocol.h"
#include "server/front/wire_stream.h"

namespace {

struct Fixture {
  std::string dir;
  std::unique_ptr<tqs::ServerStore> store;
  Fixture() {
    char tmpl[] = "/tmp/tqwfuzzXXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    store = std::make_unique<tqs::ServerStore>(dir + "/data");
    tqs::Session s(*store, "fuzzer");
    tqs::Result r = s.execute("create database fz with log");
    if (r.sqlcode) std::abort();
    s.execute("create table t (a integer, b char(10), c decimal(8,2), d date, e text)");
  }
  ~Fixture() {
    store.reset();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fx;
  if (size == 0) return 0;
  size_t piece = data[0] % 16;  // 0: all at once
  tqs::Session session(*fx.store, "fuzzer");
  session.execute("database fz");
  tqs::front::BlockSource src(data + 1, size - 1, piece);
  tqs::front::StringSink sink;
  tqs::front::WireReader in(src);
  tqs::front::WireWriter out(sink, 512);
  tqs::front::ProtocolSettings settings;
  settings.request_limit = 1u << 20;
  tqs::front::SqlProtocol proto(session, in, out, settings);
  try {
    for (int i = 0; i < 64 && proto.serve_request(); ++i) {
    }
  } catch (const tqs::front::WireError&) {
  }
  return 0;
}
