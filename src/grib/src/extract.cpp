// Field extraction from model bytes: parse once, pick each selector's best message, decode
// it onto a north-up grid. AIFS archives go to the archive reader, WRF files are refused,
// and NBM files without 10 m wind components get them from speed and direction.
//
// The selected messages are decoded in parallel, each into its own slot, and the north-up
// coordinates of a grid are computed once for every message on that grid (they depend on
// the grid definition only); the result is the one a selector-by-selector pass gives.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>

#include "kelvor/rows.hpp"
#include "kelvor/unpack.hpp"
#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/earth2_archive.hpp"
#include "velmora_io/grib_extract.hpp"
#include "velmora_io/run_hour.hpp"
#include "velmora_io/structured_selector.hpp"

namespace velmora_io {

using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::GridProjection;
using velmora_core::LatLonGrid;
using velmora_core::SelectedField2D;
using velmora_core::VelmoraError;
using velmora_core::VerticalSelector;

namespace {

std::vector<float> narrow(const std::vector<double>& v) {
  std::vector<float> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<float>(v[i]);
  return out;
}

// The extension of the last path component, compared without letter case. Trailing
// separators and "." components are not components ("run/forecast.nc/" names forecast.nc);
// ".." names no file, and a name whose only dot is its first character has no extension.
bool has_nc_extension(std::string_view path) {
  for (;;) {
    if (path.size() > 1 && path.back() == '/')
      path.remove_suffix(1);
    else if (path.size() > 2 && path.ends_with("/."))
      path.remove_suffix(2);
    else
      break;
  }
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == ".." || name == ".") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return velmora_core::text::equals_ignore_ascii_case(name.substr(dot + 1), "nc");
}

// The message that `rank_as` ranks best (lowest score, the first of equal ones) among
// those `sel` matches, or null.
const kelvor::Grib2Message* best_message(const std::vector<kelvor::Grib2Message>& messages,
                                         const StructuredMessageSelector& sel, const FieldSelector& rank_as,
                                         std::optional<std::uint16_t> forecast_hour) {
  const kelvor::Grib2Message* best = nullptr;
  std::uint8_t best_score = 0;
  for (const auto& m : messages) {
    if (!sel.matches(m)) continue;
    const auto score = rank_message(rank_as, m, forecast_hour);
    if (!score) continue;
    if (best == nullptr || *score < best_score) {
      best = &m;
      best_score = *score;
    }
  }
  return best;
}

}  // namespace

GridProjection projection_of(const kelvor::GridDefinition& g) {
  namespace gp = velmora_core::grid_projection;
  switch (g.template_number) {
    case 0:
    case 1:
    case 40: return gp::LatitudeLongitude{};
    case 30:
      return gp::LambertConformal{g.latin1, g.latin2 == 0.0 ? g.latin1 : g.latin2,
                                  velmora_core::longitude_from_0_360(g.lov)};
    case 20:
      return gp::PolarStereographic{g.lad == 0.0 ? g.latin1 : g.lad, velmora_core::longitude_from_0_360(g.lov),
                                    (g.projection_centre & 0x80) != 0};
    case 10: {
      // The template's true-scale latitude is LaD; the Latin1 slot it does not carry reads 0.
      const double a = velmora_core::longitude_from_0_360(g.lo1);
      double b = velmora_core::longitude_from_0_360(g.lo2);
      if (b < a) b += 360.0;
      return gp::Mercator{g.latin1, velmora_core::longitude_from_0_360(a + (b - a) / 2.0)};
    }
    default: return gp::Other{g.template_number};
  }
}

