#pragma once
// Every message text of the derived products library, in one table with one row per value of
// DerivedMessage in enum order (checked below); "{}" stands for the next argument
// (velmora_core/error_kit.hpp).
#include <cstdint>
#include <string>

#include "velmora_core/error_kit.hpp"

namespace velmora_products::derived {

enum class DerivedMessage : std::uint8_t {
  SurfaceOnlyGotPressureRecipe,
  MissingDependency,
  MissingSlice,
  FieldNotComputed,
  CropWindowMismatch,
  NoFastRoute,
  DerivedLaneFailed,
  Count
};

inline constexpr velmora_core::messages::Table<DerivedMessage> kDerivedMessages = {{
    {DerivedMessage::SurfaceOnlyGotPressureRecipe, "surface-only derived compute received a pressure-dependent recipe"},
    {DerivedMessage::MissingDependency, "derived compute missing required dependency: {}"},
    {DerivedMessage::MissingSlice, "missing {} mb {} slice in HRRR pressure bundle"},  // level, quantity
    {DerivedMessage::FieldNotComputed, "derived field '{}' was not computed for requested recipe '{}'"},
    {DerivedMessage::CropWindowMismatch, "derived crop window {} does not fit a {} x {} grid"},
    {DerivedMessage::NoFastRoute, "{}"},
    {DerivedMessage::DerivedLaneFailed, "derived lane failed: {}"},
}};
static_assert(velmora_core::messages::rows_in_order(kDerivedMessages));

constexpr const velmora_core::messages::Table<DerivedMessage>& message_table(DerivedMessage) {
  return kDerivedMessages;
}

}  // namespace velmora_products::derived
