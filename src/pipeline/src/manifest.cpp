/*
 * Builds and writes the run publication manifest. The states of the artifact records decide the
 * run's final state, fetch identities describe each downloaded input by its size and hash, and the
 * manifest is written as pretty JSON through atomic_write_json. finalize_and_publish_run_manifest
 * fills in build provenance when it is absent, finalizes the state, then writes the same manifest
 * twice: under the canonical name and under a name that carries the attempt id.
 */
#include "velmora_pipeline/manifest.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "velmora_core/cache_files.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/text.hpp"
#include "velmora_pipeline/atomic.hpp"
#include "velmora_pipeline/manifest_json.hpp"

namespace fs = std::filesystem;
namespace json = velmora_core::json;

namespace velmora_pipeline {

// Milliseconds since the Unix epoch, clamped to 0 for a clock set before the epoch.
unsigned __int128 unix_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<unsigned __int128>(ms);
}

// Failure ranks above blocking, and blocking above completion. One failed artifact makes the run
// Failed, even if others are blocked or unfinished. Blocked artifacts give Partial when none
// failed, even while others still run. With none failed or blocked, any planned or running
// artifact leaves the state, detail and finish time untouched.
void RunPublicationManifest::finalize_from_artifact_states() {
  bool any_failed = false;
  std::size_t blocked = 0;
  bool any_unfinished = false;
  std::string failed_keys;
  for (const PublishedArtifactRecord& artifact : artifacts) {
    switch (artifact.state) {
      case ArtifactPublicationState::Failed:
        if (any_failed) failed_keys += ", ";
        failed_keys += artifact.artifact_key;
        any_failed = true;
        break;
      case ArtifactPublicationState::Blocked: ++blocked; break;
      case ArtifactPublicationState::Planned:
      case ArtifactPublicationState::Running: any_unfinished = true; break;
      case ArtifactPublicationState::Complete:
      case ArtifactPublicationState::CacheHit: break;
    }
  }
  if (any_failed) {
    state = RunPublicationState::Failed;
    // For example, failed artifacts a and b give "failed artifact(s): a, b".
    detail = "failed artifact(s): " + failed_keys;
  } else if (blocked > 0) {
    state = RunPublicationState::Partial;
    detail = std::to_string(blocked) + " artifact(s) blocked";
  } else if (!any_unfinished) {
    state = RunPublicationState::Complete;
    detail.reset();
  } else {
    return;  // still running: nothing is final yet
  }
  finished_unix_ms = unix_ms_now();
}

// Replaces the input fetch keys of the first artifact with this key; returns false when no
// artifact matches.
bool RunPublicationManifest::update_artifact_input_fetch_keys(std::string_view artifact_key,
                                                              std::vector<std::string> fetch_keys) {
  for (PublishedArtifactRecord& artifact : artifacts) {
    if (artifact.artifact_key != artifact_key) continue;
    artifact.input_fetch_keys = std::move(fetch_keys);
    return true;
  }
  return false;
}

// The key is the model slug, the cycle date, the two-digit hour with z, f with the three-digit
// forecast hour, then family->product; hour 6 and forecast 12 give ...:06z:f012:family->product.
std::string fetch_key_text(const velmora_core::ModelRunRequest& request, std::string_view planned_family) {
  using velmora_core::text::zero_pad;
  std::string key(velmora_core::slug(request.model));
  key += ':';
  key += request.cycle.date_yyyymmdd();
  key += ':';
  key += zero_pad(request.cycle.hour_utc(), 2);
  key += "z:f";
  key += zero_pad(request.forecast_hour, 3);
  key += ':';
  key += planned_family;
  key += "->";
  key += request.product;
  return key;
}

// Reads the whole file to measure its length and SHA-256; a read failure becomes an I/O cache
// error.
tl::expected<ArtifactContentIdentity, PipelineError> artifact_identity_from_path(const fs::path& path) {
  auto bytes = velmora_core::files::read_file_bytes_or_error(path);
  if (!bytes) return tl::unexpected(PipelineError::io(velmora_io::cache_error(bytes.error())));
  return ArtifactContentIdentity{static_cast<std::uint64_t>(bytes->size()), velmora_io::sha256_hex(*bytes)};
}

