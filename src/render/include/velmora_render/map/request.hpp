#pragma once
// The map render request: the one value that describes a whole map. A product starts it with
// a builder, adds layers through the checking adders, sets further fields directly and hands
// it to the renderer (renderer.hpp), which validates it before drawing. Every part is an owned
// value: requests are copied freely (one domain's projected geometry goes into every product
// of that domain).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_models/recipes.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/color_scale.hpp"
#include "velmora_render/canvas/scale.hpp"
#include "velmora_render/canvas/weather.hpp"
#include "velmora_render/geo/field.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/geo/projected_overlay.hpp"
#include "velmora_render/layers/overlays.hpp"
#include "velmora_render/map/error.hpp"
#include "velmora_render/map/layout.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_render {

// Pre-coloured imagery (satellite bands, RGB composites): one colour per grid point.
struct RgbaGridField {
  request::LatLonGrid grid;
  std::vector<Rgba> pixels;

  // InvalidGridShape (the grid's nx and ny) when the pixel count is not nx x ny.
  static tl::expected<RgbaGridField, VelmoraRenderError> make(request::LatLonGrid grid, std::vector<Rgba> pixels);
  bool operator==(const RgbaGridField&) const = default;
};

struct ContourStyle {
  Rgba color{0, 0, 0, 255};
  std::uint32_t width = 1;    // pixels
  bool labels = false;        // value labels on the isolines
  bool show_extrema = false;  // mark local maxima and minima
  ContourPattern pattern = ContourPattern::Solid;
  std::optional<std::size_t> major_every;    // every n-th level is a major line
  std::optional<std::uint32_t> major_width;  // pixels
  bool operator==(const ContourStyle&) const = default;
};

// An isoline layer on the base field's grid.
struct ContourLayer {
  std::vector<float> values;
  std::vector<double> levels;
  ContourStyle style;
  bool operator==(const ContourLayer&) const = default;
};

struct WindBarbStyle {
  std::size_t stride_x = 1;  // a barb every stride_x columns
  std::size_t stride_y = 1;  // and every stride_y rows
  Rgba color{0, 0, 0, 255};
  std::uint32_t width = 1;  // pixels
  double length_px = 20.0;  // shaft length
  bool operator==(const WindBarbStyle&) const = default;
};

// u and v, one value per base grid point, in the units the product chose.
struct WindBarbLayer {
  std::vector<float> u;
  std::vector<float> v;
  WindBarbStyle style;

  // Copies the two fields' values (any grid: the grid test is the adder's) and the style with
  // both strides raised to at least 1. Never fails.
  static WindBarbLayer from_fields(const request::Field2D& u, const request::Field2D& v, WindBarbStyle style);
  bool operator==(const WindBarbLayer&) const = default;
};

// Streamlines start on a lattice of grid points (every stride_x columns and stride_y rows) and
// are traced for at most `steps` steps of `step_cells` grid cells, stopping where the speed
// falls below `min_speed`.
struct WindStreamlineStyle {
  std::size_t stride_x = 1;
  std::size_t stride_y = 1;
  std::size_t steps = 0;
  double step_cells = 0.0;
  double min_speed = 0.0;
  Rgba color{0, 0, 0, 255};
  std::uint32_t width = 1;  // pixels
  bool operator==(const WindStreamlineStyle&) const = default;
};

struct WindStreamlineLayer {
  std::vector<float> u;
  std::vector<float> v;
  WindStreamlineStyle style;
  bool operator==(const WindStreamlineLayer&) const = default;
};

// The frame drawn around the data area.
struct DomainFrame {
  std::int32_t inset_px = 0;  // inset of the frame from the map rectangle
  Rgba line_color;
  std::uint32_t line_width_px = 1;
  bool clip_to_inset = false;      // data and map background confined to the inset
  bool colorbar_in_frame = false;  // read by the chrome
  bool title_in_frame = false;     // read by the chrome
  bool operator==(const DomainFrame&) const = default;
};

