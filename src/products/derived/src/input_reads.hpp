#pragma once
// What each derived recipe reads of the surface and pressure volumes, and the recipes that a
// decode's gaps (velmora_volumes/input_gaps.hpp) leave without an input: a recipe that reads a
// gap is blocked naming it; one that does not is computed as from the whole file, its map the
// same.
//
// Surface inputs: the 2 m thermodynamics read the surface pressure, 2 m temperature and 2 m
// humidity (wind chill the temperature alone) and, with a wind in them (theta-e's barbs, the fire
// weather composite, the apparent temperature, wind chill), the 10 m wind; the parcel and column
// recipes read the pressure, temperature and humidity; the wind layers the pressure and the 10 m
// wind (their columns start at the ground); the advection the pressure (its ground); the heavy
// recipes all five.
//
// Isobaric levels: a level left out of the pressure volume is read
// - by the parcels (CAPE, CIN, LCL), DCAPE, the composites on them and the heavy recipes, which
//   lift through the whole column: always;
// - by a recipe on the column up to a height above ground (the 0-3 km lapse rate to 3 km, the bulk
//   shears to 1 and 6 km, both helicities to 6 km, the depth of their storm motion) at a point
//   unless a level below it is above the ground there and already reaches that height (with
//   finite winds, for the wind layers): the column is read up to its first level at or above the
//   height, and the levels below that one are the whole file's;
// - by the lifted index at a point unless it lies under the ground there or a level below it,
//   above the ground, is at or above 500 hPa (the column is read up to 500 hPa);
// - by the 700-500 hPa lapse rate when it is one of the two levels that bracket 700 or 500 hPa
//   among the whole file's levels (the kept ones and those left out);
// - by an advection when it is that advection's level.
// Where the rule cannot tell (a point without surface pressure), the level is read.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora_products/derived/recipe.hpp"
#include "velmora_products/derived/request.hpp"
#include "velmora_volumes/input_gaps.hpp"
#include "velmora_volumes/pressure.hpp"
#include "velmora_volumes/surface.hpp"

namespace velmora_products::derived::detail {

// The recipes of `recipes` that read a gap, each with the blocker reason naming the first gap it
// reads (its surface gaps first, then the levels left out, highest pressure first). `surface`
// and `pressure` are the volumes the recipes would be computed on (the domain's cut or the
// whole grid); without `pressure` (heavy recipes, or no level gap) every left-out level counts as
// read.
std::vector<std::pair<DerivedRecipe, std::string>> recipes_reading_gaps(
    std::span<const DerivedRecipe> recipes, std::span<const velmora_volumes::InputGap> surface_gaps,
    std::span<const velmora_volumes::InputGap> pressure_gaps, const velmora_volumes::SurfaceFields* surface,
    const velmora_volumes::PressureFields* pressure);

// The heavy recipes and the recipes of `compute` that need the pressure set, each with `reason`.
std::vector<std::pair<DerivedRecipe, std::string>> recipes_reading_pressure(std::span<const DerivedRecipe> compute,
                                                                            std::span<const DerivedRecipe> heavy,
                                                                            const std::string& reason);

// The route of a recipe a batch blocks for want of its input: "blocked_no_fast_route" in fastest
// mode, else "canonical_derived".
DerivedSourceRoute input_blocker_route(const DerivedBatchRequest& request) noexcept;

// Each blocked recipe taken out of `lists` (compute, heavy, planned) and added to `blockers`.
void block_recipes(const std::vector<std::pair<DerivedRecipe, std::string>>& blocked, DerivedSourceRoute route,
                   std::span<std::vector<DerivedRecipe>* const> lists, std::vector<DerivedRecipeBlocker>& blockers);

}  // namespace velmora_products::derived::detail
