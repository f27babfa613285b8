#pragma once
// Every message text of the direct products library, in one table with one row per value of
// DirectMessage in enum order (checked below); "{}" stands for the next argument
// (velmora_core/error_kit.hpp), and a call's argument count is checked at compile time.
#include <cstdint>
#include <string>

#include "velmora_core/error_kit.hpp"

namespace velmora_products::direct {

enum class DirectMessage : std::uint8_t {
  UnknownRecipe,
  RecipeNotSupported,
  SelectorlessPlanField,
  FetchFailed,
  PlannerMissedFetch,
  CompositeComponentMissing,
  FilledSelectorMissing,
  ContourSelectorMissing,
  BarbSelectorMissing,
  CacheStoreFailed,
  MissingRuntimeTruth,
  FilledSelectorUnbound,
  MissingFilledSelector,
  MissingComponentRecipe,
  ComponentSelectorUnbound,
  MissingComponentSelector,
  RecipeFailedInWorker,
  WorkerPanicked,
  PlannerMustLoad,
  SelectorHeldElsewhere,
  Count
};

inline constexpr velmora_core::messages::Table<DirectMessage> kDirectMessages = {{
    {DirectMessage::UnknownRecipe, "unknown recipe '{}'"},                                // the slug as requested
    {DirectMessage::RecipeNotSupported, "plot recipe '{}' is not supported for {}: {}"},  // slug, model slug, reason
    {DirectMessage::SelectorlessPlanField, "plot recipe fetch plan only returns selector-backed fields"},
    // fetch product, the key's source variant name, the stored failure text
    {DirectMessage::FetchFailed, "direct fetch failed for canonical family '{}' from {}: {}"},
    {DirectMessage::PlannerMissedFetch, "direct planner missed fetch for canonical family '{}'"},
    // component slug, selector key
    {DirectMessage::CompositeComponentMissing, "composite component '{}' missing selector {}"},
    {DirectMessage::FilledSelectorMissing, "missing GRIB message for filled selector {}"},    // selector key
    {DirectMessage::ContourSelectorMissing, "missing GRIB message for contour selector {}"},  // selector key
    {DirectMessage::BarbSelectorMissing, "missing GRIB message for wind barb selector {}"},   // selector key
    // selector key, fetch product, the store error (one standard-error line; the field is still used)
    {DirectMessage::CacheStoreFailed,
     "  direct selected-field cache store failed for {} of '{}'; the decoded field is used: {}"},
    {DirectMessage::MissingRuntimeTruth, "missing direct fetch runtime truth for canonical family '{}'"},
    {DirectMessage::FilledSelectorUnbound, "recipe filled field missing selector binding"},
    {DirectMessage::MissingFilledSelector, "missing filled selector {}"},  // selector display text
    {DirectMessage::MissingComponentRecipe, "missing component recipe '{}'"},
    {DirectMessage::ComponentSelectorUnbound, "component recipe filled field missing selector binding"},
    {DirectMessage::MissingComponentSelector, "missing component selector {}"},  // selector display text
    {DirectMessage::RecipeFailedInWorker, "failed rendering recipe '{}': {}"},   // catalogue slug, message
    {DirectMessage::WorkerPanicked, "parallel direct render worker panicked"},
    {DirectMessage::PlannerMustLoad, "planner must load bundles when direct is requested"},
    // selector key, what the file holds instead (velmora_io/run_hour.hpp)
    {DirectMessage::SelectorHeldElsewhere, "GRIB message for selector {}: {}"},
}};
static_assert(velmora_core::messages::rows_in_order(kDirectMessages));

constexpr const auto& message_table(DirectMessage) { return kDirectMessages; }

template <DirectMessage M, class... Args>
std::string direct_text(const Args&... args) {
  return velmora_core::messages::format_message<M>(args...);
}

}  // namespace velmora_products::direct
