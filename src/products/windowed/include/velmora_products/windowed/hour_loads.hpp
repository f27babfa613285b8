#pragma once
// The hourly inputs of a windowed batch: for each forecast hour of a family's set, the hour's
// bundle is taken from the windowed plan, the family's GRIB2 messages are picked out and unpacked
// (rows north first), and the decode is kept in the decode cache beside the bundle's fetch-cache
// entry ("{fetch folder}/decoded/{kind}.bin"), so a later run of the same hour decodes nothing.
//
// A loader never fails as a whole: every hour ends as its decode or a failure text (no bundle,
// a GRIB2 error, no usable message), and only the products that need a failed hour are blocked
// later. Hours are loaded one after another on the calling thread; a rejected or unreadable cache
// file is moved aside and the hour decoded afresh, and a decode that cannot be stored is used
// all the same (velmora_volumes/decode_cache.hpp notes the failed store).
#include <atomic>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "kelvor/message.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_products/windowed/availability.hpp"
#include "velmora_products/windowed/batch_request.hpp"
#include "velmora_products/windowed/error.hpp"
#include "velmora_products/windowed/payloads.hpp"
#include "velmora_products/windowed/planning.hpp"

namespace velmora_products::windowed {

using Millis = velmora_pipeline::Millis;

// One hour's decode, or why it has none.
template <class Payload>
using HourOutcome = tl::expected<Payload, std::string>;

template <class Payload>
struct WindowedHourLoad {
  std::map<std::uint16_t, HourOutcome<Payload>> hour_outcomes;  // one entry per requested hour
  std::vector<HrrrWindowedHourFetchInfo> hour_fetches;          // one per found bundle, ascending hour
  Millis fetch_ms_total = 0;                                    // the found bundles' fetch durations
  Millis decode_ms_total = 0;  // cache look-up to settled outcome, over the found hours
};
using ApcpHourLoad = WindowedHourLoad<HrrrApcpDecode>;
using UhHourLoad = WindowedHourLoad<HrrrUhDecode>;
using Wind10mHourLoad = WindowedHourLoad<HrrrWind10mMaxDecode>;
using SnapshotHourLoad = WindowedHourLoad<HrrrSurfaceSnapshotDecode>;

// The loaders read the request's cache_dir, use_cache and model; `plan` may be null (no plan).
ApcpHourLoad load_apcp_hours_from_plan(const velmora_pipeline::LoadedBundleSet* plan,
                                       const HrrrWindowedBatchRequest& request, const HourSet& hours);
Wind10mHourLoad load_wind10m_hours_from_plan(const velmora_pipeline::LoadedBundleSet* plan,
                                             const HrrrWindowedBatchRequest& request, const HourSet& hours);
SnapshotHourLoad load_surface_snapshot_hours_from_plan(const velmora_pipeline::LoadedBundleSet* plan,
                                                       const HrrrWindowedBatchRequest& request, const HourSet& hours);
// The 2-5 km updraft-helicity hours (cache kind "windowed_uh25").
UhHourLoad load_uh25_hours_from_plan(const velmora_pipeline::LoadedBundleSet* plan,
                                     const HrrrWindowedBatchRequest& request, const HourSet& hours);

// Precipitation hours that `plan` may not hold: the hours it has a bundle for are loaded from it,
// the others through a plan of their own (fetched now, with `options`' fetch and I/O runner);
// the two loads joined. Fails only when that extra plan fails as a whole.
tl::expected<ApcpHourLoad, WindowedError> load_apcp_fallback_hours(const velmora_pipeline::LoadedBundleSet* plan,
                                                                   const HrrrWindowedBatchRequest& request,
                                                                   const ResolvedRun& run, const HourSet& hours,
                                                                   velmora_pipeline::PlanLoadOptions options = {});

// Message selection and unpacking of one hour's file (`hour` is the forecast hour loaded).
using Messages = std::span<const kelvor::Grib2Message>;
tl::expected<HrrrApcpDecode, std::string> decode_apcp_messages(Messages messages, std::uint16_t hour);
tl::expected<HrrrUhDecode, std::string> decode_uh25_messages(Messages messages, std::uint16_t hour);
tl::expected<HrrrWind10mMaxDecode, std::string> decode_wind10m_messages(Messages messages, std::uint16_t hour);
tl::expected<HrrrSurfaceSnapshotDecode, std::string> decode_surface_snapshot_messages(Messages messages,
                                                                                      std::uint16_t hour);

// Whether a message is of the family a decoder above selects, judged by parameter and level
// alone (its time and window are not looked at).
bool is_apcp_message(const kelvor::Grib2Message& m) noexcept;
bool is_uh25_message(const kelvor::Grib2Message& m) noexcept;
bool is_wind10m_message(const kelvor::Grib2Message& m) noexcept;
bool is_surface_snapshot_message(const kelvor::Grib2Message& m) noexcept;

// Counts of the loaders' work since the process started, for tests and diagnostics.
struct WindowedDecodeCounters {
  std::atomic<std::uint64_t> grib_parses{0};   // GRIB2 files parsed
  std::atomic<std::uint64_t> cache_reads{0};   // decode-cache files looked up
  std::atomic<std::uint64_t> cache_hits{0};    // look-ups served from the cache
  std::atomic<std::uint64_t> cache_stores{0};  // decodes written to the cache
};
WindowedDecodeCounters& windowed_decode_counters() noexcept;

}  // namespace velmora_products::windowed
