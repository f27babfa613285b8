// Members that records skip: the suggestion rule (edit distance, then the common names of other
// tools) and the reader's notes, with their paths through records, lists, maps and tagged unions.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_core/json_tagged.hpp"
#include "velmora_core/json_unread.hpp"

namespace json = velmora_core::json;

namespace {

struct Ensemble {
  std::optional<std::string> stat;
  std::optional<std::uint32_t> member_index;
};

struct Disc {
  double radius = 0;
};
struct Box {
  double side = 0;
};
using Shape = std::variant<Disc, Box>;

struct Request {
  std::optional<std::string> date_yyyymmdd;
  std::optional<std::uint16_t> forecast_hour;
  std::optional<std::vector<std::string>> products;
  std::optional<Ensemble> ensemble;
  std::vector<Ensemble> members;
  std::map<std::string, Ensemble> named;
  std::array<Ensemble, 2> pair;
  Shape shape;
};

}  // namespace

template <>
struct json::Codec<Ensemble> : json::RecordCodec<Ensemble> {
  static const RecordSpec<Ensemble>& spec() {
    static const RecordSpec<Ensemble> s{"Ensemble",
                                        {
                                            field("stat", &Ensemble::stat),
                                            field("member_index", &Ensemble::member_index),
                                        }};
    return s;
  }
};

namespace {

const json::RecordSpec<Disc>& disc_spec() {
  static const json::RecordSpec<Disc> s{"Disc", {json::field("radius", &Disc::radius)}};
  return s;
}
const json::RecordSpec<Box>& box_spec() {
  static const json::RecordSpec<Box> s{"Box", {json::field("side", &Box::side)}};
  return s;
}
const json::TaggedSpec<Shape>& shape_spec() {
  static const json::TaggedSpec<Shape> s{"Shape",
                                         "kind",
                                         {
                                             json::tagged_case<Shape>("disc", "Shape", "Disc", disc_spec()),
                                             json::tagged_case<Shape>("box", "Shape", "Box", box_spec()),
                                         }};
  return s;
}

}  // namespace

template <>
struct json::Codec<Shape> {
  static bool read(Reader& r, Shape& out) { return read_tagged(r, out, shape_spec()); }
  static void write(Writer& w, const Shape& v) { write_tagged(w, v, shape_spec()); }
};

template <>
struct json::Codec<Request> : json::RecordCodec<Request> {
  static const RecordSpec<Request>& spec() {
    static const RecordSpec<Request> s{"Request",
                                       {
                                           field("date_yyyymmdd", &Request::date_yyyymmdd, {.aliases = {"date"}}),
                                           field("forecast_hour", &Request::forecast_hour),
                                           field("products", &Request::products),
                                           field("ensemble", &Request::ensemble),
                                           field("members", &Request::members),
                                           field("named", &Request::named),
                                           field("pair", &Request::pair),
                                           field("shape", &Request::shape),
                                       }};
    return s;
  }
};

