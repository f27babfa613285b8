// Internally tagged unions: the tag read where it stands, the other members held and judged
// after the union's value, their failures placed by the record or list that holds the union.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_core/json_tagged.hpp"

namespace json = velmora_core::json;

namespace {

// Written as "red" or "blue"; the cases below also read it as a map with one key.
enum class Fill { Red, Blue };

// In Circle's spec, radius is required, fill is read by a custom reader, and note may be left out
// in the object form but not in the array form.
struct Circle {
  double radius = 0;
  Fill fill = Fill::Red;
  std::optional<std::string> note;
  bool operator==(const Circle&) const = default;
};

struct Square {
  std::uint32_t side = 0;
  std::vector<double> marks;
  bool operator==(const Square&) const = default;
};

// The variant is wrapped so Codec<Shape> can send it through the tagged spec.
struct Shape {
  std::variant<Circle, Square> value;
  bool operator==(const Shape&) const = default;
};

// shape is required and comes first, so failures that are held until the union ends are placed
// inside the holder's text.
struct Holder {
  Shape shape;
  int n = 0;
};

}  // namespace

template <>
struct json::Codec<Fill> : json::EnumCodec<Fill> {
  static const EnumSpec<Fill>& spec() {
    static const EnumSpec<Fill> s{"Fill", {{Fill::Red, "red"}, {Fill::Blue, "blue"}}};
    return s;
  }
};

namespace {

using Union = std::variant<Circle, Square>;

const json::RecordSpec<Circle>& circle_spec() {
  // fill's reader goes through read_held_enum with Fill's spec, while its writer writes the enum
  // as usual, which yields the string "blue" seen in the write test.
  static const json::RecordSpec<Circle> s{
      "Circle",
      {
          json::field("radius", &Circle::radius, {.required = true}),
          json::custom_field<Circle>(
              "fill",
              [](json::Reader& r, Circle& c) { return json::read_held_enum(r, c.fill, json::Codec<Fill>::spec()); },
              [](json::Writer& w, const Circle& c) { json::write_value(w, c.fill); }),
          json::field("note", &Circle::note, {.array_required = true}),
      }};
  return s;
}

const json::RecordSpec<Square>& square_spec() {
  static const json::RecordSpec<Square> s{"Square",
                                          {
                                              json::field("side", &Square::side, {.required = true}),
                                              json::field("marks", &Square::marks, {.required = true}),
                                          }};
  return s;
}

const json::TaggedSpec<Union>& shape_spec() {
  // The tag key is "kind" and the case names are lowercase; each case also gives "Shape" and the
  // variant name that array-form length messages print as "Shape::Circle".
  static const json::TaggedSpec<Union> s{"Shape",
                                         "kind",
                                         {
                                             json::tagged_case<Union>("circle", "Shape", "Circle", circle_spec()),
                                             json::tagged_case<Union>("square", "Shape", "Square", square_spec()),
                                         }};
  return s;
}

}  // namespace

template <>
struct json::Codec<Shape> {
  // Both directions work on the wrapped variant; write_tagged puts the tag first, as the write
  // test shows.
  static bool read(Reader& r, Shape& out) { return read_tagged(r, out.value, shape_spec()); }
  static void write(Writer& w, const Shape& v) { write_tagged(w, v.value, shape_spec()); }
};

template <>
struct json::Codec<Holder> : json::RecordCodec<Holder> {
  static const RecordSpec<Holder>& spec() {
    static const RecordSpec<Holder> s{"Holder",
                                      {
                                          field("shape", &Holder::shape, {.required = true}),
                                          field("n", &Holder::n),
                                      }};
    return s;
  }
};

