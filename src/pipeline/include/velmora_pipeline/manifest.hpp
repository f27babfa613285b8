#pragma once
// Run publication manifests: the JSON record of one domain run (what it was, which attempt and
// build made it, the inputs it downloaded and the artifacts it planned and produced), published
// twice: to its canonical file "{prefix}_run_manifest.json", which always holds the latest write,
// and to the attempt copy "{prefix}_run_manifest.{attempt_id}.json", so earlier attempts stay on
// disk. Both are written atomically (velmora_core/cache_files.hpp) as pretty JSON with the
// members in declared order (manifest_json.hpp).
//
// Also the two identity builders the product lanes use: the content identity of a written file
// and the identity of a downloaded input.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/fetch.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/json.hpp"
#include "velmora_io/fetch_cache.hpp"
#include "velmora_pipeline/error.hpp"
#include "velmora_pipeline/provenance.hpp"

namespace velmora_pipeline {

inline constexpr std::uint32_t kRunManifestSchemaVersion = 4;

// JSON strings "planned", "running", "complete", "partial", "failed".
enum class RunPublicationState : std::uint8_t { Planned, Running, Complete, Partial, Failed };
// JSON strings "planned", "running", "complete", "failed", "blocked", "cache_hit".
enum class ArtifactPublicationState : std::uint8_t { Planned, Running, Complete, Failed, Blocked, CacheHit };

// The identity of a written file. JSON: "bytes_len", "sha256".
struct ArtifactContentIdentity {
  std::uint64_t bytes_len = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  friend bool operator==(const ArtifactContentIdentity&, const ArtifactContentIdentity&) = default;
};

// bytes_sha256 of an input whose bytes are only on disk: its size comes from the file's metadata
// and it is not read only to be digested.
inline constexpr std::string_view kPathBackedNotHashed = "path_backed_not_hashed";
// bytes_sha256 of an input whose bytes file has vanished (bytes_len 0): never the digest of empty
// input, which would claim that the input was empty.
inline constexpr std::string_view kMissingNotHashed = "missing_not_hashed";

// The identity of one downloaded input file; members in this order in JSON.
struct PublishedFetchIdentity {
  std::string fetch_key;                            // fetch_key_text of the request and family
  std::string planned_family;                       // the family the plan asked for
  std::vector<std::string> planned_family_aliases;  // sorted, distinct, without planned_family; omitted when empty
  velmora_core::ModelRunRequest request;            // the model file fetched
  std::optional<velmora_core::SourceId> source_override;  // null when absent
  velmora_core::SourceId resolved_source = velmora_core::SourceId::Aws;
  std::string resolved_url;
  std::string resolved_family;  // the product token of the fetched request
  std::uint64_t bytes_len = 0;
  std::string bytes_sha256;  // digest, kPathBackedNotHashed or kMissingNotHashed
  // The ensemble member or statistic read from an archive file ({"member": 1}); omitted when absent.
  std::optional<velmora_io::Earth2EnsembleSelector> earth2_ensemble;
  friend bool operator==(const PublishedFetchIdentity&, const PublishedFetchIdentity&) = default;
};

// One output of the run; members in this order in JSON.
struct PublishedArtifactRecord {
  std::string artifact_key;             // unique within the manifest (lookups take the first)
  std::filesystem::path relative_path;  // relative to the output root
  ArtifactPublicationState state = ArtifactPublicationState::Planned;
  std::optional<std::string> detail;                        // null when absent
  std::optional<ArtifactContentIdentity> content_identity;  // omitted when absent
  std::vector<std::string> input_fetch_keys;                // omitted when empty
  friend bool operator==(const PublishedArtifactRecord&, const PublishedArtifactRecord&) = default;
};

// Owned and changed by the run that creates it only. Times are milliseconds since the Unix epoch.
struct RunPublicationManifest {
  std::uint32_t schema_version = kRunManifestSchemaVersion;
  std::string run_kind;
  std::string run_label;
  std::filesystem::path output_root;  // the attempt copy is written here
  std::string attempt_id;             // new_attempt_id()
  unsigned __int128 attempt_started_unix_ms = 0;
  std::optional<BuildProvenance> build_provenance;  // omitted when absent
  std::optional<std::string> model;                 // slug ("hrrr"); omitted when absent
  std::optional<std::string> date_yyyymmdd;         // omitted when absent
  std::optional<std::uint8_t> cycle_utc;            // omitted when absent
  std::optional<std::uint16_t> forecast_hour;       // omitted when absent
  std::optional<std::string> source;                // slug ("nomads"); omitted when absent
  std::optional<std::string> domain_slug;           // omitted when absent
  RunPublicationState state = RunPublicationState::Planned;
  unsigned __int128 started_unix_ms = 0;
  std::optional<unsigned __int128> finished_unix_ms;  // null when absent
  std::optional<std::string> detail;                  // null when absent
  std::vector<PublishedFetchIdentity> input_fetches;  // omitted when empty
  std::vector<PublishedArtifactRecord> artifacts;     // [] when empty

