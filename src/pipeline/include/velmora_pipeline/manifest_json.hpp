#pragma once
// JSON forms of the run manifest, its artifacts, the fetch and content identities and the build
// provenance. Members are declared once, in the order of the manifest file; reports that embed a
// record take its generic value (json::to_value), whose objects list their members sorted by key.

#include "velmora_core/ids_json.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/json_path.hpp"
#include "velmora_pipeline/manifest.hpp"
#include "velmora_pipeline/provenance.hpp"

namespace velmora_core::json {

template <>
struct Codec<velmora_pipeline::RunPublicationState> : EnumCodec<velmora_pipeline::RunPublicationState> {
  static const EnumSpec<velmora_pipeline::RunPublicationState>& spec();
};
template <>
struct Codec<velmora_pipeline::ArtifactPublicationState> : EnumCodec<velmora_pipeline::ArtifactPublicationState> {
  static const EnumSpec<velmora_pipeline::ArtifactPublicationState>& spec();
};
template <>
struct Codec<velmora_pipeline::ArtifactContentIdentity> : RecordCodec<velmora_pipeline::ArtifactContentIdentity> {
  static const RecordSpec<velmora_pipeline::ArtifactContentIdentity>& spec();
};
template <>
struct Codec<velmora_pipeline::PublishedFetchIdentity> : RecordCodec<velmora_pipeline::PublishedFetchIdentity> {
  static const RecordSpec<velmora_pipeline::PublishedFetchIdentity>& spec();
};
template <>
struct Codec<velmora_pipeline::PublishedArtifactRecord> : RecordCodec<velmora_pipeline::PublishedArtifactRecord> {
  static const RecordSpec<velmora_pipeline::PublishedArtifactRecord>& spec();
};
template <>
struct Codec<velmora_pipeline::GitRepoProvenance> : RecordCodec<velmora_pipeline::GitRepoProvenance> {
  static const RecordSpec<velmora_pipeline::GitRepoProvenance>& spec();
};
template <>
struct Codec<velmora_pipeline::ToolchainProvenance> : RecordCodec<velmora_pipeline::ToolchainProvenance> {
  static const RecordSpec<velmora_pipeline::ToolchainProvenance>& spec();
};
template <>
struct Codec<velmora_pipeline::BuildProvenance> : RecordCodec<velmora_pipeline::BuildProvenance> {
  static const RecordSpec<velmora_pipeline::BuildProvenance>& spec();
};
template <>
struct Codec<velmora_pipeline::RunPublicationManifest> : RecordCodec<velmora_pipeline::RunPublicationManifest> {
  static const RecordSpec<velmora_pipeline::RunPublicationManifest>& spec();
};

}  // namespace velmora_core::json
