// Message selection of the hourly loaders.
//
// A message's window is the length of its statistical time range (product templates with a
// statistical process), read in any fixed unit of code table 4.4, or from the end of its interval
// where a unit has no fixed length, by the one reader of section 4's times
// (velmora_io/run_hour.hpp), and taken when it is a whole number of hours. A level value is
// the first fixed surface's scaled value, matched within 0.25 of the wanted height.
#include <algorithm>
#include <cmath>
#include <optional>

#include "kelvor/rows.hpp"
#include "kelvor/unpack.hpp"
#include "messages.hpp"
#include "velmora_io/run_hour.hpp"
#include "velmora_products/windowed/hour_loads.hpp"

namespace velmora_products::windowed {
namespace {

bool level_near(const kelvor::Grib2Message& m, double level) noexcept {
  return std::abs(m.product.level_value - level) < 0.25;
}

// The range length in whole hours when the message has one that fits in 16 bits.
std::optional<std::uint16_t> hourly_range_length(const kelvor::Grib2Message& m) {
  const auto times = velmora_io::read_message_times(m);
  if (!times || !times->window_seconds) return std::nullopt;
  const auto hours = velmora_io::whole_hours(*times->window_seconds);
  if (!hours || *hours > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*hours);
}

// The message's values, rows turned north-up when they run south to north.
tl::expected<std::vector<double>, std::string> unpack_north_up(const kelvor::Grib2Message& m) {
  auto values = kelvor::unpack_message(m);
  if (!values) return tl::unexpected(kelvor::to_string(values.error()));
  if (kelvor::rows_south_to_north(m.grid.scanning_mode)) kelvor::flip_rows(*values, m.grid.nx, m.grid.ny);
  return std::move(*values);
}

bool has_window(const std::vector<WindowedFieldRecord>& records, std::uint16_t window) {
  return std::any_of(records.begin(), records.end(),
                     [window](const WindowedFieldRecord& r) { return r.window_hours == window; });
}

void sort_by_window(std::vector<WindowedFieldRecord>& records) {
  std::stable_sort(records.begin(), records.end(), [](const WindowedFieldRecord& a, const WindowedFieldRecord& b) {
    return a.window_hours < b.window_hours;
  });
}

// Appends the message's record unless its window is already there (then it is not unpacked).
tl::expected<void, std::string> add_first_of_window(std::vector<WindowedFieldRecord>& records,
                                                    const kelvor::Grib2Message& m, std::uint16_t window) {
  if (has_window(records, window)) return {};
  auto values = unpack_north_up(m);
  if (!values) return tl::unexpected(std::move(values.error()));
  records.push_back({window, std::move(*values)});
  return {};
}

}  // namespace

bool is_apcp_message(const kelvor::Grib2Message& m) noexcept {
  return m.discipline == 0 && m.product.parameter_category == 1 && m.product.parameter_number == 8 &&
         m.product.level_type == 1;
}

bool is_wind10m_message(const kelvor::Grib2Message& m) noexcept {
  return m.discipline == 0 && m.product.parameter_category == 2 && m.product.parameter_number == 1 &&
         m.product.level_type == 103 && level_near(m, 10.0);
}

// Parameter 7.15 (WMO) or 7.199 (NCEP local), 2-5 km above ground; any discipline.
bool is_uh25_message(const kelvor::Grib2Message& m) noexcept {
  return m.product.parameter_category == 7 && (m.product.parameter_number == 15 || m.product.parameter_number == 199) &&
         (m.product.level_type == 103 || m.product.level_type == 118) && level_near(m, 5000.0);
}

// 2 m temperature, relative humidity or dew point.
bool is_surface_snapshot_message(const kelvor::Grib2Message& m) noexcept {
  if (m.discipline != 0 || m.product.level_type != 103 || !level_near(m, 2.0)) return false;
  const auto category = m.product.parameter_category;
  const auto number = m.product.parameter_number;
  return (category == 0 && number == 0) || (category == 1 && number == 1) || (category == 0 && number == 6);
}

tl::expected<HrrrApcpDecode, std::string> decode_apcp_messages(Messages messages, std::uint16_t hour) {
  HrrrApcpDecode out;
  for (const kelvor::Grib2Message& m : messages) {
    if (!is_apcp_message(m)) continue;
    // An accumulation without a window stands for the run so far; one whose window is not of
    // whole hours (a 15- or 30-minute sum ending at the hour) fills no slot.
    std::uint16_t window = hour;
    if (m.product.statistical_time_length) {
      const auto hours = hourly_range_length(m);
      if (!hours) continue;
      window = *hours;
    }
    if (auto added = add_first_of_window(out.window_records, m, window); !added)
      return tl::unexpected(std::move(added.error()));
  }
  if (out.window_records.empty()) return tl::unexpected(windowed_text<WindowedMessage::ApcpMissing>());
  sort_by_window(out.window_records);
  return out;
}

tl::expected<HrrrWind10mMaxDecode, std::string> decode_wind10m_messages(Messages messages, std::uint16_t) {
  HrrrWind10mMaxDecode out;
  for (const kelvor::Grib2Message& m : messages) {
    if (!is_wind10m_message(m)) continue;
    const auto window = hourly_range_length(m);
    if (!window) continue;  // an instantaneous wind, or a window not of whole hours
    if (auto added = add_first_of_window(out.window_records, m, *window); !added)
      return tl::unexpected(std::move(added.error()));
  }
  if (out.window_records.empty()) return tl::unexpected(windowed_text<WindowedMessage::Wind10mMissing>());
  sort_by_window(out.window_records);
  return out;
}

tl::expected<HrrrUhDecode, std::string> decode_uh25_messages(Messages messages, std::uint16_t) {
  HrrrUhDecode out;
  for (const kelvor::Grib2Message& m : messages) {
    if (!is_uh25_message(m)) continue;
    const auto window = hourly_range_length(m);
    if (!window) return tl::unexpected(windowed_text<WindowedMessage::UhMissingWindowMetadata>());
    if (auto added = add_first_of_window(out.window_records, m, *window); !added)
      return tl::unexpected(std::move(added.error()));
  }
  if (out.window_records.empty()) return tl::unexpected(windowed_text<WindowedMessage::UhMissing>());
  sort_by_window(out.window_records);
  return out;
}

tl::expected<HrrrSurfaceSnapshotDecode, std::string> decode_surface_snapshot_messages(Messages messages,
                                                                                      std::uint16_t) {
  HrrrSurfaceSnapshotDecode out;
  for (const kelvor::Grib2Message& m : messages) {
    if (!is_surface_snapshot_message(m)) continue;
    const auto category = m.product.parameter_category;
    const auto number = m.product.parameter_number;
    std::optional<std::vector<double>>* slot = nullptr;
    if (category == 0 && number == 0) slot = &out.temperature_2m;
    if (category == 1 && number == 1) slot = &out.relative_humidity_2m;
    if (category == 0 && number == 6) slot = &out.dewpoint_2m;
    if (slot == nullptr) continue;
    // Every match is unpacked; a later message of the same kind replaces an earlier one.
    auto values = unpack_north_up(m);
    if (!values) return tl::unexpected(std::move(values.error()));
    *slot = std::move(*values);
  }
  if (!out.temperature_2m && !out.relative_humidity_2m && !out.dewpoint_2m)
    return tl::unexpected(windowed_text<WindowedMessage::SnapshotMissing>());
  return out;
}

}  // namespace velmora_products::windowed
