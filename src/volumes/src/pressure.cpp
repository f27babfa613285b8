// Pressure volume: level collection (unpacking in parallel), height and moisture fallbacks,
// common levels, stacking, and the full and cropped decoders with their cache wrappers.
#include "velmora_volumes/pressure.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>

#include <malloc.h>

#include <tbb/parallel_for.h>

#include "kelvor/rows.hpp"
#include "kelvor/unpack.hpp"
#include "messages.hpp"
#include "velmora_core/physics.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/earth2_archive.hpp"
#include "velmora_volumes/decode_cache.hpp"

namespace velmora_volumes {

using detail::message_error;
using detail::other_run_hour_error;
using detail::VolumeMessage;

namespace {

// Drops a level list and hands its pages back to the system at once: the slabs come from
// the allocator's arenas, which would otherwise keep them resident beside the volumes.
void release(LevelList& list) {
  LevelList().swap(list);
  ::malloc_trim(0);
}

bool same_level(double a, double b) noexcept { return std::abs(a - b) < kLevelTolerancePa; }

// Shared by the full and cropped collections; `window` null means the full grid.
tl::expected<LevelList, VolumeError> collect(Messages messages, std::uint8_t discipline, std::uint8_t category,
                                             std::uint8_t number, std::size_t nx, const GridCropWindow* window) {
  std::vector<const kelvor::Grib2Message*> taken;
  for (const auto& m : messages)
    if (m.discipline == discipline && m.product.parameter_category == category &&
        m.product.parameter_number == number && m.product.level_type == kIsobaricSurface)
      taken.push_back(&m);
  if (taken.empty()) {
    return message_error<VolumeMessage::MissingGribRecords>(discipline, category, number);
  }
  LevelList out(taken.size());
  std::vector<std::optional<VolumeError>> errors(taken.size());
  std::atomic<bool> failed{false};
  tbb::parallel_for(std::size_t{0}, taken.size(), [&](std::size_t i) {
    if (failed.load(std::memory_order_relaxed)) return;
    auto v = unpack_message_normalized(*taken[i]);
    if (!v) {
      errors[i] = std::move(v.error());
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    out[i].level_pa = taken[i]->product.level_value;
    out[i].values = window ? crop_2d_values(*v, nx, *window) : std::move(*v);
  });
  if (failed.load()) {
    for (auto& e : errors)
      if (e) return tl::make_unexpected(std::move(*e));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const LevelValues& a, const LevelValues& b) { return a.level_pa > b.level_pa; });
  return out;
}

std::string level_text(double pa) { return velmora_core::text::format_float(pa); }

std::optional<LevelList> optional_of(tl::expected<LevelList, VolumeError> r) {
  if (!r) return std::nullopt;
  return std::move(*r);
}

tl::expected<LevelList, VolumeError> height_levels(Messages messages, std::size_t nx, const GridCropWindow* w) {
  if (auto gh = collect(messages, 0, 3, 5, nx, w)) return gh;
  if (auto gp = collect(messages, 0, 3, 4, nx, w)) {
    for (auto& l : *gp)
      for (double& x : l.values) x *= kGeopotentialToMetres;
    return gp;
  }
  return message_error<VolumeMessage::MissingHeight>();
}

// The mixing ratio from the first moisture field the file has. A relative humidity level without
// a temperature fails with MissingRhTemperatureLevel, or with `leave_out_rh_without_temperature`
// is left out (the volume's decode: the temperature lacks that level, so it is no common level).
tl::expected<LevelList, VolumeError> mixing_ratio_levels(Messages messages, const LevelList& temperature_k,
                                                         std::size_t nx, const GridCropWindow* w,
                                                         bool leave_out_rh_without_temperature = false) {
  if (auto q = collect(messages, 0, 1, 0, nx, w)) {
    for (auto& l : *q)
      for (double& x : l.values) x = mixing_ratio_from_specific_humidity(x);
    return q;
  }
  if (auto td = collect(messages, 0, 0, 6, nx, w)) {
    for (auto& l : *td) {
      const double p_hpa = l.level_pa / 100.0;
      for (double& x : l.values) x = mixing_ratio_from_dewpoint(x, p_hpa);
    }
    return td;
  }
  if (auto rh = collect(messages, 0, 1, 1, nx, w)) {
    const auto temperature_at = [&](double level_pa) -> const LevelValues* {
      for (const auto& c : temperature_k)
        if (same_level(c.level_pa, level_pa)) return &c;
      return nullptr;
    };
    if (leave_out_rh_without_temperature)
      std::erase_if(*rh, [&](const LevelValues& l) { return temperature_at(l.level_pa) == nullptr; });
    for (auto& l : *rh) {
      const LevelValues* t = temperature_at(l.level_pa);
      if (!t) return message_error<VolumeMessage::MissingRhTemperatureLevel>(level_text(l.level_pa));
      const double p_hpa = l.level_pa / 100.0;
      const std::size_t n = std::min(l.values.size(), t->values.size());
      l.values.resize(n);
      for (std::size_t i = 0; i < n; ++i) l.values[i] = mixing_ratio_from_rh(l.values[i], t->values[i], p_hpa);
    }
    return rh;
  }
  return message_error<VolumeMessage::MissingPressureMoisture>();
}

}  // namespace

tl::expected<LevelList, VolumeError> collect_levels(Messages messages, std::uint8_t discipline, std::uint8_t category,
                                                    std::uint8_t number) {
  return collect(messages, discipline, category, number, 0, nullptr);
}

tl::expected<LevelList, VolumeError> collect_levels_cropped(Messages messages, std::uint8_t discipline,
                                                            std::uint8_t category, std::uint8_t number, std::size_t nx,
                                                            const GridCropWindow& window) {
  return collect(messages, discipline, category, number, nx, &window);
}

std::optional<LevelList> collect_optional_levels(Messages messages, std::uint8_t category, std::uint8_t number) {
  return optional_of(collect_levels(messages, 0, category, number));
}

std::optional<LevelList> collect_optional_levels_cropped(Messages messages, std::uint8_t category, std::uint8_t number,
                                                         std::size_t nx, const GridCropWindow& window) {
  return optional_of(collect_levels_cropped(messages, 0, category, number, nx, window));
}

std::optional<LevelList> collect_optional_levels_any(Messages messages, ParameterTriple a, ParameterTriple b) {
  if (auto l = optional_of(collect_levels(messages, a.discipline, a.category, a.number))) return l;
  return optional_of(collect_levels(messages, b.discipline, b.category, b.number));
}

std::optional<LevelList> collect_optional_levels_any_cropped(Messages messages, ParameterTriple a, ParameterTriple b,
                                                             std::size_t nx, const GridCropWindow& window) {
  if (auto l = optional_of(collect_levels_cropped(messages, a.discipline, a.category, a.number, nx, window))) return l;
  return optional_of(collect_levels_cropped(messages, b.discipline, b.category, b.number, nx, window));
}

tl::expected<LevelList, VolumeError> decode_height_levels(Messages messages) {
  return height_levels(messages, 0, nullptr);
}

tl::expected<LevelList, VolumeError> decode_pressure_mixing_ratio_levels(Messages messages,
                                                                         const LevelList& temperature_k) {
  return mixing_ratio_levels(messages, temperature_k, 0, nullptr);
}

std::vector<double> common_isobaric_levels(const LevelList& temperature, std::span<const LevelList* const> others) {
  std::vector<double> out;
  for (const auto& t : temperature) {
    bool everywhere = true;
    for (const LevelList* list : others) {
      const bool found = std::any_of(list->begin(), list->end(),
                                     [&](const LevelValues& l) { return same_level(l.level_pa, t.level_pa); });
      if (!found) {
        everywhere = false;
        break;
      }
    }
    if (everywhere) out.push_back(t.level_pa);
  }
  return out;
}

tl::expected<std::vector<double>, VolumeError> stack_required_levels_to_volume(std::span<const double> levels_pa,
                                                                               std::size_t n, const LevelList& list,
                                                                               bool cropped) {
  std::vector<double> volume;
  volume.reserve(levels_pa.size() * n);
  for (const double g : levels_pa) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const LevelValues& l) { return same_level(l.level_pa, g); });
    if (it == list.end()) return message_error<VolumeMessage::MissingAlignedLevel>(level_text(g));
    if (it->values.size() != n)
      return cropped ? message_error<VolumeMessage::UnexpectedCroppedGridSize>()
                     : message_error<VolumeMessage::UnexpectedGridSize>();
    volume.insert(volume.end(), it->values.begin(), it->values.end());
  }
  return volume;
}

