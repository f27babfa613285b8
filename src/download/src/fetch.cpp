#include "velmora_io/fetch.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "trevan_core/idx.hpp"
#include "trevan_core/pacing.hpp"
#include "velmora_core/io_pool.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/earth2_archive.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_io {

using velmora_core::ModelId;
using velmora_core::ResolvedUrl;
using velmora_core::SourceId;

bool is_archive_source(std::optional<SourceId> source) {
  return source && (*source == SourceId::AifsInference || *source == SourceId::Earth2Archive);
}

namespace {

// Why a request with a source override has no candidate: the model is not on that source, or the
// request's file is not (the sources that carry it named).
std::string no_candidate_text(const FetchRequest& request, SourceId source) {
  const ModelId model = request.request.model;
  if (auto unserved = velmora_models::unserved_source_text(model, source)) return std::move(*unserved);
  std::string names;
  if (auto all = velmora_models::resolve_urls(request.request)) {
    for (std::size_t i = 0; i < all->size(); ++i) {
      if (i > 0) names += i + 1 == all->size() ? " or " : ", ";
      names += velmora_core::slug((*all)[i].source);
    }
  }
  std::string text = std::string(velmora_core::slug(model)) + " product '" + request.request.product +
                     "' is not served by " + std::string(velmora_core::slug(source));
  return names.empty() ? text : text + ": give --source " + names;
}

}  // namespace

IoError all_sources_failed(const FetchRequest& request, std::vector<fetch_problem::SourceFailure> failures) {
  // No candidate was left to try: the failure says why instead of ending in nothing.
  if (failures.empty() && request.source_override)
    failures.push_back({*request.source_override, no_candidate_text(request, *request.source_override)});
  return to_io_error(
      fetch_problem::AllSourcesFailed{request.request.model, request.request.forecast_hour, std::move(failures)});
}

tl::expected<std::vector<ResolvedUrl>, IoError> filtered_urls(const FetchRequest& request) {
  auto urls = velmora_models::resolve_urls(request.request);
  if (!urls) return tl::unexpected(IoError::model(velmora_models::to_string(urls.error())));
  if (!request.source_override) return std::move(*urls);
  std::vector<ResolvedUrl> kept;
  for (auto& u : *urls)
    if (u.source == *request.source_override) kept.push_back(std::move(u));
  return kept;
}

bool archive_file_present(const velmora_core::ModelRunRequest& run, SourceId source) {
  auto path = earth2_archive::archive_path_for_fetch(FetchRequest{run, source, {}, std::nullopt});
  if (!path) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(*path, ec);
}

tl::expected<std::vector<ResolvedUrl>, IoError> shown_candidates(const FetchRequest& request) {
  auto urls = filtered_urls(request);
  if (!urls) return tl::unexpected(urls.error());
  for (ResolvedUrl& u : *urls) {
    if (!is_archive_source(u.source)) continue;
    FetchRequest archive = request;
    archive.source_override = u.source;
    if (auto probe = earth2_archive::probe_archive(archive)) u = ResolvedUrl{u.source, probe->grib_url, std::nullopt};
  }
  return std::move(*urls);
}

bool looks_like_grib(std::span<const std::uint8_t> bytes) noexcept {
  static constexpr std::uint8_t kHead[] = {'G', 'R', 'I', 'B'};
  static constexpr std::uint8_t kTail[] = {'7', '7', '7', '7'};
  return bytes.size() >= 8 && std::equal(std::begin(kHead), std::end(kHead), bytes.begin()) &&
         std::equal(std::begin(kTail), std::end(kTail), bytes.end() - 4);
}

bool fetch_brings_whole_file(SourceId source) noexcept { return source != SourceId::Aws && source != SourceId::Google; }

bool fetch_came_whole(const FetchRequest& request, const FetchResult& result) noexcept {
  return result.whole_file || request.variable_patterns.empty() || fetch_brings_whole_file(result.resolved_source);
}

namespace {

// GDEX serves WRF netCDF output; every other downloaded source serves GRIB.
bool delivers_grib(SourceId source) { return source != SourceId::Gdex; }

// The object's length as a one-byte ranged GET reports it ("Content-Range: bytes 0-0/N" on a
// 206), the body left unread; none for any other answer and for a claim the client refuses.
std::optional<std::uint64_t> object_length(const trevan_core::DownloadClient& client, const std::string& url) {
  auto r =
      trevan_core::get_response_following_redirects(client, url, trevan_core::range_value(0, 0), trevan_core::kNoBody);
  if (!r || r->status != 206) return std::nullopt;
  return trevan_core::claimed_object_size(url, r->content_range).value_or(std::nullopt);
}

}  // namespace

