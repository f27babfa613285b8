/*
 * Each report enumeration and record gets a JSON codec by specializing Codec in
 * velmora_core::json, the namespace the codecs are used from. Enumerations derive from EnumCodec
 * and structs from RecordCodec, each with its type as the template argument. Each specialization
 * adds only a static spec() accessor that returns the type's table as a const reference. This
 * header has to be included wherever a report is turned into a value, so that the report's codec
 * can reach the codecs of the records it embeds.
 */
#pragma once
// JSON forms of the report records (batch_report.hpp, domain_report.hpp) and of the renderer's
// and the volumes' timing records that reports embed. Each record declares its members once, in
// the declared order of its table; reports take the generic value (json::to_value), whose objects
// are sorted by key. Written only: reading them back is not a use of these records.

#include "velmora_core/ensemble_json.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/json_ids.hpp"
#include "velmora_core/json_path.hpp"
#include "velmora_pipeline/batch_report.hpp"
#include "velmora_pipeline/domain_report.hpp"
#include "velmora_pipeline/manifest_json.hpp"

namespace velmora_core::json {

// The enumerations come first. An explicit specialization has to be declared before any use that
// would instantiate Codec for its type; otherwise the program is ill-formed. So report code
// includes this header instead of relying on the primary template.
template <>
struct Codec<velmora_pipeline::DerivedSourceRoute> : EnumCodec<velmora_pipeline::DerivedSourceRoute> {
  static const EnumSpec<velmora_pipeline::DerivedSourceRoute>& spec();
};
template <>
struct Codec<velmora_pipeline::SourceMode> : EnumCodec<velmora_pipeline::SourceMode> {
  static const EnumSpec<velmora_pipeline::SourceMode>& spec();
};
template <>
struct Codec<velmora_pipeline::NativeThermoSemantics> : EnumCodec<velmora_pipeline::NativeThermoSemantics> {
  static const EnumSpec<velmora_pipeline::NativeThermoSemantics>& spec();
};
template <>
struct Codec<velmora_pipeline::HeavyCropKind> : EnumCodec<velmora_pipeline::HeavyCropKind> {
  static const EnumSpec<velmora_pipeline::HeavyCropKind>& spec();
};
template <>
struct Codec<velmora_pipeline::DirectFetchMode> : EnumCodec<velmora_pipeline::DirectFetchMode> {
  static const EnumSpec<velmora_pipeline::DirectFetchMode>& spec();
};
template <>
struct Codec<velmora_pipeline::ReportDomain> : RecordCodec<velmora_pipeline::ReportDomain> {
  static const RecordSpec<velmora_pipeline::ReportDomain>& spec();
};
// RenderStateTiming and RenderImageTiming belong to velmora_render, but they get their codecs in
// this header because reports embed them. batch_report.cpp writes them as "state_timing" and
// "image_timing".
template <>
struct Codec<velmora_render::RenderStateTiming> : RecordCodec<velmora_render::RenderStateTiming> {
  static const RecordSpec<velmora_render::RenderStateTiming>& spec();
};
template <>
struct Codec<velmora_render::RenderImageTiming> : RecordCodec<velmora_render::RenderImageTiming> {
  static const RecordSpec<velmora_render::RenderImageTiming>& spec();
};
// The two velmora_volumes records are also given codecs here. batch_report.cpp writes
// FetchRuntimeInfo under a member name the caller chooses.
template <>
struct Codec<velmora_volumes::FetchRuntimeInfo> : RecordCodec<velmora_volumes::FetchRuntimeInfo> {
  static const RecordSpec<velmora_volumes::FetchRuntimeInfo>& spec();
};
template <>
struct Codec<velmora_volumes::SharedTiming> : RecordCodec<velmora_volumes::SharedTiming> {
  static const RecordSpec<velmora_volumes::SharedTiming>& spec();
};
// Most of the records from here to DerivedBatchReport are what batch_report.cpp writes one member
// at a time: recipes, blockers, native_thermo_artifacts, memory_profile, heavy_timing and
// shared_timing.
template <>
struct Codec<velmora_pipeline::DerivedRecipeTiming> : RecordCodec<velmora_pipeline::DerivedRecipeTiming> {
  static const RecordSpec<velmora_pipeline::DerivedRecipeTiming>& spec();
};
template <>
struct Codec<velmora_pipeline::DerivedRenderedRecipe> : RecordCodec<velmora_pipeline::DerivedRenderedRecipe> {
  static const RecordSpec<velmora_pipeline::DerivedRenderedRecipe>& spec();
};
template <>
struct Codec<velmora_pipeline::DerivedRecipeBlocker> : RecordCodec<velmora_pipeline::DerivedRecipeBlocker> {
  static const RecordSpec<velmora_pipeline::DerivedRecipeBlocker>& spec();
};
template <>
struct Codec<velmora_pipeline::NativeThermoArtifactReport> : RecordCodec<velmora_pipeline::NativeThermoArtifactReport> {
  static const RecordSpec<velmora_pipeline::NativeThermoArtifactReport>& spec();
};
template <>
struct Codec<velmora_pipeline::DerivedMemoryProfile> : RecordCodec<velmora_pipeline::DerivedMemoryProfile> {
  static const RecordSpec<velmora_pipeline::DerivedMemoryProfile>& spec();
};
template <>
struct Codec<velmora_pipeline::HeavyTiming> : RecordCodec<velmora_pipeline::HeavyTiming> {
  static const RecordSpec<velmora_pipeline::HeavyTiming>& spec();
};
template <>
struct Codec<velmora_pipeline::DerivedSharedTiming> : RecordCodec<velmora_pipeline::DerivedSharedTiming> {
  static const RecordSpec<velmora_pipeline::DerivedSharedTiming>& spec();
};
// derived_batch_report_json encodes a whole DerivedBatchReport through this codec. So every record
// and enumeration the report holds needs a codec declared by the time that conversion is
// instantiated.
template <>
struct Codec<velmora_pipeline::DerivedBatchReport> : RecordCodec<velmora_pipeline::DerivedBatchReport> {
  static const RecordSpec<velmora_pipeline::DerivedBatchReport>& spec();
};
template <>
struct Codec<velmora_pipeline::HrrrNonEcapeHourSummary> : RecordCodec<velmora_pipeline::HrrrNonEcapeHourSummary> {
  static const RecordSpec<velmora_pipeline::HrrrNonEcapeHourSummary>& spec();
};
template <>
struct Codec<velmora_pipeline::DirectFetchRuntimeInfo> : RecordCodec<velmora_pipeline::DirectFetchRuntimeInfo> {
  static const RecordSpec<velmora_pipeline::DirectFetchRuntimeInfo>& spec();
};
template <>
struct Codec<velmora_pipeline::DirectFetchTiming> : RecordCodec<velmora_pipeline::DirectFetchTiming> {
  static const RecordSpec<velmora_pipeline::DirectFetchTiming>& spec();
};
template <>
struct Codec<velmora_pipeline::DirectRecipeTiming> : RecordCodec<velmora_pipeline::DirectRecipeTiming> {
  static const RecordSpec<velmora_pipeline::DirectRecipeTiming>& spec();
};
template <>
struct Codec<velmora_pipeline::DirectRenderedRecipe> : RecordCodec<velmora_pipeline::DirectRenderedRecipe> {
  static const RecordSpec<velmora_pipeline::DirectRenderedRecipe>& spec();
};
template <>
struct Codec<velmora_pipeline::DirectRecipeBlocker> : RecordCodec<velmora_pipeline::DirectRecipeBlocker> {
  static const RecordSpec<velmora_pipeline::DirectRecipeBlocker>& spec();
};
template <>
struct Codec<velmora_pipeline::DirectBatchReport> : RecordCodec<velmora_pipeline::DirectBatchReport> {
  static const RecordSpec<velmora_pipeline::DirectBatchReport>& spec();
};
// The windowed HRRR records run from the geometry fetch info to HrrrWindowedBatchReport. The two
// declarations below are only wrapped differently; they declare the same kind of codec.
template <>
struct Codec<velmora_pipeline::WindowedGeometryFetchInfo> : RecordCodec<velmora_pipeline::WindowedGeometryFetchInfo> {
  static const RecordSpec<velmora_pipeline::WindowedGeometryFetchInfo>& spec();
};
template <>
struct Codec<velmora_pipeline::HrrrWindowedHourFetchInfo> : RecordCodec<velmora_pipeline::HrrrWindowedHourFetchInfo> {
  static const RecordSpec<velmora_pipeline::HrrrWindowedHourFetchInfo>& spec();
};
template <>
struct Codec<velmora_pipeline::HrrrWindowedSharedTiming> : RecordCodec<velmora_pipeline::HrrrWindowedSharedTiming> {
  static const RecordSpec<velmora_pipeline::HrrrWindowedSharedTiming>& spec();
};
template <>
struct Codec<velmora_pipeline::HrrrWindowedProductTiming> : RecordCodec<velmora_pipeline::HrrrWindowedProductTiming> {
  static const RecordSpec<velmora_pipeline::HrrrWindowedProductTiming>& spec();
};
template <>
struct Codec<velmora_pipeline::HrrrWindowedProductMetadata>
    : RecordCodec<velmora_pipeline::HrrrWindowedProductMetadata> {
  static const RecordSpec<velmora_pipeline::HrrrWindowedProductMetadata>& spec();
};
template <>
struct Codec<velmora_pipeline::HrrrWindowedRenderedProduct>
    : RecordCodec<velmora_pipeline::HrrrWindowedRenderedProduct> {
  static const RecordSpec<velmora_pipeline::HrrrWindowedRenderedProduct>& spec();
};
template <>
struct Codec<velmora_pipeline::HrrrWindowedBlocker> : RecordCodec<velmora_pipeline::HrrrWindowedBlocker> {
  static const RecordSpec<velmora_pipeline::HrrrWindowedBlocker>& spec();
};
template <>
struct Codec<velmora_pipeline::HrrrWindowedBatchReport> : RecordCodec<velmora_pipeline::HrrrWindowedBatchReport> {
  static const RecordSpec<velmora_pipeline::HrrrWindowedBatchReport>& spec();
};
// The last specialization covers NonEcapeDomainReport. Its codec is declared alongside the batch
// reports' codecs.
template <>
struct Codec<velmora_pipeline::NonEcapeDomainReport> : RecordCodec<velmora_pipeline::NonEcapeDomainReport> {
  static const RecordSpec<velmora_pipeline::NonEcapeDomainReport>& spec();
};

}  // namespace velmora_core::json