std::optional<std::vector<double>> stack_optional_levels_to_volume(std::span<const double> levels_pa, std::size_t n,
                                                                   const std::optional<LevelList>& list) {
  if (!list) return std::nullopt;
  auto v = stack_required_levels_to_volume(levels_pa, n, *list);
  if (!v) return std::nullopt;
  return std::move(*v);
}

bool pressure_optional_decode_enabled() {
  return velmora_core::settings::flag("VELMORA_PRESSURE_OPTIONAL_FIELDS", true);
}

std::string pressure_cache_kind() { return pressure_optional_decode_enabled() ? "pressure" : "pressure_core"; }

namespace {

// ---- The whole grid decoded in place ------------------------------------------------------
//
// The common case of a full-grid decode: every required field under its first-choice
// parameter, every message decodable and of the grid's size. The levels are read from the
// messages' metadata, each volume is allocated once, and all messages of all fields are
// decoded in one parallel loop, each straight into its level's slab (with the field's unit
// conversion on the way). Every message is decoded, also those of levels that are not common,
// as the level-list path decodes them. Anything else (a fallback parameter, a failed or
// short message) returns nothing, and the level-list path below gives the result or its
// error; both give the same volumes.

// One field of the in-place decode: its messages by level (highest pressure first, equal
// levels in file order) and, per common level, the message that fills it.
struct InPlaceField {
  std::vector<const kelvor::Grib2Message*> sorted;
  std::vector<double>* volume = nullptr;
  double (*convert)(double) = nullptr;
  bool optional = false;
};

std::vector<const kelvor::Grib2Message*> isobaric_messages(Messages messages, std::uint8_t discipline,
                                                           std::uint8_t category, std::uint8_t number) {
  std::vector<const kelvor::Grib2Message*> taken;
  for (const auto& m : messages)
    if (m.discipline == discipline && m.product.parameter_category == category &&
        m.product.parameter_number == number && m.product.level_type == kIsobaricSurface)
      taken.push_back(&m);
  std::stable_sort(taken.begin(), taken.end(), [](const kelvor::Grib2Message* a, const kelvor::Grib2Message* b) {
    return a->product.level_value > b->product.level_value;
  });
  return taken;
}

// The first message of `sorted` at level g (the one stacking takes), or null.
const kelvor::Grib2Message* message_at(const std::vector<const kelvor::Grib2Message*>& sorted, double g) {
  for (const auto* m : sorted)
    if (same_level(m->product.level_value, g)) return m;
  return nullptr;
}

double kelvin_to_celsius(double x) { return x - velmora_core::physics::kZeroCelsiusK; }
double specific_humidity_to_mixing_ratio(double x) { return mixing_ratio_from_specific_humidity(x); }

std::optional<PressureFields> decode_pressure_in_place(Messages messages, std::size_t n) {
  PressureFields p;
  InPlaceField required[5] = {
      {isobaric_messages(messages, 0, 0, 0), &p.temperature_c_3d, &kelvin_to_celsius, false},
      {isobaric_messages(messages, 0, 1, 0), &p.qvapor_kgkg_3d, &specific_humidity_to_mixing_ratio, false},
      {isobaric_messages(messages, 0, 2, 2), &p.u_ms_3d, nullptr, false},
      {isobaric_messages(messages, 0, 2, 3), &p.v_ms_3d, nullptr, false},
      {isobaric_messages(messages, 0, 3, 5), &p.gh_m_3d, nullptr, false},
  };
  for (const auto& f : required)
    if (f.sorted.empty()) return std::nullopt;
  // Levels of the temperature present in every other required field, in temperature order.
  std::vector<double> levels;
  for (const auto* t : required[0].sorted) {
    bool everywhere = true;
    for (std::size_t i = 1; i < 5 && everywhere; ++i)
      everywhere = message_at(required[i].sorted, t->product.level_value);
    if (everywhere) levels.push_back(t->product.level_value);
  }
  if (levels.empty()) return std::nullopt;
  std::vector<InPlaceField> fields(std::begin(required), std::end(required));
  std::array<std::size_t, PressureFields::kOptionalVolumes.size()> field_of_slot{};  // 0: no messages
  if (pressure_optional_decode_enabled()) {
    // The optional volumes' parameters, a second one where the first has no messages.
    constexpr std::array<std::array<std::array<std::uint8_t, 2>, 2>, 7> kOptional{{
        {{{2, 8}, {2, 8}}},    // vertical velocity (pressure)
        {{{2, 10}, {2, 10}}},  // absolute vorticity
        {{{1, 22}, {1, 22}}},  // cloud water
        {{{1, 82}, {1, 23}}},  // cloud ice
        {{{1, 24}, {1, 24}}},  // rain
        {{{1, 25}, {1, 25}}},  // snow
        {{{1, 32}, {1, 74}}},  // graupel
    }};
    for (std::size_t i = 0; i < kOptional.size(); ++i) {
      auto sorted = isobaric_messages(messages, 0, kOptional[i][0][0], kOptional[i][0][1]);
      if (sorted.empty()) sorted = isobaric_messages(messages, 0, kOptional[i][1][0], kOptional[i][1][1]);
      if (sorted.empty()) continue;
      // A volume needs every common level; without one it is left out, as stacking leaves it.
      const bool complete =
          std::all_of(levels.begin(), levels.end(), [&](double g) { return message_at(sorted, g) != nullptr; });
      auto& target = p.*PressureFields::kOptionalVolumes[i];
      target.emplace();
      field_of_slot[i] = fields.size();
      fields.push_back({std::move(sorted), &*target, nullptr, true});
      if (!complete) fields.back().volume = nullptr;  // decoded for its checks only
    }
  }
  // Every message of every field, with the slabs it fills.
  struct Task {
    std::size_t field;
    const kelvor::Grib2Message* message;
    std::vector<std::size_t> slabs;
  };
  std::vector<Task> tasks;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    for (const auto* m : fields[f].sorted) tasks.push_back({f, m, {}});
    if (!fields[f].volume) continue;
    const std::size_t first = tasks.size() - fields[f].sorted.size();
    for (std::size_t g = 0; g < levels.size(); ++g) {
      const auto* m = message_at(fields[f].sorted, levels[g]);
      for (std::size_t t = first; t < tasks.size(); ++t)
        if (tasks[t].message == m) tasks[t].slabs.push_back(g);
    }
  }
  // The volumes are sized side by side: mapping gigabytes of fresh pages is much of the
  // decode, and one thread per volume maps them in about half the time of one thread alone.
  tbb::parallel_for(std::size_t{0}, fields.size(), [&](std::size_t f) {
    if (fields[f].volume) fields[f].volume->resize(levels.size() * n);
  });
  std::atomic<bool> fallback{false};
  std::vector<std::atomic<bool>> short_optional(fields.size());
  tbb::parallel_for(std::size_t{0}, tasks.size(), [&](std::size_t t) {
    if (fallback.load(std::memory_order_relaxed)) return;
    const Task& task = tasks[t];
    const InPlaceField& field = fields[task.field];
    const kelvor::GridDefinition& grid = task.message->grid;
    const std::size_t nx = grid.nx, ny = grid.ny;
    // Rows that only need their order reversed (or nothing) go straight from the decoded
    // message into the slabs, reversed on the way; any other scan takes the normalising step.
    const bool rows_only = kelvor::only_row_order_differs(grid.scanning_mode) && nx * ny == n;
    // A full-circle grid's column shift, read once per message (it reads a row of longitudes).
    const std::size_t shift = rows_only ? kelvor::full_circle_shift(grid) : 0;
    // Complex packing decodes straight into the first slab it fills (rows flipped on the way,
    // the unit conversion in place after): no per-message list and copy.
    if (rows_only && !task.slabs.empty() && shift == 0) {
      double* first = field.volume->data() + task.slabs.front() * n;
      const bool flip = kelvor::rows_south_to_north(grid.scanning_mode);
      const auto into = kelvor::unpack_message_into(*task.message, std::span<double>(first, n), nx, flip);
      if (!into) {
        fallback.store(true, std::memory_order_relaxed);
        return;
      }
      if (*into) {
        if (field.convert)
          for (std::size_t i = 0; i < n; ++i) first[i] = field.convert(first[i]);
        for (std::size_t k = 1; k < task.slabs.size(); ++k)
          std::copy(first, first + n, field.volume->data() + task.slabs[k] * n);
        return;
      }
    }
    auto v = rows_only ? kelvor::unpack_message(*task.message).map_error([](kelvor::GribError e) {
      return VolumeError::grib(std::move(e));
    })
                       : unpack_message_normalized(*task.message);
    if (!v) {
      fallback.store(true, std::memory_order_relaxed);
      return;
    }
    const bool direct = rows_only && v->size() == n && shift == 0;
    if (rows_only && !direct) {
      kelvor::reorder_north_up(*v, nx, ny, grid.scanning_mode);
      kelvor::rotate_rows(*v, nx, ny, shift);
    }
    if (task.slabs.empty()) return;
    if (v->size() != n) {
      if (field.optional)
        short_optional[task.field].store(true, std::memory_order_relaxed);
      else
        fallback.store(true, std::memory_order_relaxed);
      return;
    }
    const bool flip = direct && kelvor::rows_south_to_north(grid.scanning_mode);
    const std::size_t row = direct ? nx : n, rows = direct ? ny : 1;
    for (const std::size_t g : task.slabs) {
      double* slab = field.volume->data() + g * n;
      for (std::size_t r = 0; r < rows; ++r) {
        const double* src = v->data() + r * row;
        double* dst = slab + (flip ? rows - 1 - r : r) * row;
        if (field.convert) {
          for (std::size_t i = 0; i < row; ++i) dst[i] = field.convert(src[i]);
        } else {
          std::copy(src, src + row, dst);
        }
      }
    }
  });
  if (fallback.load()) return std::nullopt;
  for (std::size_t i = 0; i < PressureFields::kOptionalVolumes.size(); ++i) {
    auto& target = p.*PressureFields::kOptionalVolumes[i];
    if (!target) continue;
    const std::size_t f = field_of_slot[i];
    if (!fields[f].volume || short_optional[f].load()) target.reset();
  }
  p.pressure_levels_hpa.reserve(levels.size());
  for (const double l : levels) p.pressure_levels_hpa.push_back(l / 100.0);
  return p;
}

