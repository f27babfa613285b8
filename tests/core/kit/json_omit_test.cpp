// The writer's omit-versus-null rules, members inserted into reports assembled as sorted maps,
// and paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_core/json_path.hpp"

namespace json = velmora_core::json;

namespace {

// One member per writer rule: an optional left out when absent, an optional written as null, a
// list left out when empty, a list always written, a 128-bit count, a double and a path.
struct Entry {
  std::string zeta = "z";
  std::optional<std::string> omitted;     // left out when absent
  std::optional<std::string> nulled;      // null when absent
  std::vector<std::string> omitted_list;  // left out when empty
  std::vector<std::string> always_list;   // [] when empty
  unsigned __int128 alpha_ms = 0;
  double value = 0;
  std::filesystem::path file;
};

}  // namespace

// to_compact writes members in this declared order; insert_member writes the same members with
// keys sorted.
template <>
struct json::Codec<Entry> : json::RecordCodec<Entry> {
  static const RecordSpec<Entry>& spec() {
    static const RecordSpec<Entry> s{"Entry",
                                     {
                                         field("zeta", &Entry::zeta),
                                         field("omitted", &Entry::omitted, {.skip_if_none = true}),
                                         field("nulled", &Entry::nulled),
                                         field("omitted_list", &Entry::omitted_list, {.skip_if_empty = true}),
                                         field("always_list", &Entry::always_list),
                                         field("alpha_ms", &Entry::alpha_ms),
                                         field("value", &Entry::value),
                                         field("file", &Entry::file),
                                     }};
    return s;
  }
};

namespace {

TEST(JsonOmitRules, AbsentAndEmptyMembers) {
  Entry e;
  // With defaults, both skip-flagged members vanish, the plain optional is null, the empty plain
  // list is [], a whole double keeps ".0" and the empty path is "".
  EXPECT_EQ(json::to_compact(e), R"({"zeta":"z","nulled":null,"always_list":[],"alpha_ms":0,"value":0.0,"file":""})");
  e.omitted = "o";
  e.nulled = "n";
  e.omitted_list = {"a"};
  e.always_list = {"b"};
  e.alpha_ms = 5;
  // A NaN double is written as null rather than as a number.
  e.value = std::numeric_limits<double>::quiet_NaN();
  e.file = "/tmp/out.png";
  EXPECT_EQ(json::to_compact(e), R"({"zeta":"z","omitted":"o","nulled":"n","omitted_list":["a"],"always_list":["b"],)"
                                 R"("alpha_ms":5,"value":null,"file":"/tmp/out.png"})");
  e.value = 1.5;  // null reads into no double
  // Reading the compact text back shows the path string returns as the same path.
  auto back = json::read<Entry>(json::to_compact(e));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->file, e.file);
}

// report is a sorted map, and the inserted record's own keys come out sorted too, so "alpha_ms"
// leads and "entry" precedes "total_ms".
TEST(JsonOmitRules, InsertedMembersAreSortedAndFailuresLeaveTheObjectAlone) {
  json::Value::Object report;
  report["total_ms"] = 1;
  Entry e;
  ASSERT_TRUE(json::insert_member(report, "entry", e));
  EXPECT_EQ(json::to_compact(json::Value(report)),
            R"({"entry":{"alpha_ms":0,"always_list":[],"file":"","nulled":null,"value":0.0,"zeta":"z"},"total_ms":1})");
  // Snapshot taken before the two failing inserts; the final check shows neither left a partial
  // member behind.
  const auto before = json::Value(report);
  Entry big;
  // One past the 64-bit maximum fits the 128-bit member but not a JSON integer, so the insert
  // fails with a message that carries no position.
  big.alpha_ms = static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max()) + 1;
  auto over = json::insert_member(report, "big", big);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), "number out of range");
  Entry bad_path;
  // The byte 0xff never occurs in UTF-8, so this path cannot be written.
  bad_path.file = "/tmp/\xff.png";
  auto not_utf8 = json::insert_member(report, "bad", bad_path);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().to_string(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(json::Value(report), before);
}

TEST(JsonOmitRules, PathsReadFromStringsOnly) {
  auto bad = json::read<std::filesystem::path>("5");
  ASSERT_FALSE(bad);
  // Column 1 is the lone character '5'; a path is read only from a JSON string.
  EXPECT_EQ(bad.error().to_string(), "invalid type: integer `5`, expected path string at line 1 column 1");
}

}  // namespace
