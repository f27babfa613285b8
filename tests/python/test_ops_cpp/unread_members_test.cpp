// Naming the request members that were not read: the texts, each member once, and every request
// reader (and the command line's) handing its skipped members back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lightning_request.hpp"
#include "native_sequence_request.hpp"
#include "point_requests.hpp"
#include "prepare_data.hpp"
#include "render_maps_request.hpp"
#include "satellite_request.hpp"
#include "sounding_column.hpp"
#include "unread_members.hpp"

namespace {

using namespace velmora_python;
namespace json = velmora_core::json;
using Texts = std::vector<std::string>;

TEST(UnreadMembers, TextsNameEachMemberOnceWithItsSuggestion) {
  const json::UnreadMembers members = {
      {"fxx", "forecast_hour"},
      {"colour", std::nullopt},
      {"fxx", "forecast_hour"},  // the same key twice in the request
      {"ensemble.stats", "ensemble.stat"},
  };
  EXPECT_EQ(unread_member_texts(members),
            (Texts{
                "velmora: request member 'fxx' is not read (did you mean 'forecast_hour'?)",
                "velmora: request member 'colour' is not read",
                "velmora: request member 'ensemble.stats' is not read (did you mean 'ensemble.stat'?)",
            }));
  EXPECT_TRUE(unread_member_texts({}).empty());
}

// Every reader of a request the module takes: the text read, the members named.
TEST(UnreadMembers, EveryRequestReaderGivesItsSkippedMembers) {
  using Reader = std::function<bool(std::string_view, json::UnreadMembers*)>;
  struct Case {
    const char* kind;
    Reader read;
    const char* text;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"render maps",
       [](auto t, auto* u) { return read_render_maps_request_json(t, u).has_value(); },
       R"({"fxx": 3, "product": "sbcape", "direct_recipe": ["x"], "ensemble": {"stats": "mean"}})",
       {"velmora: request member 'fxx' is not read (did you mean 'forecast_hour'?)",
        "velmora: request member 'product' is not read (did you mean 'products'?)",
        "velmora: request member 'direct_recipe' is not read (did you mean 'direct_recipes'?)",
        "velmora: request member 'ensemble.stats' is not read (did you mean 'ensemble.stat'?)"}},
      {"prepare data",
       [](auto t, auto* u) { return read_prepare_model_data_request_json(t, u).has_value(); },
       R"({"lead_time": 1, "zzz": 0})",
       {"velmora: request member 'lead_time' is not read (did you mean 'forecast_hour'?)",
        "velmora: request member 'zzz' is not read"}},
      {"point series",
       [](auto t, auto* u) { return read_sample_point_timeseries_request_json(t, u).has_value(); },
       R"({"fxx": 3})",
       {"velmora: request member 'fxx' is not read (did you mean 'forecast_hours'?)"}},
      {"store warming",
       [](auto t, auto* u) { return read_warm_point_timeseries_store_request(t, u).has_value(); },
       R"({"bound": [1, 2, 3, 4]})",
       {"velmora: request member 'bound' is not read (did you mean 'bounds'?)"}},
      {"store sampling",
       [](auto t, auto* u) { return read_sample_point_timeseries_store_request(t, u).has_value(); },
       R"({"store": "a"})",
       {"velmora: request member 'store' is not read"}},
      {"satellite",
       [](auto t, auto* u) { return read_render_goes_satellite_request_json(t, u).has_value(); },
       R"({"product": "x"})",
       {"velmora: request member 'product' is not read (did you mean 'products'?)"}},
      {"native sequence",
       [](auto t, auto* u) { return read_render_goes_native_sequence_request_json(t, u).has_value(); },
       R"({"init_time": "x"})",
       {"velmora: request member 'init_time' is not read (did you mean 'start_time_utc'?)"}},
      {"lightning",
       [](auto t, auto* u) { return read_render_glm_lightning_request_json(t, u).has_value(); },
       R"({"fxx": 3})",
       {"velmora: request member 'fxx' is not read"}},
      {"sounding column",
       [](auto t, auto* u) { return parse_sounding_column_json(t, u).has_value(); },
       R"({"pressure_hpa": [], "height_m_msl": [], "temperature_c": [], "dewpoint_c": [], "u_ms": [], "v_ms": [],
           "metadata": {"station_id": "X", "valid_time": "t", "station": "x"}})",
       {"velmora: request member 'metadata.station' is not read"}},
  };
  for (const auto& c : cases) {
    json::UnreadMembers unread;
    ASSERT_TRUE(c.read(c.text, &unread)) << c.kind;
    EXPECT_EQ(unread_member_texts(unread), c.expected) << c.kind;
  }
}

TEST(UnreadMembers, CommandLineRequestsGiveTheirSkippedMembers) {
  json::UnreadMembers unread;
  const std::vector<std::string> words = {"--request-json", R"({"date": "20260615", "fxx": 2})"};
  auto request = render_maps_request_from_cli(words, &unread);
  ASSERT_TRUE(request);
  EXPECT_EQ(unread, (json::UnreadMembers{{"fxx", "forecast_hour"}}));
  // Options alone read no JSON: nothing is named.
  json::UnreadMembers none;
  ASSERT_TRUE(render_maps_request_from_cli(std::vector<std::string>{"--date", "20260615"}, &none));
  EXPECT_TRUE(none.empty());
}