tl::expected<std::pair<PressureFields, GridShape>, VolumeError> decode_pressure_messages(const Messages messages,
                                                                                         const GridCropWindow* window) {
  const kelvor::Grib2Message* first = nullptr;
  for (const auto& m : messages) {
    if (m.product.level_type != kIsobaricSurface) continue;
    if (!first) {
      first = &m;
    } else if (m.grid.nx != first->grid.nx || m.grid.ny != first->grid.ny) {
      return message_error<VolumeMessage::InconsistentShapes>();
    }
  }
  if (!first) return message_error<VolumeMessage::NoIsobaricMessages>();
  const std::size_t nx = first->grid.nx, ny = first->grid.ny;
  const GridShape shape = window ? GridShape{window->width(), window->height()} : GridShape{nx, ny};
  const std::size_t n = shape.nx * shape.ny;
  if (!window) {
    if (auto in_place = decode_pressure_in_place(messages, n)) return std::pair{std::move(*in_place), shape};
  }

  auto temperature = collect(messages, 0, 0, 0, nx, window);
  if (!temperature) return tl::make_unexpected(std::move(temperature.error()));
  auto u = collect(messages, 0, 2, 2, nx, window);
  if (!u) return tl::make_unexpected(std::move(u.error()));
  auto v = collect(messages, 0, 2, 3, nx, window);
  if (!v) return tl::make_unexpected(std::move(v.error()));
  auto height = height_levels(messages, nx, window);
  if (!height) return tl::make_unexpected(std::move(height.error()));
  auto moisture = mixing_ratio_levels(messages, *temperature, nx, window, true);
  if (!moisture) return tl::make_unexpected(std::move(moisture.error()));

  std::optional<LevelList> optional[7];
  if (pressure_optional_decode_enabled()) {
    const auto one = [&](std::uint8_t c, std::uint8_t num) {
      return optional_of(collect(messages, 0, c, num, nx, window));
    };
    const auto any = [&](std::uint8_t c1, std::uint8_t n1, std::uint8_t c2, std::uint8_t n2) {
      if (auto l = one(c1, n1)) return l;
      return one(c2, n2);
    };
    optional[0] = one(2, 8);          // vertical velocity (pressure)
    optional[1] = one(2, 10);         // absolute vorticity
    optional[2] = one(1, 22);         // cloud water
    optional[3] = any(1, 82, 1, 23);  // cloud ice
    optional[4] = one(1, 24);         // rain
    optional[5] = one(1, 25);         // snow
    optional[6] = any(1, 32, 1, 74);  // graupel
  }

  const LevelList* others[] = {&*moisture, &*u, &*v, &*height};
  const std::vector<double> levels = common_isobaric_levels(*temperature, others);
  if (levels.empty()) return message_error<VolumeMessage::NoCommonLevels>();

  PressureFields p;
  p.pressure_levels_hpa.reserve(levels.size());
  for (const double l : levels) p.pressure_levels_hpa.push_back(l / 100.0);

  // Each list is released once its volume is stacked, so the decode holds about one
  // volume's worth of memory beyond the level lists.
  const bool cropped = window != nullptr;
  auto t3 = stack_required_levels_to_volume(levels, n, *temperature, cropped);
  if (!t3) return tl::make_unexpected(std::move(t3.error()));
  release(*temperature);
  for (double& x : *t3) x -= velmora_core::physics::kZeroCelsiusK;
  p.temperature_c_3d = std::move(*t3);
  std::vector<double>* targets[] = {&p.qvapor_kgkg_3d, &p.u_ms_3d, &p.v_ms_3d, &p.gh_m_3d};
  LevelList* sources[] = {&*moisture, &*u, &*v, &*height};
  for (int i = 0; i < 4; ++i) {
    auto vol = stack_required_levels_to_volume(levels, n, *sources[i], cropped);
    if (!vol) return tl::make_unexpected(std::move(vol.error()));
    release(*sources[i]);
    *targets[i] = std::move(*vol);
  }
  for (std::size_t i = 0; i < PressureFields::kOptionalVolumes.size(); ++i) {
    p.*PressureFields::kOptionalVolumes[i] = stack_optional_levels_to_volume(levels, n, optional[i]);
    if (optional[i]) release(*optional[i]);
    optional[i].reset();
  }
  return std::pair{std::move(p), shape};
}

