#pragma once
// TimeseriesError: the error of point sampling and of the grid store, one payload record per
// variant. Its own failures carry a text from the library's message table (src/messages.hpp);
// failures of the fetch and cache layer and of the core constructors pass through as those
// errors, printed with their own texts, and a catalogue failure passes through as its text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_core/error.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_core/io_error.hpp"

namespace velmora_timeseries {

// Kinds in declaration order; the numeric value is the variant's position.
enum class TimeseriesErrorKind : std::uint8_t {
  Message = 0,  // a text of this library, e.g. "point timeseries grid store loaded no hours"
  Io = 1,       // velmora_io::IoError (fetch, cache, extraction), printed as its to_string
  Core = 2,     // velmora_core::VelmoraError, printed as its to_string
  Model = 3,    // catalogue error (latest-run search), carried as its message text
};

namespace timeseries_error {
using Message = velmora_core::TextPayload<struct MessageTag>;
using Io = velmora_io::IoError;
using Core = velmora_core::VelmoraError;
using Model = velmora_core::TextPayload<struct ModelTag>;
}  // namespace timeseries_error

class TimeseriesError
    : public velmora_core::VariantError<TimeseriesErrorKind, timeseries_error::Message, timeseries_error::Io,
                                        timeseries_error::Core, timeseries_error::Model> {
 public:
  using Kind = TimeseriesErrorKind;
  using VariantError::VariantError;

  // The library's own texts are made from its message table (detail::message_error).
  static TimeseriesError message(std::string text) { return timeseries_error::Message{std::move(text)}; }
  static TimeseriesError model(std::string text) { return timeseries_error::Model{std::move(text)}; }
  static TimeseriesError io(velmora_io::IoError error) { return timeseries_error::Io{std::move(error)}; }
  static TimeseriesError core(velmora_core::VelmoraError error) { return timeseries_error::Core{std::move(error)}; }

  friend bool operator==(const TimeseriesError&, const TimeseriesError&) = default;
};

inline constexpr std::size_t kTimeseriesErrorKindCount = TimeseriesError::kKindCount;

// The variant's name ("Message", "Io", ...).
const char* variant_name(TimeseriesErrorKind kind);
// The display text: the own text, or the passed-through error's display text.
std::string to_string(const TimeseriesError& error);

}  // namespace velmora_timeseries