tl::expected<std::vector<std::uint8_t>, std::string> try_fetch_one(const trevan_core::DownloadClient& client,
                                                                   const ResolvedUrl& candidate,
                                                                   const std::vector<std::string>& patterns,
                                                                   bool* whole_file) {
  using namespace trevan_core;
  if (whole_file) *whole_file = true;
  auto done = [&](tl::expected<Bytes, CalvaneError> r) -> tl::expected<std::vector<std::uint8_t>, std::string> {
    if (!r) return tl::unexpected(to_string(r.error()));
    if (delivers_grib(candidate.source) && !looks_like_grib(*r))
      return tl::unexpected(to_string(fetch_problem::NotGrib{candidate.grib_url}));
    return std::move(*r);
  };
  if (!fetch_brings_whole_file(candidate.source)) {
    if (!patterns.empty() && candidate.idx_url) {
      if (auto text = get_text(client, *candidate.idx_url)) {
        const auto entries = parse_idx(*text);
        std::vector<std::reference_wrapper<const IdxEntry>> chosen;
        std::set<std::uint64_t> seen;
        for (const auto& p : patterns)
          for (const IdxEntry& e : find_entries(entries, p))
            if (seen.insert(e.byte_offset).second) chosen.emplace_back(e);
        // Offsets that stay out of order after unwrapping, or that lie past the file's
        // end, would slice other messages: such an inventory is not used.
        bool usable = !chosen.empty() && inventory_usable_for_ranges(entries, std::nullopt);
        if (usable && inventory_reaches_wrap_zone(entries))
          usable = inventory_usable_for_ranges(entries, object_length(client, candidate.grib_url));
        if (usable) {
          if (whole_file) *whole_file = false;
          return done(get_ranges(client, candidate.grib_url, merge_byte_ranges(byte_ranges(entries, chosen))));
        }
      }
    }
    return done(get_bytes_parallel_whole(client, candidate.grib_url));
  }
  return done(get_bytes(client, candidate.grib_url));
}

tl::expected<FetchResult, IoError> fetch_bytes(const FetchRequest& request) {
  if (is_archive_source(request.source_override)) return earth2_archive::fetch_archive_bytes(request);
  const auto client = trevan_core::default_client();
  auto candidates = filtered_urls(request);
  if (!candidates) return tl::unexpected(candidates.error());
  std::vector<fetch_problem::SourceFailure> failures;
  for (const auto& c : *candidates) {
    if (is_archive_source(c.source)) {
      failures.push_back({c.source, to_string(fetch_problem::ArchiveNotDownloaded{c.grib_url, c.source})});
      continue;
    }
    bool whole_file = true;
    auto bytes = try_fetch_one(client, c, request.variable_patterns, &whole_file);
    if (bytes) return FetchResult{c.source, c.grib_url, std::move(*bytes), whole_file};
    failures.push_back({c.source, std::move(bytes.error())});
  }
  return tl::unexpected(all_sources_failed(request, std::move(failures)));
}

bool UnreachableSources::contains(SourceId source) const noexcept {
  const auto i = static_cast<std::size_t>(source);
  return i < flags_.size() && flags_[i].load();
}

void UnreachableSources::add(SourceId source) noexcept {
  const auto i = static_cast<std::size_t>(source);
  if (i < flags_.size()) flags_[i].store(true);
}

trevan_core::ProbeOutcome probe_candidate(const trevan_core::DownloadClient& client,
                                          const velmora_core::ModelRunRequest& run, const ResolvedUrl& c,
                                          UnreachableSources& unreachable, CandidateProbe how) {
  if (is_archive_source(c.source))
    return archive_file_present(run, c.source) ? trevan_core::ProbeOutcome::Present : trevan_core::ProbeOutcome::Absent;
  return probe_candidate(client, c, unreachable, how);
}

trevan_core::ProbeOutcome probe_candidate(const trevan_core::DownloadClient& client, const ResolvedUrl& c,
                                          UnreachableSources& unreachable, CandidateProbe how) {
  using trevan_core::ProbeOutcome;
  // A locator of a local archive is no address: without its run there is nothing to test.
  if (is_archive_source(c.source)) return ProbeOutcome::Absent;
  if (unreachable.contains(c.source)) return ProbeOutcome::Unreachable;
  // NOMADS candidates (built on the NOMADS host) are probed by their file, others by their index.
  const std::string& url = c.source == SourceId::Nomads || !c.idx_url ? c.grib_url : *c.idx_url;
  const auto outcome = how == CandidateProbe::LatestRun ? trevan_core::probe_availability(client, url, 1, false)
                       : c.source == SourceId::Nomads   ? trevan_core::probe_first_byte(client, url)
                                                        : trevan_core::probe_availability(client, url);
  if (outcome == ProbeOutcome::Unreachable) unreachable.add(c.source);
  return outcome;
}

