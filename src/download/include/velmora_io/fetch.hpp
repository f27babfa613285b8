#pragma once
// Fetch orchestration: the ordered download candidates of a model file, tried one after the
// other (the first that delivers wins), subset downloads by `.idx` byte ranges on the object-store
// mirrors, and the availability questions (which sources answer, which forecast hours exist).
// Local archive sources are handed to the archive reader, never downloaded.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "trevan_core/client.hpp"
#include "velmora_core/fetch.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_io/fetch_error.hpp"

namespace velmora_io {

// Candidates of `resolve_urls`, kept to the override source when one is given.
tl::expected<std::vector<velmora_core::ResolvedUrl>, IoError> filtered_urls(const FetchRequest& request);

// The candidates as the catalogue queries show them: filtered_urls, with each candidate of a
// local archive source (whose URL is a locator such as "earth2-archive://...", no address) named
// by its archive file ("file://{path}", no index) when that archive's folder is set, else left
// as the locator. Nothing is probed.
tl::expected<std::vector<velmora_core::ResolvedUrl>, IoError> shown_candidates(const FetchRequest& request);

// Whether the local archive of `source` holds the file of `run` now: a file test, false when
// the archive's folder is not set. Never touches the network.
bool archive_file_present(const velmora_core::ModelRunRequest& run, velmora_core::SourceId source);

// True for bytes fit for the GRIB caches: one or more GRIB messages, so they begin with "GRIB"
// and end with "7777" (a ranged subset is such a sequence too). An HTML error page is not.
bool looks_like_grib(std::span<const std::uint8_t> bytes) noexcept;

// True for a source whose downloads bring the whole file whatever the patterns: only the aws and
// google mirrors cut subsets by `.idx` byte ranges.
bool fetch_brings_whole_file(velmora_core::SourceId source) noexcept;

// True when the bytes of `result` are the whole file rather than the `.idx` subset that the
// request's patterns name: no patterns were asked, the source sends whole files, or the result
// says so (no usable inventory). A local archive's file is read whole. This is how every report
// names the way the bytes came, fresh or from a cache.
bool fetch_came_whole(const FetchRequest& request, const FetchResult& result) noexcept;

// One attempt against one candidate: the bytes, or the failure's display text. Every source but
// gdex (WRF netCDF output) must deliver bytes that pass looks_like_grib; other bodies are a
// failure naming the URL. A subset by `.idx` byte ranges is only cut from an inventory that
// inventory_usable_for_ranges accepts (with the file's length, asked of the server, when the
// inventory reaches 2 GiB); otherwise the whole file is fetched, and `*whole_file` (when not
// null) says which of the two came.
tl::expected<std::vector<std::uint8_t>, std::string> try_fetch_one(const trevan_core::DownloadClient& client,
                                                                   const velmora_core::ResolvedUrl& candidate,
                                                                   const std::vector<std::string>& patterns,
                                                                   bool* whole_file = nullptr);

// The uncached fetch.
tl::expected<FetchResult, IoError> fetch_bytes(const FetchRequest& request);

// The sources found unreachable within one call (a probe timed out or could not connect): their
// remaining probes are not sent and count as unavailable, so that a call meeting silent services
// waits at most one time limit per source. Shared by the I/O threads of the call.
class UnreachableSources {
 public:
  bool contains(velmora_core::SourceId source) const noexcept;
  void add(velmora_core::SourceId source) noexcept;

 private:
  std::array<std::atomic<bool>, velmora_core::kSourceCount> flags_{};
};

// How a candidate is probed. The fetch layer's probes are paced on NOMADS: the NOMADS file by
// trevan_core::probe_first_byte (the download engine's retries and back-off), any other by
// probe_availability (a HEAD tried twice). Latest-run discovery sends one request, unpaced.
enum class CandidateProbe : std::uint8_t { Fetch, LatestRun };

// One candidate probed: a one-byte GET of the GRIB2 file on NOMADS, else the index when the
// candidate has one (a one-byte GET when that is on the NOMADS host, a HEAD otherwise), else a
// HEAD of the file. Not sent when the candidate's source is already unreachable in this call; an
// unreachable answer adds the source. A candidate of a local archive source never reaches the
// HTTP client: with the run it names, it is present when archive_file_present says so; without
// it, absent.
trevan_core::ProbeOutcome probe_candidate(const trevan_core::DownloadClient& client,
                                          const velmora_core::ResolvedUrl& candidate, UnreachableSources& unreachable,
                                          CandidateProbe how = CandidateProbe::Fetch);
trevan_core::ProbeOutcome probe_candidate(const trevan_core::DownloadClient& client,
                                          const velmora_core::ModelRunRequest& run,
                                          const velmora_core::ResolvedUrl& candidate, UnreachableSources& unreachable,
                                          CandidateProbe how = CandidateProbe::Fetch);

// Every candidate probed, in order, as shown_candidates names them.
tl::expected<std::vector<ProbeResult>, IoError> probe_sources(const FetchRequest& request);

// True at the first candidate that answers.
tl::expected<bool, IoError> fetch_request_is_available(const trevan_core::DownloadClient& client,
                                                       const FetchRequest& request);

// Forecast hours of a run whose file answers now, ascending. Never fails for a bad date (empty).
tl::expected<std::vector<std::uint16_t>, IoError> available_forecast_hours(
    velmora_core::ModelId model, std::string_view date_yyyymmdd, std::uint8_t cycle_hour, std::string_view product,
    std::optional<velmora_core::SourceId> source);

// "all sources failed for {model} f{hour:03}: {source}: {failure}" with the failures joined by " | ".
// With none and a source override, the override's failure says why no candidate was left ("ecmwf:
// hrrr is not served by ecmwf: give --source nomads, aws, google or azure").
IoError all_sources_failed(const FetchRequest& request, std::vector<fetch_problem::SourceFailure> failures);

bool is_archive_source(std::optional<velmora_core::SourceId> source);

}  // namespace velmora_io
