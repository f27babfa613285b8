// The command line's value readers: one table of cases per reader, exact failure texts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli_values.hpp"

namespace velmora_python::cli {
namespace {

// ---- next_cli_value and parse_cli_value -------------------------------------------------------

// The result of reading the option at index 0 of {option, value...}: the value's text, or the
// failure message.
template <class T>
std::string read_value(const std::vector<std::string>& args) {
  // The cursor starts on the option's own index; a reader moves it onto the value it consumes.
  std::size_t cursor = 0;
  // args[0] is passed as the option name too, so each failure text names exactly the option the
  // row lists, as in "--cycle requires a value" when nothing follows it.
  auto value = parse_cli_value<T>(args, cursor, args[0]);
  // Failures come back as the message with an "error: " prefix, so a success and a failure are
  // both checked against one expected string.
  if (!value) return "error: " + value.error();
  // After a successful read the cursor rests on the value at index 1, not past it.
  EXPECT_EQ(cursor, 1u);
  // A double prints with std::to_string's six decimals; every integer width is widened to
  // std::uint64_t first, so one to_string overload prints them all, the top std::uint64_t value
  // included.
  if constexpr (std::is_same_v<T, double>)
    return std::to_string(*value);
  else
    return std::to_string(static_cast<std::uint64_t>(*value));
}

// One integer row: the option then its value, or the option alone to reach the missing-value
// failure, and the text read_value must return.
struct NumberCase {
  std::vector<std::string> args;
  std::string expected;
};

// A word after an option reads as an option when it begins with '-' and is no number or list of
// numbers (ranges of hours included): the option loops refuse it, naming the joined form.
TEST(CliValues, WhichWordsReadAsOptions) {
  // Words beginning with '-' that do not begin with a number ("-," holds none at all).
  const std::vector<std::string> options = {"-o",     "--",  "-",    "--no-cach", "--x=3",
                                            "-cycle", "-1a", "-x,1", "-,",        "-1-"};
  // Negative numbers, lists that begin with one (the list's reader names a bad or empty piece), a
  // range of hours (for the hour lists to judge), and words without '-' in front.
  const std::vector<std::string> values = {
      "-97.5", "-1e1", "-inf", "-100,-94,33,37.5", "-100,,33", "-100,west,30,40", "-1-2", "-0, 2", "maps", "a-b", ""};
  // Streaming the word names it on failure, since every word in a list shares a single check.
  for (const std::string& word : options) EXPECT_TRUE(value_reads_as_option(word)) << word;
  for (const std::string& word : values) EXPECT_FALSE(value_reads_as_option(word)) << word;
}

TEST(CliValues, NextValueTakesAnyTextAndFailsAtTheEnd) {
  const std::vector<std::string> args = {"--model", "--date", "--lat"};
  std::size_t cursor = 0;
  // next_cli_value takes the next word as it stands, without value_reads_as_option's test, so
  // "--date" is read as --model's value.
  auto model = next_cli_value(args, cursor, "--model");
  ASSERT_TRUE(model);
  EXPECT_EQ(*model, "--date");  // a value may look like an option
  EXPECT_EQ(cursor, 1u);
  // With the cursor on the last word, nothing follows "--lat" to be read.
  cursor = 2;
  auto missing = next_cli_value(args, cursor, "--lat");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "--lat requires a value");
}

// For the std::uint8_t hour readers, 24 fails with the same text as 256; a leading '+' and leading
// zeros are accepted, spaces and tabs around the digits are trimmed, and the echoed word keeps its
// blanks.
TEST(CliValues, U8Table) {
  const std::vector<NumberCase> cases = {
      {{"--cycle", "256"}, "error: --cycle takes an hour 0-23, got '256'"},
      {{"--cycle", "24"}, "error: --cycle takes an hour 0-23, got '24'"},  // as past 255
      {{"--cycle-utc", "23"}, "23"},
      {{"--cycle", "+6"}, "6"},
      {{"--cycle-utc", "018"}, "18"},  // leading zeros are allowed
      {{"--cycle", "ten"}, "error: --cycle takes an hour 0-23, got 'ten'"},
      {{"--cycle", ""}, "error: --cycle takes an hour 0-23, got ''"},
      {{"--cycle", " 6"}, "6"},  // trimmed, as the settings' numbers are
      {{"--cycle", "6\t "}, "6"},
      {{"--cycle", " "}, "error: --cycle takes an hour 0-23, got ' '"},  // echoed as given
      {{"--cycle", " 6x"}, "error: --cycle takes an hour 0-23, got ' 6x'"},
      {{"--cycle", "-3"}, "error: --cycle takes an hour 0-23, got '-3'"},
      {{"--cycle-utc", "18z"}, "error: --cycle-utc takes an hour 0-23, got '18z'"},
      {{"--cycle", "+"}, "error: --cycle takes an hour 0-23, got '+'"},
      {{"--cycle"}, "error: --cycle requires a value"},
  };
  // c.args.back() is the value, or the option itself in the row that has none.
  for (const auto& c : cases) EXPECT_EQ(read_value<std::uint8_t>(c.args), c.expected) << c.args.back();
}

// The text depends on the option: the unit comes from it ("hours", or none for --member), and only
// an overflowing number adds the top, "to 65535", while words and negatives get "from 0" alone.
TEST(CliValues, U16Table) {
  const std::vector<NumberCase> cases = {
      {{"--fhour-start", "65535"}, "65535"},
      {{"--fhour-start", "65536"}, "error: --fhour-start takes a whole number of hours from 0 to 65535, got '65536'"},
      {{"--forecast-hour-start", "x"}, "error: --forecast-hour-start takes a whole number of hours from 0, got 'x'"},
      {{"--hour", "1_0"}, "error: --hour takes a whole number of hours from 0, got '1_0'"},
      {{"--forecast-hour", "-6"}, "error: --forecast-hour takes a whole number of hours from 0, got '-6'"},
      {{"--member", "-1"}, "error: --member takes a whole number from 0, got '-1'"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_value<std::uint16_t>(c.args), c.expected) << c.args.back();
}

TEST(CliValues, U32Table) {
  // The --width text says "from 1" yet 0 is read, as the row's comment leaves the range to the
  // request's consumer; a "0x" prefix is not taken as hexadecimal.
  const std::vector<NumberCase> cases = {
      {{"--width", "0"}, "0"},  // range checks belong to the request's consumer
      {{"--width", "4294967295"}, "4294967295"},
      {{"--width", "4294967296"}, "error: --width takes a whole number of pixels from 1, got '4294967296'"},
      {{"--height", "0x10"}, "error: --height takes a whole number of pixels from 1, got '0x10'"},
      {{"--scan-lookback-hours", "-1"}, "error: --scan-lookback-hours takes a whole number of hours from 0, got '-1'"},
      {{"--sequence-gif-delay-ms", "4294967296"},
       "error: --sequence-gif-delay-ms takes a whole number of milliseconds from 0 to 4294967295, got '4294967296'"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_value<std::uint32_t>(c.args), c.expected) << c.args.back();
}

TEST(CliValues, U64Table) {
  // One past the std::uint64_t top, 18446744073709551616, fails with the bound in the text instead
  // of wrapping to 0.
  const std::vector<NumberCase> cases = {
      {{"--limit", "ten"}, "error: --limit takes a whole number from 0, got 'ten'"},
      {{"--limit", "abc"}, "error: --limit takes a whole number from 0, got 'abc'"},
      {{"--limit", "18446744073709551615"}, "18446744073709551615"},
      {{"--limit", "18446744073709551616"},
       "error: --limit takes a whole number from 0 to 18446744073709551615, got '18446744073709551616'"},
      {{"--limit", ""}, "error: --limit takes a whole number from 0, got ''"},
      {{"--limit"}, "error: --limit requires a value"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_value<std::uint64_t>(c.args), c.expected) << c.args.back();
}

TEST(CliValues, F64Table) {
  // A double row: the value after --lat and either the number it must read as or the failure text.
  struct Case {
    std::string value;
    std::variant<double, std::string> expected;  // a number or the failure text
  };
  // Exponents, a leading '+', a bare leading or trailing dot and white space, Unicode no-break and
  // em spaces included, are accepted; hexadecimal floats and a decimal comma are refused, and the
  // echo keeps the blanks, as in ' 1 x'.
  const std::vector<Case> cases = {
      {"1e1", 10.0},
      {"-122.5", -122.5},  // a negative longitude is a value
      {"+0.5", 0.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"1E-2", 0.01},
      {"", std::string("--lat takes a number, got ''")},
      {" 1", 1.0},  // trimmed, as the settings' numbers are
      {"1 ", 1.0},
      {"\u00a0-97.5\u2003", -97.5},  // Unicode white space
      {" 1 x", std::string("--lat takes a number, got ' 1 x'")},
      {"ten", std::string("--lat takes a number, got 'ten'")},
      {"0x1p3", std::string("--lat takes a number, got '0x1p3'")},
      {"1,5", std::string("--lat takes a number, got '1,5'")},
      {"x", std::string("--lat takes a number, got 'x'")},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> args = {"--lat", c.value};
    std::size_t cursor = 0;
    auto value = parse_cli_value<double>(args, cursor, "--lat");
    // std::get_if picks the branch: a double in the row means the read must succeed.
    if (const double* number = std::get_if<double>(&c.expected)) {
      ASSERT_TRUE(value) << c.value << ": " << value.error();
      // An exact comparison: each text, "1E-2" included, must read to the same double as the
      // literal written beside it.
      EXPECT_EQ(*value, *number) << c.value;
    } else {
      ASSERT_FALSE(value) << c.value;
      EXPECT_EQ(value.error(), std::get<std::string>(c.expected));
    }
  }
}

// Non-finite words are read in any letter case, with or without a sign, as NaN or infinity rather
// than refused.
TEST(CliValues, F64NonFiniteWords) {
  const std::vector<std::string> words = {"inf", "-inf", "+Infinity", "INF", "nan", "NaN", "-nan"};
  for (const auto& word : words) {
    const std::vector<std::string> args = {"--max-age-min", word};
    std::size_t cursor = 0;
    auto value = parse_cli_value<double>(args, cursor, "--max-age-min");
    ASSERT_TRUE(value) << word;
    // A word with 'n' or 'N' but no 'f' or 'F' is a NaN word: "-nan" and "NaN" go to the isnan
    // check, while "+Infinity" and "INF", holding both letters, go to isinf.
    if (word.find_first_of("nN") != std::string::npos && word.find_first_of("fF") == std::string::npos)
      EXPECT_TRUE(std::isnan(*value)) << word;
    else
      EXPECT_TRUE(std::isinf(*value)) << word;
  }
}

// ---- parse_comma_f64s -------------------------------------------------------------------------

TEST(CliValues, CommaFloatsTable) {
  // An empty error marks a row that must succeed with the listed numbers.
  struct Case {
    std::string value;
    std::vector<double> numbers;
    std::string error;
  };
  // A trailing comma, a lone comma and empty text each give an empty piece, echoed as ''; the
  // message names --bounds since parse_comma_f64s takes no option name, and the failing piece
  // keeps its blanks, as ' x ' shows.
  const std::vector<Case> cases = {
      {"-125,-100,30,50", {-125, -100, 30, 50}, ""},
      {" -125 , -100,30 ,50", {-125, -100, 30, 50}, ""},  // pieces are trimmed
      {"1,2,3", {1, 2, 3}, ""},                           // the count is judged by the request's consumer
      {"1,2,3,", {}, "--bounds takes numbers west,east,south,north separated by commas, got ''"},
      {",", {}, "--bounds takes numbers west,east,south,north separated by commas, got ''"},
      {"", {}, "--bounds takes numbers west,east,south,north separated by commas, got ''"},
      {"1, x ,3",
       {},
       "--bounds takes numbers west,east,south,north separated by commas, got ' x '"},  // the piece as written
  };
  for (const auto& c : cases) {
    auto numbers = parse_comma_f64s(c.value);
    if (c.error.empty()) {
      ASSERT_TRUE(numbers) << c.value;
      EXPECT_EQ(*numbers, c.numbers) << c.value;
    } else {
      ASSERT_FALSE(numbers) << c.value;
      EXPECT_EQ(numbers.error(), c.error) << c.value;
    }
  }
}

// ---- extend_comma_values ----------------------------------------------------------------------

TEST(CliValues, CommaTextsTable) {
  struct Case {
    // Each string is one repeated option's value, fed in order into the same list.
    std::vector<std::string> values;  // repeated options
    std::vector<std::string> list;
  };
  // Pieces are trimmed and empty ones dropped, so "a,,b, c" gives three texts and "," none;
  // repeats are kept, as "a" given twice shows.
  const std::vector<Case> cases = {
      {{"a,,b, c"}, {"a", "b", "c"}},  {{","}, {}},
      {{"a", "b,c"}, {"a", "b", "c"}},                         // the list accumulates over repeated options
      {{"a,b", "c"}, {"a", "b", "c"}}, {{" \t, \u00a0"}, {}},  // Unicode blanks are trimmed away
      {{"a", "a"}, {"a", "a"}},
  };
  for (const auto& c : cases) {
    // A fresh list for each row, so no row's texts reach the next.
    std::vector<std::string> list;
    for (const auto& value : c.values) extend_comma_values(list, value);
    EXPECT_EQ(list, c.list) << c.values.front();
  }
}

// ---- parse_comma_u16s -------------------------------------------------------------------------

TEST(CliValues, CommaU16Table) {
  struct Case {
    std::string option;
    std::string value;
    std::vector<std::uint16_t> hours;
    std::string error;
  };
  // Unlike the float list, the echoed piece is trimmed, so "1, x" reports 'x'; empty pieces,
  // between commas or after a trailing one, fail, and 70000 adds the top, "to 65535".
  const std::vector<Case> cases = {
      {"--forecast-hours", "3,1,3", {3, 1, 3}, ""},  // order and repeats kept
      {"--fhours", " 0 , 6", {0, 6}, ""},
      {"--forecast-hours",
       "1,,2",
       {},
       "--forecast-hours takes whole numbers of hours from 0 separated by commas, got ''"},
      {"--fhours", "1,2,", {}, "--fhours takes whole numbers of hours from 0 separated by commas, got ''"},
      {"--fhours", "1, x", {}, "--fhours takes whole numbers of hours from 0 separated by commas, got 'x'"},
      {"--fhours",
       "70000",
       {},
       "--fhours takes whole numbers of hours from 0 to 65535 separated by commas, got '70000'"},
  };
  for (const auto& c : cases) {
    // c.option goes into each failure text, as the --forecast-hours and --fhours rows show.
    auto hours = parse_comma_u16s(c.option, c.value);
    if (c.error.empty()) {
      ASSERT_TRUE(hours) << c.value;
      EXPECT_EQ(*hours, c.hours) << c.value;
    } else {
      ASSERT_FALSE(hours) << c.value;
      EXPECT_EQ(hours.error(), c.error) << c.value;
    }
  }
}

// ---- parse_forecast_hour_list -----------------------------------------------------------------

TEST(CliValues, ForecastHourListTable) {
  struct Case {
    std::string option;
    std::string value;
    std::vector<std::uint16_t> hours;
    std::string error;
  };
  // Unlike parse_comma_u16s, ranges are expanded inclusively and the result is sorted without
  // repeats, so "0-2,1,6" gives 0, 1, 2, 6 and "6, 2 - 3 ,6" gives 2, 3, 6; blanks around '-' and
  // empty pieces pass, a reversed range has its own text, and "-3" or "1-2-3" fails as a malformed
  // piece.
  const std::vector<Case> cases = {
      {"--hours", "0-2,1,6", {0, 1, 2, 6}, ""},
      {"--forecast-hours", "6, 2 - 3 ,6", {2, 3, 6}, ""},
      {"--hours", " , ,", {}, ""},  // only commas and blanks: an empty list
      {"--hours", "4-4", {4}, ""},
      {"--hours", "65534-65535", {65534, 65535}, ""},  // the top of the range does not wrap
      {"--hours", "5-3", {}, "invalid --hours range '5-3': start is after end"},
      {"--hours",
       "-3",
       {},
       "--hours takes whole numbers of hours from 0 and ranges such as 0-6, separated by commas, got '-3'"},
      {"--hours",
       "1-2-3",
       {},
       "--hours takes whole numbers of hours from 0 and ranges such as 0-6, separated by commas, got '1-2-3'"},
      {"--forecast-hours",
       "x-2",
       {},
       "--forecast-hours takes whole numbers of hours from 0 and ranges such as 0-6, separated by commas, got 'x-2'"},
      {"--hours",
       "1,ten",
       {},
       "--hours takes whole numbers of hours from 0 and ranges such as 0-6, separated by commas, got 'ten'"},
      {"--hours",
       " 70000 ",
       {},
       "--hours takes whole numbers of hours from 0 to 65535 and ranges such as 0-6, separated by commas, got '70000'"},
  };
  for (const auto& c : cases) {
    // The option name is passed apart from the value so each failure text names the option the row
    // lists.
    auto hours = parse_forecast_hour_list(c.option, c.value);
    if (c.error.empty()) {
      ASSERT_TRUE(hours) << c.value;
      EXPECT_EQ(*hours, c.hours) << c.value;
    } else {
      ASSERT_FALSE(hours) << c.value;
      EXPECT_EQ(hours.error(), c.error) << c.value;
    }
  }
}

}  // namespace
}  // namespace velmora_python::cli