namespace {

// The north-up coordinates of one grid, narrowed once into one grid that every field on it
// shares (copies of a grid share its coordinate lists).
struct NorthUpCoordinates {
  kelvor::NorthUpResult north_up;
  std::optional<tl::expected<LatLonGrid, VelmoraError>> grid;  // with status Ok
};

NorthUpCoordinates north_up_coordinates(const kelvor::GridDefinition& g) {
  NorthUpCoordinates c{kelvor::north_up_grid(g), std::nullopt};
  if (c.north_up.status == kelvor::NorthUpResult::Status::Ok) {
    c.grid = LatLonGrid::make(g.nx, g.ny, narrow(c.north_up.grid.lat), narrow(c.north_up.grid.lon));
    // The double lists are no longer needed; the reordering plan stays.
    std::vector<double>().swap(c.north_up.grid.lat);
    std::vector<double>().swap(c.north_up.grid.lon);
  }
  return c;
}

// Grids whose north-up coordinates are in use, held weakly (at most kGridsInUse): another
// extraction on the same grid (the other files of an hour, the next hour) shares them instead
// of computing and keeping its own copy. Nothing is kept once the last field of a grid is gone.
constexpr std::size_t kGridsInUse = 8;

class GridsInUse {
 public:
  std::optional<NorthUpCoordinates> find(const kelvor::GridDefinition& g) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_) {
      if (!(e.definition == g)) continue;
      if (auto grid = e.grid.lock()) return NorthUpCoordinates{e.plan, std::move(*grid)};
    }
    return std::nullopt;
  }

  void remember(const kelvor::GridDefinition& g, const NorthUpCoordinates& c) {
    if (c.north_up.status != kelvor::NorthUpResult::Status::Ok || !c.grid || !*c.grid) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.definition == g || !e.grid.lock(); });
    if (entries_.size() >= kGridsInUse) entries_.erase(entries_.begin());
    entries_.push_back(Entry{g, c.north_up, (*c.grid)->weak()});
  }

 private:
  struct Entry {
    kelvor::GridDefinition definition;
    kelvor::NorthUpResult plan;  // without its coordinate lists
    LatLonGrid::Weak grid;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

GridsInUse& grids_in_use() {
  static GridsInUse* const grids = new GridsInUse();  // never destroyed: nothing runs at exit
  return *grids;
}

// The grid's north-up coordinates: those of a grid in use, or computed and remembered.
NorthUpCoordinates shared_north_up_coordinates(const kelvor::GridDefinition& g) {
  if (auto in_use = grids_in_use().find(g)) return std::move(*in_use);
  NorthUpCoordinates c = north_up_coordinates(g);
  grids_in_use().remember(g, c);
  return c;
}

// `build_selected_field` with the message grid's north-up coordinates given.
tl::expected<SelectedField2D, IoError> build_selected_field_on(const NorthUpCoordinates& coords,
                                                               const kelvor::Grib2Message& message,
                                                               const FieldSelector& selector, std::string_view units) {
  const auto& g = message.grid;
  const std::size_t nx = g.nx, ny = g.ny;
  using Status = kelvor::NorthUpResult::Status;
  // Coordinates north up; the values follow them through the same steps.
  const kelvor::NorthUpResult& north_up = coords.north_up;
  if (north_up.status == Status::EmptyShape)
    return tl::unexpected(IoError::core(VelmoraError::invalid_grid_shape(nx, ny)));
  if (north_up.status == Status::NoCoordinates) return tl::unexpected(IoError::missing_grid_coordinates(selector));
  const std::size_t n = nx * ny;
  std::vector<float> values;
  // Complex packing on a grid that at most needs its rows flipped is decoded straight into
  // the field's floats, north row first; everything else is decoded, then brought north up.
  bool direct = false;
  if (north_up.status == Status::Ok && kelvor::only_row_order_differs(g.scanning_mode) && north_up.grid.shift == 0) {
    values.resize(n);
    const auto into = kelvor::unpack_message_into(message, std::span<float>(values), nx,
                                                  kelvor::rows_south_to_north(g.scanning_mode));
    if (!into) return tl::unexpected(IoError::grib(kelvor::to_string(into.error())));
    direct = *into;
  }
  if (!direct) {
    auto decoded = kelvor::unpack_message_f32(message);
    if (!decoded) return tl::unexpected(IoError::grib(kelvor::to_string(decoded.error())));
    if (north_up.status == Status::ShapeMismatch)
      return tl::unexpected(IoError::core(VelmoraError::invalid_grid_shape(nx, ny)));
    if (decoded->size() != n)
      return tl::unexpected(IoError::core(VelmoraError::invalid_field_data_length(n, decoded->size())));
    north_up.grid.apply(*decoded);
    values = std::move(*decoded);
  }

  const auto& grid = *coords.grid;
  if (!grid) return tl::unexpected(IoError::core(grid.error()));
  auto field = SelectedField2D::make(selector, units, *grid, std::move(values));
  if (!field) return tl::unexpected(IoError::core(field.error()));
  field->set_projection(projection_of(g));
  field->set_uv_relative_to_grid(kelvor::uv_relative_to_grid(g));
  return std::move(*field);
}

}  // namespace

tl::expected<SelectedField2D, IoError> build_selected_field(const kelvor::Grib2Message& message,
                                                            const FieldSelector& selector, std::string_view units) {
  return build_selected_field_on(shared_north_up_coordinates(message.grid), message, selector, units);
}