namespace {

// Returns "ok" on success and the full failure text otherwise, so the tables compare one string
// per case.
std::string outcome(std::string_view text) {
  auto res = json::read<Holder>(text);
  return res ? "ok" : res.error().to_string();
}

// The cases cover the tag first or last, fill as a map whose value is null or {}, skipped members
// of the other case, and the array form, which starts with the tag and then takes the members in
// declared order.
TEST(JsonTagged, ReadsEitherFormWithTheTagAnywhere) {
  const std::pair<const char*, Shape> cases[] = {
      {R"({"shape": {"kind": "circle", "radius": 2}})", Shape{Circle{2, Fill::Red, std::nullopt}}},
      {R"({"shape": {"radius": 2, "note": "x", "kind": "circle"}})", Shape{Circle{2, Fill::Red, "x"}}},
      {R"({"shape": {"kind": "circle", "radius": 1, "fill": {"blue": null}}})", Shape{Circle{1, Fill::Blue, {}}}},
      {R"({"shape": {"kind": "circle", "radius": 1, "fill": {"blue": {}}}})", Shape{Circle{1, Fill::Blue, {}}}},
      // Members of the other case and unknown members are skipped.
      {R"({"shape": {"side": "?", "kind": "circle", "radius": 3, "x": [1]}})", Shape{Circle{3, Fill::Red, {}}}},
      {R"({"shape": ["square", 4, [1, 2]]})", Shape{Square{4, {1, 2}}}},
      {R"({"shape": ["circle", 5, "blue", null]})", Shape{Circle{5, Fill::Blue, {}}}},
  };
  for (const auto& [text, expected] : cases) {
    auto res = json::read<Holder>(text);
    ASSERT_TRUE(res) << text << ": " << res.error().to_string();
    EXPECT_EQ(res->shape, expected) << text;
  }
}

// Worked placement: in the first case column 27 is the closing quote of "Circle"; a missing tag is
// placed at the union's closing brace (column 23) or closing bracket (column 12).
TEST(JsonTagged, TagFailuresArePlacedWhereTheTagStands) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"shape": {"kind": "Circle"}})",
       "unknown variant `Circle`, expected `circle` or `square` at line 1 column 27"},
      {R"({"shape": {"kind": 1}})", "invalid type: integer `1`, expected variant identifier at line 1 column 20"},
      {R"({"shape": {"kind": {"circle": null}}})",
       "invalid type: map, expected variant identifier at line 1 column 19"},
      {R"({"shape": {"kind": "circle", "kind": "circle"}})", "duplicate field `kind` at line 1 column 35"},
      {R"({"shape": {"radius": 1}})", "missing field `kind` at line 1 column 23"},
      {R"({"shape": []})", "missing field `kind` at line 1 column 12"},
      {R"({"shape": "circle"})",
       "invalid type: string \"circle\", expected internally tagged enum Shape at line 1 column 18"},
      {R"({"shape": null})", "invalid type: null, expected internally tagged enum Shape at line 1 column 14"},
      // A held member is judged for its syntax while it is held.
      {R"({"shape": {"radius": 01, "kind": "circle"}})", "invalid number at line 1 column 23"},
  };
  // Each case is read as a Holder, so the positions count from the holder's opening brace.
  for (const auto& [text, message] : cases) EXPECT_EQ(outcome(text), message) << text;
}

