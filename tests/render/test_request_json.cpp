// JSON names of the request values: the colour record and the three enums.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora_render/map/request_json.hpp"

namespace velmora_render {
namespace {

namespace json = velmora_core::json;

// Writing puts the keys in r, g, b, a order, while reading accepts any key order. A missing key is
// reported by name, and a channel above 255 is rejected with a range message that includes the
// offending value.
TEST(RequestJson, ColorWritesRgbaInOrder) {
  EXPECT_EQ(json::to_compact(Rgba{10, 20, 30, 255}), R"({"r":10,"g":20,"b":30,"a":255})");
  EXPECT_EQ(json::read<Rgba>(R"({"a": 4, "b": 3, "g": 2, "r": 1})").value(), (Rgba{1, 2, 3, 4}));
  auto missing = json::read<Rgba>(R"({"r": 1, "g": 2, "b": 3})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "missing field `a`");
  auto big = json::read<Rgba>(R"({"r": 256, "g": 2, "b": 3, "a": 4})");
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message, "r must be a whole number from 0 to 255, got 256");
}

// The four ExtendMode names are exact and case-sensitive. A written value reads back to the same
// text, and a wrong case lists every accepted name.
TEST(RequestJson, ExtendModeNamesAreExact) {
  struct Case {
    std::string text;
    bool ok;
    ExtendMode want;
  };
  const std::vector<Case> cases = {
      {R"("Neither")", true, ExtendMode::Neither},
      {R"("Min")", true, ExtendMode::Min},
      {R"("Max")", true, ExtendMode::Max},
      {R"("Both")", true, ExtendMode::Both},
      {R"("min")", false, {}},
      {R"("BOTH")", false, {}},
  };
  for (const auto& c : cases) {
    auto got = json::read<ExtendMode>(c.text);
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*got, c.want) << c.text;
      EXPECT_EQ(json::to_compact(*got), c.text);
    } else {
      // substr(1, size - 2) strips the surrounding JSON quotes, leaving the bare name that the
      // error message quotes.
      EXPECT_EQ(got.error().message, "unknown variant `" + c.text.substr(1, c.text.size() - 2) +
                                         "`, expected one of `Neither`, `Min`, `Max`, `Both`");
    }
  }
  // Min reads back as ordinal 1, which fixes the declaration order of the enum as Neither, Min and
  // so on.
  EXPECT_EQ(static_cast<int>(*json::read<ExtendMode>(R"("Min")")), 1);
}

// Visual modes use snake_case names, and each name reads and writes symmetrically.
TEST(RequestJson, VisualModeNamesAreExact) {
  const std::vector<std::pair<ProductVisualMode, std::string>> names = {
      {ProductVisualMode::FilledMeteorology, "filled_meteorology"},
      {ProductVisualMode::UpperAirAnalysis, "upper_air_analysis"},
      {ProductVisualMode::OverlayAnalysis, "overlay_analysis"},
      {ProductVisualMode::SevereDiagnostic, "severe_diagnostic"},
      {ProductVisualMode::PanelMember, "panel_member"},
      {ProductVisualMode::ComparisonPanel, "comparison_panel"},
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& [mode, name] = names[i];
    // The enum value must equal the table index. Other tests rely on this when they loop casting 0
    // to 5 into ProductVisualMode.
    EXPECT_EQ(static_cast<std::size_t>(mode), i);
    EXPECT_EQ(json::to_compact(mode), "\"" + name + "\"");
    EXPECT_EQ(json::read<ProductVisualMode>("\"" + name + "\"").value(), mode);
  }
  // As with ExtendMode, matching is case-sensitive, so a capitalised name fails and the error
  // lists all six names in ordinal order.
  EXPECT_EQ(static_cast<int>(*json::read<ProductVisualMode>(R"("panel_member")")), 4);
  auto caps = json::read<ProductVisualMode>(R"("Panel_Member")");
  ASSERT_FALSE(caps.has_value());
  EXPECT_EQ(caps.error().message,
            "unknown variant `Panel_Member`, expected one of `filled_meteorology`, `upper_air_analysis`, "
            "`overlay_analysis`, `severe_diagnostic`, `panel_member`, `comparison_panel`");
}

// Compression names are lowercase only, and "Fast" with a capital letter is rejected.
TEST(RequestJson, PngCompressionNames) {
  EXPECT_EQ(json::read<PngCompression>(R"("default")").value(), PngCompression::Default);
  EXPECT_EQ(json::read<PngCompression>(R"("fast")").value(), PngCompression::Fast);
  EXPECT_EQ(json::read<PngCompression>(R"("fastest")").value(), PngCompression::Fastest);
  EXPECT_EQ(json::to_compact(PngCompression::Fastest), R"("fastest")");
  EXPECT_FALSE(json::read<PngCompression>(R"("Fast")").has_value());
}

}  // namespace
}  // namespace velmora_render