// ---- Levels left out ----------------------------------------------------------------------

// An isobaric field of the volume as the decode takes it, with its inventory name.
struct IsobaricFamily {
  std::uint8_t category = 0, number = 0;  // discipline 0
  const char* name = "";
  bool holds(const kelvor::Grib2Message& m) const noexcept {
    return m.discipline == 0 && m.product.parameter_category == category && m.product.parameter_number == number &&
           m.product.level_type == kIsobaricSurface;
  }
  bool holds_at(const kelvor::Grib2Message& m, double level_pa) const noexcept {
    return holds(m) && same_level(m.product.level_value, level_pa);
  }
};

// The five fields of the volume: temperature, the moisture and height the decode reads (the
// first candidate the messages hold), the two winds.
std::array<IsobaricFamily, 5> volume_families(Messages messages) {
  const auto first_held = [&](std::initializer_list<IsobaricFamily> candidates) {
    for (const IsobaricFamily& f : candidates)
      if (std::ranges::any_of(messages, [&](const kelvor::Grib2Message& m) { return f.holds(m); })) return f;
    return *candidates.begin();
  };
  return {IsobaricFamily{0, 0, "TMP"}, first_held({{1, 0, "SPFH"}, {0, 6, "DPT"}, {1, 1, "RH"}}),
          IsobaricFamily{2, 2, "UGRD"}, IsobaricFamily{2, 3, "VGRD"}, first_held({{3, 5, "HGT"}, {3, 4, "GP"}})};
}

