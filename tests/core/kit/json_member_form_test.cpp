// A member whose number is not of its form is refused in the user's words: the member's path, the
// form it takes (from its type, or as the field declares it) and the value as written, with no
// position; the reader's own type and value messages stay for values outside any member.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmora_core/json.hpp"

namespace json = velmora_core::json;

namespace {

struct Inner {
  std::int16_t offset = 0;
  std::vector<std::uint16_t> hours;
};

struct Request {
  std::optional<std::uint8_t> cycle_utc;
  std::optional<std::uint16_t> forecast_hour;
  std::optional<std::uint32_t> width;
  std::optional<std::uint64_t> count;
  std::optional<double> lat;
  std::optional<double> max_age_min;
  std::optional<Inner> inner;
  std::map<std::string, std::uint8_t> levels;
};

}  // namespace

template <>
struct json::Codec<Inner> : json::RecordCodec<Inner> {
  static const RecordSpec<Inner>& spec() {
    static const RecordSpec<Inner> s{"Inner",
                                     {
                                         field("offset", &Inner::offset),
                                         field("hours", &Inner::hours, {.unit = "hours"}),
                                     }};
    return s;
  }
};

template <>
struct json::Codec<Request> : json::RecordCodec<Request> {
  static const RecordSpec<Request>& spec() {
    static const RecordSpec<Request> s{
        "Request",
        {
            field("cycle_utc", &Request::cycle_utc, {.aliases = {"cycle"}, .accepted = "an hour 0-23", .max = 23}),
            field("forecast_hour", &Request::forecast_hour, {.unit = "hours"}),
            field("width", &Request::width, {.accepted = "a whole number of pixels from 1"}),
            field("count", &Request::count),
            field("lat", &Request::lat),
            field("max_age_min", &Request::max_age_min, {.unit = "minutes"}),
            field("inner", &Request::inner),
            field("levels", &Request::levels),
        }};
    return s;
  }
};

namespace {

std::string outcome(std::string_view text) {
  auto read = json::read<Request>(text);
  return read ? "ok" : read.error().to_string();
}

TEST(JsonMemberForm, RefusalsNameTheMemberTheFormAndTheValue) {
  const std::pair<const char*, const char*> cases[] = {
      // Whole numbers of a unit: the largest value is named only for a value above it.
      {R"({"forecast_hour": -6})", "forecast_hour must be a whole number of hours from 0, got -6"},
      {R"({"forecast_hour": 6.5})", "forecast_hour must be a whole number of hours from 0, got 6.5"},
      {R"({"forecast_hour": "6"})", "forecast_hour must be a whole number of hours from 0, got \"6\""},
      {R"({"forecast_hour": 70000})", "forecast_hour must be a whole number of hours from 0 to 65535, got 70000"},
      // A number refused is echoed as written.
      {R"({"forecast_hour": 1e6})", "forecast_hour must be a whole number of hours from 0 to 65535, got 1e6"},
      {R"({"forecast_hour": 6.50})", "forecast_hour must be a whole number of hours from 0, got 6.50"},
      {R"({"forecast_hour": 7e0})", "forecast_hour must be a whole number of hours from 0, got 7e0"},
      {R"({"forecast_hour": 70000.0})", "forecast_hour must be a whole number of hours from 0 to 65535, got 70000.0"},
      // A declared form replaces the type's, whatever the value; the key as written is named.
      {R"({"cycle": "18z"})", "cycle must be an hour 0-23, got \"18z\""},
      {R"({"cycle_utc": 300})", "cycle_utc must be an hour 0-23, got 300"},
      // A largest value below the type's is refused as the type's is.
      {R"({"cycle": 24})", "cycle must be an hour 0-23, got 24"},
      {R"({"cycle": 24.0})", "cycle must be an hour 0-23, got 24.0"},
      {R"({"cycle": true})", "cycle must be an hour 0-23, got true"},
      {R"({"width": -5})", "width must be a whole number of pixels from 1, got -5"},
      // The type's own form.
      {R"({"count": -1})", "count must be a whole number from 0, got -1"},
      {R"({"count": 18446744073709551616})",
       "count must be a whole number from 0 to 18446744073709551615, got 18446744073709551616"},
      {R"({"count": -0.5})", "count must be a whole number from 0, got -0.5"},
      {R"({"count": [1]})", "count must be a whole number from 0, got a list"},
      {R"({"count": {"n": 1}})", "count must be a whole number from 0, got an object"},
      {R"({"lat": "40"})", "lat must be a number, got \"40\""},
      {R"({"lat": [40]})", "lat must be a number, got a list"},
      {R"({"max_age_min": "5 min"})", "max_age_min must be a number of minutes, got \"5 min\""},
      // No finite number, as other writers put them, or too large for a double.
      {R"({"lat": NaN})", "lat must be a finite number, got NaN"},
      {R"({"lat": -Infinity})", "lat must be a finite number, got -Infinity"},
      {R"({"lat": 1e400})", "lat must be a finite number, got 1e400"},
      {R"({"max_age_min": Infinity})", "max_age_min must be a finite number of minutes, got Infinity"},
      {R"({"forecast_hour": NaN})", "forecast_hour must be a whole number of hours from 0, got NaN"},
      {R"({"cycle": Infinity})", "cycle must be an hour 0-23, got Infinity"},
      {R"({"inner": {"hours": [1, NaN]}})", "inner.hours[1] must be a whole number of hours from 0, got NaN"},
      // Nested members, list elements and map entries carry their path.
      {R"({"inner": {"offset": 40000}})", "inner.offset must be a whole number from -32768 to 32767, got 40000"},
      {R"({"inner": {"offset": -1.5}})", "inner.offset must be a whole number from -32768 to 32767, got -1.5"},
      {R"({"inner": {"hours": [1, -2]}})", "inner.hours[1] must be a whole number of hours from 0, got -2"},
      {R"({"inner": [0, [3, "x"]]})", "inner.hours[1] must be a whole number of hours from 0, got \"x\""},
      {R"({"levels": {"low": 256}})", "levels.low must be a whole number from 0 to 255, got 256"},
      // Strings are written in JSON quoting.
      {R"({"cycle": "a\"b\n"})", "cycle must be an hour 0-23, got \"a\\\"b\\n\""},
      // Accepted values.
      {R"({"cycle": 23, "forecast_hour": 65535, "lat": -40, "inner": {"offset": -32768, "hours": []}})", "ok"},
      // Whole numbers written with a zero fraction, and a text that begins with a byte-order mark.
      {R"({"cycle": 23.0, "forecast_hour": 6.00, "inner": {"offset": -3.0, "hours": [0.0, 1.0]}})", "ok"},
      // A negative zero is 0, with a zero fraction or without; other negative numbers stay refused.
      {R"({"cycle": -0, "forecast_hour": -0.0, "inner": {"offset": -0, "hours": [-0, -0.00]}})", "ok"},
      {R"({"count": -0.5})", "count must be a whole number from 0, got -0.5"},
      {R"({"count": -0e0})", "count must be a whole number from 0, got -0e0"},
      {"\xEF\xBB\xBF{\"cycle\": 1}", "ok"},
      {R"({"forecast_hour": null, "lat": null})", "ok"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(outcome(text), message) << text;
}

TEST(JsonMemberForm, ANegativeZeroIsReadAsZero) {
  const auto read = json::read<Request>(R"({"cycle": -0, "count": -0.0, "inner": {"offset": -0, "hours": [-0]}})");
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->cycle_utc, 0);
  EXPECT_EQ(read->count, 0u);
  EXPECT_EQ(read->inner->offset, 0);
  EXPECT_EQ(read->inner->hours, (std::vector<std::uint16_t>{0}));
}

