#pragma once
// The operations behind the point time-series functions, usable without the interpreter lock
// except where noted; each returns the report text or a ModuleError.
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "binding.hpp"
#include "point_requests.hpp"

namespace velmora_python {

// Sampling on demand: model, date, source, point, hours and method checked in this order
// (ValueError), then the run (RuntimeError with its text). Touches no Python object.
tl::expected<std::string, ModuleError> sample_point_timeseries_json_impl(SamplePointTimeseriesRequestJson request);

// Store warming from the unread request text, called with the lock held: reads and checks the
// request (ValueError), releases the lock while the store is built, then keeps the store in the
// table under its id and returns the build report.
tl::expected<std::string, ModuleError> warm_point_timeseries_store_json(std::string_view request_json);

// Store sampling from the unread request text, lock held throughout.
tl::expected<std::string, ModuleError> sample_point_timeseries_store_json_impl(std::string_view request_json);

}  // namespace velmora_python
