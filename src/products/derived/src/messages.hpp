#pragma once
// Every message text of the derived products library, in one table with one row per value of
// DerivedMessage in enum order (checked below); "{}" stands for the next argument
// (velmora_core/error_kit.hpp).
#include <cstdint>
#include <string>

#include "velmora_core/error_kit.hpp"

namespace velmora_products::derived {

enum class DerivedMessage : std::uint8_t {
  UnsupportedRecipe,
  PlanFailed,
  SurfaceOnlyGotPressureRecipe,
  MissingDependency,
  MissingSlice,
  FieldNotComputed,
  PairUnavailable,
  SurfaceOnlyMissingPlanned,
  SurfaceOnlyMissingDecoded,
  HeavyFastestRefused,
  NoFastRoute,
  HeavyMustRenderCropped,
  Count
};

inline constexpr velmora_core::messages::Table<DerivedMessage> kDerivedMessages = {{
    {DerivedMessage::UnsupportedRecipe, "unsupported derived recipe '{}'"},  // the normalised text
    {DerivedMessage::PlanFailed, "{}: {}"},                                  // the slug as requested, the reason
    {DerivedMessage::SurfaceOnlyGotPressureRecipe, "surface-only derived compute received a pressure-dependent recipe"},
    {DerivedMessage::MissingDependency, "derived compute missing required dependency: {}"},
    {DerivedMessage::MissingSlice, "missing {} mb {} slice in HRRR pressure bundle"},  // level, quantity
    {DerivedMessage::FieldNotComputed, "derived field '{}' was not computed for requested recipe '{}'"},
    {DerivedMessage::PairUnavailable, "derived surface/pressure pair unavailable: {}"},
    {DerivedMessage::SurfaceOnlyMissingPlanned, "derived surface-only shared prepare missing planned surface bundle"},
    {DerivedMessage::SurfaceOnlyMissingDecoded, "derived surface-only shared prepare missing decoded surface bundle"},
    {DerivedMessage::HeavyFastestRefused,
     "recipe '{}' uses the cropped heavy ECAPE path; fastest mode will not fall back to canonical-derived compute"},
    {DerivedMessage::NoFastRoute,
     "recipe '{}' has no fast native/cheap route; fastest mode will not fall back to canonical-derived compute"},
    {DerivedMessage::HeavyMustRenderCropped, "heavy derived recipe '{}' must render through the cropped ECAPE path"},
}};
static_assert(velmora_core::messages::rows_in_order(kDerivedMessages));

constexpr const velmora_core::messages::Table<DerivedMessage>& message_table(DerivedMessage) {
  return kDerivedMessages;
}

}  // namespace velmora_products::derived
