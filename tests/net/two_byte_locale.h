// A locale of the two-byte test code set (tests/support/twobyte_code_set.h)
// for the separator tests: the second byte of a character may be the byte
// of a separator such as '\' (0x5c) or '@' (0x40).
#pragma once

#include "tests/locale/locale_env.h"
#include "tests/locale/map_text.h"
#include "tests/support/twobyte_code_set.h"

class TwoByteLocaleTest : public cxtest::LocaleTest {
 protected:
  void SetUp() override {
    namespace tb = tqtest::twobyte;
    LocaleTest::SetUp();
    cxtest::LcoText l = cxtest::latin1_locale();
    const std::string letter = cxtest::hex(4 | 128 | 256, 4);
    cxtest::MapText cls(2, 1, "0000");
    cls.add_range(0, 0x7f, letter);
    for (unsigned lead = tb::kLeadFirst; lead <= tb::kLeadLast; lead++)
      for (unsigned trail = 0; trail <= 0xff; trail++)
        if (tb::is_trail(trail))
          cls.add({static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)}, letter);
    l.ctype = cls.text() + "0\n" + cxtest::MapText(2, 1, "0000").text() + "0\n";
    l.collate = "thai_smo\n";
    loc = load_ok(l.text());
  }
  cx_locale* loc = nullptr;
};
