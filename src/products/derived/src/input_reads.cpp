// What each derived recipe reads of the surface and pressure volumes (input_reads.hpp).
#include "input_reads.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "messages.hpp"
#include "velmora_core/text.hpp"
#include "velmora_products/derived/compute.hpp"

namespace velmora_products::derived::detail {

namespace {

using velmora_core::messages::format_message;
using velmora_volumes::InputGap;
using velmora_volumes::SurfaceInput;
using D = DerivedRecipe;

// One bit per surface input.
using InputBits = std::uint8_t;
constexpr InputBits bit(SurfaceInput input) noexcept {
  return static_cast<InputBits>(1u << static_cast<unsigned>(input));
}
constexpr InputBits kPressure = bit(SurfaceInput::SurfacePressure);
constexpr InputBits kThermo = kPressure | bit(SurfaceInput::Temperature2m) | bit(SurfaceInput::Humidity2m);
constexpr InputBits kWind = bit(SurfaceInput::UWind10m) | bit(SurfaceInput::VWind10m);

// The surface inputs a recipe reads.
InputBits surface_reads(DerivedRecipe r) noexcept {
  switch (r) {
    case D::Sbcape:
    case D::Sbcin:
    case D::Sblcl:
    case D::Mlcape:
    case D::Mlcin:
    case D::Mucape:
    case D::Mucin:
    case D::Dcape:
    case D::LiftedIndex:
    case D::LapseRate03km:
    case D::Vpd2m:
    case D::DewpointDepression2m:
    case D::Wetbulb2m:
    case D::HeatIndex2m: return kThermo;
    case D::ThetaE2m10mWinds:
    case D::FireWeatherComposite:
    case D::ApparentTemperature2m:
    case D::Ehi01km:
    case D::Ehi03km:
    case D::StpFixed:
    case D::ScpMu03km06kmProxy: return kThermo | kWind;
    case D::WindChill2m: return bit(SurfaceInput::Temperature2m) | kWind;
    case D::BulkShear01km:
    case D::BulkShear06km:
    case D::Srh01km:
    case D::Srh03km: return kPressure | kWind;
    case D::TemperatureAdvection700mb:
    case D::TemperatureAdvection850mb: return kPressure;
    case D::LapseRate700500: return 0;
    default: return kThermo | kWind;  // the heavy recipes
  }
}

// How a recipe reads the isobaric levels (input_reads.hpp).
struct LevelReads {
  enum class Kind : std::uint8_t { None, WholeColumn, UpToHeight, UpToPressure, Brackets, OneLevel } kind = Kind::None;
  double a = 0.0;     // the height (m), the pressure (hPa), the first bracketed pressure, the level (hPa)
  double b = 0.0;     // the second bracketed pressure (hPa)
  bool wind = false;  // a column of the wind layers (levels with finite winds)
};

LevelReads level_reads(DerivedRecipe r) noexcept {
  using K = LevelReads::Kind;
  if (recipe_class(r) == DerivedRecipeClass::SurfaceOnly) return {K::None};
  switch (r) {
    case D::LiftedIndex: return {K::UpToPressure, 500.0};
    case D::LapseRate700500: return {K::Brackets, 700.0, 500.0};
    case D::LapseRate03km: return {K::UpToHeight, 3000.0};
    case D::BulkShear01km: return {K::UpToHeight, 1000.0, 0.0, true};
    case D::BulkShear06km:
    case D::Srh01km:
    case D::Srh03km: return {K::UpToHeight, 6000.0, 0.0, true};
    case D::TemperatureAdvection700mb: return {K::OneLevel, 700.0};
    case D::TemperatureAdvection850mb: return {K::OneLevel, 850.0};
    default: return {K::WholeColumn};  // parcels, DCAPE, the composites on them, the heavy recipes
  }
}

// Levels match within the volume's tolerance (0.25 Pa), and a slice within 0.25 hPa of its target.
bool same_level_hpa(double a, double b) noexcept {
  return std::fabs(a - b) * 100.0 < velmora_volumes::kLevelTolerancePa;
}

// The volumes the per-point rules read, with the height above ground made once.
class Columns {
 public:
  Columns(const velmora_volumes::SurfaceFields& surface, const velmora_volumes::PressureFields& pressure)
      : surface_(surface), pressure_(pressure), points_(static_cast<std::size_t>(surface.nx * surface.ny)) {}

  // Whether a level left out is read by a recipe on the column up to `reads` at some point.
  bool read(double level_hpa, const LevelReads& reads) {
    using K = LevelReads::Kind;
    const auto& kept = pressure_.pressure_levels_hpa;
    if (reads.kind == K::UpToHeight && !height_agl()) return true;
    for (std::size_t c = 0; c < points_; ++c) {
      const double ps_hpa = surface_.psfc_pa.size() == points_ ? surface_.psfc_pa[c] / 100.0 : std::nan("");
      if (!std::isfinite(ps_hpa)) return true;
      if (reads.kind == K::UpToPressure && level_hpa >= ps_hpa) continue;  // under the ground here
      bool reached = false;
      for (std::size_t k = 0; k < kept.size() && !reached; ++k) {
        const double p = kept[k];
        if (!(p > level_hpa && p < ps_hpa)) continue;  // a level below it, above the ground
        if (reads.kind == K::UpToPressure) {
          reached = p <= reads.a;
          continue;
        }
        const std::size_t i = k * points_ + c;
        const double h = (*height_agl_)[i];
        reached = std::isfinite(h) && h >= reads.a &&
                  (!reads.wind || (std::isfinite(pressure_.u_ms_3d[i]) && std::isfinite(pressure_.v_ms_3d[i])));
      }
      if (!reached) return true;
    }
    return false;
  }

