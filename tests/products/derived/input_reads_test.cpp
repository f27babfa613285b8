// What a derived recipe reads, tried against the computation itself: the analytic pair with one
// isobaric level left out of every volume (or one surface field NaN at every point), named as the
// decoders name it. Every recipe the rules let through computes its map's member bit for bit as
// from the whole pair; those they block are blocked naming the gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../../../src/products/derived/src/input_reads.hpp"
#include "synthetic.hpp"
#include "velmora_core/text.hpp"
#include "velmora_products/derived/compute.hpp"
#include "velmora_products/derived/style.hpp"

namespace {

using namespace velmora_products::derived;
using velmora_volumes::InputGap;
using velmora_volumes::SurfaceInput;
using D = DerivedRecipe;

// Byte comparison, stricter than ==. Two NaNs with equal bits match, while 0.0 and -0.0 do not.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Every recipe row not marked heavy, in derived_recipe_rows order.
std::vector<D> light_recipes() {
  std::vector<D> out;
  for (const auto& row : derived_recipe_rows())
    if (!row.heavy) out.push_back(row.recipe);
  return out;
}

// The pair without level k in any volume.
derived_test::Pair without_level(const derived_test::Pair& full, std::size_t k) {
  // A full copy, then the level is cut out of the level list and out of each volume.
  derived_test::Pair out = full;
  auto& p = out.pressure;
  // Points per level. Each volume stores level k in the block [k * n, (k + 1) * n).
  const std::size_t n = full.surface.nx * full.surface.ny;
  p.pressure_levels_hpa.erase(p.pressure_levels_hpa.begin() + static_cast<std::ptrdiff_t>(k));
  // Erasing one contiguous block per volume removes level k and shifts the higher levels down by
  // one, keeping the level-major layout.
  for (auto* v : {&p.temperature_c_3d, &p.qvapor_kgkg_3d, &p.u_ms_3d, &p.v_ms_3d, &p.gh_m_3d})
    v->erase(v->begin() + static_cast<std::ptrdiff_t>(k * n), v->begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
  return out;
}

// Each recipe not blocked computes its member as from the whole pair; returns the blocked ones.
std::vector<D> check_unblocked_are_unchanged(const derived_test::Pair& full, const derived_test::Pair& partial,
                                             std::span<const InputGap> surface_gaps,
                                             std::span<const InputGap> pressure_gaps, const std::string& label) {
  const std::vector<D> recipes = light_recipes();
  // Gets each light recipe whose reads meet a gap, paired with its reason. The partial fields are
  // passed too, so the check can look at what is actually there.
  const auto blocked =
      detail::recipes_reading_gaps(recipes, surface_gaps, pressure_gaps, &partial.surface, &partial.pressure);
  std::vector<D> out, drawn;
  for (const auto& [r, reason] : blocked) {
    out.push_back(r);
    // Each reason must begin with "derived recipe '<slug>' ", so that it names the blocked recipe.
    EXPECT_EQ(reason.rfind("derived recipe '" + std::string(slug(r)) + "' ", 0), 0u) << label << ": " << reason;
  }
  // The drawn recipes are the complement of the blocked ones.
  for (const D r : recipes)
    if (std::find(out.begin(), out.end(), r) == out.end()) drawn.push_back(r);
  auto whole = compute_derived_fields_generic(full.surface, full.pressure, recipes);
  // The partial pair is computed with only the drawn recipes. A failure here means the rules let
  // through a recipe that cannot run.
  auto part = compute_derived_fields_generic(partial.surface, partial.pressure, drawn);
  EXPECT_TRUE(whole.has_value()) << label;
  EXPECT_TRUE(part.has_value()) << label << ": " << (part ? "" : to_string(part.error()));
  // Stops before the member comparison if either computation failed, since it would dereference
  // the missing result.
  if (!whole || !part) return out;
  for (const D r : drawn) {
    // Maps the recipe to its style row's member index, then to the kMembers pointer for that
    // member.
    const auto member = DerivedComputedFields::kMembers[derived_style_row(r)->member].member;
    // A drawn recipe must fill its member, and that member must match the whole-pair run to the
    // bit.
    EXPECT_TRUE(((*part).*member) && same_bits(*((*whole).*member), *((*part).*member)))
        << label << ": " << slug(r) << " changed";
  }
  return out;
}

bool has(const std::vector<D>& list, D r) { return std::find(list.begin(), list.end(), r) != list.end(); }

// On a 7 x 6 grid, each level is removed in turn, with a gap named "TMP:<level> mb" for it.
TEST(InputReads, LevelsLeftOutBlockTheRecipesThatReadThemAlone) {
  const auto full = derived_test::analytic_pair(7, 6);
  const auto& levels = full.pressure.pressure_levels_hpa;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    const std::string label = velmora_core::text::format_float(levels[k]) + " hPa";
    const auto partial = without_level(full, k);
    // A pressure gap carries no surface input, only the level and the message; its detail is
    // empty.
    const InputGap gap{std::nullopt, levels[k], "TMP:" + velmora_core::text::format_float(levels[k]) + " mb", {}};
    const std::vector<D> blocked = check_unblocked_are_unchanged(full, partial, {}, {&gap, 1}, label);
    // The parcels lift through every level.
    EXPECT_TRUE(has(blocked, D::Mucape)) << label;
    // Each advection is blocked exactly when its own level is the one removed.
    EXPECT_EQ(has(blocked, D::TemperatureAdvection700mb), levels[k] == 700.0) << label;
    EXPECT_EQ(has(blocked, D::TemperatureAdvection850mb), levels[k] == 850.0) << label;
    // The 700-500 hPa lapse rate reads the levels bracketing 700 and 500 hPa.
    EXPECT_EQ(has(blocked, D::LapseRate700500), levels[k] >= 500.0 && levels[k] <= 850.0) << label;
    // A 2 m recipe is never blocked by a missing pressure level.
    EXPECT_FALSE(has(blocked, D::Vpd2m)) << label;
  }
  // Above 6 km every column has reached its depth, and above 500 hPa the lifted index's: the
  // top level blocks none of them.
  const auto top = check_unblocked_are_unchanged(full, without_level(full, levels.size() - 1), {},
                                                 std::vector<InputGap>{{std::nullopt, 100.0, "TMP:100 mb", {}}}, "top");
  for (const D r : {D::LiftedIndex, D::LapseRate03km, D::BulkShear01km, D::BulkShear06km, D::Srh01km, D::Srh03km})
    EXPECT_FALSE(has(top, r)) << slug(r);
  // 925 hPa is within the lowest kilometre of every column.
  const auto low = check_unblocked_are_unchanged(full, without_level(full, 1), {},
                                                 std::vector<InputGap>{{std::nullopt, 925.0, "TMP:925 mb", {}}}, "925");
  for (const D r : {D::LiftedIndex, D::LapseRate03km, D::BulkShear01km, D::Srh01km})
    EXPECT_TRUE(has(low, r)) << slug(r);
}

// No gaps are passed, yet the 850 hPa advection is blocked because the supplied volumes lack that
// level. The reason is the computation's own error text, with no recipe prefix. The 700 hPa
// advection, whose level is present, passes.
TEST(InputReads, AnAdvectionLevelTheFileDoesNotHaveBlocksItsRecipe) {
  const auto full = derived_test::analytic_pair(4, 3, {1000, 925, 700, 500, 300});
  const std::vector<D> recipes{D::TemperatureAdvection700mb, D::TemperatureAdvection850mb};
  const auto blocked = detail::recipes_reading_gaps(recipes, {}, {}, &full.surface, &full.pressure);
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0].first, D::TemperatureAdvection850mb);
  EXPECT_EQ(blocked[0].second, "missing 850 mb temperature slice in HRRR pressure bundle");
}