// In the first case column 29 is the holder's closing brace, and in the first list case column 20
// is the list's closing bracket. Failures without a position name the member by path through the
// holder, using shape.radius in the object form and shape[1] in the array form.
TEST(JsonTagged, HeldMemberFailuresArePlacedByTheHolder) {
  const std::pair<const char*, const char*> cases[] = {
      // After the union, at the holder's closing brace (the last member) ...
      {R"({"shape": {"kind": "circle"}})", "missing field `radius` at line 1 column 29"},
      // ... or where the holder's next member starts.
      {R"({"shape": {"kind": "circle"}, "n": 1})", "missing field `radius` at line 1 column 28"},
      {R"({"shape": {"kind": "circle"} , "n": 1})", "missing field `radius` at line 1 column 29"},
      {R"(["shape-less", 1])",
       "invalid type: string \"shape-less\", expected internally tagged enum Shape at line 1 column 13"},
      {R"([{"kind": "circle"}])", "missing field `radius` at line 1 column 20"},
      {R"([{"kind": "circle"}, 1])", "missing field `radius` at line 1 column 21"},
      // Every failure of the case's members, in document order.
      {R"({"shape": {"radius": "x", "kind": "circle"}})", "shape.radius must be a number, got \"x\""},
      {R"({"shape": ["square", -1, []]})", "shape[1] must be a whole number from 0, got -1"},
      {R"({"shape": {"kind": "circle", "radius": 1, "radius": 2}})", "duplicate field `radius` at line 1 column 55"},
      {R"({"shape": {"kind": "circle", "radius": 1, "fill": "Red"}})",
       "unknown variant `Red`, expected `red` or `blue` at line 1 column 57"},
      {R"({"shape": {"kind": "circle", "radius": 1, "fill": null}})",
       "invalid type: null, expected string or map at line 1 column 56"},
      {R"({"shape": {"kind": "circle", "radius": 1, "fill": {"red": 1}}})",
       "invalid type: integer `1`, expected unit variant at line 1 column 62"},
      {R"({"shape": {"kind": "circle", "radius": 1, "fill": {"red": null, "blue": null}}})",
       "invalid value: map, expected map with a single key at line 1 column 79"},
      {R"({"shape": {"kind": "circle", "radius": 1, "fill": {}}})",
       "invalid value: map, expected map with a single key at line 1 column 54"},
      // The array form: the failing position is the first member the form needs.
      {R"({"shape": ["circle", 1]})",
       "invalid length 2, expected struct variant Shape::Circle with 3 elements at line 1 column 24"},
      {R"({"shape": ["circle"]})",
       "invalid length 0, expected struct variant Shape::Circle with 3 elements at line 1 column 21"},
      {R"({"shape": ["square", 1, [], 5]})", "invalid length 3, expected 2 elements in sequence at line 1 column 31"},
  };
  // Array-form lengths count members after the tag: ["circle"] fails at 0 because radius is
  // required, ["circle", 1] fails at 2 because fill may be left off but note may not, and the
  // extra 5 in the square case makes 3 against the 2 it expects.
  for (const auto& [text, message] : cases) EXPECT_EQ(outcome(text), message) << text;
}

// Read alone, with no holder around it, the held failure comes out as bare text without a line and
// column.
TEST(JsonTagged, AUnionReadAloneHasNoPlaceForItsMembersFailures) {
  auto res = json::read<Shape>(R"({"kind": "square", "side": 1})");
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().to_string(), "missing field `marks`");
}

// The count in the message is the index of the first member the array form still needs, not the
// number of elements given.
TEST(JsonRecordArrayForm, TheCountIsThePositionOfTheFirstMemberTheFormNeeds) {
  // A circle read as a plain record: "fill" may be left off the end, "note" (optional in the
  // object form) may not, so [2] stops at position 2.
  auto circle = [](std::string_view text) {
    json::Reader r(text);
    Circle out;
    // finish is required as well, so text after the record also counts as a failure.
    if (!json::read_record(r, out, circle_spec()) || !r.finish()) return r.error().to_string();
    return std::string("ok");
  };
  // [2] has radius at index 0, may omit fill at index 1 but not note at index 2, hence length 2;
  // column 3 is the closing bracket.
  EXPECT_EQ(circle("[2]"), "invalid length 2, expected struct Circle with 3 elements at line 1 column 3");
  EXPECT_EQ(circle("[]"), "invalid length 0, expected struct Circle with 3 elements at line 1 column 2");
  // In the array form, null stands for an absent note.
  EXPECT_EQ(circle(R"([2, "blue", null])"), "ok");
  // The object form needs only radius, since fill keeps its default and note is optional there.
  EXPECT_EQ(circle(R"({"radius": 2})"), "ok");
}

// The first two checks pin the tag-first layout and fill written as a string; every shape,
// including one with no note, must then read back equal from the pretty form.
TEST(JsonTagged, WritesTheTagFirstAndReadsBackEqual) {
  const Shape shapes[] = {Shape{Circle{2.5, Fill::Blue, "n"}}, Shape{Circle{1, Fill::Red, std::nullopt}},
                          Shape{Square{3, {}}}};
  EXPECT_EQ(json::to_compact(shapes[0]), R"({"kind":"circle","radius":2.5,"fill":"blue","note":"n"})");
  EXPECT_EQ(json::to_compact(shapes[2]), R"({"kind":"square","side":3,"marks":[]})");
  for (const auto& shape : shapes) {
    auto back = json::read<Shape>(json::to_pretty(shape));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, shape);
  }
}

}  // namespace
