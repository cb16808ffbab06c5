// Every refusal the stand-in server sends must have its text in the
// installed message catalogs, or a tool would print "not in the message
// files" instead of the reason.  The texts are the server's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "data/msg/tests/iem_reader.h"
#include "server/server_errors.h"

namespace {

// Every text of every installed catalog of the default locale, by number.
std::map<int, std::string> load_all() {
  std::map<int, std::string> texts;
  for (const auto& f :
       std::filesystem::directory_iterator(std::string(TQ_DIST_DIR) + "/msg/en_us/0333")) {
    if (f.path().extension() != ".iem") continue;
    tqmsgtest::IemCatalog cat;
    std::string error;
    EXPECT_TRUE(tqmsgtest::read_iem_file(f.path().string(), cat, error))
        << f.path() << ": " << error;
    for (const auto& e : cat.entries) texts[e.number] = e.text;
  }
  return texts;
}

TEST(ServerErrors, EveryNumberHasItsTextInTheInstalledCatalogs) {
  auto texts = load_all();
  for (int code : tqs::all_error_codes()) {
    auto it = texts.find(code);
    ASSERT_NE(it, texts.end()) << code << " is in no installed catalog";
    EXPECT_EQ(it->second, tqs::error_text(code) + "\n") << code;
  }
}

}  // namespace