  // Derives state, detail and finished_unix_ms from the artifacts, by the first rule that holds:
  // 1. no artifacts, or all complete or cache_hit: complete, no detail, finished now;
  // 2. any failed: failed, "failed artifact(s): {keys of the failed, in order, joined by ", "}",
  //    finished now;
  // 3. any blocked: partial, "{n} artifact(s) blocked", finished now;
  // 4. else (some planned or running): nothing changes.
  void finalize_from_artifact_states();
  // Replaces the input fetch keys of the first artifact with this key and gives true; false (and
  // no change) when no artifact has the key.
  bool update_artifact_input_fetch_keys(std::string_view artifact_key, std::vector<std::string> fetch_keys);

  friend bool operator==(const RunPublicationManifest&, const RunPublicationManifest&) = default;
};

// The wall clock in whole milliseconds since the Unix epoch (0 before it).
unsigned __int128 unix_ms_now();

// "{model slug}:{date}:{cycle:02}z:f{forecast hour:03}:{planned family}->{product}", e.g.
// "hrrr:20240101:06z:f001:surface->wrfsfc"; wider hours are not cut (f1000).
std::string fetch_key_text(const velmora_core::ModelRunRequest& request, std::string_view planned_family);

// The byte count and digest of the whole file; the read error (the system's text) otherwise.
tl::expected<ArtifactContentIdentity, PipelineError> artifact_identity_from_path(const std::filesystem::path& path);

// The identity of a fetch. Aliases equal to the planned family are dropped, the rest sorted and
// made distinct. Bytes: those in memory when there are any (length and digest); else a bytes file
// that exists gives its size and kPathBackedNotHashed (not read); else a named bytes file that has
// vanished gives 0 and kMissingNotHashed; else (no bytes and no file) 0 and the empty digest.
PublishedFetchIdentity fetch_identity_from_cached_result_with_aliases(std::string planned_family,
                                                                      std::vector<std::string> aliases,
                                                                      const velmora_io::FetchRequest& request,
                                                                      const velmora_io::CachedFetchResult& cached);

// The identity as a generic JSON value (objects sorted by key), for reports; never fails.
velmora_core::json::Value fetch_identity_json_value(const PublishedFetchIdentity& identity);

// The manifest's pretty JSON text (declared member order, no final newline), or the writer's
// error ("path contains invalid UTF-8 characters", "number out of range").
tl::expected<std::string, velmora_core::json::Error> run_manifest_json(const RunPublicationManifest& manifest);

// The manifest written with atomic_write_json (atomic.hpp); the text is made before any file is
// touched. A writer failure is an "other" error with the writer's text, a file-system failure the
// atomic write's error unchanged.
tl::expected<void, PipelineError> write_run_manifest(const std::filesystem::path& path,
                                                     const RunPublicationManifest& manifest);

struct PublishedManifestPaths {
  std::filesystem::path canonical;
  std::filesystem::path attempt;
  friend bool operator==(const PublishedManifestPaths&, const PublishedManifestPaths&) = default;
};

// "{prefix}_run_manifest.json" and "{prefix}_run_manifest.{attempt_id}.json".
std::string canonical_manifest_file_name(std::string_view prefix);
std::string attempt_manifest_file_name(std::string_view prefix, std::string_view attempt_id);

// Writes the manifest to `canonical`, then to the attempt copy in `output_root`. A failure of the
// first write leaves the attempt copy unwritten; a failure of the second comes after the canonical
// file was replaced. Errors carry the writer's or the file system's text.
tl::expected<PublishedManifestPaths, PipelineError> publish_run_manifest_with_attempt(
    const std::filesystem::path& canonical, const std::filesystem::path& output_root, std::string_view prefix,
    const RunPublicationManifest& manifest);

// Captures build provenance when the manifest has none (workspace root found from the build's
// source folder), finalises the state and publishes to output_root/{prefix}_run_manifest.json and
// its attempt copy.
tl::expected<PublishedManifestPaths, PipelineError> finalize_and_publish_run_manifest(
    RunPublicationManifest& manifest, const std::filesystem::path& output_root, std::string_view prefix);

}  // namespace velmora_pipeline