PublishedFetchIdentity fetch_identity_from_cached_result_with_aliases(std::string planned_family,
                                                                      std::vector<std::string> aliases,
                                                                      const velmora_io::FetchRequest& request,
                                                                      const velmora_io::CachedFetchResult& cached) {
  // The planned family is dropped from its own aliases, and the rest are sorted and deduplicated,
  // so the order and repeats of the input aliases never change the identity.
  std::erase(aliases, planned_family);
  std::sort(aliases.begin(), aliases.end());
  aliases.erase(std::unique(aliases.begin(), aliases.end()), aliases.end());

  PublishedFetchIdentity out;
  const auto& bytes = cached.result.bytes;
  // In-memory bytes are hashed. Otherwise a regular file at bytes_path gives its size with a
  // marker instead of a hash, a named path that is no regular file gives length 0 with the missing
  // marker, and with neither the hash is that of empty content.
  if (!bytes.empty()) {
    out.bytes_len = static_cast<std::uint64_t>(bytes.size());
    out.bytes_sha256 = velmora_io::sha256_hex(bytes);
  } else if (struct stat st{};
             !cached.bytes_path.empty() && ::stat(cached.bytes_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    out.bytes_len = static_cast<std::uint64_t>(st.st_size);
    out.bytes_sha256 = std::string(kPathBackedNotHashed);
  } else if (!cached.bytes_path.empty()) {
    // The bytes file named by the result is gone (or is no file): its content is unknown.
    out.bytes_len = 0;
    out.bytes_sha256 = std::string(kMissingNotHashed);
  } else {
    out.bytes_len = 0;
    out.bytes_sha256 = velmora_io::sha256_hex(std::string_view());
  }
  out.fetch_key = fetch_key_text(request.request, planned_family);
  out.planned_family = std::move(planned_family);
  out.planned_family_aliases = std::move(aliases);
  out.request = request.request;
  out.source_override = request.source_override;
  out.resolved_source = cached.result.resolved_source;
  out.resolved_url = cached.result.resolved_url;
  // resolved_family is the requested product, not a value taken from the fetch result.
  out.resolved_family = request.request.product;
  out.earth2_ensemble = request.earth2_ensemble;
  return out;
}

json::Value fetch_identity_json_value(const PublishedFetchIdentity& identity) {
  // Texts, counts and identifiers only: the generic value cannot fail.
  auto value = json::to_value(identity);
  return value ? std::move(*value) : json::Value();
}

tl::expected<std::string, json::Error> run_manifest_json(const RunPublicationManifest& manifest) {
  return json::write_text(manifest, json::Writer::Style::Pretty);
}

tl::expected<void, PipelineError> write_run_manifest(const fs::path& path, const RunPublicationManifest& manifest) {
  auto written = atomic_write_json(path, manifest);
  if (written) return {};
  // The writer's text as it is, or the file system's error unchanged.
  if (const auto* io = std::get_if<velmora_io::IoError>(&written.error().cause))
    return tl::unexpected(PipelineError::io(*io));
  return tl::unexpected(PipelineError::other(velmora_io::to_string(written.error())));
}

std::string canonical_manifest_file_name(std::string_view prefix) { return std::string(prefix) + "_run_manifest.json"; }

std::string attempt_manifest_file_name(std::string_view prefix, std::string_view attempt_id) {
  return std::string(prefix) + "_run_manifest." + std::string(attempt_id) + ".json";
}

tl::expected<PublishedManifestPaths, PipelineError> publish_run_manifest_with_attempt(
    const fs::path& canonical, const fs::path& output_root, std::string_view prefix,
    const RunPublicationManifest& manifest) {
  // The attempt copy goes in output_root as prefix_run_manifest.<attempt_id>.json, while the
  // canonical path is passed in separately.
  PublishedManifestPaths paths{canonical, output_root / attempt_manifest_file_name(prefix, manifest.attempt_id)};
  // The canonical file is written first. If that write fails, the attempt copy is not written; if
  // the attempt write fails, the canonical file has already been written.
  if (auto written = write_run_manifest(paths.canonical, manifest); !written) return tl::unexpected(written.error());
  if (auto written = write_run_manifest(paths.attempt, manifest); !written) return tl::unexpected(written.error());
  return paths;
}

tl::expected<PublishedManifestPaths, PipelineError> finalize_and_publish_run_manifest(RunPublicationManifest& manifest,
                                                                                      const fs::path& output_root,
                                                                                      std::string_view prefix) {
  // Provenance that is already set is kept; only a missing one is captured, from the workspace
  // root of the build source folder.
  if (!manifest.build_provenance)
    manifest.build_provenance = capture_build_provenance(workspace_root_from_manifest_dir(build_source_folder()));
  manifest.finalize_from_artifact_states();
  return publish_run_manifest_with_attempt(output_root / canonical_manifest_file_name(prefix), output_root, prefix,
                                           manifest);
}

}  // namespace velmora_pipeline
