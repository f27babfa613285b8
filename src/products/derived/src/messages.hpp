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
  MissingComputeRoute,
  WorkerPanicked,
  UnknownPanic,
  HeavyMissingField,
  NativePlannerMissedFetch,
  NativeFetchMissing,
  NativeFieldNotFound,
  NativeWrfUnavailable,
  NativeEmptyDomain,
  NativeProjectionMissing,
  NativeUnsupported,
  NoGridPrepared,
  NoProjectionPrepared,
  RendererMissedRecipe,
  BatchSurfaceOnlyMissingPlanned,
  BatchSurfaceOnlyMissingDecoded,
  PrecomputedEmptyDomain,
  InvalidCycleDate,
  InvalidCycleHour,
  RrfsMissingSurface,
  RrfsMissingPressure,
  RrfsEmptyDomain,
  LaneFailed,
  HeavyMissingNativeCape,
  NativeFetchFailed,
  NativeMessageNotFound,
  NativeHeldElsewhere,
  InputMissingSurface,
  InputHeldElsewhere,
  LevelLeftOut,
  LevelLeftOutHeldElsewhere,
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
    {DerivedMessage::MissingComputeRoute, "missing compute source route for '{}'"},
    {DerivedMessage::WorkerPanicked, "render worker panicked: {}"},
    {DerivedMessage::UnknownPanic, "unknown panic"},
    {DerivedMessage::HeavyMissingField, "heavy derived ECAPE renderer missing field for recipe '{}'"},
    {DerivedMessage::NativePlannerMissedFetch, "native thermo planner missed fetch for '{}' ({})"},
    {DerivedMessage::NativeFetchMissing, "native thermo fetch missing for {}"},
    {DerivedMessage::NativeFieldNotFound, "native derived field '{}' not found in {}"},
    {DerivedMessage::NativeWrfUnavailable, "WRF netCDF support is not available in this build"},
    {DerivedMessage::NativeEmptyDomain, "requested native derived crop produced an empty domain"},
    {DerivedMessage::NativeProjectionMissing, "native thermo projection missing during main render"},
    {DerivedMessage::NativeUnsupported, "recipe '{}' does not support native derived rendering"},
    {DerivedMessage::NoGridPrepared, "derived render requested but no grid was prepared"},
    {DerivedMessage::NoProjectionPrepared, "derived render requested but no projection was prepared"},
    {DerivedMessage::RendererMissedRecipe, "derived renderer missed recipe '{}'"},
    {DerivedMessage::BatchSurfaceOnlyMissingPlanned, "derived surface-only compute missing planned surface bundle"},
    {DerivedMessage::BatchSurfaceOnlyMissingDecoded, "derived surface-only compute missing decoded surface bundle"},
    {DerivedMessage::PrecomputedEmptyDomain, "derived projected crop for domain '{}' produced an empty domain"},
    {DerivedMessage::InvalidCycleDate, "invalid cycle date '{}', expected YYYYMMDD"},
    {DerivedMessage::InvalidCycleHour, "invalid cycle hour {}, expected 0..23"},
    {DerivedMessage::RrfsMissingSurface, "rrfs derived crop path missing surface bundle"},
    {DerivedMessage::RrfsMissingPressure, "rrfs derived crop path missing pressure bundle"},
    {DerivedMessage::RrfsEmptyDomain, "rrfs derived projected crop for domain '{}' produced an empty domain"},
    {DerivedMessage::LaneFailed, "derived lane failed: {}"},
    // the recipe slug, the ".idx" pattern of the message
    {DerivedMessage::HeavyMissingNativeCape,
     "heavy derived ECAPE renderer missing field for recipe '{}': the surface file holds no {} message"},
    {DerivedMessage::NativeFetchFailed, "native thermo fetch missing for {}: {}"},  // the slug, the download's failure
    // the slug, the product fetched, the candidate's label
    {DerivedMessage::NativeMessageNotFound, "native derived field '{}' not found in {}: the file holds no {} message"},
    // the candidate's label, what the file holds (velmora_io::other_run_hour_text)
    {DerivedMessage::NativeHeldElsewhere, "GRIB message for {}: {}"},
    // the slug, the message as inventories name it ("UGRD:10 m above ground")
    {DerivedMessage::InputMissingSurface, "derived recipe '{}' missing input: the surface file holds no {} message"},
    // the slug, the message, what the file holds (velmora_io::other_run_hour_text and where it came from)
    {DerivedMessage::InputHeldElsewhere, "derived recipe '{}' missing input: GRIB message for {}: {}"},
    // the slug, the level in hPa, the message ("HGT:500 mb")
    {DerivedMessage::LevelLeftOut,
     "derived recipe '{}' reads {} mb, left out of the pressure volume: the pressure file holds no {} message"},
    // the slug, the level in hPa, the message, what the file holds
    {DerivedMessage::LevelLeftOutHeldElsewhere,
     "derived recipe '{}' reads {} mb, left out of the pressure volume: GRIB message for {}: {}"},
}};
static_assert(velmora_core::messages::rows_in_order(kDerivedMessages));

constexpr const velmora_core::messages::Table<DerivedMessage>& message_table(DerivedMessage) {
  return kDerivedMessages;
}

}  // namespace velmora_products::derived
