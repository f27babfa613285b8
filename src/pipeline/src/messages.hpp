#pragma once
// Every message text of the pipeline library, in one table with one row per value of
// PipelineMessage in enum order (checked below); "{}" stands for the next argument
// (velmora_core/error_kit.hpp), and a call's argument count is checked at compile time.
#include <cstdint>
#include <string>

#include "velmora_core/error_kit.hpp"

namespace velmora_pipeline {

enum class PipelineMessage : std::uint8_t {
  FetchWorkerPanicked,
  FetchWorkerCouldNotStart,
  FetchWorkerDidNotRun,
  MissedFetch,
  BundleNotPlanned,
  BundleFailed,
  BundleMissingPayload,
  SurfaceFetchMissing,
  PressureFetchMissing,
  SurfaceDecodeMissing,
  PressureDecodeMissing,
  LaneFailed,
  LanePanicked,
  UnknownPanic,
  HeavyDomainRefused,
  Count
};

inline constexpr velmora_core::messages::Table<PipelineMessage> kPipelineMessages = {{
    {PipelineMessage::FetchWorkerPanicked, "planner fetch worker panicked: {}"},  // the exception's text
    {PipelineMessage::FetchWorkerCouldNotStart, "planner fetch worker could not start: {}"},
    {PipelineMessage::FetchWorkerDidNotRun, "planner fetch worker did not run"},
    {PipelineMessage::MissedFetch, "planner missed fetch for bundle {}"},  // the bundle id's text form
    {PipelineMessage::BundleNotPlanned, "{} bundle not planned for f{}"},  // family, three-digit hour
    {PipelineMessage::BundleFailed, "{} bundle failed: {}"},
    {PipelineMessage::BundleMissingPayload, "{} bundle missing decoded payload (fetched={}, decoded={}, fetch_key={})"},
    {PipelineMessage::SurfaceFetchMissing, "loader missing surface fetch for severe report"},
    {PipelineMessage::PressureFetchMissing, "loader missing pressure fetch for severe report"},
    {PipelineMessage::SurfaceDecodeMissing, "loader missing surface decode for severe report"},
    {PipelineMessage::PressureDecodeMissing, "loader missing pressure decode for severe report"},
    {PipelineMessage::LaneFailed, "{} lane failed: {}"},
    {PipelineMessage::LanePanicked, "{} lane panicked: {}"},
    {PipelineMessage::UnknownPanic, "unknown panic"},
    // cells, pressure levels, domain slug, the limit (heavy_domain_cell_limit)
    {PipelineMessage::HeavyDomainRefused,
     "Refusing heavy ECAPE/severe compute on {} cells \u00d7 {} levels for domain {}: more than the limit of {} "
     "cells (VELMORA_MAX_HEAVY_CELLS). Use a smaller region or pass --allow-large-heavy-domain."},
}};
static_assert(velmora_core::messages::rows_in_order(kPipelineMessages));

constexpr const auto& message_table(PipelineMessage) { return kPipelineMessages; }

template <PipelineMessage M, class... Args>
std::string pipeline_text(const Args&... args) {
  return velmora_core::messages::format_message<M>(args...);
}

}  // namespace velmora_pipeline