namespace {

TEST(JsonUnread, EditDistanceCountsInsertionsDeletionsAndSubstitutions) {
  struct Case {
    std::string_view a, b;
    std::size_t distance;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"direct_recipe", "direct_recipes", 1},
      {"forecast_hour", "forcast_hour", 1},
      {"width", "widht", 2},  // a transposition is two steps
      {"kitten", "sitting", 3},
      {"fxx", "forecast_hour", 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(json::edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

// The keys of a map request, a point request, a native sequence request and a projected map
// spec (each member's name, then its aliases).
constexpr std::array<std::string_view, 6> kMapKeys = {"model",         "date_yyyymmdd",  "date",
                                                      "forecast_hour", "direct_recipes", "products"};
constexpr std::array<std::string_view, 4> kPointKeys = {"date_yyyymmdd", "forecast_hour_start", "forecast_hour_end",
                                                        "forecast_hours"};
constexpr std::array<std::string_view, 3> kSequenceKeys = {"product", "abi_product", "start_time_utc"};
constexpr std::array<std::string_view, 3> kProjectedKeys = {"product_key", "field_units", "width"};
constexpr std::array<std::string_view, 3> kLightningKeys = {"domain", "width", "height"};
constexpr std::array<std::string_view, 4> kTieKeys = {"lat", "lon", "lot", "la"};

TEST(JsonUnread, SuggestionTable) {
  struct Case {
    std::string_view unknown;
    std::span<const std::string_view> known;
    std::optional<std::string_view> suggestion;
  };
  const Case cases[] = {
      // Typos: the nearest key within two edits.
      {"direct_recipe", kMapKeys, "direct_recipes"},
      {"forcast_hour", kMapKeys, "forecast_hour"},
      {"modle", kMapKeys, "model"},
      {"dates", kMapKeys, "date"},  // an alias is an accepted key
      {"widht", kProjectedKeys, "width"},
      {"forecast_hour", kPointKeys, "forecast_hours"},
      // Three edits is no suggestion, nor is a key that shares no letter with the name.
      {"modelxyz", kMapKeys, std::nullopt},
      {"xy", kTieKeys, std::nullopt},
      // Ties go to the first key in declared order.
      {"lxt", kTieKeys, "lat"},
      // The common names of other tools, mapped to the member of this request that has one.
      {"fxx", kMapKeys, "forecast_hour"},
      {"fxx", kPointKeys, "forecast_hours"},
      {"lead_time", kMapKeys, "forecast_hour"},
      {"hours", kPointKeys, "forecast_hours"},
      {"init_time", kMapKeys, "date_yyyymmdd"},
      {"init_time", kSequenceKeys, "start_time_utc"},
      {"product", kMapKeys, "products"},  // one edit as well
      {"products", kSequenceKeys, "product"},
      {"product", kProjectedKeys, "product_key"},
      {"units", kProjectedKeys, "field_units"},
      // A common name whose member this request lacks, and a name nobody uses.
      {"fxx", kLightningKeys, std::nullopt},
      {"units", kMapKeys, std::nullopt},
      {"colour_scheme", kMapKeys, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::suggest_member(c.unknown, c.known), c.suggestion) << c.unknown;
  }
}

TEST(JsonUnread, ReaderNotesSkippedMembersWithPathsAndSuggestions) {
  struct Case {
    const char* text;
    json::UnreadMembers expected;
  };
  const Case cases[] = {
      {R"({"date": "20250101", "forecast_hour": 3})", {}},
      {R"({"fxx": 3, "direct_recipe": ["a"], "colour": "red"})",
       {{"fxx", "forecast_hour"}, {"direct_recipe", std::nullopt}, {"colour", std::nullopt}}},
      {R"({"product": "sbcape", "datee": "x"})", {{"product", "products"}, {"datee", "date"}}},
      // Nested records, list elements, map entries and fixed tuples, keyed as written.
      {R"({"ensemble": {"stats": "mean"}})", {{"ensemble.stats", "ensemble.stat"}}},
      {R"({"members": [{"stat": "min"}, {"member": 2}]})", {{"members[1].member", std::nullopt}}},
      {R"({"named": {"a b": {"member_idx": 1}}})", {{"named.a b.member_idx", "named.a b.member_index"}}},
      {R"({"pair": [{}, {"sta": "max"}]})", {{"pair[1].sta", "pair[1].stat"}}},
      // A tagged union: members of the chosen case only; the others are skipped and named.
      {R"({"shape": {"side": 2, "kind": "disc", "radiu": 1}})",
       {{"shape.side", std::nullopt}, {"shape.radiu", "shape.radius"}}},
      {R"({"shape": {"kind": "box", "side": 2}, "x": 1})", {{"x", std::nullopt}}},
  };
  for (const auto& c : cases) {
    json::UnreadMembers unread{{"stale", std::nullopt}};
    auto res = json::read<Request>(c.text, &unread);
    ASSERT_TRUE(res) << c.text << ": " << res.error().to_string();
    EXPECT_EQ(unread, c.expected) << c.text;
  }
}

TEST(JsonUnread, FailedReadsAndPlainReadsNoteNothing) {
  const json::UnreadMembers before{{"kept", std::nullopt}};
  for (const char* text : {R"({"fxx": 3, "forecast_hour": "x"})", R"({"fxx": 3} [)", R"({"fxx": 3, "products": 1})"}) {
    json::UnreadMembers unread = before;
    EXPECT_FALSE(json::read<Request>(text, &unread)) << text;
    EXPECT_EQ(unread, before) << text;
  }
  // Without a list the reading is the plain one.
  auto plain = json::read<Request>(R"({"fxx": 3, "forecast_hour": 4})", nullptr);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->forecast_hour, 4);
}

}  // namespace
