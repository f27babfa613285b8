#pragma once
// The ground under an isobaric level on a map: the grid points where the level lies under the
// ground, grown by a point every way, and the polygons painted in the ground colour over the
// cells they touch. The direct lane's isobaric maps and the derived lane's maps of one level
// share them, so the ground looks the same on both.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/geo/projected_overlay.hpp"

namespace velmora_products::common {

// The colour of the ground under an isobaric level.
inline constexpr velmora_render::Rgba kBelowGroundColor{0xd2, 0xc8, 0xb5, 255};

// 8-neighbour dilation of a row-major mask of ny rows of nx columns (cut at the edges).
std::vector<std::uint8_t> dilate_mask(std::span<const std::uint8_t> mask, std::size_t nx, std::size_t ny);

// The grid points where an isobaric level of level_hpa lies under the ground: a finite surface
// pressure (Pa) below the level's. All zero when the list does not hold nx * ny values.
std::vector<std::uint8_t> under_ground_points(std::span<const float> psfc_pa, double level_hpa, std::size_t nx,
                                              std::size_t ny);
std::vector<std::uint8_t> under_ground_points(std::span<const double> psfc_pa, double level_hpa, std::size_t nx,
                                              std::size_t ny);

// The ground of a map of that level: the points under the ground grown by a point every way
// (dilate_mask). The direct lane's isobaric maps and the derived lane's maps of one level leave
// out and paint these points alike.
std::vector<std::uint8_t> below_ground_points(std::span<const float> psfc_pa, double level_hpa, std::size_t nx,
                                              std::size_t ny);
std::vector<std::uint8_t> below_ground_points(std::span<const double> psfc_pa, double level_hpa, std::size_t nx,
                                              std::size_t ny);

// The below-ground polygons of a dilated mask: one ring per run of grid cells with a masked
// corner in each pair of neighbouring rows, through the projected points; rings with a
// non-finite point are dropped. A cell with one masked corner counts: the fill leaves such a
// cell (or the half of it that touches the masked corner) undrawn, and the ground colour under
// it closes what would otherwise be a white seam between the ground and the field.
std::vector<velmora_render::ProjectedPolygonFill> below_ground_polygons(std::span<const std::uint8_t> mask,
                                                                        std::size_t nx, std::size_t ny,
                                                                        std::span<const double> x,
                                                                        std::span<const double> y);

}  // namespace velmora_products::common
