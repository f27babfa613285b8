// Fetch records, the ensemble selector's text forms and the fetch layer's error texts.
#include <gtest/gtest.h>

#include <set>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/fetch.hpp"
#include "velmora_core/io_error.hpp"

namespace {

using velmora_core::CanonicalField;
using velmora_core::FieldSelector;
using velmora_core::VerticalSelector;
using velmora_io::Earth2EnsembleSelector;
using velmora_io::Earth2EnsembleStat;
using velmora_io::IoError;
using velmora_io::IoErrorKind;

// One row per selector with its three text forms: cache slug, filename slug and human label.
struct SlugCase {
  Earth2EnsembleSelector selector;
  const char* cache;
  const char* filename;
  const char* label;
};

// Member cache slugs zero-pad to at least three digits (7 gives "member007") and keep wider
// numbers whole (1234 gives "member1234"). Filename slugs are unpadded ("m7"). Statistic labels
// add an "ensemble " prefix, while their slugs are the bare lower-case name.
TEST(EnsembleSelectors, TextForms) {
  const SlugCase cases[] = {
      {Earth2EnsembleSelector::deterministic(), "deterministic", "deterministic", "deterministic"},
      {Earth2EnsembleSelector::member(0), "member000", "m0", "member 0"},
      {Earth2EnsembleSelector::member(7), "member007", "m7", "member 7"},
      {Earth2EnsembleSelector::member(50), "member050", "m50", "member 50"},
      {Earth2EnsembleSelector::member(1234), "member1234", "m1234", "member 1234"},
      {Earth2EnsembleSelector::member(65535), "member65535", "m65535", "member 65535"},
      {Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Mean), "mean", "mean", "ensemble mean"},
      {Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Std), "std", "std", "ensemble std"},
      {Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Min), "min", "min", "ensemble min"},
      {Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Max), "max", "max", "ensemble max"},
      {Earth2EnsembleSelector::statistic(Earth2EnsembleStat::P10), "p10", "p10", "ensemble p10"},
      {Earth2EnsembleSelector::statistic(Earth2EnsembleStat::P50), "p50", "p50", "ensemble p50"},
      {Earth2EnsembleSelector::statistic(Earth2EnsembleStat::P90), "p90", "p90", "ensemble p90"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.selector.cache_slug(), c.cache);
    EXPECT_EQ(c.selector.filename_slug(), c.filename);
    EXPECT_EQ(c.selector.label(), c.label);
  }
  // The debug form wraps the payload in the variant name: Member(7), Statistic(P90).
  EXPECT_EQ(velmora_io::debug_string(Earth2EnsembleSelector::member(7)), "Member(7)");
  EXPECT_EQ(velmora_io::debug_string(Earth2EnsembleSelector::statistic(Earth2EnsembleStat::P90)), "Statistic(P90)");
  // Parsing is case-sensitive: "p50" resolves, while "Mean" returns an empty optional.
  EXPECT_EQ(velmora_io::earth2_ensemble_stat_from_name("p50"), Earth2EnsembleStat::P50);
  EXPECT_FALSE(velmora_io::earth2_ensemble_stat_from_name("Mean").has_value());
}

// A default-constructed selector is deterministic, and member 0 is a distinct value from
// deterministic.
TEST(EnsembleSelectors, Equality) {
  EXPECT_EQ(Earth2EnsembleSelector(), Earth2EnsembleSelector::deterministic());
  EXPECT_EQ(Earth2EnsembleSelector::member(3), Earth2EnsembleSelector::member(3));
  EXPECT_NE(Earth2EnsembleSelector::member(3), Earth2EnsembleSelector::member(4));
  EXPECT_NE(Earth2EnsembleSelector::member(0), Earth2EnsembleSelector::deterministic());
  EXPECT_NE(Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Mean), Earth2EnsembleSelector::deterministic());
  EXPECT_NE(Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Mean),
            Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Std));
}

