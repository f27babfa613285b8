#pragma once
// The drawing kit of the sounding overlay: its palette, its colour rules, its number texts, and
// fills, rules and text on the renderer's RGBA canvas.
//
// Colours are 32-bit words 0xAABBGGRR (red in the lowest byte), as velmora_render::Rgba reads
// them. Filling a pixel replaces it; text is blended by the renderer's text operation, always in
// the regular face at size factor 1.42. Text is placed by its top-left corner; right-aligned
// text starts at its right edge minus its measured width. Everything outside the canvas is
// skipped.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_render/canvas/canvas.hpp"

namespace velmora_sounding::native_table {

namespace palette {
inline constexpr std::uint32_t kTableBackground = 0xff100a07;  // near black: table, map frame
inline constexpr std::uint32_t kPanel = 0xff160e0a;            // very dark navy: panels
inline constexpr std::uint32_t kSlate = 0xff52423a;            // panel borders, section rules
inline constexpr std::uint32_t kDarkSlate = 0xff362922;        // dividers, unit rules, graticule
inline constexpr std::uint32_t kLabel = 0xffe8d68d;            // light blue: headings, labels
inline constexpr std::uint32_t kMuted = 0xffa89a91;            // grey blue: units, missing values
inline constexpr std::uint32_t kValue = 0xfff1ebe7;            // near white: values
inline constexpr std::uint32_t kGreen = 0xff84dc60;            // highlighted values
inline constexpr std::uint32_t kYellow = 0xff58d2ff;           // first warning level
inline constexpr std::uint32_t kOrange = 0xff4f97ff;           // second warning level
inline constexpr std::uint32_t kRed = 0xff5f56ff;              // third warning level
}  // namespace palette

// The size factor of every overlay text.
inline constexpr float kTextScale = 1.42f;
// Size steps of the renderer's text: section headings, ordinary text, unit lines.
inline constexpr std::uint32_t kHeadingStep = 4;
inline constexpr std::uint32_t kTextStep = 3;
inline constexpr std::uint32_t kUnitStep = 2;

// ---- Colour rules ------------------------------------------------------------------------

enum class ColourRule : std::uint8_t { Cape, Cin, Srh, Shear, Lapse, Index421, Index841, Ship, Count };

// The colour of a value under a rule; a missing (non-finite) value is kMuted.
std::uint32_t rule_colour(ColourRule rule, double value) noexcept;

// ---- Number texts ------------------------------------------------------------------------

// The value rounded to `decimals` places ("-0" keeps its sign), or "--" when not finite.
std::string fmt_number(double value, int decimals);
// The value with 0 (selector 0), 1 (selector 1) or 2 (any other selector) decimals, a blank
// and the unit; "--" without the unit when not finite.
std::string fmt_unit(double value, std::string_view unit, int decimals_selector);
// "{first}/{second}" with 0 decimals each (a direction and a speed), "--" unless both finite.
std::string fmt_pair(double first, double second);

// ---- Drawing -----------------------------------------------------------------------------

// Pixels (x, y) with x0 <= x <= x1 and y0 <= y <= y1, cut to the canvas, become `colour`.
void fill_rect(velmora_render::Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
               std::uint32_t colour) noexcept;
// The four one-pixel lines on the outermost rows and columns of the rectangle, each drawn only
// when its row or column lies inside the canvas.
void border_rect(velmora_render::Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                 std::uint32_t colour) noexcept;
// Row y from x0 to x1, drawn only when the canvas is taller than y, ending at x1 or at the last
// column, whichever is smaller.
void hrule(velmora_render::Canvas& canvas, std::int64_t y, std::int64_t x0, std::int64_t x1,
           std::uint32_t colour) noexcept;

// Text with its top-left corner at (x, y), regular face, size factor kTextScale.
void draw_text(velmora_render::Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y,
               std::uint32_t step, std::uint32_t colour) noexcept;
// Text whose right end is at `edge`.
void draw_text_right(velmora_render::Canvas& canvas, std::string_view text, std::int32_t edge, std::int32_t y,
                     std::uint32_t step, std::uint32_t colour) noexcept;
// The measured width of a regular text at size factor kTextScale.
std::int32_t text_width(std::string_view text, std::uint32_t step) noexcept;

}  // namespace velmora_sounding::native_table
