#pragma once
// The spec records of the projected-array functions, read from the caller's JSON text:
//
//   RenderSpec            the map render: output_path, product_key, field_units, scale and
//                         projection (required), then the surface settings, contour, overlay
//                         and wind_barbs (optional)
//   ProjectedSurfaceSpec  the geometry description and basemap overlays: projection
//                         (required), width, height, colorbar, tick_step, title,
//                         subtitle_left, subtitle_center, subtitle_right, visual_mode,
//                         basemap_style, domain_frame; exactly fields 5 to 16 of RenderSpec,
//                         which holds them as its `surface`
//   ProjectionSpec        the WRF attributes MAP_PROJ (map_proj, required) and TRUELAT1,
//                         TRUELAT2, STAND_LON, CEN_LAT, CEN_LON (optional degrees)
//   ProjectionSpecHolder  {"projection": ProjectionSpec}: any text with a projection member
//   ContourSpec           {"levels" (required), "style" (ContourStyle, optional)}
//   OverlaySpec           {"scale" (required), "visual_mode" (optional: overlay_analysis)}
//   BasemapStyleSpec      "filled", "white", "none"
//
// Reading (velmora_core/json.hpp): members in any order, unknown keys skipped, a key twice is
// "duplicate field", required members checked in declared order, null is absent for optional
// members and a type error for required ones. Each record also reads as an array of its
// members in declared order: RenderSpec needs its first five, ProjectedSurfaceSpec its first,
// ContourSpec and OverlaySpec their first, ProjectionSpec all six (an absent value written as
// null). Counts and pixel sizes are JSON integers in range (1200.0 is refused, -1 is an
// invalid value); floats take any number. Keywords are exact and case-sensitive, a string or
// {"word": null}. Written back (the reports echo the projection), every member is present,
// null when absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_projected/scale_spec.hpp"
#include "velmora_render/canvas/scale.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_projected {

using velmora_render::ContourStyle;
using velmora_render::ProductVisualMode;
using velmora_render::WindBarbStyle;

// Canvas size of a projected map when the spec gives none, pixels.
inline constexpr std::uint32_t kDefaultCanvasWidth = 1100;
inline constexpr std::uint32_t kDefaultCanvasHeight = 850;

enum class BasemapStyleSpec : std::uint8_t { Filled = 0, White = 1, None = 2 };

// "filled", "white", "none" (the reports' words; an absent style is reported "none").
std::string_view basemap_style_word(BasemapStyleSpec style) noexcept;

struct ProjectionSpec {
  std::int32_t map_proj = 0;       // WRF MAP_PROJ: 1 Lambert, 2 polar stereographic, 3 Mercator, 6 lat-lon
  std::optional<double> truelat1;  // degrees
  std::optional<double> truelat2;
  std::optional<double> stand_lon;
  std::optional<double> cen_lat;
  std::optional<double> cen_lon;
  bool operator==(const ProjectionSpec&) const = default;
};

struct ProjectionSpecHolder {
  ProjectionSpec projection;
  bool operator==(const ProjectionSpecHolder&) const = default;
};

struct ProjectedSurfaceSpec {
  ProjectionSpec projection;
  std::optional<std::uint32_t> width;  // canvas pixels
  std::optional<std::uint32_t> height;
  std::optional<bool> colorbar;
  std::optional<double> tick_step;  // handed to the renderer unchanged
  std::optional<std::string> title;
  std::optional<std::string> subtitle_left;
  std::optional<std::string> subtitle_center;
  std::optional<std::string> subtitle_right;
  std::optional<ProductVisualMode> visual_mode;
  std::optional<BasemapStyleSpec> basemap_style;
  std::optional<bool> domain_frame;

  // The settings with their defaults: 1100 x 850, the colour bar shown, filled_meteorology, no
  // basemap ("none"), the domain frame drawn.
  std::uint32_t canvas_width() const { return width.value_or(kDefaultCanvasWidth); }
  std::uint32_t canvas_height() const { return height.value_or(kDefaultCanvasHeight); }
  bool shows_colorbar() const { return colorbar.value_or(true); }
  ProductVisualMode mode() const { return visual_mode.value_or(ProductVisualMode::FilledMeteorology); }
  BasemapStyleSpec basemap() const { return basemap_style.value_or(BasemapStyleSpec::None); }
  bool draws_domain_frame() const { return domain_frame.value_or(true); }
  // Whether any of the four title texts is given (an empty text counts): the layout then keeps
  // the title band.
  bool has_title() const { return title || subtitle_left || subtitle_center || subtitle_right; }

  bool operator==(const ProjectedSurfaceSpec&) const = default;
};

struct ContourSpec {
  std::vector<double> levels;         // any length, the empty list included
  std::optional<ContourStyle> style;  // absent: the render's default contour style
  bool operator==(const ContourSpec&) const = default;
};

struct OverlaySpec {
  ScaleSpec scale;
  std::optional<ProductVisualMode> visual_mode;  // absent: overlay_analysis

  ProductVisualMode mode() const { return visual_mode.value_or(ProductVisualMode::OverlayAnalysis); }
  bool operator==(const OverlaySpec&) const = default;
};

struct RenderSpec {
  std::string output_path;  // the PNG file to write, as given
  std::string product_key;  // the shaded field's name and the stem of the layers' names
  std::string field_units;
  ScaleSpec scale;
  ProjectedSurfaceSpec surface;  // fields 5 to 16: projection to domain_frame
  std::optional<ContourSpec> contour;
  std::optional<OverlaySpec> overlay;
  std::optional<WindBarbStyle> wind_barbs;  // absent: the render's default barb style
  bool operator==(const RenderSpec&) const = default;
};

}  // namespace velmora_projected

namespace velmora_core::json {

template <>
struct Codec<velmora_projected::BasemapStyleSpec> : EnumCodec<velmora_projected::BasemapStyleSpec> {
  static const EnumSpec<velmora_projected::BasemapStyleSpec>& spec();
};
template <>
struct Codec<velmora_projected::ProjectionSpec> : RecordCodec<velmora_projected::ProjectionSpec> {
  static const RecordSpec<velmora_projected::ProjectionSpec>& spec();
};
template <>
struct Codec<velmora_projected::ProjectionSpecHolder> : RecordCodec<velmora_projected::ProjectionSpecHolder> {
  static const RecordSpec<velmora_projected::ProjectionSpecHolder>& spec();
};
template <>
struct Codec<velmora_projected::ProjectedSurfaceSpec> : RecordCodec<velmora_projected::ProjectedSurfaceSpec> {
  static const RecordSpec<velmora_projected::ProjectedSurfaceSpec>& spec();
};
template <>
struct Codec<velmora_projected::ContourSpec> : RecordCodec<velmora_projected::ContourSpec> {
  static const RecordSpec<velmora_projected::ContourSpec>& spec();
};
template <>
struct Codec<velmora_projected::OverlaySpec> : RecordCodec<velmora_projected::OverlaySpec> {
  static const RecordSpec<velmora_projected::OverlaySpec>& spec();
};
template <>
struct Codec<velmora_projected::RenderSpec> : RecordCodec<velmora_projected::RenderSpec> {
  static const RecordSpec<velmora_projected::RenderSpec>& spec();
};

}  // namespace velmora_core::json
