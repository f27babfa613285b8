// The point time-series functions: sampling a run's hours at a point (lock released), warming
// a store for a box (lock released around the build) and sampling a warmed store (lock held).
// Ctrl-C stops the first two (KeyboardInterrupt). Each request member that a reader skipped is
// named by a RuntimeWarning once the request is read, before it is checked or run.
// Their work is in ops/point_requests.cpp.
#include <string>
#include <utility>

#include "domains.hpp"
#include "functions.hpp"
#include "interrupt_watch.hpp"
#include "module_support.hpp"
#include "point_requests.hpp"
#include "velmora_timeseries/store.hpp"

namespace velmora_python {
const Signature kSamplePointTimeseriesSignature{"sample_point_timeseries_json", {"request_json"}, 1, 0};
const Signature kWarmPointTimeseriesStoreSignature{"warm_point_timeseries_store_json", {"request_json"}, 1, 0};
const Signature kSamplePointTimeseriesStoreSignature{"sample_point_timeseries_store_json", {"request_json"}, 1, 0};

namespace {

namespace ts = velmora_timeseries;

// The store-warming operation: reads the request, names the members it skipped and checks it
// with the lock held, releases the lock while the store is built (its failure becomes text
// there), and keeps the store in the table with the lock taken back.
tl::expected<std::string, ModuleError> warm_point_timeseries_store_operation(std::string_view request_json) {
  velmora_core::json::UnreadMembers unread;
  auto read = read_warm_point_timeseries_store_request(request_json, &unread);
  if (!read) return tl::unexpected(std::move(read.error()));
  if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
  auto request = warm_point_timeseries_store_request(std::move(*read));
  if (!request) return tl::unexpected(std::move(request.error()));
  // A box across 180 degrees wider than 180 on a grid that never reaches 180 is said as the maps say it.
  const auto& box = request->bounds;
  if (const auto note = bounds_across_180_note(
          request->model, {box.west_lon_deg, box.east_lon_deg, box.south_lat_deg, box.north_lat_deg}))
    if (auto warned = warn_request_note(*note); !warned) return tl::unexpected(warned.error());
  InterruptWatch watch;
  auto built = without_lock([&]() -> tl::expected<ts::BuiltGridStore, std::string> {
    auto r = ts::build_point_timeseries_grid_store(*request, ts::process_point_store_budget());
    if (!r) return tl::unexpected(ts::to_string(r.error()));
    return std::move(*r);
  });
  // An interrupted build keeps nothing.
  if (watch.interrupted()) return tl::unexpected(watch.raise_interrupt());
  return keep_point_timeseries_store(std::move(built));
}

}  // namespace

ModuleResult sample_point_timeseries_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text>(kSamplePointTimeseriesSignature, args);
  if (!values) return tl::unexpected(values.error());
  velmora_core::json::UnreadMembers unread;
  auto request = read_sample_point_timeseries_request_json(std::get<0>(*values), &unread);
  if (!request)
    return tl::unexpected(
        ModuleError::value_error("Invalid sample-point-timeseries request: " + request.error().to_string()));
  if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
  auto text = run_interruptible([&] { return sample_point_timeseries_json_impl(std::move(*request)); });
  return text_result_of(text);
}

ModuleResult warm_point_timeseries_store_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text>(kWarmPointTimeseriesStoreSignature, args);
  if (!values) return tl::unexpected(values.error());
  return text_result_of(warm_point_timeseries_store_operation(std::get<0>(*values)));
}

ModuleResult sample_point_timeseries_store_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text>(kSamplePointTimeseriesStoreSignature, args);
  if (!values) return tl::unexpected(values.error());
  velmora_core::json::UnreadMembers unread;
  auto request = read_sample_point_timeseries_store_request(std::get<0>(*values), &unread);
  if (!request) return tl::unexpected(std::move(request.error()));
  if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
  return text_result_of(sample_point_timeseries_store_json_impl(std::move(*request)));
}

}  // namespace velmora_python
