#pragma once
// Every message text of the windowed products, in one table with one row per value of
// WindowedMessage in enum order (checked below); "{}" stands for the next argument
// (velmora_core/error_kit.hpp), and a call's argument count is checked at compile time.
#include <cstdint>
#include <string>

#include "velmora_core/error_kit.hpp"

namespace velmora_products::windowed {

enum class WindowedMessage : std::uint8_t {
  RoutingModelRule,
  PreparationModelRule,
  PlannerNoBundles,
  PlannerHourFetchFailed,
  PlannerMissedHour,
  ApcpMissing,
  Wind10mMissing,
  SnapshotMissing,
  UhMissing,
  UhMissingWindowMetadata,
  MissingProjectedMap,
  GeometryUnavailable,
  WorkerPanicked,
  HeldElsewhere,
  Count
};

inline constexpr velmora_core::messages::Table<WindowedMessage> kWindowedMessages = {{
    {WindowedMessage::RoutingModelRule,
     "windowed product '{}' is not supported for model {}; HRRR supports the full windowed family, while the v0.5 "
     "cross-model GRIB path supports qpf_total only"},  // product slug, model slug
    {WindowedMessage::PreparationModelRule,
     "requested windowed products are not supported by model {}; HRRR supports the full windowed family, while the "
     "v0.5 cross-model GRIB path supports qpf_total only"},  // model slug
    {WindowedMessage::PlannerNoBundles, "planner produced no bundles for hour {}"},
    {WindowedMessage::PlannerHourFetchFailed, "hour {} fetch failed: {}"},  // hour, the download's failure text
    {WindowedMessage::PlannerMissedHour, "planner missed windowed hour {}"},
    {WindowedMessage::ApcpMissing, "no APCP surface accumulation fields were found in subset"},
    {WindowedMessage::Wind10mMissing, "no native 10 m wind max fields were found in subset"},
    {WindowedMessage::SnapshotMissing, "no native 2 m temperature/RH/dewpoint fields were found in subset"},
    {WindowedMessage::UhMissing, "no native 2-5 km UH max fields were found in subset"},
    {WindowedMessage::UhMissingWindowMetadata, "native UH message missing hourly max-window metadata"},
    {WindowedMessage::MissingProjectedMap, "missing projected map for windowed batch"},
    {WindowedMessage::GeometryUnavailable,
     "windowed geometry unavailable: surface-bundle decode failed ({}); minimal GRIB grid decode failed ({})"},
    {WindowedMessage::WorkerPanicked, "windowed worker panicked: {}"},  // the fault's text
    // the family's messages, what the file holds (velmora_io::other_run_hour_text)
    {WindowedMessage::HeldElsewhere, "GRIB message for {}: {}"},
}};
static_assert(velmora_core::messages::rows_in_order(kWindowedMessages));

constexpr const auto& message_table(WindowedMessage) { return kWindowedMessages; }

template <WindowedMessage M, class... Args>
std::string windowed_text(const Args&... args) {
  return velmora_core::messages::format_message<M>(args...);
}

}  // namespace velmora_products::windowed