TEST(JsonMemberForm, SyntaxErrorsKeepTheirPositions) {
  // Text that is no JSON is a fault of the text, placed where the reader stands.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"forecast_hour": -})", "invalid number at line 1 column 20"},
      {R"({"forecast_hour": 01})", "invalid number at line 1 column 20"},
      {R"({"forecast_hour": tru})", "expected ident at line 1 column 22"},
      {R"({"forecast_hour": "6)", "EOF while parsing a string at line 1 column 20"},
      {R"({"forecast_hour": )", "EOF while parsing a value at line 1 column 18"},
      {"\xEF\xBB\xBF{\"cycle\" 1}", "expected `:` at line 1 column 10"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(outcome(text), message) << text;
}

TEST(JsonMemberForm, ValuesOutsideAnyMemberKeepTheReadersWords) {
  EXPECT_EQ(json::read<std::uint16_t>("-6").error().to_string(),
            "invalid value: integer `-6`, expected u16 at line 1 column 2");
  EXPECT_EQ(json::read<std::uint8_t>("\"18z\"").error().to_string(),
            "invalid type: string \"18z\", expected u8 at line 1 column 5");
  EXPECT_EQ(json::read<double>("true").error().to_string(),
            "invalid type: boolean `true`, expected f64 at line 1 column 4");
  EXPECT_EQ(json::read<double>("1e400").error().to_string(), "number out of range at line 1 column 5");
  EXPECT_EQ(json::read<double>("NaN").error().to_string(), "expected value at line 1 column 1");
  EXPECT_EQ(json::read<std::uint16_t>("6.0").error().to_string(),
            "invalid type: floating point `6.0`, expected u16 at line 1 column 3");
  // The elements of a list read at the top level have a path of their own.
  EXPECT_EQ(json::read<std::vector<std::uint8_t>>("[1, 300]").error().to_string(),
            "[1] must be a whole number from 0 to 255, got 300");
}

TEST(JsonMemberForm, FormsOfTheKit) {
  EXPECT_EQ(json::whole_number_form("", 0), "a whole number from 0");
  EXPECT_EQ(json::whole_number_form("hours", 0, 65535), "a whole number of hours from 0 to 65535");
  EXPECT_EQ(json::whole_number_form("", -128, 127), "a whole number from -128 to 127");
  EXPECT_EQ(json::number_form(""), "a number");
  EXPECT_EQ(json::number_form("minutes"), "a number of minutes");
  EXPECT_EQ(json::member_form_message("cycle", "an hour 0-23", "24"), "cycle must be an hour 0-23, got 24");
}

}  // namespace