// Every level that one of the five fields holds (in the messages of the requested time, or at
// another time when `split` is given) and that the volume left out, with each field that has no
// message there at the requested time; highest pressure first, fields in volume order.
std::vector<InputGap> left_out_levels(Messages at_request, const velmora_io::RunHourSplit* split,
                                      const std::optional<velmora_io::RunHour>& requested,
                                      std::span<const double> kept_hpa) {
  const auto families = volume_families(at_request);
  std::vector<double> levels;
  const auto add_levels = [&](Messages messages) {
    for (const auto& m : messages) {
      if (!std::ranges::any_of(families, [&](const IsobaricFamily& f) { return f.holds(m); })) continue;
      const double level = m.product.level_value;
      if (std::ranges::none_of(levels, [&](double l) { return same_level(l, level); })) levels.push_back(level);
    }
  };
  add_levels(at_request);
  if (split) add_levels(split->others);
  std::ranges::sort(levels, std::greater<>());
  std::vector<InputGap> gaps;
  for (const double level : levels) {
    if (std::ranges::any_of(kept_hpa, [&](double kept) { return same_level(kept * 100.0, level); })) continue;
    const std::string level_name = velmora_core::text::format_float(level / 100.0) + " mb";
    for (const IsobaricFamily& family : families) {
      const auto at_level = [&](const kelvor::Grib2Message& m) { return family.holds_at(m, level); };
      if (std::ranges::any_of(at_request, at_level)) continue;
      InputGap gap{std::nullopt, level / 100.0, std::string(family.name) + ":" + level_name, std::nullopt};
      if (split && requested) gap.held = velmora_io::held_elsewhere_text(*split, *requested, at_level);
      gaps.push_back(std::move(gap));
    }
  }
  return gaps;
}

