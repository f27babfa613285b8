// The seam of a latitude/longitude grid whose columns go once round the globe
// (periodic_seam.hpp).

#include "velmora_presentation/periodic_seam.hpp"

#include <cmath>

#include "velmora_core/geo.hpp"

namespace velmora_presentation {

std::optional<double> longitude_column_step(std::span<const float> lon_row) noexcept {
  if (lon_row.size() < 2) return std::nullopt;
  double s = velmora_core::step_longitude_difference(static_cast<double>(lon_row[1]) - static_cast<double>(lon_row[0]));
  s = std::fabs(s);
  if (!std::isfinite(s) || s < 1e-9) return std::nullopt;
  return s;
}

bool longitudes_make_one_turn(std::span<const float> lon_row) noexcept {
  const std::size_t nx = lon_row.size();
  const auto step = longitude_column_step(lon_row);
  if (!step) return false;
  const double s = *step;
  // Within half a step, so that nx columns and nx - 1 columns (a repeated last meridian) are
  // told apart.
  return std::fabs(static_cast<double>(nx) * s - 360.0) <= 0.5 * s;
}

SeamCut whole_turn_seam_cut(std::span<const float> lon_row, std::span<const std::uint8_t> shown,
                            double centre_deg) noexcept {
  const std::size_t nx = lon_row.size();
  if (nx < 2 || shown.size() != nx || !std::isfinite(centre_deg) || !longitudes_make_one_turn(lon_row)) return {};
  const auto relative = [&](std::size_t c) {
    return std::remainder(static_cast<double>(lon_row[c]) - centre_deg, 360.0);
  };
  std::size_t opposite = 0;
  for (std::size_t c = 1; c < nx; ++c) {
    if (std::fabs(relative(c) - relative(c - 1)) > 180.0) {
      opposite = c;
      break;
    }
  }
  const bool seam_shown = shown[opposite] != 0 || shown[(opposite + nx - 1) % nx] != 0;
  return {opposite, seam_shown};
}

void unwrap_turn_rows(std::span<double> x, std::size_t nx) noexcept {
  if (nx < 2) return;
  const auto follow = [](double before, double& here) {
    if (std::isfinite(before) && std::isfinite(here)) here -= 360.0 * std::round((here - before) / 360.0);
  };
  for (std::size_t row = 0; row + nx <= x.size(); row += nx) {
    const std::span<double> r = x.subspan(row, nx);
    const std::size_t middle = nx / 2;
    // The last finite x passed, walking out from the middle each way.
    double before = r[middle];
    for (std::size_t c = middle + 1; c < nx; ++c) {
      follow(before, r[c]);
      if (std::isfinite(r[c])) before = r[c];
    }
    before = r[middle];
    for (std::size_t c = middle; c-- > 0;) {
      follow(before, r[c]);
      if (std::isfinite(r[c])) before = r[c];
    }
  }
}

std::size_t seam_free_start_column(std::span<const float> lon_row, std::span<const std::uint8_t> marked,
                                   double centre_deg) noexcept {
  const std::size_t nx = lon_row.size();
  if (nx < 2 || marked.size() != nx || marked[0] == 0 || marked[nx - 1] == 0) return 0;
  if (!longitudes_make_one_turn(lon_row) || !std::isfinite(centre_deg)) return 0;
  // Relative longitudes ascend (or descend) by one step except where they pass the meridian
  // opposite the centre; a non-finite longitude compares false and is passed over.
  const auto relative = [&](std::size_t c) {
    return std::remainder(static_cast<double>(lon_row[c]) - centre_deg, 360.0);
  };
  double before = relative(0);
  for (std::size_t c = 1; c < nx; ++c) {
    const double here = relative(c);
    if (std::fabs(here - before) > 180.0) return marked[c] == 0 && marked[c - 1] == 0 ? c : 0;
    before = here;
  }
  return 0;
}

}  // namespace velmora_presentation