 private:
  bool height_agl() {
    if (!tried_) {
      tried_ = true;
      auto h = height_above_ground_m(pressure_.gh_m_3d, surface_.orog_m, points_, pressure_.pressure_levels_hpa.size());
      if (h) height_agl_ = std::move(*h);
    }
    return height_agl_.has_value();
  }

  const velmora_volumes::SurfaceFields& surface_;
  const velmora_volumes::PressureFields& pressure_;
  std::size_t points_;
  bool tried_ = false;
  std::optional<std::vector<double>> height_agl_;
};

// Whether one of the levels bracketing `target` among `levels` (highest pressure first) is
// `level`: the first pair of neighbours the target lies between, as the 700-500 hPa lapse rate
// takes it.
bool brackets(std::span<const double> levels, double target, double level) noexcept {
  for (std::size_t k = 1; k < levels.size(); ++k) {
    const double a = levels[k - 1], b = levels[k];
    if ((a >= target && target >= b) || (a <= target && target <= b))
      return same_level_hpa(a, level) || same_level_hpa(b, level);
  }
  return false;
}

std::string surface_reason(DerivedRecipe r, const InputGap& gap) {
  if (gap.held) return format_message<DerivedMessage::InputHeldElsewhere>(slug(r), gap.message, *gap.held);
  return format_message<DerivedMessage::InputMissingSurface>(slug(r), gap.message);
}

std::string level_reason(DerivedRecipe r, const InputGap& gap) {
  const std::string level = velmora_core::text::format_float(*gap.level_hpa);
  if (gap.held)
    return format_message<DerivedMessage::LevelLeftOutHeldElsewhere>(slug(r), level, gap.message, *gap.held);
  return format_message<DerivedMessage::LevelLeftOut>(slug(r), level, gap.message);
}

}  // namespace

std::vector<std::pair<DerivedRecipe, std::string>> recipes_reading_gaps(
    std::span<const DerivedRecipe> recipes, std::span<const InputGap> surface_gaps,
    std::span<const InputGap> pressure_gaps, const velmora_volumes::SurfaceFields* surface,
    const velmora_volumes::PressureFields* pressure) {
  std::vector<std::pair<DerivedRecipe, std::string>> out;
  // The whole file's levels: the kept ones and those left out, highest pressure first.
  std::vector<double> whole;
  if (pressure != nullptr) whole = pressure->pressure_levels_hpa;
  for (const InputGap& gap : pressure_gaps)
    if (gap.level_hpa && std::ranges::none_of(whole, [&](double l) { return same_level_hpa(l, *gap.level_hpa); }))
      whole.push_back(*gap.level_hpa);
  std::ranges::sort(whole, std::greater<>());
  std::optional<Columns> columns;
  if (surface != nullptr && pressure != nullptr) columns.emplace(*surface, *pressure);

  const auto reads_level = [&](DerivedRecipe r, double level) {
    using K = LevelReads::Kind;
    const LevelReads reads = level_reads(r);
    switch (reads.kind) {
      case K::None: return false;
      case K::WholeColumn: return true;
      case K::OneLevel: return std::fabs(level - reads.a) < 0.25;  // the slice's match (levels.hpp)
      case K::Brackets: return brackets(whole, reads.a, level) || brackets(whole, reads.b, level);
      case K::UpToHeight:
      case K::UpToPressure: return !columns || columns->read(level, reads);
    }
    return true;
  };

  for (const DerivedRecipe r : recipes) {
    std::optional<std::string> reason;
    const InputBits wanted = surface_reads(r);
    for (const InputGap& gap : surface_gaps) {
      if (gap.surface && (wanted & bit(*gap.surface)) != 0) {
        reason = surface_reason(r, gap);
        break;
      }
    }
    for (const InputGap& gap : pressure_gaps) {
      if (reason) break;
      if (gap.level_hpa && reads_level(r, *gap.level_hpa)) reason = level_reason(r, gap);
    }
    // An advection whose level the file does not have at all (none was left out) has no slice.
    if (const LevelReads reads = level_reads(r);
        !reason && pressure != nullptr && reads.kind == LevelReads::Kind::OneLevel && !pressure->pressure_3d_pa &&
        std::ranges::none_of(pressure->pressure_levels_hpa, [&](double l) { return std::fabs(l - reads.a) < 0.25; }))
      reason = format_message<DerivedMessage::MissingSlice>(velmora_core::text::format_float(reads.a), "temperature");
    if (reason) out.emplace_back(r, std::move(*reason));
  }
  return out;
}

std::vector<std::pair<DerivedRecipe, std::string>> recipes_reading_pressure(std::span<const DerivedRecipe> compute,
                                                                            std::span<const DerivedRecipe> heavy,
                                                                            const std::string& reason) {
  std::vector<std::pair<DerivedRecipe, std::string>> out;
  for (const DerivedRecipe r : heavy) out.emplace_back(r, reason);
  for (const DerivedRecipe r : compute)
    if (needs_pressure(r)) out.emplace_back(r, reason);
  return out;
}

DerivedSourceRoute input_blocker_route(const DerivedBatchRequest& request) noexcept {
  return request.source_mode == velmora_pipeline::SourceMode::Fastest ? DerivedSourceRoute::BlockedNoFastRoute
                                                                      : DerivedSourceRoute::CanonicalDerived;
}

void block_recipes(const std::vector<std::pair<DerivedRecipe, std::string>>& blocked, DerivedSourceRoute route,
                   std::span<std::vector<DerivedRecipe>* const> lists, std::vector<DerivedRecipeBlocker>& blockers) {
  for (const auto& [recipe, reason] : blocked) {
    for (std::vector<DerivedRecipe>* list : lists) std::erase(*list, recipe);
    blockers.push_back({std::string(slug(recipe)), route, reason});
  }
}

}  // namespace velmora_products::derived::detail
