// Field extraction by selector from archive files: the selector-to-variable table,
// unit conversions, derived humidity fields and the ensemble choice per variable.

#include <cmath>

#include "archive_internal.hpp"
#include "humidity.hpp"
#include "velmora_io/earth2_archive.hpp"

namespace velmora_io::earth2_archive {

namespace detail {

// A core error takes precedence over the message; core errors built in this file carry an empty
// message.
IoError to_io_error(const ArchiveError& e) {
  if (e.core) return IoError::core(*e.core);
  return IoError::earth2_archive(e.message);
}

namespace {

// Rank and extents of a variable, or none when it cannot be looked up.
Res<std::optional<std::vector<std::size_t>>> variable_shape(const Earth2DataFile& file, const std::string& name) {
  // For a mapped file, the mapping is checked before the lookup because a lookup reads pages. An
  // absent dataset or variable gives none rather than an error; for the facade, the shape is the
  // variable's dimension sizes.
  if (const auto* h = std::get_if<Hdf5Handle>(&file)) {
    if (auto intact = ensure_mapping_intact(**h); !intact) return tl::unexpected(intact.error());
    auto dataset = (*h)->file.dataset(name);
    if (!dataset) return std::optional<std::vector<std::size_t>>{};
    auto shape = hdf5_dataset_shape(*dataset);
    if (!shape) return tl::unexpected(shape.error());
    return std::optional<std::vector<std::size_t>>(std::move(*shape));
  }
  auto var = std::get<hollin::File>(file).variable(name);
  if (!var) return std::optional<std::vector<std::size_t>>{};
  std::vector<std::size_t> shape;
  for (const auto& d : var->dimensions) shape.push_back(d.size);
  return std::optional<std::vector<std::size_t>>(std::move(shape));
}

}  // namespace

// One 2-D field of a variable for the ensemble choice, in grid column order.
Res<std::vector<double>> read_2d_selected(const Earth2DataFile& file, const Earth2Grid& grid, const std::string& name,
                                          const Earth2EnsembleSelector& ensemble) {
  // For a statistic, a precomputed variable named name + "_" + the statistic's name is used when
  // present. Only otherwise is the statistic computed from the members below.
  if (ensemble.kind() == Earth2EnsembleSelector::Kind::Statistic) {
    const std::string aggregate = name + "_" + std::string(velmora_io::name(ensemble.stat()));
    auto exists = has_variable(file, aggregate);
    if (!exists) return tl::unexpected(exists.error());
    if (*exists) return read_2d(file, grid, aggregate);
  }
  auto shape = variable_shape(file, name);
  if (!shape) return tl::unexpected(shape.error());
  // A [member, ny, nx] variable with a non-statistic choice reads only the one member plane by
  // slice, not the whole variable; a deterministic choice takes member 0.
  if (*shape && (*shape)->size() == 3 && (**shape)[1] == grid.ny && (**shape)[2] == grid.nx &&
      ensemble.kind() != Earth2EnsembleSelector::Kind::Statistic) {
    const std::size_t members = (**shape)[0];
    const std::size_t i = ensemble.kind() == Earth2EnsembleSelector::Kind::Member ? ensemble.member_index() : 0;
    // Indices are 0-based, so with 5 members an index of 5 or more fails.
    if (i >= members) {
      return fail<ArchiveMessage::MemberBeyondVariable>(i, name, members);
    }
    return read_member_2d_slice(file, grid, name, i);
  }
  // From here on the whole variable is read: flat fields, 3-D variables needing a statistic, and
  // other shapes, which are rejected below.
  std::vector<double> values;
  std::vector<std::size_t> dims;
  if (const auto* h = std::get_if<Hdf5Handle>(&file)) {
    if (auto intact = ensure_mapping_intact(**h); !intact) return tl::unexpected(intact.error());
    auto dataset = (*h)->file.dataset(name);
    if (!dataset) return fail<ArchiveMessage::OpenFailed>(name, dataset.error());
    auto read = read_hdf5_values_f64(*dataset);
    if (!read) return tl::unexpected(read.error());
    auto s = hdf5_dataset_shape(*dataset);
    if (!s) return tl::unexpected(s.error());
    values = std::move(*read);
    dims = std::move(*s);
  } else {
    auto data = std::get<hollin::File>(file).read_array_f64(name);
    if (!data) return fail<ArchiveMessage::ReadFailed>(name, data.error().to_string());
    values = std::move(data->values);
    dims = std::move(data->shape);
  }
  const std::size_t n = grid.nx * grid.ny;
  // Accepts a 1-D [nx*ny] or a 2-D [ny, nx] shape; for a grid with nx=4 and ny=3, [12] and [3,4]
  // pass but [4,3] does not.
  const bool flat =
      (dims.size() == 1 && dims[0] == n) || (dims.size() == 2 && dims[0] == grid.ny && dims[1] == grid.nx);
  if (flat) {
    // A statistic requested over a variable without a member axis is an error, not the single
    // field.
    if (ensemble.kind() == Earth2EnsembleSelector::Kind::Statistic) {
      const std::string stat(velmora_io::name(ensemble.stat()));
      return fail<ArchiveMessage::StatisticForDeterministic>(velmora_io::label(ensemble.stat()), name, name, stat);
    }
    return reorder_lon(std::move(values), grid);
  }
  // The statistic is computed cell by cell over all members of the whole 3-D array.
  if (dims.size() == 3 && dims[1] == grid.ny && dims[2] == grid.nx) {
    return read_member_shaped_values(name, std::move(values), dims[0], n, grid, ensemble);
  }
  // Any other rank or extents fail, and the message gives the shape that was found.
  return fail<ArchiveMessage::UnsupportedShapeOrMember>(name, shape_text(dims), grid.ny, grid.nx, grid.ny, grid.nx);
}

namespace {

// Unit conversions applied after a read. Percent turns a fraction of 0.35 into 35; MetresToMm
// turns 0.0012 m of water into 1.2 kg/m^2; Geopotential divides by g0.
enum class Transform { None, Percent, Geopotential, MetresToMm };

double apply(Transform t, double v) {
  switch (t) {
    case Transform::None: return v;
    case Transform::Percent: return v * 100.0;
    case Transform::Geopotential: return v * kGeopotentialToGpm;
    case Transform::MetresToMm: return v * 1000.0;
  }
  // Reached only for a value outside the named enumerators, which is returned unchanged.
  return v;
}

// An absent variable gives none, which produce turns into a missing selector rather than an error.
Res<std::optional<std::vector<double>>> read_optional_transformed(const Earth2DataFile& file, const Earth2Grid& grid,
                                                                  const std::string& name, Transform transform,
                                                                  const Earth2EnsembleSelector& ensemble) {
  auto exists = has_variable(file, name);
  if (!exists) return tl::unexpected(exists.error());
  if (!*exists) return std::optional<std::vector<double>>{};
  auto values = read_2d_selected(file, grid, name, ensemble);
  if (!values) return tl::unexpected(values.error());
  for (double& v : *values) v = apply(transform, v);
  return std::optional<std::vector<double>>(std::move(*values));
}

// Reads every variable of a derived row, or none when one is absent (tested first,
// in order, before any read).
Res<std::optional<std::vector<std::vector<double>>>> read_all(const Earth2DataFile& file, const Earth2Grid& grid,
                                                              const std::vector<std::string>& names,
                                                              const Earth2EnsembleSelector& ensemble) {
  // Every name is checked before any read, so no read is spent on a derived row that a later
  // absent input would void.
  for (const auto& name : names) {
    auto exists = has_variable(file, name);
    if (!exists) return tl::unexpected(exists.error());
    if (!*exists) return std::optional<std::vector<std::vector<double>>>{};
  }
  std::vector<std::vector<double>> out;
  for (const auto& name : names) {
    auto values = read_2d_selected(file, grid, name, ensemble);
    if (!values) return tl::unexpected(values.error());
    out.push_back(std::move(*values));
  }
  return std::optional<std::vector<std::vector<double>>>(std::move(out));
}

// Empty values mean the selector is reported missing; units label the field built from the values.
struct Produced {
  std::optional<std::vector<double>> values;
  const char* units = "";
};

// Maps a selector's field and vertical level to archive variable names: surface names such as sp,
// msl, t2m, d2m, u10m and v10m, and pressure-level names made of a prefix and the level, so
// Temperature at isobaric 850 reads "t850". Any unmatched combination falls through to empty
// values with empty units.
Res<Produced> produce(const Earth2DataFile& file, const Earth2Grid& grid, const velmora_core::FieldSelector& selector,
                      const Earth2EnsembleSelector& ensemble) {
  using F = velmora_core::CanonicalField;
  using K = velmora_core::VerticalSelector::Kind;
  const K kind = selector.vertical.kind();
  const std::uint16_t level = selector.vertical.value();
  auto plain = [&](const std::string& name, Transform t, const char* units) -> Res<Produced> {
    auto values = read_optional_transformed(file, grid, name, t, ensemble);
    if (!values) return tl::unexpected(values.error());
    return Produced{std::move(*values), units};
  };
  // The level value counts only together with its kind, so 2 m needs both the height-above-ground
  // kind and a level of 2.
  const bool at2m = kind == K::HeightAboveGroundMeters && level == 2;
  const bool at10m = kind == K::HeightAboveGroundMeters && level == 10;
  const bool atmos = kind == K::EntireAtmosphere;
  // p is built for every kind but used only in isobaric branches.
  const std::string p = std::to_string(level);
  switch (selector.field) {
    case F::Pressure:
      if (kind == K::Surface) return plain("sp", Transform::None, "Pa");
      break;
    case F::PressureReducedToMeanSeaLevel:
      if (kind == K::MeanSeaLevel) return plain("msl", Transform::None, "Pa");
      break;
    case F::Temperature:
      if (at2m) return plain("t2m", Transform::None, "K");
      if (kind == K::IsobaricHpa) return plain("t" + p, Transform::None, "K");
      break;
    case F::Dewpoint:
      if (at2m) return plain("d2m", Transform::None, "K");
      if (kind == K::IsobaricHpa) {
        // Isobaric dewpoint is derived from q at that level, with the level in hPa passed as the
        // pressure.
        auto q = read_all(file, grid, {"q" + p}, ensemble);
        if (!q) return tl::unexpected(q.error());
        if (!*q) return Produced{std::nullopt, "K"};
        std::vector<double> td((**q)[0].size());
        for (std::size_t i = 0; i < td.size(); ++i) {
          td[i] = humidity::dewpoint_k_from_specific_humidity((**q)[0][i], level);
        }
        return Produced{std::move(td), "K"};
      }
      break;
    case F::RelativeHumidity:
      // 2 m relative humidity uses t2m and d2m; as in the decode, the shorter length bounds the
      // result.
      if (at2m) {
        auto tv = read_all(file, grid, {"t2m", "d2m"}, ensemble);
        if (!tv) return tl::unexpected(tv.error());
        if (!*tv) return Produced{std::nullopt, "%"};
        const auto& t = (**tv)[0];
        const auto& d = (**tv)[1];
        std::vector<double> rh(std::min(t.size(), d.size()));
        for (std::size_t i = 0; i < rh.size(); ++i) {
          rh[i] = humidity::relative_humidity_from_dewpoint(t[i], d[i]);
        }
        return Produced{std::move(rh), "%"};
      }
      if (kind == K::IsobaricHpa) {
        // Isobaric relative humidity first derives dewpoint from q, then compares it with t at the
        // same level.
        auto tv = read_all(file, grid, {"t" + p, "q" + p}, ensemble);
        if (!tv) return tl::unexpected(tv.error());
        if (!*tv) return Produced{std::nullopt, "%"};
        const auto& t = (**tv)[0];
        const auto& q = (**tv)[1];
        std::vector<double> rh(std::min(t.size(), q.size()));
        for (std::size_t i = 0; i < rh.size(); ++i) {
          rh[i] =
              humidity::relative_humidity_from_dewpoint(t[i], humidity::dewpoint_k_from_specific_humidity(q[i], level));
        }
        return Produced{std::move(rh), "%"};
      }
      break;
    case F::UWind:
      if (at10m) return plain("u10m", Transform::None, "m/s");
      if (kind == K::IsobaricHpa) return plain("u" + p, Transform::None, "m/s");
      break;
    case F::VWind:
      if (at10m) return plain("v10m", Transform::None, "m/s");
      if (kind == K::IsobaricHpa) return plain("v" + p, Transform::None, "m/s");
      break;
    case F::TotalCloudCover:
      if (atmos) return plain("tcc", Transform::Percent, "%");
      break;
    case F::LowCloudCover:
      if (atmos) return plain("lcc", Transform::Percent, "%");
      break;
    case F::MiddleCloudCover:
      if (atmos) return plain("mcc", Transform::Percent, "%");
      break;
    case F::HighCloudCover:
      if (atmos) return plain("hcc", Transform::Percent, "%");
      break;
    case F::PrecipitableWater:
      if (atmos) return plain("tcw", Transform::None, "kg/m^2");
      break;
    case F::TotalPrecipitation:
      // tp06 is preferred. An error, or found tp06 values, is returned as is; only an absent tp06
      // falls back to tp, converted from metres to mm.
      if (kind == K::Surface) {
        auto tp06 = plain("tp06", Transform::None, "kg/m^2");
        if (!tp06 || tp06->values) return tp06;
        return plain("tp", Transform::MetresToMm, "kg/m^2");
      }
      break;
    case F::GeopotentialHeight:
      if (kind == K::IsobaricHpa) return plain("z" + p, Transform::Geopotential, "gpm");
      break;
    default: break;
  }
  return Produced{std::nullopt, ""};
}

}  // namespace

// Builds the grid once and narrows lat and lon to float for LatLonGrid. Each selector then gets
// its produced field, or is listed as missing, in request order. Values are narrowed to float and
// labelled with a latitude-longitude projection. Any read or build error aborts the whole
// extraction; held_elsewhere is not filled here.
Res<PartialExtraction> extract_from_data_file(const Earth2DataFile& file,
                                              const std::vector<velmora_core::FieldSelector>& selectors,
                                              const Earth2EnsembleSelector& ensemble) {
  auto grid = grid_from_data_file(file);
  if (!grid) return tl::unexpected(grid.error());
  std::vector<float> lat(grid->lat.begin(), grid->lat.end());
  std::vector<float> lon(grid->lon.begin(), grid->lon.end());
  auto latlon = velmora_core::LatLonGrid::make(grid->nx, grid->ny, std::move(lat), std::move(lon));
  // A core error is wrapped with an empty message so that to_io_error reports the core error.
  if (!latlon) return tl::unexpected(ArchiveError{"", latlon.error()});
  PartialExtraction out;
  for (const auto& selector : selectors) {
    auto produced = produce(file, *grid, selector, ensemble);
    if (!produced) return tl::unexpected(produced.error());
    if (!produced->values) {
      out.missing.push_back(selector);
      continue;
    }
    std::vector<float> values(produced->values->begin(), produced->values->end());
    auto field = velmora_core::SelectedField2D::make(selector, produced->units, *latlon, std::move(values));
    if (!field) return tl::unexpected(ArchiveError{"", field.error()});
    field->set_projection(velmora_core::GridProjection{velmora_core::grid_projection::LatitudeLongitude{}});
    out.fields.push_back(std::move(*field));
  }
  return out;
}

}  // namespace detail

// When a path names an existing regular file that maps, the mapping is used, and its extraction
// errors are returned without retrying. If mapping fails, the bytes are opened through the facade
// instead, with the path passed along.
tl::expected<PartialExtraction, IoError> extract_fields_partial_from_bytes_with_selector(
    std::span<const std::uint8_t> bytes, const std::optional<std::filesystem::path>& path,
    const std::vector<velmora_core::FieldSelector>& selectors, const Earth2EnsembleSelector& ensemble) {
  if (path && detail::regular_file_exists(*path)) {
    if (auto mapped = detail::open_hdf5_mmap(*path)) {
      auto result = detail::extract_from_data_file(detail::Earth2DataFile{*mapped}, selectors, ensemble);
      if (!result) return tl::unexpected(detail::to_io_error(result.error()));
      return std::move(*result);
    }
  }
  auto opened = detail::open_file(bytes, path);
  if (!opened) return tl::unexpected(detail::to_io_error(opened.error()));
  auto result = detail::extract_from_data_file(detail::Earth2DataFile{std::move(*opened)}, selectors, ensemble);
  if (!result) return tl::unexpected(detail::to_io_error(result.error()));
  return std::move(*result);
}

}  // namespace velmora_io::earth2_archive
