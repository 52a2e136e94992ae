#include "update/version.h"

#include <gtest/gtest.h>

namespace ibis::update {
namespace {

struct Case {
  const char* a;
  const char* b;
  int order;  // sign of a <=> b
};

int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

TEST(VersionOrder, Table) {
  const Case cases[] = {
      {"0.82.0", "0.81.9", 1},
      {"0.81.10", "0.81.9", 1},
      {"0.81.0.1", "0.81.0", 1},
      {"0.81.0-rc1", "0.81.0", 1},  // one more part, whatever it is
      {"0.81.0", "0.81.0", 0},
      {"1.0", "1.0.0", -1},
      {"0.81.+5", "0.81.5", 0},    // one leading "+" still makes a number
      {"0.81.++5", "0.81.5", 1},   // two do not: text
      {"0.81.+", "0.81.9", 1},     // "+" alone is text
      {"0.81.a", "0.81.99", 1},    // text beats a number
      {"0.81.a", "0.81.b", -1},    // texts byte by byte
      {"0.81.rc", "0.81.rc1", -1},  // a proper prefix is smaller
      {"0.81.Z", "0.81.a", -1},
      {"0.81.010", "0.81.10", 0},  // numbers by value
      {"1..2", "1.2", 0},          // empty parts do not count
      {"1-2", "1.2", 0},
      {"", "0", -1},
      {"18446744073709551615", "18446744073709551614", 1},
      {"18446744073709551616", "18446744073709551615", 1},  // too big for 64 bits: text
      {"0.81.\xC3\xA9", "0.81.z", 1},  // bytes compare unsigned
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(compare_versions(c.a, c.b)), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(compare_versions(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace ibis::update