// A member read only when another is absent is named, with the member given beside it, once the
// request is read: by the module's reader and by the command line's options alike.
TEST(UnreadMembers, MembersThatOthersOverrideAreNamed) {
  const std::string box = R"("bounds": [-107, -93, 25.5, 36.7])";
  const std::vector<std::pair<std::string, Texts>> cases = {
      {"{" + box + R"(, "domains": ["conus", "south_central"]})",
       {"velmora: request member 'domains' is not read when 'bounds' is given"}},
      {R"({"domain": "conus", "domains": ["conus", "south_central"]})",
       {"velmora: request member 'domain' is not read when 'domains' is given"}},
      {R"({"region": "conus", "domains": ["conus"], "domain": "x"})",
       {"velmora: request member 'domain' is not read when 'domains' is given",
        "velmora: request member 'region' is not read when 'domains' is given"}},
      {R"({"domain": "conus", "region": "fra"})",
       {"velmora: request member 'region' is not read when 'domain' is given"}},
      {"{" + box + R"(, "domain": "conus", "region": "fra"})",
       {"velmora: request member 'region' is not read when 'domain' is given",
        "velmora: request member 'domain' is not read when 'bounds' is given"}},
      {"{" + box + R"(, "domain": "texas box", "region": "fra"})",
       {"velmora: request member 'region' is not read when 'domain' is given"}},
      // A name beside bounds names the box: read; but a built-in domain's name beside a box that is
      // not its own leaves the box "custom": not read.
      {"{" + box + R"(, "domain": "conus"})", {"velmora: request member 'domain' is not read when 'bounds' is given"}},
      {"{" + box + R"(, "region": "fra"})", {"velmora: request member 'region' is not read when 'bounds' is given"}},
      {"{" + box + R"(, "domain": "my box"})", {}},
      {R"({"bounds": [-127, -66, 23, 51.5], "domain": "conus"})", {}},  // its own box
      {R"({"domains": []})", {}},
  };
  for (const auto& [text, expected] : cases) {
    json::UnreadMembers unread;
    ASSERT_TRUE(read_render_maps_request_json(text, &unread)) << text;
    EXPECT_EQ(unread_member_texts(unread), expected) << text;
    // The command line's whole request names them the same way.
    json::UnreadMembers from_cli;
    ASSERT_TRUE(render_maps_request_from_cli(std::vector<std::string>{"--request-json", text}, &from_cli)) << text;
    EXPECT_EQ(from_cli, unread) << text;
  }
  // Options: a list of domains beside --bounds.
  json::UnreadMembers unread;
  ASSERT_TRUE(render_maps_request_from_cli(
      std::vector<std::string>{"--domain", "conus,south_central", "--bounds", "-107,-93,25.5,36.7"}, &unread));
  EXPECT_EQ(unread_member_texts(unread), Texts{"velmora: request member 'domains' is not read when 'bounds' is given"});
  EXPECT_EQ(unread, (json::UnreadMembers{{"domains", std::nullopt, "bounds"}}));
  // One built-in domain beside --bounds, as the request's "domain" is.
  json::UnreadMembers one;
  ASSERT_TRUE(
      render_maps_request_from_cli(std::vector<std::string>{"--domain", "conus", "--bounds=-100,-94,33,37.5"}, &one));
  EXPECT_EQ(unread_member_texts(one), Texts{"velmora: request member 'domain' is not read when 'bounds' is given"});
}

// Every request that takes a name beside its bounds names a built-in domain's name beside another
// box as not read, as render-maps does: the box is "custom".
TEST(UnreadMembers, ABuiltInNameBesideAnotherBoxIsNamedByEveryRequest) {
  using Reader = std::function<bool(std::string_view, json::UnreadMembers*)>;
  const std::vector<std::pair<const char*, Reader>> readers = {
      {"render maps", [](auto t, auto* u) { return read_render_maps_request_json(t, u).has_value(); }},
      {"lightning", [](auto t, auto* u) { return read_render_glm_lightning_request_json(t, u).has_value(); }},
      {"satellite", [](auto t, auto* u) { return read_render_goes_satellite_request_json(t, u).has_value(); }},
  };
  const std::vector<std::pair<std::string, Texts>> cases = {
      {R"({"bounds": [-100, -94, 33, 37.5], "domain": "conus"})",
       {"velmora: request member 'domain' is not read when 'bounds' is given"}},
      {R"({"bounds": [-100, -94, 33, 37.5], "domain": "California"})",
       {"velmora: request member 'domain' is not read when 'bounds' is given"}},
      {R"({"bounds": [-127, -66, 23, 51.5], "domain": "conus"})", {}},  // its own box
      {R"({"bounds": [-100, -94, 33, 37.5], "domain": "my box"})", {}},
      {R"({"bounds": [-100, -94, 33, 37.5]})", {}},
      {R"({"domain": "conus"})", {}},
  };
  for (const auto& [kind, read] : readers) {
    for (const auto& [text, expected] : cases) {
      json::UnreadMembers unread;
      ASSERT_TRUE(read(text, &unread)) << kind << ' ' << text;
      EXPECT_EQ(unread_member_texts(unread), expected) << kind << ' ' << text;
    }
  }
}

// The two cache members are named only when they disagree.
TEST(UnreadMembers, CacheMembersAreNamedOnlyWhenTheyDisagree) {
  const std::vector<std::pair<std::string, Texts>> cases = {
      {R"({"use_cache": true, "no_cache": false})", {}},
      {R"({"use_cache": false, "no_cache": true})", {}},
      {R"({"use_cache": true, "no_cache": true})",
       {"velmora: request member 'use_cache' is not read when 'no_cache' is given"}},
      {R"({"use_cache": false, "no_cache": false})",
       {"velmora: request member 'no_cache' is not read when 'use_cache' is given"}},
  };
  for (const auto& [text, expected] : cases) {
    json::UnreadMembers unread;
    ASSERT_TRUE(read_render_maps_request_json(text, &unread)) << text;
    EXPECT_EQ(unread_member_texts(unread), expected) << text;
  }
}

}  // namespace