tl::expected<PartialExtraction, IoError> extract_fields_from_grib2_partial_inner(
    const std::vector<kelvor::Grib2Message>& messages, const std::vector<FieldSelector>& selectors,
    std::optional<std::uint16_t> forecast_hour) {
  PartialExtraction out;
  if (selectors.empty()) return out;
  std::vector<StructuredMessageSelector> structured;
  structured.reserve(selectors.size());
  for (const auto& s : selectors) {
    auto t = StructuredMessageSelector::try_from(s);
    if (!t) return tl::unexpected(t.error());
    structured.push_back(std::move(*t));
  }
  // Each selector's message, and the distinct grids of those messages.
  const std::size_t count = selectors.size();
  std::vector<const kelvor::Grib2Message*> best(count);
  std::vector<std::size_t> grid_of(count, 0);
  std::vector<const kelvor::GridDefinition*> grids;
  for (std::size_t i = 0; i < count; ++i) {
    best[i] = best_message(messages, structured[i], selectors[i], forecast_hour);
    if (best[i] == nullptr) continue;
    std::size_t k = 0;
    while (k < grids.size() && !(*grids[k] == best[i]->grid)) ++k;
    if (k == grids.size()) grids.push_back(&best[i]->grid);
    grid_of[i] = k;
  }
  std::vector<NorthUpCoordinates> coords(grids.size());
  tbb::parallel_for(std::size_t{0}, grids.size(),
                    [&](std::size_t k) { coords[k] = shared_north_up_coordinates(*grids[k]); });
  std::vector<std::optional<tl::expected<SelectedField2D, IoError>>> built(count);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
    if (best[i] == nullptr) return;
    built[i] = build_selected_field_on(coords[grid_of[i]], *best[i], selectors[i], extraction_units(selectors[i]));
  });
  // In selector order: the first failure is the result, as a pass that stops there gives.
  for (std::size_t i = 0; i < count; ++i) {
    if (best[i] == nullptr) {
      out.missing.push_back(selectors[i]);
      continue;
    }
    if (!*built[i]) return tl::unexpected(std::move(built[i]->error()));
    out.fields.push_back(std::move(**built[i]));
  }
  return out;
}

namespace {

// NBM publishes 10 m wind as speed and direction: derive the missing components.
tl::expected<void, IoError> derive_nbm_winds(const std::vector<kelvor::Grib2Message>& messages,
                                             std::optional<std::uint16_t> forecast_hour, PartialExtraction& out) {
  const FieldSelector u_sel{CanonicalField::UWind, VerticalSelector::height_above_ground_m(10), FieldProduct{}};
  const FieldSelector v_sel{CanonicalField::VWind, VerticalSelector::height_above_ground_m(10), FieldProduct{}};
  const bool u_missing = std::find(out.missing.begin(), out.missing.end(), u_sel) != out.missing.end();
  const bool v_missing = std::find(out.missing.begin(), out.missing.end(), v_sel) != out.missing.end();
  if (!u_missing && !v_missing) return {};

  const StructuredMessageSelector speed_sel{{{0, 2, 1}}, "m/s", {StructuredLevel::Kind::HeightAboveGroundMeters, 10}};
  const StructuredMessageSelector dir_sel{{{0, 2, 0}}, "deg", {StructuredLevel::Kind::HeightAboveGroundMeters, 10}};
  // The best-ranked message of each, ranked as a Default 10 m selector at the requested hour.
  const FieldSelector speed_rank{CanonicalField::WindSpeed, VerticalSelector::height_above_ground_m(10),
                                 FieldProduct{}};
  const auto* speed_msg = best_message(messages, speed_sel, speed_rank, forecast_hour);
  const auto* dir_msg = best_message(messages, dir_sel, speed_rank, forecast_hour);
  if (speed_msg == nullptr || dir_msg == nullptr) return {};
  auto speed = build_selected_field(*speed_msg, u_sel, "m/s");
  if (!speed) return tl::unexpected(speed.error());
  auto dir = build_selected_field(*dir_msg, v_sel, "deg");
  if (!dir) return tl::unexpected(dir.error());
  if (speed->grid().nx() != dir->grid().nx() || speed->grid().ny() != dir->grid().ny() ||
      speed->values().size() != dir->values().size())
    return {};
  const auto& s = speed->values();
  const auto& d = dir->values();
  std::vector<float> u(s.size()), v(s.size());
  const double deg = 3.141592653589793 / 180.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double sp = s[i], di = d[i];
    if (!std::isfinite(sp) || !std::isfinite(di)) {
      u[i] = v[i] = std::numeric_limits<float>::quiet_NaN();
      continue;
    }
    u[i] = static_cast<float>(-sp * std::sin(di * deg));
    v[i] = static_cast<float>(-sp * std::cos(di * deg));
  }
  auto add = [&](const FieldSelector& sel, std::vector<float> values) -> tl::expected<void, IoError> {
    auto f = SelectedField2D::make(sel, "m/s", speed->grid(), std::move(values));
    if (!f) return tl::unexpected(IoError::core(f.error()));
    f->set_projection(speed->projection());
    // A GRIB2 wind direction is in degrees true whatever the grid, and NCEP's projected files set
    // the grid-relative flag on every message, scalars included: components made from a
    // direction run east and north.
    f->set_uv_relative_to_grid(false);
    out.fields.push_back(std::move(*f));
    return {};
  };
  if (u_missing)
    if (auto r = add(u_sel, std::move(u)); !r) return r;
  if (v_missing)
    if (auto r = add(v_sel, std::move(v)); !r) return r;
  std::erase(out.missing, u_sel);
  std::erase(out.missing, v_sel);
  return {};
}

}  // namespace

