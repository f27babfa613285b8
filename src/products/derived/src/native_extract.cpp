// Extraction of one native candidate field from the bytes of a model file.
//
// The first message (file order) with the candidate's parameter and first fixed surface type
// whose level lies within 0.25 of the candidate's level value is taken (velmora_volumes'
// message rule). Surfaces without a level of their own (ground, cloud base, adiabatic
// condensation level: types 1, 2 and 5) are often written with the level value missing (scale
// factor and scaled value all ones); such a message matches the candidate's level value too.
// Rows come out north up through the decoder's one row normaliser: longitudes above 180 lose
// 360, and only latitude/longitude grids spanning the whole circle rotate, every row by one
// shift.
#include <cmath>

#include "kelvor/message.hpp"
#include "kelvor/names.hpp"
#include "kelvor/rows.hpp"
#include "messages.hpp"
#include "native_tables.hpp"
#include "velmora_io/run_hour.hpp"
#include "velmora_products/derived/routes.hpp"
#include "velmora_volumes/surface.hpp"

namespace velmora_products::derived {
namespace {

// The decoder reads a missing level (factor 0xFF, value 0xFFFFFFFF) as the unscaled value.
constexpr double kMissingLevelValue = 4294967295.0;

bool level_optional_surface(std::uint8_t surface_type) {
  return surface_type == 1 || surface_type == 2 || surface_type == 5;
}

bool candidate_matches(const kelvor::Grib2Message& message, const NativeCandidateSpec& spec) {
  const velmora_volumes::MessageCandidate candidate{spec.discipline, spec.category, spec.number, spec.surface_type,
                                                    spec.level_value};
  if (velmora_volumes::message_matches(message, candidate)) return true;
  const velmora_volumes::MessageCandidate any_level{spec.discipline, spec.category, spec.number, spec.surface_type,
                                                    std::nullopt};
  return spec.level_value && level_optional_surface(spec.surface_type) &&
         message.product.level_value == kMissingLevelValue && velmora_volumes::message_matches(message, any_level);
}

}  // namespace

std::string_view native_parameter_units(std::uint8_t discipline, std::uint8_t category, std::uint8_t number) noexcept {
  for (const NativeUnitsRow& row : native_units_rows())
    if (row.discipline == discipline && row.category == category && number >= row.first && number <= row.last)
      return row.units;
  return "?";
}

tl::expected<NativeThermoLookup, DerivedError> extract_native_thermo_field(
    velmora_core::ModelId model, NativeThermoKind kind, std::span<const std::uint8_t> bytes,
    const std::optional<velmora_io::RunHour>& requested) {
  const auto spec = candidate_spec(model, kind);
  if (!spec) return NativeThermoLookup{};
  auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file) return tl::unexpected(DerivedError::grib(std::move(file.error())));
  // With a requested run and hour, the first match of that run and hour; a match held only at
  // another run or hour means the file is not the requested one.
  const kelvor::Grib2Message* message = nullptr;
  const kelvor::Grib2Message* elsewhere = nullptr;
  for (const auto& m : file->messages) {
    if (!candidate_matches(m, *spec)) continue;
    if (requested && !velmora_io::at_run_hour(m, *requested)) {
      if (!elsewhere) elsewhere = &m;
      continue;
    }
    message = &m;
    break;
  }
  if (!message && elsewhere)
    return NativeThermoLookup{std::nullopt, velmora_core::messages::format_message<DerivedMessage::NativeHeldElsewhere>(
                                                spec->label, velmora_io::other_run_hour_text(
                                                                 velmora_io::message_time(*elsewhere), *requested))};
  if (!message) return NativeThermoLookup{};
  const std::size_t nx = message->grid.nx, ny = message->grid.ny;
  if (nx == 0 || ny == 0)
    return tl::unexpected(DerivedError::core(velmora_core::VelmoraError::invalid_grid_shape(nx, ny)));

  const kelvor::NorthUpResult coordinates = kelvor::north_up_grid(message->grid);
  if (coordinates.status != kelvor::NorthUpResult::Status::Ok)
    return tl::unexpected(DerivedError::core(velmora_core::VelmoraError::invalid_grid_shape(nx, ny)));
  auto values = velmora_volumes::unpack_message_normalized(*message);
  if (!values) return tl::unexpected(DerivedError::volume(std::move(values.error())));

  std::vector<float> lat(coordinates.grid.lat.begin(), coordinates.grid.lat.end());
  std::vector<float> lon(coordinates.grid.lon.begin(), coordinates.grid.lon.end());
  auto grid = velmora_core::LatLonGrid::make(nx, ny, std::move(lat), std::move(lon));
  if (!grid) return tl::unexpected(DerivedError::core(std::move(grid.error())));

  NativeThermoField field;
  field.units = std::string(native_parameter_units(message->discipline, message->product.parameter_category,
                                                   message->product.parameter_number));
  field.grid = std::move(*grid);
  field.values = std::move(*values);
  field.parameter_name = std::string(kelvor::parameter_name(message->discipline, message->product.parameter_category,
                                                            message->product.parameter_number));
  field.level_name = std::string(kelvor::level_name(message->product.level_type));
  field.candidate_label = std::string(spec->label);
  field.candidate_detail = std::string(spec->detail);
  field.candidate_fetch_product = std::string(spec->fetch_product);
  field.candidate_parameter_name = std::string(kelvor::parameter_name(spec->discipline, spec->category, spec->number));
  field.candidate_level_name = std::string(kelvor::level_name(spec->surface_type));
  field.kind = kind;
  field.proxy = spec->proxy;
  field.auto_eligible = spec->auto_eligible;
  field.level_value = message->product.level_value;
  field.level_type = message->product.level_type;
  return NativeThermoLookup{std::move(field), std::nullopt};
}

}  // namespace velmora_products::derived
