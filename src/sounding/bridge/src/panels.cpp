// The location and summary panels over the skew-T's right-hand strip.
#include "velmora_sounding/panels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/geo/features.hpp"
#include "velmora_sounding/paint.hpp"

namespace velmora_sounding::native_table {
namespace {

using velmora_render::Canvas;

// The panel strip and the locator's map frame.
constexpr std::int64_t kStripLeft = 1176;
constexpr std::int64_t kStripRight = 1679;
// The map frame's top-left corner; map_pixel puts lon_min at this x and lat_max at this y.
constexpr std::int64_t kFrameLeft = 1188;
constexpr std::int64_t kFrameTop = 110;
constexpr double kFrameWidth = 480.0;
constexpr double kFrameHeight = 466.0;
// The frame's aspect (width / height), which the extent is widened to.
constexpr double kFrameAspect = kFrameWidth / kFrameHeight;
constexpr double kRadPerDeg = 0.017453292519943295;

constexpr std::uint32_t kMapLineWide = 0xffa48f80;  // basemap layers 2 pixels wide or more
constexpr std::uint32_t kMapLineThin = 0xff645248;

// Off-canvas points are dropped here, before the casts to uint32_t, where a negative coordinate
// would wrap.
void set_pixel(Canvas& canvas, std::int64_t x, std::int64_t y, std::uint32_t colour) noexcept {
  if (x < 0 || y < 0 || x >= std::int64_t{canvas.width} || y >= std::int64_t{canvas.height}) return;
  canvas.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                   velmora_render::Rgba::from_u32(colour));
}

// The integer Bresenham walk from a to b, every visited pixel inside the canvas set.
void draw_line(Canvas& canvas, Pixel a, Pixel b, std::uint32_t colour) noexcept {
  std::int64_t x = a.x;
  std::int64_t y = a.y;
  const std::int64_t dx = std::abs(std::int64_t{b.x} - a.x);
  const std::int64_t dy = std::abs(std::int64_t{b.y} - a.y);
  const std::int64_t sx = a.x < b.x ? 1 : -1;
  const std::int64_t sy = a.y < b.y ? 1 : -1;
  // The error term starts at dx - dy. Each step doubles it and moves in x when e2 >= -dy, in y
  // when e2 <= dx, or both on a diagonal. Both endpoints are plotted, since the loop sets the
  // pixel before testing for b.
  std::int64_t err = dx - dy;
  for (;;) {
    set_pixel(canvas, x, y, colour);
    if (x == b.x && y == b.y) break;
    const std::int64_t e2 = 2 * err;
    if (e2 >= -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// Clips a (lon, lat) segment to the extent and draws it, shifted by (ox, oy) pixels.
void draw_clipped(Canvas& canvas, const LocatorExtent& extent, double lon_a, double lat_a, double lon_b, double lat_b,
                  std::uint32_t colour, std::int32_t ox = 0, std::int32_t oy = 0) {
  // Clipping happens in degrees before projection, so only the part inside the extent is
  // projected. The pixel offset is added after projection.
  if (!clip_segment(extent, lon_a, lat_a, lon_b, lat_b)) return;
  Pixel a = map_pixel(extent, lat_a, lon_a);
  Pixel b = map_pixel(extent, lat_b, lon_b);
  a.x += ox;
  a.y += oy;
  b.x += ox;
  b.y += oy;
  draw_line(canvas, a, b, colour);
}

// Region bits are 1 west, 2 east, 4 south and 8 north of the extent. A NaN coordinate fails every
// comparison and gets 0, which is why clip_segment checks finiteness when it accepts.
int outcode(const LocatorExtent& e, double lon, double lat) noexcept {
  int code = 0;
  if (lon < e.lon_min)
    code |= 1;
  else if (lon > e.lon_max)
    code |= 2;
  if (lat < e.lat_min)
    code |= 4;
  else if (lat > e.lat_max)
    code |= 8;
  return code;
}

// An absent, non-finite, zero or negative radius counts as no box.
double positive_or_zero(const std::optional<double>& value) noexcept {
  return value && std::isfinite(*value) && *value > 0.0 ? *value : 0.0;
}

// Absent or non-finite values fall back to the given value; the fallback itself is not checked
// here.
double preferred(const std::optional<double>& value, double fallback) noexcept {
  return value && std::isfinite(*value) ? *value : fallback;
}

bool is_box_mean_method(const std::optional<std::string>& method) {
  using velmora_core::text::equals_ignore_ascii_case;
  // Both spellings match, in any ASCII case.
  return method && (equals_ignore_ascii_case(*method, "box-mean") || equals_ignore_ascii_case(*method, "box_mean"));
}

// The panel's position and sampling box, resolved from the inputs.
struct Position {
  double lat = kNaN;
  double lon = kNaN;
  // Half-widths of the sampling box in degrees, 0 when there is none.
  double rlat = 0.0;
  double rlon = 0.0;
  bool box = false;  // the panel shows a box footprint
};

Position resolve(const PanelInputs& in) {
  Position p;
  p.lat = preferred(in.latitude_deg, in.station_latitude);
  p.lon = preferred(in.longitude_deg, in.station_longitude);
  p.rlat = positive_or_zero(in.box_radius_lat_deg);
  p.rlon = positive_or_zero(in.box_radius_lon_deg);
  // The footprint is shown when the method names box-mean or either radius is positive, so p.box
  // can be true with one radius zero. The outline in draw_location_panel needs both radii.
  p.box = is_box_mean_method(in.sample_method) || p.rlat > 0.0 || p.rlon > 0.0;
  return p;
}

void graticule(Canvas& canvas, const LocatorExtent& e) {
  const double span = std::max(std::fabs(e.lat_max - e.lat_min), std::fabs(e.lon_max - e.lon_min));
  // Grid spacing follows the larger span. At the equator with no box the extent is about 2.5 by
  // 2.58 degrees, giving 0.5-degree lines. At latitude 60 the longitude span of about 5.15 gives
  // 1-degree lines.
  const double step = span <= 1.25 ? 0.25 : span <= 3.0 ? 0.5 : 1.0;
  // Lines start at the first multiple of step at or above the minimum, so they fall on round
  // degree values.
  for (double lat = std::ceil(e.lat_min / step) * step; lat <= e.lat_max; lat += step)
    draw_line(canvas, map_pixel(e, lat, e.lon_min), map_pixel(e, lat, e.lon_max), palette::kDarkSlate);
  for (double lon = std::ceil(e.lon_min / step) * step; lon <= e.lon_max; lon += step)
    draw_line(canvas, map_pixel(e, e.lat_max, lon), map_pixel(e, e.lat_min, lon), palette::kDarkSlate);
}

void map_lines(Canvas& canvas, const LocatorExtent& e) {
  const auto& layers = velmora_render::load_styled_conus_features_for(velmora_render::BasemapStyle::White);
  for (const auto& layer : layers) {
    // The layer's width chooses only the colour; every stroke is one pixel wide.
    const std::uint32_t colour = layer.width >= 2 ? kMapLineWide : kMapLineThin;
    for (const auto& line : layer.lines) {
      // Each polyline is drawn as its consecutive segments, so a line with fewer than two points
      // draws nothing.
      for (std::size_t i = 1; i < line.size(); ++i)
        draw_clipped(canvas, e, line[i - 1].lon, line[i - 1].lat, line[i].lon, line[i].lat, colour);
    }
  }
}

// The sampling box's four edges, each drawn five times one pixel apart (about three wide).
void sampling_box(Canvas& canvas, const LocatorExtent& e, const Position& p) {
  const double west = p.lon - p.rlon, east = p.lon + p.rlon;
  const double south = p.lat - p.rlat, north = p.lat + p.rlat;
  const std::array<std::array<double, 4>, 4> edges = {{
      {west, south, east, south},  // bottom, west to east
      {east, south, east, north},  // east, south to north
      {east, north, west, north},  // top, east to west
      {west, north, west, south},  // west, north to south
  }};
  // The plus-shaped offsets around the centre line thicken each edge to about three pixels.
  constexpr std::array<std::array<std::int32_t, 2>, 5> kShifts = {{{-1, 0}, {0, -1}, {0, 0}, {1, 0}, {0, 1}}};
  for (const auto& edge : edges)
    for (const auto& shift : kShifts)
      draw_clipped(canvas, e, edge[0], edge[1], edge[2], edge[3], palette::kOrange, shift[0], shift[1]);
}

// ---- Summary panel -------------------------------------------------------------------------

template <class Row>
const Row* find_row(const std::vector<Row>& rows, std::string_view name) {
  // A case-insensitive linear search that returns the first match, or nullptr when no row has the
  // name.
  for (const Row& row : rows)
    if (velmora_core::text::equals_ignore_ascii_case(row.name, name)) return &row;
  return nullptr;
}

struct SummaryRow {
  std::string_view label;
  double value;
  std::string_view unit;
  std::uint32_t colour;
};

// A block: its heading, the rule under it and its rows (label left, value right at `edge`),
// `pitch` pixels apart.
void summary_block(Canvas& canvas, std::string_view title, std::int32_t x, std::int32_t y, std::int32_t edge,
                   std::int32_t pitch, std::span<const SummaryRow> rows) {
  draw_text(canvas, title, x, y, kTextStep, palette::kLabel);
  hrule(canvas, y + 34, x, edge, palette::kDarkSlate);
  // The rule sits 34 pixels under the heading and the first row 48 under it. Values are
  // right-aligned at edge, one pixel above their labels, with no decimals; fmt_unit prints "--"
  // for a non-finite value.
  std::int32_t row_y = y + 48;
  for (const SummaryRow& row : rows) {
    draw_text(canvas, row.label, x, row_y, kTextStep, palette::kLabel);
    draw_text_right(canvas, fmt_unit(row.value, row.unit, 0), edge, row_y - 1, kTextStep, row.colour);
    row_y += pitch;
  }
}

// Row pitches: the five energy and level rows stand 32 pixels apart so that the last one ends
// above the SHEAR / MOTION heading at row 886 (36 apart, its text ran into the heading); the
// shear rows keep 36.
constexpr std::int32_t kEnergyPitch = 32;
constexpr std::int32_t kShearPitch = 36;

std::string method_text(const std::optional<std::string>& method) {
  // An absent or all-whitespace method reads as "point". Otherwise the untrimmed text is shown
  // with underscores turned into dashes, e.g. "box_mean" becomes "box-mean".
  if (!method || velmora_core::text::trim(*method).empty()) return "point";
  std::string text = *method;
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// The source block at the foot of the summary strip, drawn at fixed canvas coordinates.
void source_box(Canvas& canvas, const PanelInputs& in) {
  fill_rect(canvas, 1190, 1034, 1661, 1145, palette::kPanel);
  border_rect(canvas, 1190, 1034, 1661, 1145, palette::kSlate);
  draw_text(canvas, "SOURCE", 1200, 1044, kHeadingStep, palette::kLabel);
  draw_text_right(canvas, "MODEL PROFILE", 1652, 1046, kTextStep, palette::kValue);
  hrule(canvas, 1088, 1198, 1654, palette::kDarkSlate);
  draw_text(canvas, "method  " + method_text(in.sample_method), 1200, 1094, kTextStep, palette::kValue);
  const double rlat = positive_or_zero(in.box_radius_lat_deg);
  const double rlon = positive_or_zero(in.box_radius_lon_deg);
  using velmora_core::text::format_float_fixed;
  // The box line shows full widths, twice each radius, and only when both radii are positive:
  // radii 0.25 and 0.5 give "0.50 x 1.00 deg".
  const std::string box = rlat > 0.0 && rlon > 0.0 ? "box     " + format_float_fixed(2.0 * rlat, 2) + " x " +
                                                         format_float_fixed(2.0 * rlon, 2) + " deg"
                                                   : std::string("box     --");
  draw_text(canvas, box, 1200, 1125, kTextStep, palette::kValue);
}

}  // namespace

LocatorExtent locator_extent(double lat, double lon, double rlat, double rlon) noexcept {
  // Half-spans in degrees around the point. With no box, latitude spans 1.25 each way and
  // longitude 1.25 / cos(lat), with the cosine floored at 0.35. With a box, each is 3.2 times its
  // radius, but at least 0.55.
  double h_lat = rlat > 0.0 ? std::max(3.2 * rlat, 0.55) : 1.25;
  const double c = std::fabs(std::cos(lat * kRadPerDeg));
  double h_lon = rlon > 0.0 ? std::max(3.2 * rlon, 0.55) : 1.25 / std::max(c, 0.35);
  const double c2 = std::max(c, 0.25);
  // One half-span is widened so that c2 * h_lon / h_lat equals the frame aspect, about 1.030. At
  // latitude 60 with no box, c = 0.5 and h_lon = 2.5. Since 0.5 * 2.5 / 1.25 = 1 is below the
  // aspect, h_lon becomes 1.25 * 1.030 / 0.5, about 2.575.
  if (c2 * h_lon / std::max(h_lat, 0.001) < kFrameAspect)
    h_lon = h_lat * kFrameAspect / c2;
  else
    h_lat = c2 * h_lon / kFrameAspect;
  // The half-spans are then held to 0.35 to 12 degrees of longitude and 0.35 to 8 of latitude, and
  // the extent to latitudes -89 to 89.
  h_lon = std::min(std::max(h_lon, 0.35), 12.0);
  h_lat = std::min(std::max(h_lat, 0.35), 8.0);
  return {lon - h_lon, lon + h_lon, std::max(lat - h_lat, -89.0), std::min(lat + h_lat, 89.0)};
}

Pixel map_pixel(const LocatorExtent& e, double lat, double lon) noexcept {
  using velmora_core::numeric::saturating_round;
  // The projection is linear onto the frame. lon_min maps to x = 1188 and lon_max to 1668; lat_max
  // maps to y = 110 and lat_min to 576. The extent's centre therefore lands at (1428, 343). The
  // 1e-9 floor keeps a zero-width extent from dividing by zero.
  const double x =
      static_cast<double>(kFrameLeft) + kFrameWidth * (lon - e.lon_min) / std::max(e.lon_max - e.lon_min, 1e-9);
  const double y =
      static_cast<double>(kFrameTop) + kFrameHeight * (e.lat_max - lat) / std::max(e.lat_max - e.lat_min, 1e-9);
  return {saturating_round<std::int32_t>(x), saturating_round<std::int32_t>(y)};
}

bool clip_segment(const LocatorExtent& e, double& lon_a, double& lat_a, double& lon_b, double& lat_b) noexcept {
  int code_a = outcode(e, lon_a, lat_a);
  int code_b = outcode(e, lon_b, lat_b);
  for (;;) {
    // Both endpoints lie inside, so the segment is accepted, unless a NaN coordinate reached here
    // with code 0.
    if ((code_a | code_b) == 0)
      return std::isfinite(lon_a) && std::isfinite(lat_a) && std::isfinite(lon_b) && std::isfinite(lat_b);
    // Both endpoints lie beyond the same side, so the segment cannot cross the extent.
    if ((code_a & code_b) != 0) return false;
    // An outside endpoint is moved onto the boundary it lies beyond, with north and south tested
    // before east and west. Its code is then recomputed and the loop tests again.
    const bool move_a = code_a != 0;
    const int code = move_a ? code_a : code_b;
    double lon = 0.0;
    double lat = 0.0;
    if ((code & 8) != 0 || (code & 4) != 0) {
      const double edge = (code & 8) != 0 ? e.lat_max : e.lat_min;
      const double divisor = lat_b - lat_a;
      // A segment with no change in latitude (or, below, in longitude) is rejected here rather
      // than divided by a near-zero span.
      if (std::fabs(divisor) < 1e-12) return false;
      lon = lon_a + (lon_b - lon_a) * (edge - lat_a) / divisor;
      lat = edge;
    } else {
      const double edge = (code & 2) != 0 ? e.lon_max : e.lon_min;
      const double divisor = lon_b - lon_a;
      if (std::fabs(divisor) < 1e-12) return false;
      lat = lat_a + (lat_b - lat_a) * (edge - lon_a) / divisor;
      lon = edge;
    }
    if (move_a) {
      lon_a = lon;
      lat_a = lat;
      code_a = outcode(e, lon_a, lat_a);
    } else {
      lon_b = lon;
      lat_b = lat;
      code_b = outcode(e, lon_b, lat_b);
    }
  }
}

// Draws the marker's crosshair arms in the value colour; the endpoints may come in either order.
void hline(Canvas& canvas, std::int64_t x0, std::int64_t x1, std::int64_t y) noexcept {
  if (y < 0 || y >= std::int64_t{canvas.height}) return;
  fill_rect(canvas, std::min(x0, x1), y, std::max(x0, x1), y, palette::kValue);
}

void vline(Canvas& canvas, std::int64_t x, std::int64_t y0, std::int64_t y1) noexcept {
  if (x < 0 || x >= std::int64_t{canvas.width}) return;
  fill_rect(canvas, x, std::min(y0, y1), x, std::max(y0, y1), palette::kValue);
}

void draw_locator_marker(Canvas& canvas, const LocatorExtent& e, double lat, double lon) {
  if (!std::isfinite(lat) || !std::isfinite(lon)) return;
  // The marker is skipped for a point outside the extent, such as a latitude beyond the ±89 limit
  // of locator_extent.
  if (lat < e.lat_min || lat > e.lat_max || lon < e.lon_min || lon > e.lon_max) return;
  const Pixel c = map_pixel(e, lat, lon);
  const std::int64_t px = c.x;
  const std::int64_t py = c.y;
  // A filled red disc of radius 9 pixels around the point.
  for (std::int64_t dy = -9; dy <= 9; ++dy)
    for (std::int64_t dx = -9; dx <= 9; ++dx)
      if (dx * dx + dy * dy <= 81) set_pixel(canvas, px + dx, py + dy, palette::kRed);
  // The ring: the midpoint circle of radius 12, eight octants per step.
  std::int64_t x = 12, y = 0, d = 0;
  do {
    for (const auto& [ax, ay] : {std::pair{x, y}, std::pair{y, x}}) {
      set_pixel(canvas, px + ax, py + ay, palette::kValue);
      set_pixel(canvas, px - ax, py + ay, palette::kValue);
      set_pixel(canvas, px + ax, py - ay, palette::kValue);
      set_pixel(canvas, px - ax, py - ay, palette::kValue);
    }
    // d carries the midpoint error. When the trial value t turns positive, the ring steps one
    // pixel inward in x. The loop ends once y passes x at the diagonal.
    const std::int64_t t = d + (d <= 0 ? 2 * y + 3 : 0);
    if (t > 0) {
      d = t + 1 - 2 * x;
      --x;
    } else {
      d = t;
    }
    ++y;
  } while (x >= y);
  // The crosshair arms run from 5 to 18 pixels out on each side, drawn over the disc and the ring.
  hline(canvas, px - 18, px - 5, py);
  hline(canvas, px + 5, px + 18, py);
  vline(canvas, px, py - 18, py - 5);
  vline(canvas, px, py + 5, py + 18);
  // The label sits to the upper right of the point, with its x capped at 1610 near the strip's
  // right edge.
  draw_text(canvas, "POI", static_cast<std::int32_t>(std::min<std::int64_t>(px + 16, 1610)),
            static_cast<std::int32_t>(py - 18), kTextStep, palette::kValue);
}

void draw_location_panel(Canvas& canvas, const PanelInputs& inputs) {
  const Position p = resolve(inputs);
  // Nothing is drawn when neither the given nor the station coordinates give a finite point.
  if (!std::isfinite(p.lat) || !std::isfinite(p.lon)) return;
  const LocatorExtent e = locator_extent(p.lat, p.lon, p.rlat, p.rlon);
  fill_rect(canvas, kStripLeft, 44, kStripRight, 603, palette::kPanel);
  border_rect(canvas, kStripLeft, 44, kStripRight, 603, palette::kSlate);
  draw_text(canvas, p.box ? "BOX FOOTPRINT" : "SOUNDING LOCATION", 1190, 58, kHeadingStep, palette::kLabel);
  using velmora_core::text::format_float_fixed;
  draw_text_right(canvas, format_float_fixed(p.lat, 3) + ", " + format_float_fixed(p.lon, 3), 1666, 64, kTextStep,
                  palette::kMuted);
  fill_rect(canvas, kFrameLeft, kFrameTop, 1667, 575, palette::kTableBackground);
  border_rect(canvas, kFrameLeft, kFrameTop, 1667, 575, palette::kDarkSlate);
  // Later layers paint over earlier ones: frame, graticule, basemap, sampling box, then marker.
  graticule(canvas, e);
  map_lines(canvas, e);
  if (p.box && p.rlat > 0.0 && p.rlon > 0.0) sampling_box(canvas, e, p);
  draw_locator_marker(canvas, e, p.lat, p.lon);
  draw_text(canvas, p.box ? "box mean" : "point sample", 1190, 568, kTextStep, palette::kMuted);
}

void draw_summary_panel(Canvas& canvas, const TableData& table, const PanelInputs& inputs) {
  fill_rect(canvas, kStripLeft, 604, kStripRight, 1163, palette::kPanel);
  border_rect(canvas, kStripLeft, 604, kStripRight, 1163, palette::kSlate);
  draw_text(canvas, "SOUNDING SUMMARY", 1190, 618, kHeadingStep, palette::kLabel);
  hrule(canvas, 662, 1186, 1670, palette::kDarkSlate);

  const ParcelRow none_parcel;
  const ShearRow none_shear;
  const ParcelRow* found_sfc = find_row(table.parcels, "Surface");
  const ParcelRow& sfc = found_sfc ? *found_sfc : none_parcel;
  const ParcelRow* ml = find_row(table.parcels, "Mixed-Layer");
  const ParcelRow* mu = find_row(table.parcels, "Most-Unstable");
  const ShearRow* found_03 = find_row(table.shear_rows, "Sfc-3km");
  const ShearRow& s03 = found_03 ? *found_03 : none_shear;
  const ShearRow* found_06 = find_row(table.shear_rows, "Sfc-6km");
  const ShearRow& s06 = found_06 ? *found_06 : none_shear;

  // Every CAPE-like row, DCAPE included, is coloured by the CAPE thresholds.
  auto cape_row = [](std::string_view label, double value) {
    return SummaryRow{label, value, "J/kg", rule_colour(ColourRule::Cape, value)};
  };
  const SummaryRow energy[] = {
      cape_row("SB CAPE", sfc.cape),
      cape_row("SB ECAPE", sfc.ecape),
      cape_row("ML CAPE", ml ? ml->cape : kNaN),
      cape_row("MU CAPE", mu ? mu->cape : kNaN),
      cape_row("DCAPE", table.dcape),
  };
  // ENERGY and LEVELS sit side by side at the same height, with values right-aligned at 1412 and
  // 1662; SHEAR / MOTION spans both columns below them.
  summary_block(canvas, "ENERGY", 1190, 682, 1412, kEnergyPitch, energy);
  const SummaryRow levels[] = {
      {"LCL", sfc.lcl_m, "m", palette::kValue},
      {"LFC", sfc.lfc_m, "m", palette::kValue},
      {"EL", sfc.el_m, "m", palette::kValue},
      {"WB Zero", table.wet_bulb_zero_m, "m", palette::kGreen},
      {"Freezing", table.freezing_level_m, "m", palette::kValue},
  };
  summary_block(canvas, "LEVELS", 1440, 682, 1662, kEnergyPitch, levels);
  const SummaryRow shear[] = {
      {"0-3km SRH", s03.srh, "m2/s2", rule_colour(ColourRule::Srh, s03.srh)},
      {"0-3km Shear", s03.shear_kts, "kt", rule_colour(ColourRule::Shear, s03.shear_kts)},
      {"0-6km Shear", s06.shear_kts, "kt", rule_colour(ColourRule::Shear, s06.shear_kts)},
  };
  summary_block(canvas, "SHEAR / MOTION", 1190, 886, 1662, kShearPitch, shear);
  // The source box fills the strip below the last shear row, which is drawn at y = 1006.
  source_box(canvas, inputs);
}

}  // namespace velmora_sounding::native_table
