/*
 * Exercises the setting readers, which read environment variables, by writing a test variable with
 * setenv and reading it back through each reader. The plain readers give an empty optional for
 * unset, empty or unusable values. The checked readers also print one line to standard error
 * naming a rejected value and the default used, and the tests capture that output to compare it.
 * Every test ends by unsetting its variables, so the next test starts from an unset state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "velmora_core/settings.hpp"

namespace settings = velmora_core::settings;

namespace {

// The variable most cases use; each case overwrites it in place.
constexpr const char* kName = "VELMORA_KIT_TEST_SETTING";
constexpr const char* kHeldName = "VELMORA_KIT_TEST_HELD";  // a value is named once per variable

// Sets the named variable, replacing any earlier value, or removes it when value is null, so null
// stands for unset in the case tables.
void set(const char* value, const char* name = kName) {
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

// text treats an empty value like an unset one, while text_even_empty keeps it; is_set counts an
// empty value as set.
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
  // Each row is value, fallback, expected. Unset and empty values give the fallback, and known
  // words are read after trimming and without regard to case. An unknown word such as y also gives
  // the fallback.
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

// unsigned_decimal reads the raw text: a leading plus passes, but a leading space or minus is
// refused. Only the trimmed variant accepts " 2500".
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

// real trims by default, so the same padded text is refused with Trim::No; real32 accepts exponent
// notation.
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

// A value that is set but not of the setting's form gives the caller's default and is named on
// standard error, once for each variable and value; unset and empty values say nothing.
TEST(Settings, CheckedReadersNameWhatTheyDoNotTake) {
  // The expected result of one checked read: the number, or none when the default is used, and the
  // text written to standard error.
  struct Case {
    const char* value;
    std::optional<std::uint64_t> read;
    const char* named;  // the line on standard error, or "" for none
  };
  const Case cases[] = {
      {nullptr, std::nullopt, ""},
      {"", std::nullopt, ""},
      {"4", 4, ""},
      {"+4", 4, ""},
      {" 4\t", 4, ""},  // trimmed, as the flags are
      {"abc", std::nullopt,
       "velmora: setting 'VELMORA_KIT_TEST_SETTING' is 'abc', not a whole number from 1 to 64; 8 is used\n"},
      {"0", std::nullopt,
       "velmora: setting 'VELMORA_KIT_TEST_SETTING' is '0', not a whole number from 1 to 64; 8 is used\n"},
      {"65", std::nullopt,
       "velmora: setting 'VELMORA_KIT_TEST_SETTING' is '65', not a whole number from 1 to 64; 8 is used\n"},
      {"-1", std::nullopt,
       "velmora: setting 'VELMORA_KIT_TEST_SETTING' is '-1', not a whole number from 1 to 64; 8 is used\n"},
      {"abc", std::nullopt, ""},  // named once
  };
  // The rows run in order, and the last abc row depends on the earlier abc row having been
  // reported already; reordering the rows changes what is printed.
  for (const Case& c : cases) {
    set(c.value);
    // Stderr is captured around each read, so each row sees only the line that its own read
    // printed.
    testing::internal::CaptureStderr();
    // The range is 1 to 64 and "8" is the default named in the message; 0, 65 and -1 all fall
    // outside the range and return none.
    const auto read = settings::whole_number(kName, 1, 64, "8");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.named) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(read, c.read) << (c.value ? c.value : "(unset)");
  }

  // A setting whose larger values are held at the largest states the one range at either end.
  const Case held[] = {
      {" 3", 3, ""},
      {"0", std::nullopt,
       "velmora: setting 'VELMORA_KIT_TEST_HELD' is '0', not a whole number from 1 to 8; 4 is used\n"},
      {"9", 8, "velmora: setting 'VELMORA_KIT_TEST_HELD' is '9', not a whole number from 1 to 8; 8 is used\n"},
      {"-1", std::nullopt,
       "velmora: setting 'VELMORA_KIT_TEST_HELD' is '-1', not a whole number from 1 to 8; 4 is used\n"},
      // More digits than 64 bits hold is above the range too.
      {"99999999999999999999", 8,
       "velmora: setting 'VELMORA_KIT_TEST_HELD' is '99999999999999999999', not a whole number from 1 to 8; 8 is "
       "used\n"},
      {" 18446744073709551616", 8,
       "velmora: setting 'VELMORA_KIT_TEST_HELD' is ' 18446744073709551616', not a whole number from 1 to 8; 8 is "
       "used\n"},
      {"-99999999999999999999", std::nullopt,
       "velmora: setting 'VELMORA_KIT_TEST_HELD' is '-99999999999999999999', not a whole number from 1 to 8; 4 is "
       "used\n"},
  };
  // With the held reader, values above the maximum return 8 and name 8 as the value used, while
  // values below the minimum return none and name the default 4.
  for (const Case& c : held) {
    set(c.value, kHeldName);
    testing::internal::CaptureStderr();
    // The leading space in " 18446744073709551616" is trimmed before the number is read, but the
    // message quotes the value as it was set.
    const auto read = settings::held_whole_number(kHeldName, 1, 8, "4");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.named) << c.value;
    EXPECT_EQ(read, c.read) << c.value;
  }
  set(nullptr, kHeldName);

  set("2.5");
  // One capture spans all the reads that follow, so the expected text at the end lists each
  // reported line in order; the second 2.5 read adds no line.
  testing::internal::CaptureStderr();
  // clamped_number holds 2.5 at the upper bound 2 and names 2 as used, while -3, below 0.25, gives
  // none and names the default 1.
  EXPECT_EQ(settings::clamped_number(kName, 0.0, 0.25, 2.0, "1"), 2.0);
  EXPECT_EQ(settings::clamped_number(kName, 0.0, 0.25, 2.0, "1"), 2.0);
  set("-3");
  EXPECT_EQ(settings::clamped_number(kName, 0.0, 0.25, 2.0, "1"), std::nullopt);
  set("nan");
  // NaN is not a finite number, so finite_number gives none and the message names the default 0.5.
  EXPECT_EQ(settings::finite_number(kName, 0.0, 1.0, "0.5"), std::nullopt);
  set("maybe");
  // An unknown word gives the fallback, and its message lists the accepted words. The expected
  // output holds just one line for maybe, across both readers.
  EXPECT_TRUE(settings::flag(kName, true));
  EXPECT_FALSE(settings::flag_true_words(kName, true));
  set(" off ");
  // " off " trims to a known word, so it reads as false and prints nothing.
  EXPECT_FALSE(settings::flag(kName, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "velmora: setting 'VELMORA_KIT_TEST_SETTING' is '2.5', not a finite number from 0.25 to 2; 2 is used\n"
            "velmora: setting 'VELMORA_KIT_TEST_SETTING' is '-3', not a finite number from 0.25 to 2; 1 is used\n"
            "velmora: setting 'VELMORA_KIT_TEST_SETTING' is 'nan', not a finite number from 0 to 1; 0.5 is used\n"
            "velmora: setting 'VELMORA_KIT_TEST_SETTING' is 'maybe', not one of 1, true, yes, on, 0, false, no, off; "
            "true is used\n");
  set(nullptr);
}

}  // namespace