// Core and Model errors reuse their message unprefixed. The other string kinds add a prefix such
// as "cache error: ", and the debug forms nest the wrapped value.
TEST(IoErrors, EveryKindHasItsText) {
  // t2 has an empty product, which prints as Default with no suffix in its key. uh uses the
  // ensemble maximum, which appends ":ensemble_max" to its display key.
  FieldSelector t2{CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2), {}};
  FieldSelector uh{CanonicalField::UpdraftHelicity, VerticalSelector::height_above_ground_layer_m(2000, 5000),
                   velmora_core::FieldProduct::ensemble_maximum()};
  struct Case {
    IoError error;
    IoErrorKind kind;
    const char* text;
    const char* debug;
  };
  const Case cases[] = {
      {IoError::core(velmora_core::VelmoraError::invalid_grid_shape(3, 2)), IoErrorKind::Core,
       "invalid grid shape: nx=3, ny=2", "Core(InvalidGridShape { nx: 3, ny: 2 })"},
      {IoError::model("no download URLs for model 'x'"), IoErrorKind::Model, "no download URLs for model 'x'",
       "Model(\"no download URLs for model 'x'\")"},
      {IoError::download("all sources failed for hrrr f006: "), IoErrorKind::Download,
       "download client error: all sources failed for hrrr f006: ", "Download(\"all sources failed for hrrr f006: \")"},
      {IoError::cache("disk full"), IoErrorKind::Cache, "cache error: disk full", "Cache(\"disk full\")"},
      {IoError::grib("Parse error: short"), IoErrorKind::Grib, "grib error: Parse error: short",
       "Grib(\"Parse error: short\")"},
      {IoError::earth2_archive("archive file is missing: /a/b.nc"), IoErrorKind::Earth2Archive,
       "earth2 archive error: archive file is missing: /a/b.nc", "Earth2Archive(\"archive file is missing: /a/b.nc\")"},
      {IoError::field_not_found(t2), IoErrorKind::FieldNotFound,
       "field 'temperature@2m_agl' was not found in GRIB data",
       "FieldNotFound { selector: FieldSelector { field: Temperature, vertical: HeightAboveGroundMeters(2), "
       "product: Default } }"},
      {IoError::unsupported_structured_selector(uh), IoErrorKind::UnsupportedStructuredSelector,
       "selector 'updraft_helicity@2000-5000m_agl:ensemble_max' is not supported by structured GRIB extraction",
       "UnsupportedStructuredSelector { selector: FieldSelector { field: UpdraftHelicity, vertical: "
       "HeightAboveGroundLayerMeters { bottom_m: 2000, top_m: 5000 }, product: EnsembleMaximum } }"},
      {IoError::missing_grid_coordinates(t2), IoErrorKind::MissingGridCoordinates,
       "grid coordinates could not be derived for selector 'temperature@2m_agl'",
       "MissingGridCoordinates { selector: FieldSelector { field: Temperature, vertical: "
       "HeightAboveGroundMeters(2), product: Default } }"},
      {IoError::wrf("no such variable"), IoErrorKind::Wrf, "wrf error: no such variable", "Wrf(\"no such variable\")"},
  };
  // As with the core errors, the set size must equal kIoErrorKindCount, so every kind needs a row.
  std::set<IoErrorKind> covered;
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(velmora_io::to_string(c.error), c.text);
    EXPECT_EQ(velmora_io::debug_string(c.error), c.debug);
    covered.insert(c.kind);
  }
  EXPECT_EQ(covered.size(), velmora_io::kIoErrorKindCount);
  // message() is dereferenced for a string kind. selector()->key() uses underscores
  // ("temperature_2m_agl") where the display text uses '@'.
  EXPECT_EQ(*IoError::cache("x").message(), "x");
  EXPECT_EQ(IoError::field_not_found(t2).selector()->key(), "temperature_2m_agl");
  // Equality includes the kind, so the same text under cache and grib compares unequal.
  EXPECT_EQ(IoError::cache("x"), IoError::cache("x"));
  EXPECT_NE(IoError::cache("x"), IoError::grib("x"));
}

// FetchRequest equality covers every field. An optional ensemble selector that holds deterministic
// differs from one that is absent.
TEST(FetchRecords, CompareByEveryField) {
  velmora_io::FetchRequest a;
  // CycleSpec::make returns a checked result; value() assumes the date and hour pass validation.
  a.request = velmora_core::ModelRunRequest{velmora_core::ModelId::Aifs,
                                            velmora_core::CycleSpec::make("20240601", 6).value(), 6, "oper"};
  a.source_override = velmora_core::SourceId::Earth2Archive;
  a.variable_patterns = {"TMP:2 m above ground"};
  velmora_io::FetchRequest b = a;
  EXPECT_EQ(a, b);
  b.earth2_ensemble = Earth2EnsembleSelector::deterministic();
  EXPECT_NE(a, b);  // present and absent differ
  b.earth2_ensemble.reset();
  b.variable_patterns.clear();
  // With the ensemble restored, clearing the pattern list alone still breaks equality.
  EXPECT_NE(a, b);

  // A result built with empty bytes keeps them empty.
  velmora_io::FetchResult result{velmora_core::SourceId::Earth2Archive, "file:///archive/aifs.nc", {}};
  EXPECT_TRUE(result.bytes.empty());
  // The third probe field is left empty with std::nullopt while the source is still marked
  // available.
  velmora_io::ProbeResult probe{velmora_core::SourceId::Nomads, "https://x/y.grib2", std::nullopt, true};
  EXPECT_TRUE(probe.available);
}

// A default-constructed request's cycle date passes validate_cycle_date, and its hour is 0.
TEST(FetchRecords, DefaultCycleHoldsAValidDate) {
  velmora_io::FetchRequest request;
  EXPECT_TRUE(velmora_core::validate_cycle_date(request.request.cycle.date_yyyymmdd()).has_value());
  EXPECT_EQ(request.request.cycle.date_yyyymmdd(), "19700101");
  EXPECT_EQ(request.request.cycle.hour_utc(), 0);
}

}  // namespace
