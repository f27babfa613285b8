#pragma once
// Every message text of the hour library, in one table with one row per value of HourMessage in
// enum order (checked below); "{}" stands for the next argument (velmora_core/error_kit.hpp), and
// a call's argument count is checked at compile time. The lanes' and lower layers' own texts pass
// through unchanged.
#include <cstdint>

#include "velmora_core/error_kit.hpp"
#include "velmora_products/hour/error.hpp"

namespace velmora_products::hour {

enum class HourMessage : std::uint8_t {
  NoDomain,
  DuplicateDomainSlug,
  NoProduct,
  HeavyDerivedRecipe,
  NoSourceDomain,
  DerivedSharedLoadFailed,
  LaneNotAvailable,
  PlannerMustLoad,
  DerivedLaneFailed,
  DomainWorkerDroppedResult,
  ArtifactNotReported,
  Count
};

inline constexpr velmora_core::messages::Table<HourMessage> kHourMessages = {{
    {HourMessage::NoDomain, "multi-domain non-ECAPE hour runner needs at least one domain"},
    {HourMessage::DuplicateDomainSlug, "duplicate multi-domain slug '{}'"},  // the slug as given
    {HourMessage::NoProduct,
     "unified non-ECAPE hour runner needs at least one direct recipe, derived recipe, or windowed product"},
    // the recipe as requested
    {HourMessage::HeavyDerivedRecipe,
     "derived recipe '{}' is a heavy ECAPE product; use derived_batch or a heavy runner instead of non_ecape_hour"},
    {HourMessage::NoSourceDomain, "multi-domain HRRR hour runner needs at least one domain"},
    {HourMessage::DerivedSharedLoadFailed, "derived shared load failed: {}"},  // the load's text
    {HourMessage::LaneNotAvailable, "{} lane is not available yet"},           // "direct", "derived", "windowed"
    {HourMessage::PlannerMustLoad, "planner must load bundles when direct is requested"},
    {HourMessage::DerivedLaneFailed, "derived lane failed: {}"},  // the derived run's text
    {HourMessage::DomainWorkerDroppedResult, "domain worker dropped a result"},
    // the manifest detail of an artifact no lane reported; the lane named by its key's prefix
    {HourMessage::ArtifactNotReported, "not reported by the {} lane"},
}};
static_assert(velmora_core::messages::rows_in_order(kHourMessages));

constexpr const auto& message_table(HourMessage) { return kHourMessages; }

// The message M filled with args, with its id.
template <HourMessage M, class... Args>
velmora_core::messages::MessageText hour_message(const Args&... args) {
  return velmora_core::messages::identified_message<M>(args...);
}

// The hour error of message M filled with args.
template <HourMessage M, class... Args>
HourError hour_error(const Args&... args) {
  return HourText(hour_message<M>(args...));
}

}  // namespace velmora_products::hour
