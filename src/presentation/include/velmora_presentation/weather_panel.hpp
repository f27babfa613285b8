#pragma once
// One panel of the heavy ECAPE maps: a severe-weather field with its kind, and the complete map
// render request built from it on a domain's prepared projected map.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/error.hpp"
#include "velmora_core/grid.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/request.hpp"

namespace velmora_presentation {

// One field of a multi-panel weather map; members in their declared order.
struct WeatherPanelField {
  std::string units;                 // as given by the caller ("J/kg", "ratio", "dimensionless", ...)
  std::vector<double> values;        // one per grid point, row-major
  std::optional<std::string> title;  // when present, replaces the kind's default title
  velmora_render::WeatherProductKind kind = velmora_render::WeatherProductKind::SbCape;

  // Copies the units, takes the values, leaves the title absent. Never fails (the value count
  // is checked against the grid when the request is built).
  static WeatherPanelField make(velmora_render::WeatherProductKind kind, std::string_view units,
                                std::vector<double> values);

  bool operator==(const WeatherPanelField&) const = default;
};

// The field slug of a kind ("sbcape", "sb_ecape_derived_cape_ratio", "uhel", ...): the base
// field's name in the panel's request. A kind beyond the table gives the last slug, as the
// renderer's kind table does.
std::string_view weather_product_slug(velmora_render::WeatherProductKind kind) noexcept;

// The panel's request on a projected map of width x height pixels:
//   - base field: the kind's slug, the panel's units, a copy of the grid's coordinates, the
//     values as 32-bit floats; InvalidGridShape (the grid's nx and ny) when the value count is
//     not nx x ny (nothing else fails);
//   - MapRenderRequest::for_weather_product of that field and the panel's kind;
//   - the size, the static supersample factor and sharpening, severe_diagnostic, and the domain
//     frame: inset 5 px, opaque black 3 px line, clipped to the inset, colour bar and title in
//     the frame;
//   - title: the panel's, else the kind's default title; the two subtitles given (the centre
//     one as the builder left it);
//   - the map's projected domain (x, y, extent), line overlays and polygon fills. The map's
//     inverse-raster record is not copied: the panel is drawn from its projected grid points.
tl::expected<velmora_render::MapRenderRequest, velmora_core::VelmoraError> build_weather_map_request(
    const velmora_core::LatLonGrid& grid, const velmora_render::ProjectedMap& projected_map,
    const WeatherPanelField& panel, std::uint32_t width, std::uint32_t height, std::string_view subtitle_left,
    std::string_view subtitle_right);

}  // namespace velmora_presentation
