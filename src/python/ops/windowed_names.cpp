/*
 * Resolves a caller's windowed-product name to a catalogue enum value. The name is normalised once
 * and tried first against 2 m stem-plus-window spellings. Their enum value is computed from the
 * quantity's first product plus the window's row. Only then is it tried against a fixed table of
 * exact names mapped to catalogue slugs. A name neither route resolves becomes a value error
 * quoting the normalised form.
 */
#include "windowed_names.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "domains.hpp"
#include "messages.hpp"

namespace velmora_python {
namespace {

using velmora_products::windowed::HrrrWindowedProduct;

// The 2 m snapshot quantities; each owns nine products in a row of the catalogue, starting here.
enum class Quantity : std::uint8_t {
  // Each value is the first of the quantity's nine products, and from_stem adds a suffix row from
  // 0 to 8: Temperature spans 13 to 21, and Dewpoint with row 4 gives 35.
  Temperature = 13,
  RelativeHumidity = 22,
  Dewpoint = 31,
  VaporPressureDeficit = 40
};

struct StemRow {
  std::string_view stem;
  Quantity quantity;
};

// Tried in this order; a stem that fits but whose rest is no suffix passes to the next row.
constexpr std::array<StemRow, 18> kStems = {{
    {"2m_temperature", Quantity::Temperature},
    {"2m_temp", Quantity::Temperature},
    {"temp2m", Quantity::Temperature},
    {"diurnal_temp", Quantity::Temperature},
    {"2m_relative_humidity", Quantity::RelativeHumidity},
    {"relative_humidity_2m", Quantity::RelativeHumidity},
    {"2m_rh", Quantity::RelativeHumidity},
    {"rh2m", Quantity::RelativeHumidity},
    {"diurnal_rh", Quantity::RelativeHumidity},
    {"2m_dewpoint", Quantity::Dewpoint},
    {"dewpoint2m", Quantity::Dewpoint},
    {"td2m", Quantity::Dewpoint},
    {"diurnal_dewpoint", Quantity::Dewpoint},
    {"2m_vapor_pressure_deficit", Quantity::VaporPressureDeficit},
    {"vapor_pressure_deficit_2m", Quantity::VaporPressureDeficit},
    {"2m_vpd", Quantity::VaporPressureDeficit},
    {"vpd2m", Quantity::VaporPressureDeficit},
    {"diurnal_vpd", Quantity::VaporPressureDeficit},
}};

// Suffix rows in the catalogue's order within a quantity: 0-24 max, 24-48 max, 0-48 max, the
// same three minima, the same three ranges.
constexpr std::array<std::array<std::string_view, 3>, 9> kSuffixes = {{
    {"0_24_max", "day1_max", "0_24h_max"},
    {"day2_max", "24_48_max", "24_48h_max"},
    {"0_48_max", "2day_max", "0_48h_max"},
    {"0_24_min", "day1_min", "0_24h_min"},
    {"day2_min", "24_48_min", "24_48h_min"},
    {"0_48_min", "2day_min", "0_48h_min"},
    {"0_24_range", "day1_range", "0_24h_range"},
    {"day2_range", "24_48_range", "24_48h_range"},
    {"0_48_range", "2day_range", "0_48h_range"},
}};

// Maps one accepted spelling to a catalogue slug; several spellings share one slug.
struct ExactRow {
  std::string_view name;
  std::string_view slug;  // the product's catalogue slug
};

// Consulted only after every stem fails, in table order. A slug that windowed_product_from_slug
// does not resolve makes its row yield nothing, and the search goes on.
constexpr std::array<ExactRow, 47> kExactNames = {{
    {"qpf_1h", "qpf_1h"},
    {"qpf1h", "qpf_1h"},
    {"qpf_6h", "qpf_6h"},
    {"qpf6h", "qpf_6h"},
    {"qpf_12h", "qpf_12h"},
    {"qpf12h", "qpf_12h"},
    {"qpf_24h", "qpf_24h"},
    {"qpf24h", "qpf_24h"},
    {"qpf_total", "qpf_total"},
    {"uh_2to5km_1h_max", "uh_2to5km_1h_max"},
    {"uh25km_1h", "uh_2to5km_1h_max"},
    {"uh_1h", "uh_2to5km_1h_max"},
    {"uh_2to5km_3h_max", "uh_2to5km_3h_max"},
    {"uh25km_3h", "uh_2to5km_3h_max"},
    {"uh_3h", "uh_2to5km_3h_max"},
    {"uh_2to5km_run_max", "uh_2to5km_run_max"},
    {"uh25km_run_max", "uh_2to5km_run_max"},
    {"uh_run_max", "uh_2to5km_run_max"},
    {"10m_wind_1h_max", "10m_wind_1h_max"},
    {"wind_10m_1h_max", "10m_wind_1h_max"},
    {"wind10m_1h_max", "10m_wind_1h_max"},
    {"10m_wind_1h", "10m_wind_1h_max"},
    {"10m_wind_run_max", "10m_wind_run_max"},
    {"wind_10m_run_max", "10m_wind_run_max"},
    {"wind10m_run_max", "10m_wind_run_max"},
    {"10m_wind_accum", "10m_wind_run_max"},
    {"10m_wind_0_24h_max", "10m_wind_0_24h_max"},
    {"10m_wind_0_24_max", "10m_wind_0_24h_max"},
    {"wind10m_0_24h_max", "10m_wind_0_24h_max"},
    {"wind10m_day1_max", "10m_wind_0_24h_max"},
    {"10m_wind_24_48h_max", "10m_wind_24_48h_max"},
    {"10m_wind_24_48_max", "10m_wind_24_48h_max"},
    {"wind10m_24_48h_max", "10m_wind_24_48h_max"},
    {"wind10m_day2_max", "10m_wind_24_48h_max"},
    {"10m_wind_0_48h_max", "10m_wind_0_48h_max"},
    {"10m_wind_0_48_max", "10m_wind_0_48h_max"},
    {"wind10m_0_48h_max", "10m_wind_0_48h_max"},
    {"wind10m_2day_max", "10m_wind_0_48h_max"},
    {"tmax_0_24h", "2m_temp_0_24h_max"},
    {"tmax_24_48h", "2m_temp_24_48h_max"},
    {"tmax_0_48h", "2m_temp_0_48h_max"},
    {"tmin_0_24h", "2m_temp_0_24h_min"},
    {"tmin_24_48h", "2m_temp_24_48h_min"},
    {"tmin_0_48h", "2m_temp_0_48h_min"},
    {"dtr_0_24h", "2m_temp_0_24h_range"},
    {"dtr_24_48h", "2m_temp_24_48h_range"},
    {"dtr_0_48h", "2m_temp_0_48h_range"},
}};

// Returns on the first stem whose rest, after at most one leading underscore is dropped, equals a
// suffix: "rh2m_day2_max" gives stem rh2m, rest "day2_max", row 1, so 22 + 1 = 23.
std::optional<HrrrWindowedProduct> from_stem(std::string_view name) {
  for (const StemRow& row : kStems) {
    if (!name.starts_with(row.stem)) continue;
    std::string_view rest = name.substr(row.stem.size());
    // With the underscore optional, "temp2m0_24_max" and "temp2m_0_24_max" resolve alike, and an
    // empty rest matches no suffix.
    if (rest.starts_with('_')) rest.remove_prefix(1);
    for (std::size_t i = 0; i < kSuffixes.size(); ++i)
      for (std::string_view suffix : kSuffixes[i])
        if (rest == suffix) return static_cast<HrrrWindowedProduct>(static_cast<std::size_t>(row.quantity) + i);
  }
  return std::nullopt;
}

}  // namespace

tl::expected<velmora_products::windowed::HrrrWindowedProduct, ModuleError> parse_windowed_product(
    std::string_view name) {
  // Both lookups and the error message use this normalised form, not the caller's spelling.
  const std::string normalised = normalize_slug(name);
  if (auto product = from_stem(normalised)) return *product;
  for (const ExactRow& row : kExactNames)
    if (row.name == normalised)
      if (auto product = velmora_products::windowed::windowed_product_from_slug(row.slug)) return *product;
  return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::UnsupportedWindowedProduct>(normalised)));
}

}  // namespace velmora_python