// The pressure fields from the messages of the requested run and hour, and into `gaps` the levels
// it left out (left_out_levels). When they lack what the volume needs and the file's isobaric
// temperature is found only at another time, the file is of another run or hour: the error names
// that field and the time of its message (nothing more is decoded to tell).
tl::expected<std::pair<PressureFields, GridShape>, VolumeError> decode_pressure(
    std::span<const std::uint8_t> bytes, const GridCropWindow* window,
    const std::optional<velmora_io::RunHour>& requested, std::vector<InputGap>& gaps) {
  auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file) return tl::make_unexpected(VolumeError::grib(std::move(file.error())));
  if (!requested) {
    auto decoded = decode_pressure_messages(file->messages, window);
    if (decoded) gaps = left_out_levels(file->messages, nullptr, std::nullopt, decoded->first.pressure_levels_hpa);
    return decoded;
  }
  velmora_io::RunHourSplit split = velmora_io::split_by_run_hour(std::move(file->messages), *requested);
  auto at_request = decode_pressure_messages(split.at_request, window);
  if (!at_request) {
    const auto is_isobaric_temperature = [](const kelvor::Grib2Message& m) {
      return m.discipline == 0 && m.product.parameter_category == 0 && m.product.parameter_number == 0 &&
             m.product.level_type == kIsobaricSurface;
    };
    if (auto held = velmora_io::held_elsewhere_text(split, *requested, is_isobaric_temperature))
      return other_run_hour_error("isobaric temperature", *held);
    return at_request;
  }
  gaps = left_out_levels(split.at_request, &split, requested, at_request->first.pressure_levels_hpa);
  return at_request;
}

