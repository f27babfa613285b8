/*
 * Tests the record reader and writer through a Spec record that holds an enum, an optional string,
 * a list, an optional nested Color record and a flag. Each type's Codec specialization declares
 * its members once, and json::read, to_pretty, to_compact, write_sorted and to_value all work from
 * that declaration. The tests cover reading by key or in declared array order, the exact message
 * and line/column of each failure, and skipping of undeclared members. They also cover number
 * kinds in free-form values, the nesting limit, and the pretty, compact and sorted writers, with
 * one comparison against Python's json module.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "velmora_core/json.hpp"

namespace json = velmora_core::json;

namespace {

// Wire names are lowercase, so "Filled" is refused as an unknown variant.
enum class Style { Filled, White, None };

// All four channels are required and read into 8-bit members, so 256 is refused with the path
// color.r and the range 0 to 255.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// The array form takes these members in this order, seven in all.
struct Spec {
  std::string name;
  std::uint32_t width = 1200;
  std::optional<std::string> date;
  Style style = Style::Filled;
  std::vector<double> levels;
  std::optional<Color> color;
  bool flag = false;
};

}  // namespace

template <>
struct json::Codec<Style> : json::EnumCodec<Style> {
  static const EnumSpec<Style>& spec() {
    static const EnumSpec<Style> s{"Style",
                                   {{Style::Filled, "filled"}, {Style::White, "white"}, {Style::None, "none"}}};
    return s;
  }
};

template <>
struct json::Codec<Color> : json::RecordCodec<Color> {
  static const RecordSpec<Color>& spec() {
    static const RecordSpec<Color> s{"Color",
                                     {
                                         field("r", &Color::r, {.required = true}),
                                         field("g", &Color::g, {.required = true}),
                                         field("b", &Color::b, {.required = true}),
                                         field("a", &Color::a, {.required = true}),
                                     }};
    return s;
  }
};

template <>
struct json::Codec<Spec> : json::RecordCodec<Spec> {
  static const RecordSpec<Spec>& spec() {
    // date_yyyymmdd also reads from "date", and giving both is a duplicate reported under the main
    // name; skip_if_none keeps it out of written output when absent.
    static const RecordSpec<Spec> s{
        "Spec",
        {
            field("name", &Spec::name, {.required = true}),
            field("width", &Spec::width),
            field("date_yyyymmdd", &Spec::date, {.aliases = {"date"}, .skip_if_none = true}),
            field("style", &Spec::style),
            field("levels", &Spec::levels),
            field("color", &Spec::color),
            field("flag", &Spec::flag),
        }};
    return s;
  }
};

namespace {

// Returns "ok" or the full failure text, for the tables below.
std::string read_error(std::string_view text) {
  auto res = json::read<Spec>(text);
  if (res) return "ok";
  return res.error().to_string();
}

// The undeclared "unknown" member and its nested value are skipped, and width keeps its default of
// 1200.
TEST(JsonReader, ReadsRecordsByKeyWithDefaults) {
  auto res = json::read<Spec>(R"( {"name": "a", "date": "20240101", "unknown": {"x": [1, 2]},
      "levels": [1, 2.5, -3], "style": "white", "color": {"r": 1, "g": 2, "b": 3, "a": 255}} )");
  ASSERT_TRUE(res) << res.error().to_string();
  EXPECT_EQ(res->name, "a");
  EXPECT_EQ(res->width, 1200u);
  EXPECT_EQ(res->date, "20240101");
  EXPECT_EQ(res->style, Style::White);
  EXPECT_EQ(res->levels, (std::vector<double>{1, 2.5, -3}));
  ASSERT_TRUE(res->color);
  EXPECT_EQ(res->color->a, 255);
}

TEST(JsonReader, ArrayFormInDeclaredOrder) {
  // Trailing members may be left off the array form: four elements fill name, width, date (null as
  // absent) and style, which is given in its one-key map form.
  auto res = json::read<Spec>(R"(["n", 5, null, {"none": null}])");
  ASSERT_TRUE(res) << res.error().to_string();
  EXPECT_EQ(res->name, "n");
  EXPECT_EQ(res->width, 5u);
  EXPECT_FALSE(res->date);
  EXPECT_EQ(res->style, Style::None);
  auto color = json::read<Color>("[255, 0, 0, 255]");
  ASSERT_TRUE(color);
  EXPECT_EQ(color->r, 255);
}

struct ErrorCase {
  const char* text;
  const char* message;
};

TEST(JsonReader, MessagesAndPositions) {
  // Member range failures carry no position but name the member and its bound, with 0 to
  // 4294967295 for the u32 width. An eighth array element fails at column 42, where the 9 stands,
  // and the alias duplicate fails at column 43, the closing quote of "date".
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {R"({"name": 5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"name": "a", "width": -1})", "width must be a whole number from 0, got -1"},
      {R"({"name": "a", "width": 4294967296})", "width must be a whole number from 0 to 4294967295, got 4294967296"},
      {R"({"name": "a", "width": 1200.5})", "width must be a whole number from 0, got 1200.5"},
      {R"({"name": "a", "width": "x"})", "width must be a whole number from 0, got \"x\""},
      {R"({"name": "a", "flag": null})", "invalid type: null, expected a boolean at line 1 column 26"},
      {R"({"name": "a", "levels": {}})", "invalid type: map, expected a sequence at line 1 column 24"},
      {R"({"width": 1})", "missing field `name` at line 1 column 12"},
      {"{}", "missing field `name` at line 1 column 2"},
      {R"({"name": "a", "name": "b"})", "duplicate field `name` at line 1 column 20"},
      {R"({"name": "a", "date_yyyymmdd": null, "date": "x"})", "duplicate field `date_yyyymmdd` at line 1 column 43"},
      {R"({"name": "a", "style": "Filled"})",
       "unknown variant `Filled`, expected one of `filled`, `white`, `none` at line 1 column 31"},
      {R"({"name": "a", "style": 3})", "invalid type: integer `3`, expected variant identifier at line 1 column 24"},
      {R"({"name": "a"} x)", "trailing characters at line 1 column 15"},
      {R"({"name": "a",})", "trailing comma at line 1 column 14"},
      {R"({"name": "a", "levels": [1,]})", "trailing comma at line 1 column 28"},
      {R"({"name": "a")", "EOF while parsing an object at line 1 column 12"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name": "a" "b"})", "expected `,` or `}` at line 1 column 14"},
      {R"({"name": "a", 1: 2})", "key must be a string at line 1 column 15"},
      {R"({"name": tru})", "expected ident at line 1 column 13"},
      {R"({"name": "a", "width": 01})", "invalid number at line 1 column 25"},
      {"{\"name\": \"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\n  \"name\": \"a\",\n  \"width\": true\n}", "width must be a whole number from 0, got true"},
      {"[]", "invalid length 0, expected struct Spec with 7 elements at line 1 column 2"},
      {R"(["a", 1, null, "white", [], null, false, 9])", "trailing characters at line 1 column 42"},
      {R"(["a", 1, null, "white", [], null, false,])", "trailing comma at line 1 column 41"},
      {"5", "invalid type: integer `5`, expected struct Spec at line 1 column 1"},
      {R"({"name": "a", "color": {"r": 1, "g": 2, "b": 3}})", "missing field `a` at line 1 column 47"},
      {R"({"name": "a", "color": [1, 2, 3]})",
       "invalid length 3, expected struct Color with 4 elements at line 1 column 32"},
      {R"({"name": "a", "color": {"r": 256, "g": 2, "b": 3, "a": 4}})",
       "color.r must be a whole number from 0 to 255, got 256"},
  };
  // Each case reads a full Spec, so every text runs through the same record rules.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

// An undeclared member is checked for syntax only and never converted to a number or string, which
// is why values with no 64-bit form still pass.
TEST(JsonReader, UnknownMembersAreScannedNotConverted) {
  // Any well-formed value of an undeclared key is skipped: numbers beyond the 64-bit float
  // range and lone surrogate escapes are valid JSON text.
  const char* accepted[] = {
      R"({"name": "a", "extra": 1e400})",
      R"({"extra": [1, -1e999, {"q": 123456789012345678901234567890}], "name": "a"})",
      R"({"name": "a", "extra": "\ud800 \udfff"})",
      R"({"name": "a", "extra": {"deep": [[[true, false, null, "x\n"]]]}})",
      // What other writers put for a number is skipped with its member too.
      R"({"name": "a", "extra": NaN, "more": [Infinity, -Infinity]})",
  };
  // Each text must read as a whole Spec, so "name" is always present.
  for (const char* text : accepted) EXPECT_EQ(read_error(text), "ok") << text;
  // Malformed skipped values still fail, at the same places as elsewhere.
  const ErrorCase refused[] = {
      {R"({"name": "a", "extra": 01})", "invalid number at line 1 column 25"},
      {R"({"name": "a", "extra": 1.})", "invalid number at line 1 column 26"},
      {R"({"name": "a", "extra": "\q"})", "invalid escape at line 1 column 26"},
      {R"({"name": "a", "extra": "\u12G4"})", "invalid escape at line 1 column 29"},
      {R"({"name": "a", "extra": [1,]})", "trailing comma at line 1 column 27"},
      {R"({"name": "a", "extra": {"k" 1}})", "expected `:` at line 1 column 29"},
      {R"({"name": "a", "extra": nul})", "expected ident at line 1 column 27"},
      {"{\"name\": \"a\", \"extra\": \"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 26"},
      {R"({"name": "a", "extra": "abc)", "EOF while parsing a string at line 1 column 27"},
  };
  // Worked example: in "1." the failure is at column 26, the brace where a digit had to follow the
  // point.
  for (const auto& c : refused) EXPECT_EQ(read_error(c.text), c.message) << c.text;
  // A declared member is converted, so an out-of-range number fails there, naming its member.
  EXPECT_EQ(read_error(R"({"name": "a", "levels": [1e400]})"), "levels[0] must be a finite number, got 1e400");
}

// u32 width failures below echo each number's text as written, while the last check shows the type
// error's own form for a float.
TEST(JsonReader, NumbersInRefusals) {
  // A member's refusal echoes the number as written; the reader's own type error writes plain
  // decimal digits with a ".0" when it has no point.
  const ErrorCase cases[] = {
      {R"({"name": "a", "width": 18446744073709551616})",
       "width must be a whole number from 0 to 4294967295, got 18446744073709551616"},
      {R"({"name": "a", "width": 1e20})", "width must be a whole number from 0 to 4294967295, got 1e20"},
      {R"({"name": "a", "width": 1e-7})", "width must be a whole number from 0, got 1e-7"},
      {R"({"name": "a", "width": -0.5})", "width must be a whole number from 0, got -0.5"},
      {R"({"name": "a", "width": 2.5})", "width must be a whole number from 0, got 2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
  // 1e20 is a float, so reading a u32 directly fails with a type error; column 4 is the last
  // character of "1e20".
  EXPECT_EQ(json::read<std::uint32_t>("1e20").error().to_string(),
            "invalid type: floating point `100000000000000000000.0`, expected u32 at line 1 column 4");
}

TEST(JsonReader, NullMeansAbsentForOptionalMembers) {
  auto res = json::read<Spec>(R"({"name": "a", "date": null, "color": null})");
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->date);
  EXPECT_FALSE(res->color);
}

TEST(JsonReader, StringEscapes) {
  auto v = json::parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v->as_string(), "a\"\\/\b\f\n\r\t\u00e9\U0001F600");
  // Column 3 is the q after the backslash.
  EXPECT_EQ(json::parse(R"("\q")").error().to_string(), "invalid escape at line 1 column 3");
}

// Integers up to 18446744073709551615 are Unsigned, and a negative one reads as i64. One past that
// maximum, and also -0, become Float, while 1e400 is past the double range and is refused.
TEST(JsonReader, NumbersInFreeFormValues) {
  auto v = json::parse(R"([0, -5, 18446744073709551615, 18446744073709551616, -0, 1.5e3])");
  ASSERT_TRUE(v);
  const auto& a = *v->as_array();
  EXPECT_EQ(a[0].kind(), json::Value::Kind::Unsigned);
  EXPECT_EQ(a[1].as_i64(), -5);
  EXPECT_EQ(a[2].as_u64(), 18446744073709551615ull);
  EXPECT_EQ(a[3].kind(), json::Value::Kind::Float);
  EXPECT_EQ(a[4].kind(), json::Value::Kind::Float);
  EXPECT_EQ(a[5].as_f64(), 1500.0);
  EXPECT_EQ(json::parse("1e400").error().message, "number out of range");
}

// Two hundred nested arrays go past the reader's nesting limit, so the parse fails before the
// matching brackets are reached.
TEST(JsonReader, DeepNestingIsRefused) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto v = json::parse(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "recursion limit exceeded");
}

// Two-space indent and declared order; whole doubles keep ".0", 1e20 keeps its exponent, the
// absent date is left out and the absent color is null.
TEST(JsonWriter, PrettyFormOfRecordsInDeclaredOrder) {
  Spec s;
  s.name = "x";
  s.levels = {1, 0.5, 1e20};
  std::string out = json::to_pretty(s);
  EXPECT_EQ(out,
            "{\n"
            "  \"name\": \"x\",\n"
            "  \"width\": 1200,\n"
            "  \"style\": \"filled\",\n"
            "  \"levels\": [\n"
            "    1.0,\n"
            "    0.5,\n"
            "    1e20\n"
            "  ],\n"
            "  \"color\": null,\n"
            "  \"flag\": false\n"
            "}");
  auto back = json::read<Spec>(out);
  ASSERT_TRUE(back);
  // The written numbers must read back to exactly the same doubles.
  EXPECT_EQ(back->levels, s.levels);
  EXPECT_EQ(json::to_compact(s),
            R"({"name":"x","width":1200,"style":"filled","levels":[1.0,0.5,1e20],"color":null,"flag":false})");
}

TEST(JsonWriter, EmptyContainersNonFiniteAndEscapes) {
  json::Value::Object o;
  o["b"] = json::Value::Array{};
  o["a"] = json::Value::Object{};
  o["c"] = std::numeric_limits<double>::quiet_NaN();
  o["d"] = "q\"\\\n\x01\u00e9";
  EXPECT_EQ(json::to_pretty(json::Value(o)),
            "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": null,\n  \"d\": \"q\\\"\\\\\\n\\u0001\u00e9\"\n}");
}

// write_sorted and to_value go through a generic value, so record keys come out sorted rather than
// in declared order.
TEST(JsonWriter, RecordsAsGenericValuesWriteSortedKeys) {
  Spec s;
  s.name = "x";
  s.levels = {0.25};
  auto text = json::write_sorted(s);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n  \"color\": null,\n  \"flag\": false,\n  \"levels\": [\n    0.25\n  ],\n"
            "  \"name\": \"x\",\n  \"style\": \"filled\",\n  \"width\": 1200\n}");
  // operator[] on a missing key makes it an object member, and push_back turns a missing member
  // into an array.
  auto value = json::to_value(s);
  ASSERT_TRUE(value);
  (*value)["extra"]["nested"] = 1;
  (*value)["list"].push_back("a");
  EXPECT_EQ(
      json::to_compact(*value),
      R"({"color":null,"extra":{"nested":1},"flag":false,"levels":[0.25],"list":["a"],"name":"x","style":"filled","width":1200})");
  // Keys sort by bytes: upper case before lower case, shorter prefix first.
  json::Value o;
  o["b"] = 1;
  o["B"] = 2;
  o["ab"] = 3;
  o["a"] = 4;
  o["\u00e9"] = 5;
  // Byte order: 'B' (0x42) comes before 'a' (0x61), "a" comes before "ab", and é's first UTF-8
  // byte sorts after all ASCII.
  EXPECT_EQ(json::to_compact(o), "{\"B\":2,\"a\":4,\"ab\":3,\"b\":1,\"\u00e9\":5}");
}

TEST(JsonWriter, PathsMustBeUtf8) {
  // The bad path does not stop the writer's calls; the failure surfaces only from finish.
  json::Writer w;
  w.begin_object();
  w.key("path");
  w.path("/tmp/\xff");
  w.end_object();
  auto res = w.finish();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().to_string(), "path contains invalid UTF-8 characters");
}

// 0, 1234 and the 64-bit maximum are written as integers, while one more fails.
TEST(JsonWriter, WideCountsFailAboveSixtyFourBits) {
  // Millisecond counts are 128-bit values written as JSON integers while they fit 64 bits.
  const unsigned __int128 max64 = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(json::to_compact(std::vector<unsigned __int128>{0, 1234, max64}), "[0,1234,18446744073709551615]");
  auto over = json::write_text(std::vector<unsigned __int128>{1, max64 + 1});
  ASSERT_FALSE(over);
  // A writer failure has no line, so its text has no "at line" suffix.
  EXPECT_EQ(over.error().line, 0u);
  EXPECT_EQ(over.error().to_string(), "number out of range");
  // A generic value of such a record is refused the same way.
  auto generic = json::to_value(static_cast<unsigned __int128>(max64) << 1);
  ASSERT_FALSE(generic);
  EXPECT_EQ(generic.error().message, "number out of range");
}

// The input's keys are already in sorted order, so Python, which keeps input order, and our sorted
// objects print members in the same order.
TEST(JsonWriter, MatchesPythonIndentTwo) {
  // Sorted keys and values whose number forms agree with Python's repr.
  const std::string text = R"({"a": [1, 2.5, -3, 0.1, 100.0, true, null, "x\u00e9\n"], "b": {"c": {}, "d": []},)"
                           R"( "e": [[], [{}]], "f": -0.5, "g": 123456789012})";
  auto v = json::parse(text);
  ASSERT_TRUE(v);
  const std::string ours = json::to_pretty(*v);
  const std::string path = ::testing::TempDir() + "velmora_kit_json_in.json";
  {
    std::ofstream f(path);
    f << text;
  }
  const std::string cmd =
      "python3 -c \"import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1])),"
      " indent=2, ensure_ascii=False))\" " +
      path;
  // Needs python3 reachable through the shell.
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string theirs;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) theirs.append(buf, n);
  // A non-zero exit from Python fails here instead of leaving an empty string to compare.
  ASSERT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(ours, theirs);
}

}  // namespace
