#include "velmora_products/windowed/hour_loads.hpp"

#include <chrono>
#include <optional>
#include <type_traits>
#include <vector>

#include "messages.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_io/run_hour.hpp"
#include "velmora_volumes/checked_fetch.hpp"
#include "velmora_volumes/decode_cache.hpp"

namespace velmora_products::windowed {
namespace {

using velmora_pipeline::FetchedBundleBytes;
using velmora_pipeline::LoadedBundleSet;

// A family's decoder and the test of which messages are of the family (parameter and level).
template <class Payload>
struct MessageDecoder {
  tl::expected<Payload, std::string> (*decode)(Messages, std::uint16_t);
  bool (*in_family)(const kelvor::Grib2Message&) noexcept;
  const char* name;  // the family's messages, as a blocker names them
};

// What the family's messages hold that fills no slot (windows ending at another time, windows
// not of whole hours, times in a unit not read), judged on their times alone.
std::optional<std::string> family_held_instead(const velmora_io::RunHourSplit& split,
                                               const velmora_io::RunHour& requested,
                                               bool (*in_family)(const kelvor::Grib2Message&) noexcept) {
  std::vector<const kelvor::Grib2Message*> family;
  for (const auto* part : {&split.at_request, &split.others})
    for (const kelvor::Grib2Message& m : *part)
      if (in_family(m)) family.push_back(&m);
  return velmora_io::windows_held_text(family, requested);
}

// The hour's payload from the messages of the requested run and hour. When that fails and the
// family's messages are found only at another time, the file is of another run or hour: the
// text names the family and the time of its message (nothing else is decoded to tell); when the
// family's messages there fill no slot, it says what they hold instead. A precipitation decode
// keeps what the file holds besides its slots, for the products that miss a window.
template <class Payload>
HourOutcome<Payload> decode_at_run_hour(std::vector<kelvor::Grib2Message> messages, std::uint16_t hour,
                                        const velmora_io::RunHour& requested, MessageDecoder<Payload> decoder) {
  velmora_io::RunHourSplit split = velmora_io::split_by_run_hour(std::move(messages), requested);
  auto decoded = decoder.decode(split.at_request, hour);
  if (!decoded) {
    auto held = velmora_io::held_elsewhere_text(split, requested, decoder.in_family);
    if (!held) held = family_held_instead(split, requested, decoder.in_family);
    if (held) return tl::unexpected(windowed_text<WindowedMessage::HeldElsewhere>(decoder.name, *held));
  }
  if constexpr (std::is_same_v<Payload, HrrrApcpDecode>) {
    if (decoded) decoded->held_instead = family_held_instead(split, requested, decoder.in_family).value_or("");
  }
  return decoded;
}

// A decode kept in the decode cache: one whose file holds nothing besides its slots (what it
// holds instead is said by a fresh decode only, so such a decode is made on every run).
template <class Payload>
bool keeps_in_cache(const Payload& payload) {
  if constexpr (std::is_same_v<Payload, HrrrApcpDecode>) return payload.held_instead.empty();
  return true;
}

// One found hour: the cache file when it holds a valid decode, else the GRIB2 decode, stored
// back when caching is on. A decode that cannot be kept is used all the same (the failed store
// is noted with the file's path).
template <class Payload>
HourOutcome<Payload> settle_hour(std::span<const std::uint8_t> bytes, std::uint16_t hour,
                                 const velmora_io::RunHour& requested, const std::filesystem::path& cache_path,
                                 bool use_cache, MessageDecoder<Payload> decode) {
  WindowedDecodeCounters& counters = windowed_decode_counters();
  if (use_cache) {
    counters.cache_reads.fetch_add(1, std::memory_order_relaxed);
    auto cached = velmora_volumes::load_cached_record<Payload>(cache_path);
    if (!cached) return tl::unexpected(velmora_io::to_string(cached.error()));
    if (*cached) {
      counters.cache_hits.fetch_add(1, std::memory_order_relaxed);
      return std::move(**cached);
    }
  }
  counters.grib_parses.fetch_add(1, std::memory_order_relaxed);
  auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file) return tl::unexpected(kelvor::to_string(file.error()));
  auto decoded = decode_at_run_hour<Payload>(std::move(file->messages), hour, requested, decode);
  if (!decoded || !use_cache || !keeps_in_cache(*decoded)) return decoded;
  if (velmora_volumes::store_cached_record_or_note(cache_path, *decoded))
    counters.cache_stores.fetch_add(1, std::memory_order_relaxed);
  return decoded;
}

// The common hour loop of every family, hours ascending.
template <class Payload>
WindowedHourLoad<Payload> load_hours(const LoadedBundleSet* plan, const HrrrWindowedBatchRequest& request,
                                     const HourSet& hours, std::string_view kind, MessageDecoder<Payload> decode) {
  WindowedHourLoad<Payload> load;
  const std::string product = windowed_product_text(request.model);
  for (std::uint16_t h : hours) {
    const FetchedBundleBytes* bundle = plan ? lookup_planner_bundle_for_hour(*plan, h, product) : nullptr;
    if (bundle == nullptr) {
      load.hour_outcomes.insert_or_assign(h, tl::unexpected(planner_hour_failure_reason(plan, h, product)));
      continue;
    }
    load.fetch_ms_total += bundle->fetch_ms;
    const auto cache_path = velmora_volumes::decode_cache_path(request.cache_dir, bundle->file.fetch_request, kind);
    const auto start = std::chrono::steady_clock::now();
    HourOutcome<Payload> outcome =
        settle_hour<Payload>(bundle->file.bytes, h, velmora_io::RunHour::of(bundle->file.fetch_request.request),
                             cache_path, request.use_cache, decode);
    load.decode_ms_total += velmora_core::numeric::elapsed_ms(start);
    if (!outcome) outcome = tl::unexpected(velmora_volumes::with_file_origin(std::move(outcome.error()), bundle->file));
    load.hour_fetches.push_back(windowed_hour_fetch_info(h, product, *bundle));
    load.hour_outcomes.insert_or_assign(h, std::move(outcome));
  }
  return load;
}

}  // namespace