// The 43 severe-weather product kinds of `for_weather_product`.
enum class WeatherProductKind : std::uint8_t {
  SbCape,
  MlCape,
  MuCape,
  SbEcape,
  MlEcape,
  MuEcape,
  SbEcapeDerivedCapeRatio,
  MlEcapeDerivedCapeRatio,
  MuEcapeDerivedCapeRatio,
  SbEcapeNativeCapeRatio,
  MlEcapeNativeCapeRatio,
  MuEcapeNativeCapeRatio,
  SbNcape,
  MlNcape,
  MuNcape,
  SbCin,
  MlCin,
  MuCin,
  SbEcin,
  MlEcin,
  MuEcin,
  EcapeCape,
  EcapeCin,
  Lcl,
  Lfc,
  El,
  EcapeLfc,
  EcapeEl,
  Srh0To1Km,
  Srh0To3Km,
  Stp,
  StpFixed,
  StpEffective,
  Scp,
  Ehi,
  Tehi,
  Tts,
  VtpMod,
  Uh,
  EcapeScpExp,
  EcapeEhi0To1KmExp,
  EcapeEhi0To3KmExp,
  EcapeStpExp,
};
inline constexpr std::size_t kWeatherProductKindCount = 43;

// The 8 derived product kinds of `for_derived_product`.
enum class DerivedProductKind : std::uint8_t {
  LiftedIndex = 0,
  TemperatureAdvection700Mb = 1,
  TemperatureAdvection850Mb = 2,
  BulkShear0To1Km = 3,
  BulkShear0To6Km = 4,
  ApparentTemperature = 5,
  HeatIndex = 6,
  WindChill = 7,
};
inline constexpr std::size_t kDerivedProductKindCount = 8;

// What a kind gives its request (from the tables in request.cpp).
struct WeatherProductInfo {
  const char* title;
  WeatherPreset preset;
  double tick_step;
  bool aux_flag;  // the ECAPE ratio and experimental ECAPE kinds
};
struct DerivedProductInfo {
  const char* title;
  DerivedScalePreset preset;
  ProductVisualMode visual_mode;
  double tick_step;
};
WeatherProductInfo weather_product_info(WeatherProductKind kind) noexcept;
DerivedProductInfo derived_product_info(DerivedProductKind kind) noexcept;

inline constexpr std::size_t kUnsetMaximum = std::numeric_limits<std::size_t>::max();

// The map render request; members in their declared order.
struct MapRenderRequest {
  request::Field2D field;  // the base field: every layer and projected array matches its grid
  std::optional<RgbaGridField> rgba_grid;
  std::optional<velmora_models::ProductKeyMetadata> product_metadata;  // not read by the render pass
  ColorScale color_scale;
  std::optional<std::string> title;  // absent: the field's name (unless title_from_field_name is false)
  std::optional<std::string> subtitle_left;
  std::optional<std::string> subtitle_center;
  std::optional<std::string> subtitle_right;
  std::optional<ProjectedDomain> projected_domain;               // absent: the grid fills the map rectangle
  std::vector<ProjectedPolygonFill> projected_polygons;          // basemap fills (static base)
  std::vector<ProjectedPolygonFill> projected_overlay_polygons;  // drawn on every render
  std::vector<ProjectedPlaceLabel> projected_place_labels;
  std::vector<ProjectedMarker> projected_markers;
  std::vector<ProjectedLineOverlay> projected_lines;
  std::vector<ContourLayer> contours;
  std::vector<WindBarbLayer> wind_barbs;
  std::vector<WindStreamlineLayer> wind_streamlines;
  // Which way the barbs' and streamlines' u and v run (overlays.hpp): east and north on a
  // latitude/longitude grid whichever way its arrays run, or the arrays' own axes.
  WindFrame wind_frame = WindFrame::EastNorth;
  std::optional<std::string> aux_text;  // not read by the render pass
  std::optional<double> tick_step;      // colour-bar tick spacing in the field's units
  std::optional<InverseRasterProjection> projection;
  bool aux_flag = false;  // not read by the render pass
  std::size_t colorbar_density = 1;
  std::size_t colorbar_min_levels = kUnsetMaximum;
  bool colorbar_smooth = false;
  // One equal, labelled box per colour-bar interval instead of a bar in proportion to the
  // values, for uneven level sets; the fill then paints exactly the boxes' colours (no fill
  // densifying or palette spreading, whatever the plot style) and the bar is never smooth.
  bool colorbar_boxes = false;
  std::optional<DomainFrame> domain_frame;
  std::size_t fill_density = 1;
  std::size_t fill_min_levels = kUnsetMaximum;
  std::size_t palette_factor = 1;
  ChromeScale chrome_scale = ChromeScale::automatic();
  std::uint32_t width = 1100;
  std::uint32_t height = 850;
  Rgba background{255, 255, 255, 255};  // opaque white: the presentation's canvas and map colours
  std::uint32_t supersample_factor = 1;
  bool show_colorbar = true;
  bool sharpen = true;
  bool nearest_raster_sampling = false;
  // Whether a request without a title is titled with its field's name; false leaves it
  // untitled (no title band unless a subtitle is given).
  bool title_from_field_name = true;
  ProductVisualMode visual_mode = ProductVisualMode::SevereDiagnostic;

