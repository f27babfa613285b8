/*
 * Names each kind of timeseries error and turns an error's payload into its message text: Message
 * and Model payloads carry their text directly, while Io and Core payloads are rendered by their
 * own libraries' to_string.
 */
#include "velmora_timeseries/error.hpp"

#include <array>

namespace velmora_timeseries {
namespace {

// One name per kind, in enum order; the static_assert below ties the count to Model being the last
// kind.
constexpr std::array<const char*, kTimeseriesErrorKindCount> kVariantNames = {"Message", "Io", "Core", "Model"};
static_assert(static_cast<std::size_t>(TimeseriesErrorKind::Model) + 1 == kTimeseriesErrorKindCount,
              "every kind has exactly one payload alternative");

struct MessageVisitor {
  std::string operator()(const timeseries_error::Message& e) const { return e.text; }
  std::string operator()(const timeseries_error::Model& e) const { return e.text; }
  std::string operator()(const timeseries_error::Io& e) const { return velmora_io::to_string(e); }
  std::string operator()(const timeseries_error::Core& e) const { return velmora_core::to_string(e); }
};

}  // namespace

const char* variant_name(TimeseriesErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const TimeseriesError& error) { return std::visit(MessageVisitor{}, error.payload()); }

}  // namespace velmora_timeseries
