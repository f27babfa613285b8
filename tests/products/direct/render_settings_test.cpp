// The operator settings of the direct render stage: barb width and length, streamlines, barb and
// streamline densities, crop margins and render workers, each read at use.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "env_guard.hpp"
#include "velmora_products/direct/batch_render.hpp"
#include "velmora_products/direct/domain_crop.hpp"
#include "velmora_products/direct/layer_caches.hpp"
#include "velmora_products/direct/render_request.hpp"

namespace {

namespace vd = velmora_products::direct;
using velmora_presentation::PresentationVariant;

struct UnsignedCase {
  std::optional<std::string> text;
  std::uint64_t expected;
};

// Unset, zero or unreadable text falls back to 1, and anything above 8 is cut to 8 (12 gives 8); a
// leading plus and surrounding blanks are accepted, so "+3" gives 3 and " 5 " gives 5.
TEST(DirectRenderSettings, BarbWidthDefaultsToOneAndIsCutAtEight) {
  for (const UnsignedCase& c : std::initializer_list<UnsignedCase>{
           {std::nullopt, 1}, {"0", 1}, {"abc", 1}, {"12", 8}, {"+3", 3}, {" 5 ", 5}, {"8", 8}}) {
    ScopedEnv env("VELMORA_BARB_WIDTH", c.text);
    EXPECT_EQ(vd::barb_width_setting(), c.expected) << c.text.value_or("<unset>");
  }
}

// Readable lengths are held to 6..48 pixels (3 gives 6, 100 gives 48). Zero, negative, infinite,
// NaN or unreadable text falls back to the default 17 instead, so -5 gives 17, not 6.
TEST(DirectRenderSettings, BarbLengthDefaultsTo17AndIsClamped) {
  const std::initializer_list<std::pair<std::optional<std::string>, double>> cases = {
      {std::nullopt, 17.0}, {"3", 6.0},    {"100", 48.0}, {"-5", 17.0},    {"0", 17.0},
      {"inf", 17.0},        {"nan", 17.0}, {"x", 17.0},   {" 20.5 ", 20.5}};
  for (const auto& [text, expected] : cases) {
    ScopedEnv env("VELMORA_BARB_LENGTH_PX", text);
    EXPECT_EQ(vd::barb_length_setting(), expected) << text.value_or("<unset>");
  }
}

// Text is trimmed and read without regard to case, and maps to one of three states. " TRUE " and
// "force" give On, "Off" and "0" give Off. An unknown word, an empty value or an unset variable
// gives Automatic.
TEST(DirectRenderSettings, StreamlineWordsAreTrimmedAndCaseFree) {
  const std::initializer_list<std::pair<std::optional<std::string>, vd::StreamlineSetting>> cases = {
      {std::nullopt, vd::StreamlineSetting::Automatic},
      {" TRUE ", vd::StreamlineSetting::On},
      {"force", vd::StreamlineSetting::On},
      {"Off", vd::StreamlineSetting::Off},
      {"0", vd::StreamlineSetting::Off},
      {"maybe", vd::StreamlineSetting::Automatic},
      {"", vd::StreamlineSetting::Automatic}};
  for (const auto& [text, expected] : cases) {
    ScopedEnv env("VELMORA_WIND_STREAMLINES", text);
    EXPECT_EQ(vd::streamline_setting(), expected) << text.value_or("<unset>");
  }
}

// One table serves both density readers. 8 is cut to 4 and 0.1 raised to 0.25, while zero,
// negative or unreadable text gives the default 1.0.
TEST(DirectRenderSettings, DensitiesDefaultToOneAndAreClamped) {
  const std::initializer_list<std::pair<std::optional<std::string>, double>> cases = {
      {std::nullopt, 1.0}, {"2", 2.0}, {"8", 4.0}, {"0", 1.0}, {"-1", 1.0}, {"abc", 1.0}, {"0.1", 0.25}, {" 0.5", 0.5}};
  for (const auto& [text, expected] : cases) {
    // Both variables get the same text, so each case checks the barb and the streamline reader
    // against one expected value.
    ScopedEnv barb("VELMORA_BARB_DENSITY", text);
    ScopedEnv stream("VELMORA_STREAMLINE_DENSITY", text);
    EXPECT_EQ(vd::barb_density_setting(), expected) << text.value_or("<unset>");
    EXPECT_EQ(vd::streamline_density_setting(), expected) << text.value_or("<unset>");
  }
}

// Unlike the barb width, 0 is kept here as a real pad of 0 cells. Negative, empty, unreadable or a
// lone "+" falls back to 6. The largest 64-bit value is accepted, and one past it overflows and
// also gives 6.
TEST(DirectRenderSettings, DomainCropPadReadsPlainUnsignedNumbers) {
  for (const UnsignedCase& c : std::initializer_list<UnsignedCase>{{std::nullopt, 6},
                                                                   {"0", 0},
                                                                   {"+8", 8},
                                                                   {" 8", 8},
                                                                   {"8 ", 8},
                                                                   {"-1", 6},
                                                                   {"abc", 6},
                                                                   {"", 6},
                                                                   {"+", 6},
                                                                   {"18446744073709551615", 18446744073709551615ULL},
                                                                   {"18446744073709551616", 6}}) {
    ScopedEnv env("VELMORA_DOMAIN_CROP_PAD_CELLS", c.text);
    EXPECT_EQ(vd::domain_crop_pad_cells(), c.expected) << c.text.value_or("<unset>");
  }
}

// Unlike the domain crop pad, 0 here means the default of 1000 cells, as does unset or unreadable
// text.
TEST(DirectRenderSettings, InverseRasterPadZeroMeansTheDefault) {
  for (const UnsignedCase& c :
       std::initializer_list<UnsignedCase>{{std::nullopt, 1000}, {"0", 1000}, {"10", 10}, {"x", 1000}}) {
    ScopedEnv env("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", c.text);
    EXPECT_EQ(vd::inverse_raster_crop_pad_cells(), c.expected) << c.text.value_or("<unset>");
  }
}

// The default depends on the presentation variant: 12 degrees for Automatic and 18 for
// FixedLambert. Zero, negative, infinite or unreadable text keeps that default.
TEST(DirectRenderSettings, GeographicPadDegreesArePositiveFiniteReals) {
  for (const std::optional<std::string>& text :
       {std::optional<std::string>{}, std::optional<std::string>{"0"}, std::optional<std::string>{"-3"},
        std::optional<std::string>{"inf"}, std::optional<std::string>{"x"}}) {
    ScopedEnv env("VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG", text);
    EXPECT_EQ(vd::geographic_domain_crop_pad_deg(PresentationVariant::Automatic), 12.0);
    EXPECT_EQ(vd::geographic_domain_crop_pad_deg(PresentationVariant::FixedLambert), 18.0);
  }
  // A positive finite value replaces the default, here for the Automatic variant.
  ScopedEnv env("VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG", "6");
  EXPECT_EQ(vd::geographic_domain_crop_pad_deg(PresentationVariant::Automatic), 6.0);
}

// Unlike the other readers, this one returns no value instead of a default for unset, zero,
// negative, empty or unreadable text. A leading plus or blank is still accepted.
TEST(DirectRenderSettings, RenderThreadsAcceptOnlyPlainPositiveNumbers) {
  const std::initializer_list<std::pair<std::optional<std::string>, std::optional<std::size_t>>> cases = {
      {std::nullopt, std::nullopt}, {"+3", 3},          {" 8", 8}, {"-2", std::nullopt}, {"0", std::nullopt},
      {"abc", std::nullopt},        {"", std::nullopt}, {"4", 4}};
  for (const auto& [text, expected] : cases) {
    ScopedEnv env("VELMORA_RENDER_THREADS", text);
    EXPECT_EQ(vd::render_threads_setting(), expected) << text.value_or("<unset>");
  }
}

// With 3 threads set, the worker count is the smaller of the setting and the recipe count, but at
// least 1: 0 and 1 recipes give 1, 2 give 2, and 10 give 3.
TEST(DirectRenderSettings, WorkerCountIsCutToTheRecipesAndOneRecipeRendersInOrder) {
  ScopedEnv env("VELMORA_RENDER_THREADS", "+3");
  EXPECT_EQ(vd::direct_render_worker_count(1), 1u);
  EXPECT_EQ(vd::direct_render_worker_count(0), 1u);
  EXPECT_EQ(vd::direct_render_worker_count(2), 2u);
  EXPECT_EQ(vd::direct_render_worker_count(10), 3u);
  // With the variable unset, a large recipe count is cut only by default_render_threads, which is
  // at least 1.
  ScopedEnv unset("VELMORA_RENDER_THREADS", std::nullopt);
  EXPECT_EQ(vd::direct_render_worker_count(1000), vd::default_render_threads());
  EXPECT_GE(vd::default_render_threads(), 1u);
}

}  // namespace