  // Builders: each takes the base field and returns a complete request with the defaults
  // above (every list empty, nothing optional set) and these settings:
  //   contour_only       blank scale (levels 0 and 1, one transparent colour, extend Neither),
  //                      overlay_analysis, no colour bar, fill options 8, 5, 8
  //   for_palette_fill   the levels with the palette's colours and the extend, no threshold,
  //                      filled_meteorology, fill options 1, unset, 1
  //   for_weather_product  the kind's preset, title, metadata and tick step, severe_diagnostic
  //   for_derived_product  the kind's derived scale, title, metadata ("derived"), tick step
  //                      and visual mode
  static MapRenderRequest contour_only(request::Field2D field);
  static MapRenderRequest for_palette_fill(request::Field2D field, WeatherPalette palette, std::vector<double> levels,
                                           ExtendMode extend);
  static MapRenderRequest for_weather_product(request::Field2D field, WeatherProductKind kind);
  static MapRenderRequest for_derived_product(request::Field2D field, DerivedProductKind kind);

  // Appends a contour layer of the field's values when its grid equals the base grid, else
  // OverlayGridMismatch "contour" and the request is unchanged.
  tl::expected<std::reference_wrapper<MapRenderRequest>, VelmoraRenderError> add_contour_field(
      const request::Field2D& field, std::vector<double> levels, ContourStyle style);
  // Appends WindBarbLayer::from_fields(u, v, style) after checking u's grid, v's grid (against
  // the base grid) and u's against v's: OverlayGridMismatch "wind_barb_u", "wind_barb_v",
  // "wind_barb_uv"; on failure the request is unchanged.
  tl::expected<std::reference_wrapper<MapRenderRequest>, VelmoraRenderError> add_wind_barbs(const request::Field2D& u,
                                                                                            const request::Field2D& v,
                                                                                            WindBarbStyle style);
  // Replaces the RGBA grid (checked by the renderer's validation, not here).
  MapRenderRequest& set_rgba_grid(RgbaGridField layer);
  // Copies the map's projected x and y with its extent (and projector) into projected_domain,
  // replaces projected_lines and projected_polygons with its line overlays and polygon fills and
  // copies its inverse-raster record into projection. The map is only read.
  MapRenderRequest& apply_projected_map(const ProjectedMap& map);

  bool operator==(const MapRenderRequest&) const = default;
};

// Same nx and ny and the latitude and longitude lists equal element by element as 32-bit
// floats (a NaN coordinate never matches).
bool same_grid(const request::LatLonGrid& a, const request::LatLonGrid& b) noexcept;

}  // namespace velmora_render