tl::expected<std::vector<ProbeResult>, IoError> probe_sources(const FetchRequest& request) {
  if (is_archive_source(request.source_override)) {
    auto r = earth2_archive::probe_archive(request);
    if (!r) return tl::unexpected(r.error());
    return std::vector<ProbeResult>{std::move(*r)};
  }
  const auto client = trevan_core::default_client();
  auto candidates = shown_candidates(request);
  if (!candidates) return tl::unexpected(candidates.error());
  UnreachableSources unreachable;
  std::vector<ProbeResult> out;
  for (const auto& c : *candidates) {
    const bool present = probe_candidate(client, request.request, c, unreachable) == trevan_core::ProbeOutcome::Present;
    out.push_back(ProbeResult{c.source, c.grib_url, c.idx_url, present});
  }
  return out;
}

tl::expected<bool, IoError> fetch_request_is_available(const trevan_core::DownloadClient& client,
                                                       const FetchRequest& request) {
  if (is_archive_source(request.source_override)) {
    auto path = earth2_archive::archive_path_for_fetch(request);
    if (!path) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(*path, ec);
  }
  auto candidates = filtered_urls(request);
  if (!candidates) return tl::unexpected(candidates.error());
  UnreachableSources unreachable;
  for (const auto& c : *candidates)
    if (probe_candidate(client, request.request, c, unreachable) == trevan_core::ProbeOutcome::Present) return true;
  return false;
}

tl::expected<std::vector<std::uint16_t>, IoError> available_forecast_hours(ModelId model,
                                                                           std::string_view date_yyyymmdd,
                                                                           std::uint8_t cycle_hour,
                                                                           std::string_view product,
                                                                           std::optional<SourceId> source) {
  const auto client = trevan_core::default_client();
  const auto hours = velmora_models::supported_forecast_hours(model, cycle_hour);
  // A date or hour that makes no cycle has no available hours.
  const auto cycle = velmora_core::CycleSpec::make(date_yyyymmdd, cycle_hour);
  if (!cycle) return std::vector<std::uint16_t>{};
  std::vector<char> keep(hours.size(), 0);
  auto request_of = [&](std::uint16_t h) {
    return FetchRequest{
        velmora_core::ModelRunRequest{model, *cycle, h, std::string(product)}, source, {}, std::nullopt};
  };
  if (is_archive_source(source)) {
    // Local archives: a file test per hour, no network.
    for (std::size_t i = 0; i < hours.size(); ++i) {
      if (hours[i] > velmora_models::max_request_forecast_hour(model)) continue;
      const auto ok = fetch_request_is_available(client, request_of(hours[i]));
      keep[i] = ok && *ok;
    }
  } else {
    // The candidates of every hour; an hour the catalogue has no URL for is not available, but
    // an endpoint setting that is not a valid address fails the call.
    std::vector<std::vector<ResolvedUrl>> candidates(hours.size());
    std::vector<SourceId> sources;  // in the order the candidates name them
    for (std::size_t i = 0; i < hours.size(); ++i) {
      if (hours[i] > velmora_models::max_request_forecast_hour(model)) continue;
      const auto req = request_of(hours[i]);
      auto urls = velmora_models::resolve_urls(req.request);
      if (!urls) {
        if (urls.error().kind() == velmora_models::ModelErrorKind::InvalidEndpointSetting)
          return tl::unexpected(IoError::model(velmora_models::to_string(urls.error())));
        continue;
      }
      for (auto& u : *urls) {
        if (source && u.source != *source) continue;
        if (std::find(sources.begin(), sources.end(), u.source) == sources.end()) sources.push_back(u.source);
        candidates[i].push_back(std::move(u));
      }
    }
    // One source at a time, its probes together on the I/O threads (one by one on NOMADS,
    // whose requests are paced across processes). An hour is available when any of its
    // candidates is present; a source that turns out unreachable is asked no more.
    UnreachableSources unreachable;
    for (const SourceId s : sources) {
      std::vector<std::size_t> pending;
      for (std::size_t i = 0; i < hours.size(); ++i)
        if (!keep[i]) pending.push_back(i);
      auto probe_hour = [&](std::size_t k) {
        const std::size_t i = pending[k];
        for (const auto& c : candidates[i]) {
          if (c.source != s) continue;
          const auto outcome = probe_candidate(client, request_of(hours[i]).request, c, unreachable);
          if (outcome == trevan_core::ProbeOutcome::Present) {
            keep[i] = 1;
            return;
          }
          if (outcome == trevan_core::ProbeOutcome::Unreachable) return;
        }
      };
      if (s == SourceId::Nomads || is_archive_source(s)) {
        // NOMADS is paced; a local archive answers by file tests, nothing to wait on.
        for (std::size_t k = 0; k < pending.size(); ++k) probe_hour(k);
      } else {
        // A probe that ended with an exception fails the call.
        for (const auto& fault : velmora_core::io_pool::run(pending.size(), probe_hour))
          if (fault) return tl::unexpected(to_io_error(fetch_problem::ProbePanicked{*fault}));
      }
    }
  }
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < hours.size(); ++i)
    if (keep[i]) out.push_back(hours[i]);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace velmora_io