WindowedDecodeCounters& windowed_decode_counters() noexcept {
  static WindowedDecodeCounters* counters = new WindowedDecodeCounters();  // kept for the process
  return *counters;
}

ApcpHourLoad load_apcp_hours_from_plan(const LoadedBundleSet* plan, const HrrrWindowedBatchRequest& request,
                                       const HourSet& hours) {
  return load_hours<HrrrApcpDecode>(plan, request, hours, kApcpCacheKind,
                                    {decode_apcp_messages, is_apcp_message, "APCP surface accumulation"});
}

Wind10mHourLoad load_wind10m_hours_from_plan(const LoadedBundleSet* plan, const HrrrWindowedBatchRequest& request,
                                             const HourSet& hours) {
  return load_hours<HrrrWind10mMaxDecode>(plan, request, hours, kWind10mCacheKind,
                                          {decode_wind10m_messages, is_wind10m_message, "10 m wind max"});
}

SnapshotHourLoad load_surface_snapshot_hours_from_plan(const LoadedBundleSet* plan,
                                                       const HrrrWindowedBatchRequest& request, const HourSet& hours) {
  return load_hours<HrrrSurfaceSnapshotDecode>(
      plan, request, hours, kSnapshotCacheKind,
      {decode_surface_snapshot_messages, is_surface_snapshot_message, "2 m temperature/RH/dewpoint"});
}

UhHourLoad load_uh25_hours_from_plan(const LoadedBundleSet* plan, const HrrrWindowedBatchRequest& request,
                                     const HourSet& hours) {
  return load_hours<HrrrUhDecode>(plan, request, hours, kUhCacheKind,
                                  {decode_uh25_messages, is_uh25_message, "2-5 km UH max"});
}

tl::expected<ApcpHourLoad, WindowedError> load_apcp_fallback_hours(const LoadedBundleSet* plan,
                                                                   const HrrrWindowedBatchRequest& request,
                                                                   const ResolvedRun& run, const HourSet& hours,
                                                                   velmora_pipeline::PlanLoadOptions options) {
  const std::string product = windowed_product_text(run.model);
  HourSet in_plan;
  HourSet extra;
  for (std::uint16_t h : hours) {
    if (plan != nullptr && lookup_planner_bundle_for_hour(*plan, h, product) != nullptr)
      in_plan.insert(h);
    else
      extra.insert(h);
  }
  ApcpHourLoad out;
  if (!in_plan.empty()) out = load_apcp_hours_from_plan(plan, request, in_plan);
  if (extra.empty()) return out;

  auto extra_plan = load_windowed_plan_for_hours(request, run, extra, {}, {}, {}, std::move(options));
  if (!extra_plan) return tl::unexpected(std::move(extra_plan.error()));
  const LoadedBundleSet* extra_set = extra_plan->has_value() ? &**extra_plan : nullptr;
  ApcpHourLoad more = load_apcp_hours_from_plan(extra_set, request, extra);
  for (auto& [h, outcome] : more.hour_outcomes) out.hour_outcomes.insert_or_assign(h, std::move(outcome));
  out.hour_fetches.insert(out.hour_fetches.end(), std::make_move_iterator(more.hour_fetches.begin()),
                          std::make_move_iterator(more.hour_fetches.end()));
  out.fetch_ms_total += more.fetch_ms_total;
  out.decode_ms_total += more.decode_ms_total;
  return out;
}

}  // namespace velmora_products::windowed
