// The parameter table's drawing: a fixed-cell bitmap font, value and name cells, colour ladders
// and the layout of its seven sections.
#include "sondrel/render/param_table.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sondrel/profile.hpp"
#include "velmora_core/text.hpp"

namespace sondrel::render::param_table {
namespace {

// ---- Font -------------------------------------------------------------------------------------
// Each byte is a 12 x 20 cell: ten rows of six dots, each dot a 2 x 2 block. A row byte holds
// the dots in bits 7 (left) to 2; bits 1 and 0 are never drawn. Bytes without a row here draw a
// solid block (all rows 0x7c); the at sign and the Latin-1 degree byte 0xB0 share the ring.

using GlyphRows = std::array<std::uint8_t, 10>;

// One hand-drawn glyph: ch is the byte it replaces in kFont (only its low eight bits are used),
// and rows holds its ten row bytes, top first.
struct TableGlyph {
  unsigned ch;
  GlyphRows rows;
};

// clang-format off
constexpr TableGlyph kTableGlyphs[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'#', {0x00, 0x28, 0x28, 0x7c, 0x28, 0x7c, 0x28, 0x28, 0x00, 0x00}},
    {'%', {0x00, 0x44, 0x48, 0x08, 0x10, 0x20, 0x24, 0x44, 0x00, 0x00}},
    {'&', {0x00, 0x30, 0x48, 0x30, 0x50, 0x4c, 0x44, 0x3a, 0x00, 0x00}},
    {'(', {0x00, 0x08, 0x10, 0x20, 0x20, 0x20, 0x10, 0x08, 0x00, 0x00}},
    {')', {0x00, 0x20, 0x10, 0x08, 0x08, 0x08, 0x10, 0x20, 0x00, 0x00}},
    {'*', {0x00, 0x00, 0x44, 0x28, 0x7c, 0x28, 0x44, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x00, 0x00, 0x10, 0x10, 0x7c, 0x10, 0x10, 0x00, 0x00}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x10, 0x20, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x00, 0x7c, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}},
    {'/', {0x00, 0x04, 0x04, 0x08, 0x10, 0x20, 0x40, 0x40, 0x00, 0x00}},
    {'0', {0x00, 0x38, 0x44, 0x4c, 0x54, 0x64, 0x44, 0x38, 0x00, 0x00}},
    {'1', {0x00, 0x10, 0x30, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00, 0x00}},
    {'2', {0x00, 0x38, 0x44, 0x04, 0x18, 0x20, 0x40, 0x7c, 0x00, 0x00}},
    {'3', {0x00, 0x7c, 0x08, 0x10, 0x08, 0x04, 0x44, 0x38, 0x00, 0x00}},
    {'4', {0x00, 0x08, 0x18, 0x28, 0x48, 0x7c, 0x08, 0x08, 0x00, 0x00}},
    {'5', {0x00, 0x7c, 0x40, 0x78, 0x04, 0x04, 0x44, 0x38, 0x00, 0x00}},
    {'6', {0x00, 0x18, 0x20, 0x40, 0x78, 0x44, 0x44, 0x38, 0x00, 0x00}},
    {'7', {0x00, 0x7c, 0x04, 0x08, 0x10, 0x20, 0x20, 0x20, 0x00, 0x00}},
    {'8', {0x00, 0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x38, 0x00, 0x00}},
    {'9', {0x00, 0x38, 0x44, 0x44, 0x3c, 0x04, 0x08, 0x30, 0x00, 0x00}},
    {':', {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}},
    {'<', {0x00, 0x04, 0x08, 0x10, 0x20, 0x10, 0x08, 0x04, 0x00, 0x00}},
    {'=', {0x00, 0x00, 0x00, 0x7c, 0x00, 0x7c, 0x00, 0x00, 0x00, 0x00}},
    {'>', {0x00, 0x40, 0x20, 0x10, 0x08, 0x10, 0x20, 0x40, 0x00, 0x00}},
    {'@', {0x10, 0x28, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0xB0, {0x10, 0x28, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'A', {0x00, 0x10, 0x28, 0x44, 0x44, 0x7c, 0x44, 0x44, 0x00, 0x00}},
    {'B', {0x00, 0x78, 0x44, 0x44, 0x78, 0x44, 0x44, 0x78, 0x00, 0x00}},
    {'C', {0x00, 0x38, 0x44, 0x40, 0x40, 0x40, 0x44, 0x38, 0x00, 0x00}},
    {'D', {0x00, 0x78, 0x44, 0x44, 0x44, 0x44, 0x44, 0x78, 0x00, 0x00}},
    {'E', {0x00, 0x7c, 0x40, 0x40, 0x78, 0x40, 0x40, 0x7c, 0x00, 0x00}},
    {'F', {0x00, 0x7c, 0x40, 0x40, 0x78, 0x40, 0x40, 0x40, 0x00, 0x00}},
    {'G', {0x00, 0x38, 0x44, 0x40, 0x5c, 0x44, 0x44, 0x3c, 0x00, 0x00}},
    {'H', {0x00, 0x44, 0x44, 0x44, 0x7c, 0x44, 0x44, 0x44, 0x00, 0x00}},
    {'I', {0x00, 0x38, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00, 0x00}},
    {'J', {0x00, 0x04, 0x04, 0x04, 0x04, 0x04, 0x44, 0x38, 0x00, 0x00}},
    {'K', {0x00, 0x44, 0x48, 0x50, 0x60, 0x50, 0x48, 0x44, 0x00, 0x00}},
    {'L', {0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7c, 0x00, 0x00}},
    {'M', {0x00, 0x44, 0x6c, 0x54, 0x54, 0x44, 0x44, 0x44, 0x00, 0x00}},
    {'N', {0x00, 0x44, 0x64, 0x54, 0x4c, 0x44, 0x44, 0x44, 0x00, 0x00}},
    {'O', {0x00, 0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00, 0x00}},
    {'P', {0x00, 0x78, 0x44, 0x44, 0x78, 0x40, 0x40, 0x40, 0x00, 0x00}},
    {'Q', {0x00, 0x38, 0x44, 0x44, 0x44, 0x54, 0x48, 0x34, 0x00, 0x00}},
    {'R', {0x00, 0x78, 0x44, 0x44, 0x78, 0x50, 0x48, 0x44, 0x00, 0x00}},
    {'S', {0x00, 0x38, 0x44, 0x40, 0x38, 0x04, 0x44, 0x38, 0x00, 0x00}},
    {'T', {0x00, 0x7c, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x00}},
    {'U', {0x00, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00, 0x00}},
    {'V', {0x00, 0x44, 0x44, 0x44, 0x44, 0x28, 0x28, 0x10, 0x00, 0x00}},
    {'W', {0x00, 0x44, 0x44, 0x44, 0x54, 0x54, 0x6c, 0x44, 0x00, 0x00}},
    {'X', {0x00, 0x44, 0x44, 0x28, 0x10, 0x28, 0x44, 0x44, 0x00, 0x00}},
    {'Y', {0x00, 0x44, 0x44, 0x28, 0x10, 0x10, 0x10, 0x10, 0x00, 0x00}},
    {'Z', {0x00, 0x7c, 0x04, 0x08, 0x10, 0x20, 0x40, 0x7c, 0x00, 0x00}},
    {'[', {0x00, 0x38, 0x20, 0x20, 0x20, 0x20, 0x20, 0x38, 0x00, 0x00}},
    {']', {0x00, 0x38, 0x08, 0x08, 0x08, 0x08, 0x08, 0x38, 0x00, 0x00}},
    {'^', {0x00, 0x10, 0x28, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7c, 0x00}},
    {'a', {0x00, 0x00, 0x00, 0x38, 0x04, 0x3c, 0x44, 0x3c, 0x00, 0x00}},
    {'b', {0x00, 0x40, 0x40, 0x78, 0x44, 0x44, 0x44, 0x78, 0x00, 0x00}},
    {'c', {0x00, 0x00, 0x00, 0x38, 0x44, 0x40, 0x44, 0x38, 0x00, 0x00}},
    {'d', {0x00, 0x04, 0x04, 0x3c, 0x44, 0x44, 0x44, 0x3c, 0x00, 0x00}},
    {'e', {0x00, 0x00, 0x00, 0x38, 0x44, 0x7c, 0x40, 0x38, 0x00, 0x00}},
    {'f', {0x00, 0x18, 0x24, 0x20, 0x78, 0x20, 0x20, 0x20, 0x00, 0x00}},
    {'g', {0x00, 0x00, 0x00, 0x3c, 0x44, 0x44, 0x3c, 0x04, 0x38, 0x00}},
    {'h', {0x00, 0x40, 0x40, 0x78, 0x44, 0x44, 0x44, 0x44, 0x00, 0x00}},
    {'i', {0x00, 0x10, 0x00, 0x30, 0x10, 0x10, 0x10, 0x38, 0x00, 0x00}},
    {'j', {0x00, 0x08, 0x00, 0x18, 0x08, 0x08, 0x08, 0x48, 0x30, 0x00}},
    {'k', {0x00, 0x40, 0x40, 0x48, 0x50, 0x60, 0x50, 0x48, 0x00, 0x00}},
    {'l', {0x00, 0x30, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00, 0x00}},
    {'m', {0x00, 0x00, 0x00, 0x68, 0x54, 0x54, 0x54, 0x44, 0x00, 0x00}},
    {'n', {0x00, 0x00, 0x00, 0x78, 0x44, 0x44, 0x44, 0x44, 0x00, 0x00}},
    {'o', {0x00, 0x00, 0x00, 0x38, 0x44, 0x44, 0x44, 0x38, 0x00, 0x00}},
    {'p', {0x00, 0x00, 0x00, 0x78, 0x44, 0x44, 0x78, 0x40, 0x40, 0x00}},
    {'q', {0x00, 0x00, 0x00, 0x3c, 0x44, 0x44, 0x3c, 0x04, 0x04, 0x00}},
    {'r', {0x00, 0x00, 0x00, 0x58, 0x64, 0x40, 0x40, 0x40, 0x00, 0x00}},
    {'s', {0x00, 0x00, 0x00, 0x3c, 0x40, 0x38, 0x04, 0x78, 0x00, 0x00}},
    {'t', {0x00, 0x20, 0x20, 0x78, 0x20, 0x20, 0x24, 0x18, 0x00, 0x00}},
    {'u', {0x00, 0x00, 0x00, 0x44, 0x44, 0x44, 0x44, 0x3c, 0x00, 0x00}},
    {'v', {0x00, 0x00, 0x00, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00, 0x00}},
    {'w', {0x00, 0x00, 0x00, 0x44, 0x44, 0x54, 0x54, 0x28, 0x00, 0x00}},
    {'x', {0x00, 0x00, 0x00, 0x44, 0x28, 0x10, 0x28, 0x44, 0x00, 0x00}},
    {'y', {0x00, 0x00, 0x00, 0x44, 0x44, 0x3c, 0x04, 0x04, 0x38, 0x00}},
    {'z', {0x00, 0x00, 0x00, 0x7c, 0x08, 0x10, 0x20, 0x7c, 0x00, 0x00}},
    {'|', {0x00, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x00}},
    {'~', {0x00, 0x00, 0x00, 0x24, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00}},
};
// clang-format on

static_assert(std::size(kTableGlyphs) == 86, "space, 84 printable glyphs and the degree byte");

// Builds the full 256-entry font at compile time. Every byte starts as the solid block, then each
// table entry overwrites its own byte, so a byte listed twice would keep its last rows.
constexpr std::array<GlyphRows, 256> make_font() {
  std::array<GlyphRows, 256> font{};
  for (GlyphRows& g : font) g.fill(0x7c);
  for (const TableGlyph& g : kTableGlyphs) font[g.ch & 0xffu] = g.rows;
  return font;
}

// Indexed directly by a character's raw byte, so draw_str does no search at run time.
constexpr std::array<GlyphRows, 256> kFont = make_font();

// Pixels per character, both in width and in pen advance: six dots of two pixels each. A cell of n
// characters is 12 * n pixels wide.
constexpr std::int64_t kCell = 12;

// ---- Colours (0xAABBGGRR) ---------------------------------------------------------------------
constexpr std::uint32_t kWhite = 0xffffffff;
constexpr std::uint32_t kCyan = 0xffffff00;      // titles, headings, index labels
constexpr std::uint32_t kGrey = 0xff6e6e6e;      // thick title rules
constexpr std::uint32_t kDarkGrey = 0xff505050;  // unit lines, thin rules, column separators
constexpr std::uint32_t kGreen = 0xff00ff00;     // wind line
// kYellow, kOrange and kRed mark the ladder steps. kYellow also marks SigSvr and non-finite
// composites.
constexpr std::uint32_t kYellow = 0xff00ffff;
constexpr std::uint32_t kOrange = 0xff00a5ff;
constexpr std::uint32_t kRed = 0xff5050ff;

// ---- Colour ladders ---------------------------------------------------------------------------
// (red threshold, orange threshold, yellow threshold); NaN leaves a step out.
struct Ladder {
  // Steps are tested from red down: a value at or above red turns red, else at or above orange
  // turns orange, and so on. Every ladder below lists its thresholds falling from red to yellow.
  double red;
  double orange;
  double yellow;
};

constexpr Ladder kCapeLadder{4000.0, 3000.0, 2000.0};
constexpr Ladder kSrhLadder{400.0, 200.0, 100.0};
// A NaN step never matches, because any comparison with NaN is false. A shear of 50 therefore
// skips orange and turns yellow, while 60 or more turns red.
constexpr Ladder kShearLadder{60.0, constants::kNaN, 40.0};
constexpr Ladder kLapseLadder{9.0, 8.0, 7.0};
constexpr Ladder kCompositeLadder{4.0, 2.0, 1.0};
constexpr Ladder kShipLadder{2.0, constants::kNaN, 1.0};
constexpr Ladder kSupercellLadder{8.0, 4.0, 1.0};

// A NaN value fails every comparison and stays white, while +infinity passes the first test and
// turns red.
std::uint32_t ladder_colour(double v, const Ladder& l) {
  if (v >= l.red) return kRed;
  if (v >= l.orange) return kOrange;
  if (v >= l.yellow) return kYellow;
  return kWhite;
}

// Composite A: as its ladder, but a value that is not finite shows "M" in yellow.
std::uint32_t composite_colour(double v) { return std::isfinite(v) ? ladder_colour(v, kCompositeLadder) : kYellow; }

// Decides whether a value prints as a number. All value text passes through here, so this alone
// decides when "M" appears.
bool shows_number(double v) { return profile::is_usable(v); }

// Missing values print as "M"; all others print in fixed notation with the given number of
// decimals.
std::string number_text(double v, int decimals) {
  return shows_number(v) ? velmora_core::text::format_float_fixed(v, decimals) : std::string("M");
}

// A cell text of n characters: cut to its first n bytes when longer than n - 1, else padded on
// the left.
std::string fit_cell(std::string s, std::size_t n) {
  // A text of n or more bytes fills the whole cell with no leading space. With n = 5, "12345" is
  // kept as is and "123456" becomes "12345".
  if (s.size() + 1 > n) {
    s.resize(std::min(s.size(), n));
    return s;
  }
  // Shorter texts are right-aligned: "42" with n = 5 becomes three spaces then "42". The space
  // glyph draws nothing, so the padding leaves the pixels under it unchanged.
  return std::string(n - s.size(), ' ') + s;
}

// ---- Layout helpers ---------------------------------------------------------------------------

struct Table {
  // Table holds no pixels of its own: it writes through to the PixelBuf it wraps and must not
  // outlive that buffer.
  PixelBuf& buf;

  // Draws at the given point; the pen position returned by draw_str is dropped.
  void text(std::string_view s, std::int64_t x, std::int64_t y, std::uint32_t colour) { buf.draw_str(s, x, y, colour); }
  // A value cell of n characters ending at `right`.
  void cell(double v, int decimals, std::size_t n, std::int64_t right, std::uint32_t colour) {
    // Value cells take their row from buf_y rather than from an argument, so each section sets
    // buf_y before drawing its cells.
    cell_text(value_cell(v, decimals, n), n, right, colour);
  }
  void cell_text(const std::string& s, std::size_t n, std::int64_t right, std::uint32_t colour) {
    // The cell's left edge is right - 12 * n, clamped to 0. A 5-character cell ending at 172
    // starts at 112, which is where the ECAPE heading sits.
    buf.draw_str(s, std::max<std::int64_t>(right - kCell * static_cast<std::int64_t>(n), 0), buf_y, colour);
  }
  // A one-pixel dark-grey rule on row y from x0 to x1 inclusive.
  void thin_rule(std::int64_t x0, std::int64_t x1, std::int64_t y) {
    // Clipping happens here because set does none.
    if (y < 0 || y >= static_cast<std::int64_t>(buf.height)) return;
    const std::int64_t a = std::max<std::int64_t>(x0, 0);
    const std::int64_t b = std::min<std::int64_t>(x1, static_cast<std::int64_t>(buf.width) - 1);
    for (std::int64_t x = a; x <= b; ++x) set(x, y, kDarkGrey);
  }
  // Writes the colour's bytes lowest first, so 0xAABBGGRR lands in memory as R, G, B, A. x and y
  // must already lie inside the buffer, since nothing here checks them.
  void set(std::int64_t x, std::int64_t y, std::uint32_t colour) {
    const std::size_t o = (static_cast<std::size_t>(y) * buf.width + static_cast<std::size_t>(x)) * 4;
    buf.pixels[o] = static_cast<std::uint8_t>(colour);
    buf.pixels[o + 1] = static_cast<std::uint8_t>(colour >> 8);
    buf.pixels[o + 2] = static_cast<std::uint8_t>(colour >> 16);
    buf.pixels[o + 3] = static_cast<std::uint8_t>(colour >> 24);
  }
  // Starts at 0; every section assigns it before calling cell or cell_text.
  std::int64_t buf_y = 0;  // the row of the cells being drawn
};

// Parcel headings pass a section origin of 0, so their offsets are absolute pixels.
struct Heading {
  std::string_view text;
  std::int64_t x;  // offset from the section's left edge
};

// One index line: its label, the ParamTableData member it reads through data.*field, and the
// decimals to print.
struct IndexRow {
  std::string_view label;
  double ParamTableData::*field;
  int decimals;
};

}  // namespace

// Opaque black: every byte 0 but alpha.
PixelBuf::PixelBuf(std::uint32_t w, std::uint32_t h)
    : pixels(static_cast<std::size_t>(w) * h * 4), width(w), height(h) {
  // The vector starts all zero, so only every fourth byte, the alpha, needs setting.
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xff;
}

// Reassembles the four bytes written by Table::set into one 0xAABBGGRR word. x and y are not
// checked against the size.
std::uint32_t PixelBuf::pixel(std::uint32_t x, std::uint32_t y) const noexcept {
  const std::size_t o = (static_cast<std::size_t>(y) * width + x) * 4;
  return std::uint32_t{pixels[o]} | (std::uint32_t{pixels[o + 1]} << 8) | (std::uint32_t{pixels[o + 2]} << 16) |
         (std::uint32_t{pixels[o + 3]} << 24);
}

// Draws rows y and y + 1 from the smaller x to the larger, clipped to the buffer. Example, width
// 800: x0 = 900 and x1 = 950 return at once, while x0 = -5 and x1 = 40 fill columns 0 to 40.
void PixelBuf::hline_thick(std::int64_t x0, std::int64_t x1, std::int64_t y, std::uint32_t colour) noexcept {
  const std::int64_t w = width;
  const std::int64_t lo = std::min(x0, x1);
  const std::int64_t hi = std::min(std::max(x0, x1), w - 1);
  if (lo > w - 1) return;
  Table t{*this};
  for (std::int64_t row = y; row <= y + 1; ++row) {
    if (row < 0 || row >= static_cast<std::int64_t>(height)) continue;
    for (std::int64_t x = std::max<std::int64_t>(lo, 0); x <= hi; ++x) t.set(x, row, colour);
  }
}

// Draws one 12-pixel cell per byte starting at x and returns the pen past the last one, x + 12 *
// text.size(). The pen advances even over cells that fall outside, so clipped text keeps its
// layout.
std::int64_t PixelBuf::draw_str(std::string_view text, std::int64_t x, std::int64_t y, std::uint32_t colour) noexcept {
  Table t{*this};
  const std::int64_t w = width;
  const std::int64_t h = height;
  std::int64_t pen = x;
  for (const char ch : text) {
    const GlyphRows& rows = kFont[static_cast<unsigned char>(ch)];
    // Skips cells lying wholly left or right of the buffer. Cells that straddle an edge are
    // clipped pixel by pixel below.
    if (pen < w && pen + kCell > 0) {
      for (std::int64_t r = 0; r < 10; ++r) {
        for (std::int64_t c = 0; c < 6; ++c) {
          // Dot c of a row is bit 7 - c, so columns 0 to 5 read bits 7 to 2 and the two low bits
          // are ignored.
          if (!(rows[static_cast<std::size_t>(r)] & (0x80u >> c))) continue;
          for (std::int64_t dy = 0; dy < 2; ++dy)
            for (std::int64_t dx = 0; dx < 2; ++dx) {
              // Each dot is a 2 x 2 block: dot (r, c) covers pixels pen + 2c to pen + 2c + 1
              // across and y + 2r to y + 2r + 1 down.
              const std::int64_t px = pen + 2 * c + dx;
              const std::int64_t py = y + 2 * r + dy;
              if (px >= 0 && py >= 0 && px < w && py < h) t.set(px, py, colour);
            }
        }
      }
    }
    pen += kCell;
  }
  return pen;
}

// Returns a copy of the byte's ten rows, exactly as draw_str uses them.
std::array<std::uint8_t, 10> table_glyph(std::uint8_t byte) noexcept { return kFont[byte]; }

// Text of a value cell: "M" or the number, fitted to n characters by fit_cell.
std::string value_cell(double value, int decimals, std::size_t n) { return fit_cell(number_text(value, decimals), n); }

// The mirror of fit_cell for names: n or more bytes are cut to n, and shorter names are padded on
// the right so they sit left-aligned.
std::string name_cell(std::string_view name, std::size_t n) {
  if (name.size() + 1 > n) return std::string(name.substr(0, n));
  return std::string(name) + std::string(n - name.size(), ' ');
}

// Draws seven sections, then the two column separators. Sections 1 to 3 share the top. Storm
// motions and the wind line follow below the parcel rows, lapse rates follow below the shear rows,
// and composites start at the fixed row 354 under the indices.
PixelBuf render_sized(const ParamTableData& data, std::uint32_t width, std::uint32_t height) {
  PixelBuf buf(width, height);
  Table t{buf};
  const std::int64_t w = width;
  const std::int64_t c1 = 16;
  // Section origins scale with width: at 1200 pixels, c2 = 396 and c3 = 792. The parcel cells use
  // fixed x positions and do not scale.
  const std::int64_t c2 = 33 * w / 100;
  const std::int64_t c3 = 66 * w / 100;
  const auto headings = [&](std::int64_t x0, std::int64_t y, std::initializer_list<Heading> list,
                            std::uint32_t colour) {
    for (const Heading& h : list) t.text(h.text, x0 + h.x, y, colour);
  };

  // 1. Parcels.
  t.text("PARCELS", c1, 6, kCyan);
  // Thick rules stop 20 pixels before the next section's origin.
  buf.hline_thick(c1, c2 - 20, 30, kGrey);
  headings(0, 34,
           {{"PCL", 16},
            {"ECAPE", 112},
            {"NCAPE", 184},
            {"CAPE", 268},
            {"3CAPE", 328},
            {"6CAPE", 400},
            {"CINH", 484},
            {"LCL", 568},
            {"LFC", 652},
            {"EL", 748}},
           kCyan);
  // Each unit label ends where its column's cells end: "J/kg" at 124 is 48 pixels wide and ends at
  // 172.
  headings(0, 58,
           {{"J/kg", 124},
            {"J/kg", 196},
            {"J/kg", 268},
            {"J/kg", 340},
            {"J/kg", 412},
            {"J/kg", 484},
            {"m", 592},
            {"m", 676},
            {"m", 760}},
           kDarkGrey);
  t.thin_rule(c1, c2 - 20, 82);
  std::int64_t y = 85;
  // Rows are 24 pixels apart: 20 for the glyph and 4 of space.
  for (const ParcelRow& row : data.parcels) {
    t.buf_y = y;
    t.text(name_cell(row.name, 7), c1, y, kWhite);
    t.cell(row.ecape, 0, 5, 172, kWhite);
    t.cell(row.ncape, 1, 5, 244, kWhite);
    // Only CAPE is coloured, using kCapeLadder: 2500 turns yellow, 3500 orange, and 4000 or more
    // red.
    t.cell(row.cape, 0, 5, 316, ladder_colour(row.cape, kCapeLadder));
    t.cell(row.cape_3km, 0, 5, 388, kWhite);
    t.cell(row.cape_6km, 0, 5, 460, kWhite);
    t.cell(row.cinh, 0, 5, 532, kWhite);
    t.cell(row.lcl_m, 0, 5, 604, kWhite);
    t.cell(row.lfc_m, 0, 5, 688, kWhite);
    t.cell(row.el_m, 0, 5, 772, kWhite);
    y += 24;
  }
  // yp is the row just under the last parcel, and the storm motions section is placed from there.
  // With three parcels it is 85 + 72 = 157.
  const std::int64_t yp = 85 + 24 * static_cast<std::int64_t>(data.parcels.size());

  // 2. Shear and helicity.
  t.text("SHEAR / HELICITY", c2, 6, kCyan);
  buf.hline_thick(c2, c3 - 20, 30, kGrey);
  // Each heading ends at its cell's right edge: EHI at 192, plus 36 pixels, reaches 228.
  headings(c2, 34, {{"Layer", 0}, {"EHI", 192}, {"SRH", 264}, {"Shear", 312}, {"MnWnd", 384}, {"SRWind", 468}}, kCyan);
  headings(c2, 58, {{"m2/s2", 240}, {"kts", 336}, {"kts", 408}, {"deg/kt", 468}}, kDarkGrey);
  t.thin_rule(c2, c3 - 20, 82);
  y = 85;
  for (const ShearRow& row : data.shear_rows) {
    t.buf_y = y;
    t.text(name_cell(row.name, 13), c2, y, kWhite);
    t.cell(row.ehi, 1, 5, c2 + 228, kWhite);
    t.cell(row.srh, 0, 5, c2 + 300, ladder_colour(row.srh, kSrhLadder));
    t.cell(row.shear_kts, 0, 5, c2 + 372, ladder_colour(row.shear_kts, kShearLadder));
    t.cell(row.mean_wind_kts, 0, 5, c2 + 444, kWhite);
    // The storm-relative wind shows as one "dir/speed" cell only when both parts print; otherwise
    // the cell holds a single "M". Example: 225 and 35 give " 225/35" in 7 characters.
    const bool both = shows_number(row.sr_wind_dir) && shows_number(row.sr_wind_kts);
    const std::string sr = both ? velmora_core::text::format_float_fixed(row.sr_wind_dir, 0) + "/" +
                                      velmora_core::text::format_float_fixed(row.sr_wind_kts, 0)
                                : std::string("M");
    t.cell_text(fit_cell(sr, 7), 7, c2 + 540, kWhite);
    y += 24;
  }
  // ys is the row just under the last shear row, and the lapse rates section is placed from there.
  const std::int64_t ys = 85 + 24 * static_cast<std::int64_t>(data.shear_rows.size());

  // 3. Indices.
  t.text("INDICES", c3, 6, kCyan);
  buf.hline_thick(c3, w - 16, 30, kGrey);
  // Index pairs share rows 34 + 24k. The left list has 12 entries and the right list 13, so the
  // loop runs over the right list and its last row has only a right entry.
  static constexpr IndexRow kLeft[] = {
      {"PW (in)", &ParamTableData::pw_in, 2},
      {"MeanW g/kg", &ParamTableData::mean_mixratio, 1},
      {"SfcRH %", &ParamTableData::sfc_rh, 0},
      {"LowRH %", &ParamTableData::low_rh, 0},
      {"MidRH %", &ParamTableData::mid_rh, 0},
      {"DGZRH %", &ParamTableData::dgz_rh, 0},
      {"FrzLvl m", &ParamTableData::freezing_level_m, 0},
      {"WBZ m", &ParamTableData::wet_bulb_zero_m, 0},
      {"MU MPL m", &ParamTableData::mu_mpl_m, 0},
      {"3km Theta", &ParamTableData::theta_e_diff_3km, 0},
      {"LCL Tmp C", &ParamTableData::lcl_temp_c, 1},
      {"0-3km CAPE", &ParamTableData::cape_0_3km, 0},
  };
  static constexpr IndexRow kRight[] = {
      {"K-Index", &ParamTableData::k_index, 1},   {"TotTots", &ParamTableData::total_totals, 1},
      {"TEI", &ParamTableData::tei, 1},           {"TEHI", &ParamTableData::tehi, 1},
      {"TTS", &ParamTableData::tts, 1},           {"ConvT", &ParamTableData::conv_t, 1},
      {"MaxT", &ParamTableData::max_t, 1},        {"DCAPE", &ParamTableData::dcape, 0},
      {"DwnT", &ParamTableData::downdraft_t, 1},  {"MMP", &ParamTableData::mmp, 2},
      {"SigSvr", &ParamTableData::sig_severe, 0}, {"ESP", &ParamTableData::esp, 1},
      {"WNDG", &ParamTableData::wndg, 1},
  };
  for (std::size_t k = 0; k < std::size(kRight); ++k) {
    t.buf_y = 34 + 24 * static_cast<std::int64_t>(k);
    if (k < std::size(kLeft)) {
      t.text(kLeft[k].label, c3, t.buf_y, kCyan);
      // The 7-character value cell ends at c3 + 192, so it starts at c3 + 108.
      t.cell(data.*kLeft[k].field, kLeft[k].decimals, 7, c3 + 192, kWhite);
    }
    t.text(kRight[k].label, c3 + 216, t.buf_y, kCyan);
    // SigSvr is found by comparing member pointers and is always drawn yellow; every other index
    // value is white.
    const bool sig_severe = kRight[k].field == &ParamTableData::sig_severe;
    t.cell(data.*kRight[k].field, kRight[k].decimals, 7, c3 + 408, sig_severe ? kYellow : kWhite);
  }

  // 4. Storm motions.
  t.text("STORM MOTIONS", c1, yp + 8, kCyan);
  buf.hline_thick(c1, c2 - 20, yp + 32, kGrey);
  headings(0, yp + 36, {{"Motion", 16}, {"Dir", 244}, {"Spd kts", 304}}, kCyan);
  t.thin_rule(c1, c2 - 20, yp + 60);
  // Exactly four motions, read from storm_motions[0] to [3] in this order.
  static constexpr std::string_view kMotionNames[4] = {"Bunkers R", "Bunkers L", "Corfidi DN", "Corfidi UP"};
  for (std::size_t k = 0; k < 4; ++k) {
    t.buf_y = yp + 63 + 24 * static_cast<std::int64_t>(k);
    t.text(kMotionNames[k], c1, t.buf_y, kWhite);
    // The 4-character cell ending at 280 starts at 232, so its right edge lines up with the "Dir"
    // heading (244 + 36).
    t.cell(data.storm_motions[k].dir, 0, 4, 280, kWhite);
    t.cell(data.storm_motions[k].speed_kts, 0, 4, 388, kWhite);
  }

  // 5. Wind line.
  t.text("1km: " + number_text(data.wind_1km_dir, 0) + "/" + number_text(data.wind_1km_kts, 0) +
             " kt  6km: " + number_text(data.wind_6km_dir, 0) + "/" + number_text(data.wind_6km_kts, 0) + " kt",
         c1, yp + 163, kGreen);

  // 6. Lapse rates.
  t.text("LAPSE RATES (C/km)", c2, ys + 8, kCyan);
  buf.hline_thick(c2, c3 - 20, ys + 32, kGrey);
  // Lapse rates have no heading row or thin rule; their rows start 4 pixels under the thick rule.
  y = ys + 36;
  for (const LapseRateRow& row : data.lapse_rates) {
    t.buf_y = y;
    t.text(name_cell(row.name, 12), c2, y, kWhite);
    // kLapseLadder: 7 turns yellow, 8 orange, and 9 or more red.
    t.cell(row.lapse_rate, 1, 5, c2 + 228, ladder_colour(row.lapse_rate, kLapseLadder));
    y += 24;
  }

  // 7. Composites.
  t.text("COMPOSITES", c3, 354, kCyan);
  buf.hline_thick(c3, w - 16, 378, kGrey);
  // A local row type so each composite can carry its own colour: STP and VTP go through
  // composite_colour, SHIP and Supercell through their ladders, and the rest are white.
  struct CompositeRow {
    std::string_view label;
    double value;
    std::uint32_t colour;
  };
  const CompositeRow composites[] = {
      {"STP(cin)", data.stp_cin, composite_colour(data.stp_cin)},
      {"STP(fix)", data.stp_fixed, composite_colour(data.stp_fixed)},
      {"SHIP", data.ship, ladder_colour(data.ship, kShipLadder)},
      {"Supercell", data.scp, ladder_colour(data.scp, kSupercellLadder)},
      {"VTP mod", data.vtp_mod, composite_colour(data.vtp_mod)},
      {"DCP", data.dcp, kWhite},
      {"LHP", data.lhp, kWhite},
      {"BRN Shear", data.brn_shear, kWhite},
  };
  for (std::size_t k = 0; k < std::size(composites); ++k) {
    t.buf_y = 382 + 24 * static_cast<std::int64_t>(k);
    t.text(composites[k].label, c3, t.buf_y, kCyan);
    // Every composite prints with one decimal in a 7-character cell ending at c3 + 228.
    t.cell(composites[k].value, 1, 7, c3 + 228, composites[k].colour);
  }

  // 8. Column separators over everything.
  for (const std::int64_t origin : {c2, c3}) {
    // Each separator runs 10 pixels left of its origin, clamped to 0, over the full height. They
    // are drawn last, so they cross any text or rule beneath. A column at or beyond the width is
    // skipped, since set does not clip.
    const std::int64_t x = origin < 10 ? 0 : origin - 10;
    if (x >= w) continue;
    for (std::int64_t row = 0; row < static_cast<std::int64_t>(height); ++row) t.set(x, row, kDarkGrey);
  }
  return buf;
}

}  // namespace sondrel::render::param_table
