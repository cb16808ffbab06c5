// Fuzz target of the protocol front end's message reader: arbitrary bytes
// as the requests of one association, cut into receive buffers of a size
// the first byte picks, run against a database in a scratch data directory.
// Every input must end in a reply or a WireError, never a crash or a read
// past the bytes given.  One engine session serves every input (opening a
// database for each costs more than most inputs); each input starts in the
// database with no transaction open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/engine.h"
#include "server/front/sql_protocol.h"
#include "server/front/wire_stream.h"
#include "server/fuzz/scratch_database.h"

namespace {

struct Fixture {
  tqsfuzz::ScratchDatabase scratch{
      "create table t (a integer, b char(10), c decimal(8,2), d date, e text)"};
  tqs::Session session{*scratch.store, "fuzzer"};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  return tqsfuzz::entropic_off(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fx;
  if (size == 0) return 0;
  tqs::Session& session = fx.session;
  if (session.in_transaction()) session.execute("rollback work");
  if (session.database() != "fz" && session.execute("database fz").sqlcode != 0) std::abort();
  session.set_delimident(false);
  size_t piece = data[0] % 16;  // 0: all at once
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
