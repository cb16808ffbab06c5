// A locale for the separator tests: ASCII and two-byte characters 0x81
// followed by 0x40-0x7e, so the second byte of a character may be the byte
// of a separator such as '\' (0x5c) or '@' (0x40).
#pragma once

#include "tests/locale/locale_env.h"
#include "tests/locale/map_text.h"

class TwoByteLocaleTest : public cxtest::LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    cxtest::LcoText l = cxtest::latin1_locale();
    cxtest::MapText cls(2, 1, "0000");
    for (unsigned c = 0; c < 0x80; c++)
      cls.add({static_cast<unsigned char>(c)}, cxtest::hex(4 | 128 | 256, 4));
    for (unsigned c = 0x40; c <= 0x7e; c++)
      cls.add({0x81, static_cast<unsigned char>(c)}, cxtest::hex(4 | 128 | 256, 4));
    l.ctype = cls.text() + "0\n" + cxtest::MapText(2, 1, "0000").text() + "0\n";
    l.collate = "thai_smo\n";
    loc = load_ok(l.text());
  }
  cx_locale* loc = nullptr;
};