// (surface input, the recipes that must be blocked, the recipes that must be drawn)
struct SurfaceCase {
  SurfaceInput input;
  // Selects the surface vector that the case fills with NaN.
  std::vector<double> velmora_volumes::SurfaceFields::*field;
  std::vector<D> blocked;
  std::vector<D> drawn;
};

TEST(InputReads, ASurfaceFieldLeftOutBlocksTheRecipesThatReadIt) {
  const auto full = derived_test::analytic_pair(7, 6);
  using S = velmora_volumes::SurfaceFields;
  // The lists are not exhaustive: a recipe in neither list is checked only by the unchanged-member
  // rule in the helper. Surface pressure blocks the 700 hPa advection along with the parcels, the
  // shear and VPD.
  const SurfaceCase cases[] = {
      {SurfaceInput::UWind10m,
       &S::u10_ms,
       {D::BulkShear01km, D::Srh03km, D::StpFixed, D::WindChill2m, D::ThetaE2m10mWinds, D::FireWeatherComposite},
       {D::Sbcape, D::LapseRate700500, D::LapseRate03km, D::Vpd2m, D::HeatIndex2m, D::TemperatureAdvection850mb}},
      {SurfaceInput::Humidity2m,
       &S::q2_kgkg,
       {D::Sbcape, D::Dcape, D::LiftedIndex, D::Vpd2m, D::Ehi01km},
       {D::WindChill2m, D::BulkShear06km, D::Srh01km, D::LapseRate700500, D::TemperatureAdvection700mb}},
      {SurfaceInput::Temperature2m,
       &S::t2_k,
       {D::Mlcape, D::LapseRate03km, D::WindChill2m, D::Wetbulb2m},
       {D::BulkShear01km, D::Srh03km, D::LapseRate700500, D::TemperatureAdvection850mb}},
      {SurfaceInput::SurfacePressure,
       &S::psfc_pa,
       {D::Sbcape, D::BulkShear01km, D::TemperatureAdvection700mb, D::Vpd2m},
       {D::LapseRate700500, D::WindChill2m}},
  };
  for (const SurfaceCase& c : cases) {
    derived_test::Pair partial = full;
    // A reference into the copy, so the fill changes only the partial pair.
    auto& values = partial.surface.*(c.field);
    std::fill(values.begin(), values.end(), std::numeric_limits<double>::quiet_NaN());
    // A surface gap: no level, and a message taken from the input itself.
    const InputGap gap{c.input, std::nullopt, std::string(velmora_volumes::surface_input_message(c.input)), {}};
    const std::string label(velmora_volumes::surface_input_message(c.input));
    const auto blocked = check_unblocked_are_unchanged(full, partial, {&gap, 1}, {}, label);
    // Each recipe listed as reading the field must be among the blocked.
    for (const D r : c.blocked) EXPECT_TRUE(has(blocked, r)) << label << " " << slug(r);
    for (const D r : c.drawn) EXPECT_FALSE(has(blocked, r)) << label << " " << slug(r);
  }
  const InputGap held{SurfaceInput::Temperature2m, std::nullopt, "TMP:2 m above ground",
                      "the file holds run 2026-06-15 18Z hour 3, not the requested run 2026-06-15 18Z hour 0"};
  // With no fields passed, only the gap decides. The message is built as the recipe slug, "missing
  // input: GRIB message for", the gap's message and then its detail.
  const auto named = detail::recipes_reading_gaps(std::vector<D>{D::WindChill2m}, {&held, 1}, {}, nullptr, nullptr);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].second,
            "derived recipe 'wind_chill_2m' missing input: GRIB message for TMP:2 m above ground: the file holds run "
            "2026-06-15 18Z hour 3, not the requested run 2026-06-15 18Z hour 0");
}

}  // namespace