tl::expected<std::pair<PressureFields, GridShape>, VolumeError> decode_pressure_archive(
    std::span<const std::uint8_t> bytes) {
  auto a = velmora_io::earth2_archive::decode_pressure_from_bytes(bytes);
  if (!a) return tl::make_unexpected(VolumeError::io(std::move(a.error())));
  return pressure_from_archive(std::move(*a));
}

tl::expected<std::pair<CachedDecode<PressureFields>, std::optional<GridShape>>, VolumeError> load_or_decode(
    const std::filesystem::path& cache_path, std::span<const std::uint8_t> bytes, bool use_cache,
    const GridCropWindow* window, const std::optional<velmora_io::RunHour>& requested) {
  using Result = std::pair<CachedDecode<PressureFields>, std::optional<GridShape>>;
  if (use_cache) {
    auto cached = load_cached_record<PressureFields>(cache_path);
    if (!cached) return tl::make_unexpected(VolumeError::io(std::move(cached.error())));
    if (*cached) return Result{CachedDecode<PressureFields>{std::move(**cached), cache_path, true}, std::nullopt};
  }
  std::vector<InputGap> gaps;
  auto decoded = !window && velmora_io::earth2_archive::looks_like_earth2_archive(bytes)
                     ? decode_pressure_archive(bytes)
                     : decode_pressure(bytes, window, requested, gaps);
  if (!decoded) return tl::make_unexpected(std::move(decoded.error()));
  // A volume that left levels out is not kept: a cached volume lacks nothing.
  if (use_cache && gaps.empty() && decode_cache_store_allowed(estimated_pressure_record_bytes(decoded->first)))
    store_cached_record_or_note(cache_path, decoded->first);
  return Result{CachedDecode<PressureFields>{std::move(decoded->first), cache_path, false, std::move(gaps)},
                decoded->second};
}

}  // namespace

