#include <gtest/gtest.h>

#include <cstdlib>

#include "velmora_core/settings.hpp"

namespace settings = velmora_core::settings;

namespace {

constexpr const char* kName = "VELMORA_KIT_TEST_SETTING";

void set(const char* value) {
  if (value)
    ::setenv(kName, value, 1);
  else
    ::unsetenv(kName);
}

TEST(Settings, TextReaders) {
  set(nullptr);
  EXPECT_FALSE(settings::text(kName));
  EXPECT_FALSE(settings::text_even_empty(kName));
  EXPECT_FALSE(settings::is_set(kName));
  set("");
  EXPECT_FALSE(settings::text(kName));
  EXPECT_EQ(settings::text_even_empty(kName), "");
  EXPECT_TRUE(settings::is_set(kName));
  set("  x ");
  EXPECT_EQ(settings::text(kName), "  x ");
  EXPECT_EQ(settings::trimmed(kName), "x");
  set("  ");
  EXPECT_EQ(settings::trimmed(kName), "");
  EXPECT_FALSE(settings::trimmed_nonempty(kName));
  set("\xff");  // not valid UTF-8 counts as unset
  EXPECT_FALSE(settings::text_even_empty(kName));
  set(nullptr);
}

TEST(Settings, Flags) {
  const std::tuple<const char*, bool, bool> cases[] = {
      {nullptr, true, true}, {nullptr, false, false}, {" TRUE ", false, true},
      {"on", false, true},   {"Off", true, false},    {"0", true, false},
      {"y", true, true},     {"y", false, false},     {"", true, true},
  };
  for (const auto& [value, fallback, expected] : cases) {
    set(value);
    EXPECT_EQ(settings::flag(kName, fallback), expected) << (value ? value : "(unset)");
  }
  set("enabled");
  EXPECT_FALSE(settings::flag_true_words(kName, true));
  set(nullptr);
  EXPECT_TRUE(settings::flag_true_words(kName, true));
}

TEST(Settings, UnsignedDecimalIsNotTrimmed) {
  set("2500");
  EXPECT_EQ(settings::unsigned_decimal(kName), 2500u);
  set("+7");
  EXPECT_EQ(settings::unsigned_decimal(kName), 7u);
  set(" 2500");
  EXPECT_FALSE(settings::unsigned_decimal(kName));
  EXPECT_EQ(settings::unsigned_decimal_trimmed(kName), 2500u);
  set("-1");
  EXPECT_FALSE(settings::unsigned_decimal(kName));
  set("4294967296");
  EXPECT_EQ(settings::unsigned_decimal(kName), 4294967296u);
  EXPECT_FALSE(settings::unsigned_decimal_u32(kName));
  set("");
  EXPECT_FALSE(settings::unsigned_decimal(kName));
  set(nullptr);
}

TEST(Settings, Reals) {
  set(" 0.5 ");
  EXPECT_EQ(settings::real(kName), 0.5);
  EXPECT_FALSE(settings::real(kName, settings::Trim::No));
  set("1e1");
  EXPECT_EQ(settings::real32(kName, settings::Trim::No), 10.0f);
  set("abc");
  EXPECT_FALSE(settings::real(kName));
  set(nullptr);
}

}  // namespace