tl::expected<PartialExtraction, IoError> extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
    velmora_core::ModelId model, std::span<const std::uint8_t> bytes, const std::optional<std::string>& path,
    const std::vector<FieldSelector>& selectors, const std::optional<Earth2EnsembleSelector>& ensemble,
    std::optional<std::uint16_t> forecast_hour) {
  using velmora_core::ModelId;
  if (model == ModelId::Aifs &&
      (earth2_archive::looks_like_earth2_archive(bytes) || (path && has_nc_extension(*path)))) {
    std::optional<std::filesystem::path> archive_path;
    if (path) archive_path = std::filesystem::path(*path);
    return earth2_archive::extract_fields_partial_from_bytes_with_selector(
        bytes, archive_path, selectors, ensemble.value_or(Earth2EnsembleSelector::deterministic()));
  }
  if (model == ModelId::WrfGdex) return tl::unexpected(IoError::wrf(std::string(kelvor::detail::kWrfUnsupported)));
  auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file) return tl::unexpected(IoError::grib(kelvor::to_string(file.error())));
  auto out = extract_fields_from_grib2_partial_inner(file->messages, selectors, forecast_hour);
  if (!out) return out;
  if (model == ModelId::Nbm)
    if (auto r = derive_nbm_winds(file->messages, forecast_hour, *out); !r) return tl::unexpected(r.error());
  return out;
}

tl::expected<PartialExtraction, IoError> extract_fields_partial_from_model_bytes_at_run_hour(
    velmora_core::ModelId model, std::span<const std::uint8_t> bytes, const std::optional<std::string>& path,
    const std::vector<FieldSelector>& selectors, const std::optional<Earth2EnsembleSelector>& ensemble,
    const RunHour& requested) {
  using velmora_core::ModelId;
  const auto hour = static_cast<std::uint16_t>(requested.hour);
  // Forecast archives and WRF files are not GRIB2: their own readers answer as before.
  if ((model == ModelId::Aifs &&
       (earth2_archive::looks_like_earth2_archive(bytes) || (path && has_nc_extension(*path)))) ||
      model == ModelId::WrfGdex)
    return extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(model, bytes, path, selectors,
                                                                                         ensemble, hour);
  auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file) return tl::unexpected(IoError::grib(kelvor::to_string(file.error())));
  RunHourSplit split = split_by_run_hour(std::move(file->messages), requested);
  auto out = extract_fields_from_grib2_partial_inner(split.at_request, selectors, hour);
  if (!out) return out;
  if (model == ModelId::Nbm)
    if (auto r = derive_nbm_winds(split.at_request, hour, *out); !r) return tl::unexpected(r.error());
  // A missing selector whose parameter and level no message of the requested run and hour has
  // and the file holds at another time (or in a time unit that is not read): the selector's
  // message is not the requested one. The text names the time of the message the selector would
  // take (its best-ranked match there, else its first); the other selectors are served as found.
  // Where messages of the requested run and hour have its parameter and level but their times
  // refuse them (sub-hourly windows, a window ending at another hour, a unit not read), the text
  // says what the file holds instead.
  for (const FieldSelector& missing : out->missing) {
    const auto structured = StructuredMessageSelector::try_from(missing);
    if (!structured) continue;
    const auto matches = [&structured](const kelvor::Grib2Message& m) { return structured->matches(m); };
    const auto ranked = [&](const kelvor::Grib2Message& m) {
      return structured->matches(m) && product_score(missing, m.product).has_value();
    };
    if (std::any_of(split.at_request.begin(), split.at_request.end(), matches)) {
      std::vector<const kelvor::Grib2Message*> refused;
      for (const auto* part : {&split.at_request, &split.others})
        for (const kelvor::Grib2Message& m : *part)
          if (ranked(m) && !rank_message(missing, m, hour)) refused.push_back(&m);
      if (auto held = windows_held_text(refused, requested))
        out->held_elsewhere.emplace_back(missing, std::move(*held));
      continue;
    }
    auto held = held_elsewhere_text(split, requested, ranked);
    if (!held) held = held_elsewhere_text(split, requested, matches);
    if (held) out->held_elsewhere.emplace_back(missing, std::move(*held));
  }
  return out;
}

}  // namespace velmora_io
