/*
 * Maps the pipeline's publication manifest to and from JSON by declaring a codec spec for each
 * manifest type. Enum tables pair each publication state with its lower-case text. Record tables
 * pair each JSON member name with a struct member, plus options such as required, skip_if_empty
 * and skip_if_none. Each spec() builds its table once, in a function-local static that C++
 * initialises on the first call even across threads, and returns a reference, so every encode and
 * decode of a type shares one table. Nested members such as build_provenance or an artifact's
 * state go through the codec of their own type, which is how these specs chain together.
 */
#include "velmora_pipeline/manifest_json.hpp"

#include "velmora_core/ensemble_json.hpp"

namespace velmora_core::json {

namespace vp = velmora_pipeline;

// Each enumerator appears once, and the string beside it is the exact JSON text. Renaming a string
// changes every manifest written afterwards and how manifests already written are read back.
const EnumSpec<vp::RunPublicationState>& Codec<vp::RunPublicationState>::spec() {
  // Unlike the artifact table, this one has partial. It lacks blocked and cache_hit.
  static const EnumSpec<vp::RunPublicationState> s{"RunPublicationState",
                                                   {
                                                       {vp::RunPublicationState::Planned, "planned"},
                                                       {vp::RunPublicationState::Running, "running"},
                                                       {vp::RunPublicationState::Complete, "complete"},
                                                       {vp::RunPublicationState::Partial, "partial"},
                                                       {vp::RunPublicationState::Failed, "failed"},
                                                   }};
  return s;
}

// This table shares planned, running, complete and failed with the run table, but it is a separate
// table, so the same text decodes into the type of whichever member holds it.
const EnumSpec<vp::ArtifactPublicationState>& Codec<vp::ArtifactPublicationState>::spec() {
  // cache_hit is the only value in either publication table that is written with an underscore.
  static const EnumSpec<vp::ArtifactPublicationState> s{"ArtifactPublicationState",
                                                        {
                                                            {vp::ArtifactPublicationState::Planned, "planned"},
                                                            {vp::ArtifactPublicationState::Running, "running"},
                                                            {vp::ArtifactPublicationState::Complete, "complete"},
                                                            {vp::ArtifactPublicationState::Failed, "failed"},
                                                            {vp::ArtifactPublicationState::Blocked, "blocked"},
                                                            {vp::ArtifactPublicationState::CacheHit, "cache_hit"},
                                                        }};
  return s;
}

// Byte length and sha256 of an artifact's content, both marked required.
const RecordSpec<vp::ArtifactContentIdentity>& Codec<vp::ArtifactContentIdentity>::spec() {
  using R = vp::ArtifactContentIdentity;
  static const RecordSpec<R> s{"ArtifactContentIdentity",
                               {
                                   field("bytes_len", &R::bytes_len, {.required = true}),
                                   field("sha256", &R::sha256, {.required = true}),
                               }};
  return s;
}

// Describes one input fetch. The planned_* members hold what the plan asked for and the resolved_*
// members hold what the fetch used.
const RecordSpec<vp::PublishedFetchIdentity>& Codec<vp::PublishedFetchIdentity>::spec() {
  using R = vp::PublishedFetchIdentity;
  // planned_family_aliases is left out when empty and earth2_ensemble when unset. source_override
  // has no option at all, unlike the required members around it.
  static const RecordSpec<R> s{"PublishedFetchIdentity",
                               {
                                   field("fetch_key", &R::fetch_key, {.required = true}),
                                   field("planned_family", &R::planned_family, {.required = true}),
                                   field("planned_family_aliases", &R::planned_family_aliases, {.skip_if_empty = true}),
                                   field("request", &R::request, {.required = true}),
                                   field("source_override", &R::source_override),
                                   field("resolved_source", &R::resolved_source, {.required = true}),
                                   field("resolved_url", &R::resolved_url, {.required = true}),
                                   field("resolved_family", &R::resolved_family, {.required = true}),
                                   field("bytes_len", &R::bytes_len, {.required = true}),
                                   field("bytes_sha256", &R::bytes_sha256, {.required = true}),
                                   field("earth2_ensemble", &R::earth2_ensemble, {.skip_if_none = true}),
                               }};
  return s;
}

// One output file, keyed by artifact_key and relative_path. Its state is written with the
// ArtifactPublicationState table above.
const RecordSpec<vp::PublishedArtifactRecord>& Codec<vp::PublishedArtifactRecord>::spec() {
  using R = vp::PublishedArtifactRecord;
  // content_identity is left out when unset and input_fetch_keys when empty. detail has no option.
  static const RecordSpec<R> s{"PublishedArtifactRecord",
                               {
                                   field("artifact_key", &R::artifact_key, {.required = true}),
                                   field("relative_path", &R::relative_path, {.required = true}),
                                   field("state", &R::state, {.required = true}),
                                   field("detail", &R::detail),
                                   field("content_identity", &R::content_identity, {.skip_if_none = true}),
                                   field("input_fetch_keys", &R::input_fetch_keys, {.skip_if_empty = true}),
                               }};
  return s;
}

// git_sha, git_ref and dirty are each left out when unset. capture_git_repo_provenance leaves
// git_ref unset for a detached HEAD, which records only git_sha, and leaves dirty unset when git
// status fails, times out or the folder is missing.
const RecordSpec<vp::GitRepoProvenance>& Codec<vp::GitRepoProvenance>::spec() {
  using R = vp::GitRepoProvenance;
  static const RecordSpec<R> s{"GitRepoProvenance",
                               {
                                   field("name", &R::name, {.required = true}),
                                   field("path", &R::path, {.required = true}),
                                   field("git_sha", &R::git_sha, {.skip_if_none = true}),
                                   field("git_ref", &R::git_ref, {.skip_if_none = true}),
                                   field("dirty", &R::dirty, {.skip_if_none = true}),
                               }};
  return s;
}

// compiler_version is left out when unset. build_toolchain_provenance sets it only when the build
// reports a non-empty version.
const RecordSpec<vp::ToolchainProvenance>& Codec<vp::ToolchainProvenance>::spec() {
  using R = vp::ToolchainProvenance;
  static const RecordSpec<R> s{"ToolchainProvenance",
                               {
                                   field("profile", &R::profile, {.required = true}),
                                   field("target_triple", &R::target_triple, {.required = true}),
                                   field("compiler_version", &R::compiler_version, {.skip_if_none = true}),
                               }};
  return s;
}

const RecordSpec<vp::BuildProvenance>& Codec<vp::BuildProvenance>::spec() {
  using R = vp::BuildProvenance;
  // velmora and toolchain are required. siblings holds only sibling folders that exist under the
  // workspace root and is dropped when empty. lockfile_sha256 is dropped when the lock file could
  // not be read.
  static const RecordSpec<R> s{"BuildProvenance",
                               {
                                   field("velmora", &R::velmora, {.required = true}),
                                   field("siblings", &R::siblings, {.skip_if_empty = true}),
                                   field("lockfile_sha256", &R::lockfile_sha256, {.skip_if_none = true}),
                                   field("toolchain", &R::toolchain, {.required = true}),
                               }};
  return s;
}

// Top-level manifest of one run attempt.
const RecordSpec<vp::RunPublicationManifest>& Codec<vp::RunPublicationManifest>::spec() {
  using R = vp::RunPublicationManifest;
  // The identity, state and start-time members are required. The model, date, cycle, forecast,
  // source and domain members are skipped when unset, and finished_unix_ms and detail have no
  // option. artifacts is required and has no skip_if_empty, unlike input_fetches, so an empty list
  // is not dropped the way input_fetches is.
  static const RecordSpec<R> s{"RunPublicationManifest",
                               {
                                   field("schema_version", &R::schema_version, {.required = true}),
                                   field("run_kind", &R::run_kind, {.required = true}),
                                   field("run_label", &R::run_label, {.required = true}),
                                   field("output_root", &R::output_root, {.required = true}),
                                   field("attempt_id", &R::attempt_id, {.required = true}),
                                   field("attempt_started_unix_ms", &R::attempt_started_unix_ms, {.required = true}),
                                   field("build_provenance", &R::build_provenance, {.skip_if_none = true}),
                                   field("model", &R::model, {.skip_if_none = true}),
                                   field("date_yyyymmdd", &R::date_yyyymmdd, {.skip_if_none = true}),
                                   field("cycle_utc", &R::cycle_utc, {.skip_if_none = true}),
                                   field("forecast_hour", &R::forecast_hour, {.skip_if_none = true}),
                                   field("source", &R::source, {.skip_if_none = true}),
                                   field("domain_slug", &R::domain_slug, {.skip_if_none = true}),
                                   field("state", &R::state, {.required = true}),
                                   field("started_unix_ms", &R::started_unix_ms, {.required = true}),
                                   field("finished_unix_ms", &R::finished_unix_ms),
                                   field("detail", &R::detail),
                                   field("input_fetches", &R::input_fetches, {.skip_if_empty = true}),
                                   field("artifacts", &R::artifacts, {.required = true}),
                               }};
  return s;
}

}  // namespace velmora_core::json
