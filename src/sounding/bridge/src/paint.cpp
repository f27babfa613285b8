/*
 * Turns sounding values into palette colours through a per-rule threshold table and formats
 * numbers for display, printing "--" for any non-finite value. It also wraps the canvas calls the
 * panels use: clipped rectangle fills, outlines, horizontal rules, and left- or right-aligned
 * text. The threshold table is indexed by the ColourRule value itself, so its rows must keep enum
 * order, which the static_assert checks at compile time. The rectangle and rule helpers draw
 * through fill_rect, which clamps to the canvas first, so callers may pass coordinates partly or
 * wholly off the canvas.
 */
#include "velmora_sounding/paint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora_core/enum_rows.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/color.hpp"
#include "velmora_render/text.hpp"

namespace velmora_sounding::native_table {
namespace {

// Marks a missing threshold. Any comparison with NaN is false, so reaches() never fires on it and
// rule_colour falls through to the next level.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// One colour rule: the red, orange and yellow thresholds (NaN where the rule has no such
// level), tested in that order as "at least" (or "at most" for CIN), and the colour below them.
struct RuleRow {
  ColourRule rule;
  bool at_most;
  double red;
  double orange;
  double yellow;
  std::uint32_t otherwise;
};

// rule_colour indexes this array by the enum value, so row order is the enum order. For Cape, 3000
// J/kg misses red (4000) but reaches orange (2500).
constexpr std::array<RuleRow, static_cast<std::size_t>(ColourRule::Count)> kRules = {{
    {ColourRule::Cape, false, 4000.0, 2500.0, 1000.0, palette::kValue},  // J/kg
    {ColourRule::Cin, true, -100.0, -50.0, kNone, palette::kGreen},      // J/kg
    {ColourRule::Srh, false, 300.0, 150.0, 75.0, palette::kValue},       // m2/s2
    {ColourRule::Shear, false, 60.0, kNone, 40.0, palette::kValue},      // kt
    {ColourRule::Lapse, false, 8.5, 7.5, 6.5, palette::kValue},          // degC/km
    {ColourRule::Index421, false, 4.0, 2.0, 1.0, palette::kValue},       // STP, VTP, TEHI, TTS
    {ColourRule::Index841, false, 8.0, 4.0, 1.0, palette::kValue},       // supercell composite
    {ColourRule::Ship, false, 2.0, kNone, 1.0, palette::kValue},         // SHIP
}};
static_assert(velmora_core::rows_follow_enum(kRules, &RuleRow::rule));

// For at_most rows the test flips. With the CIN thresholds -100 and -50, a value of -75 misses red
// but reaches orange.
bool reaches(const RuleRow& row, double value, double threshold) noexcept {
  return row.at_most ? value <= threshold : value >= threshold;
}

velmora_render::Rgba rgba(std::uint32_t colour) noexcept { return velmora_render::Rgba::from_u32(colour); }

}  // namespace

std::uint32_t rule_colour(ColourRule rule, double value) noexcept {
  // Non-finite values are muted before any threshold is tried. The rule index is not
  // range-checked, so rule must lie below Count.
  if (!std::isfinite(value)) return palette::kMuted;
  const RuleRow& row = kRules[static_cast<std::size_t>(rule)];
  if (reaches(row, value, row.red)) return palette::kRed;
  if (reaches(row, value, row.orange)) return palette::kOrange;
  if (reaches(row, value, row.yellow)) return palette::kYellow;
  return row.otherwise;
}

std::string fmt_number(double value, int decimals) {
  if (!std::isfinite(value)) return "--";
  return velmora_core::text::format_float_fixed(value, decimals);
}

std::string fmt_unit(double value, std::string_view unit, int decimals_selector) {
  if (!std::isfinite(value)) return "--";
  // Any selector other than 0 or 1, negatives included, gives two decimals.
  const int decimals = decimals_selector == 0 ? 0 : decimals_selector == 1 ? 1 : 2;
  std::string out = velmora_core::text::format_float_fixed(value, decimals);
  out += ' ';
  out += unit;
  return out;
}

std::string fmt_pair(double first, double second) {
  // One missing half blanks the whole pair; both halves print with no decimals, e.g. 240 and 35
  // give "240/35".
  if (!std::isfinite(first) || !std::isfinite(second)) return "--";
  return velmora_core::text::format_float_fixed(first, 0) + "/" + velmora_core::text::format_float_fixed(second, 0);
}

void fill_rect(velmora_render::Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
               std::uint32_t colour) noexcept {
  // Both corners are inclusive. The clamps keep every coordinate on the canvas and non-negative
  // before the unsigned casts, and a rectangle left with left > right or top > bottom draws
  // nothing. 64-bit arithmetic keeps width - 1 at -1 for an empty canvas rather than wrapping.
  const std::int64_t left = std::max<std::int64_t>(x0, 0);
  const std::int64_t top = std::max<std::int64_t>(y0, 0);
  const std::int64_t right = std::min<std::int64_t>(x1, std::int64_t{canvas.width} - 1);
  const std::int64_t bottom = std::min<std::int64_t>(y1, std::int64_t{canvas.height} - 1);
  const auto c = rgba(colour);
  for (std::int64_t y = top; y <= bottom; ++y)
    for (std::int64_t x = left; x <= right; ++x)
      canvas.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), c);
}

void border_rect(velmora_render::Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                 std::uint32_t colour) noexcept {
  const std::int64_t w = canvas.width;
  const std::int64_t h = canvas.height;
  // Each one-pixel edge is drawn only when its row or column lies on the canvas; the corners are
  // shared by two edges.
  if (y0 >= 0 && y0 < h) fill_rect(canvas, x0, y0, x1, y0, colour);
  if (y1 >= 0 && y1 < h) fill_rect(canvas, x0, y1, x1, y1, colour);
  if (x0 >= 0 && x0 < w) fill_rect(canvas, x0, y0, x0, y1, colour);
  if (x1 >= 0 && x1 < w) fill_rect(canvas, x1, y0, x1, y1, colour);
}

void hrule(velmora_render::Canvas& canvas, std::int64_t y, std::int64_t x0, std::int64_t x1,
           std::uint32_t colour) noexcept {
  if (y < 0 || std::int64_t{canvas.height} <= y) return;
  fill_rect(canvas, x0, y, std::min<std::int64_t>(x1, std::int64_t{canvas.width} - 1), y, colour);
}

void draw_text(velmora_render::Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y,
               std::uint32_t step, std::uint32_t colour) noexcept {
  velmora_render::text::draw_text_inner(canvas, text, x, y, rgba(colour), step, false, kTextScale);
}

std::int32_t text_width(std::string_view text, std::uint32_t step) noexcept {
  // The width is capped at the int32 maximum so the cast cannot turn it negative.
  const std::uint32_t width = velmora_render::text::measure_text(text, step, false, kTextScale);
  return static_cast<std::int32_t>(std::min<std::uint32_t>(width, std::numeric_limits<std::int32_t>::max()));
}

void draw_text_right(velmora_render::Canvas& canvas, std::string_view text, std::int32_t edge, std::int32_t y,
                     std::uint32_t step, std::uint32_t colour) noexcept {
  // The text ends at edge: a 120-pixel-wide string with edge 1412 starts at x = 1292.
  draw_text(canvas, text, edge - text_width(text, step), y, step, colour);
}

}  // namespace velmora_sounding::native_table