std::pair<PressureFields, GridShape> pressure_from_archive(velmora_io::earth2_archive::Earth2PressureFields a) {
  PressureFields p;
  p.pressure_levels_hpa.assign(a.levels_hpa.begin(), a.levels_hpa.end());
  p.temperature_c_3d = std::move(a.temperature_c);
  // Specific humidity to mixing ratio, w = q / (1 - q); missing stays missing.
  p.qvapor_kgkg_3d = std::move(a.specific_humidity);
  for (double& q : p.qvapor_kgkg_3d) q = q / (1.0 - q);
  p.u_ms_3d = std::move(a.u);
  p.v_ms_3d = std::move(a.v);
  p.gh_m_3d = std::move(a.height_gpm);
  p.omega_pa_s_3d = std::move(a.vertical_velocity);
  return {std::move(p), GridShape{a.nx, a.ny}};
}

tl::expected<std::pair<PressureFields, GridShape>, VolumeError> decode_pressure_with_shape(
    std::span<const std::uint8_t> bytes) {
  std::vector<InputGap> gaps;
  return decode_pressure(bytes, nullptr, std::nullopt, gaps);
}

tl::expected<std::pair<PressureFields, GridShape>, VolumeError> decode_pressure_cropped_with_shape(
    std::span<const std::uint8_t> bytes, const GridCropWindow& window) {
  std::vector<InputGap> gaps;
  return decode_pressure(bytes, &window, std::nullopt, gaps);
}

tl::expected<std::pair<CachedDecode<PressureFields>, std::optional<GridShape>>, VolumeError>
load_or_decode_pressure_with_shape(const std::filesystem::path& cache_path, std::span<const std::uint8_t> bytes,
                                   bool use_cache, const std::optional<velmora_io::RunHour>& requested) {
  return load_or_decode(cache_path, bytes, use_cache, nullptr, requested);
}

tl::expected<std::pair<CachedDecode<PressureFields>, std::optional<GridShape>>, VolumeError>
load_or_decode_pressure_cropped_with_shape(const std::filesystem::path& cache_path, std::span<const std::uint8_t> bytes,
                                           bool use_cache, const GridCropWindow& window,
                                           const std::optional<velmora_io::RunHour>& requested) {
  return load_or_decode(cache_path, bytes, use_cache, &window, requested);
}

std::uint64_t estimated_pressure_record_bytes(const PressureFields& p) {
  std::uint64_t count = p.pressure_levels_hpa.size() + 5 * static_cast<std::uint64_t>(p.temperature_c_3d.size());
  if (p.pressure_3d_pa) count += p.pressure_3d_pa->size();
  for (const auto volume : PressureFields::kOptionalVolumes)
    if (p.*volume) count += (p.*volume)->size();
  return 8 * count;
}

tl::expected<void, VolumeError> validate_pressure_decode_against_surface(const PressureFields& p,
                                                                         const std::optional<GridShape>& decoded,
                                                                         std::size_t nx, std::size_t ny) {
  if (decoded && (decoded->nx != nx || decoded->ny != ny))
    return message_error<VolumeMessage::PressureShapeMismatch>(decoded->nx, decoded->ny, nx, ny);
  const std::size_t expected = nx * ny * p.pressure_levels_hpa.size();
  for (const auto volume : PressureFields::kRequiredVolumes)
    if ((p.*volume).size() != expected) return message_error<VolumeMessage::ShapeDidNotMatch>();
  for (std::size_t i = 0; i < PressureFields::kOptionalVolumes.size(); ++i)
    if (const auto& volume = p.*PressureFields::kOptionalVolumes[i]; volume && volume->size() != expected)
      return message_error<VolumeMessage::OptionalFieldShapeMismatch>(kOptionalPressureFieldNames[i]);
  return {};
}

}  // namespace velmora_volumes
