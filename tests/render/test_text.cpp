// Text and fonts: tick labels, pixel sizes, the bitmap fallback font, measuring and drawing in the
// embedded faces, clipping, and loading font files. The fall-through order between settings,
// embedded and system faces runs one process per case in tests/python/test_render_text.py.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/text_layout.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_render/canvas/bitmap_font.hpp"
#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/fonts.hpp"
#include "velmora_render/canvas/text.hpp"

namespace velmora_render::text {
namespace {

namespace fs = std::filesystem;

// ---- Tick labels ---------------------------------------------------------------------------

TEST(FormatTick, IntegralAndOneDecimal) {
  struct Case {
    double value;
    std::string_view want;
  };
  const Case cases[] = {
      {5.0, "5"},
      {-3.0, "-3"},
      {2.5, "2.5"},
      {2.25, "2.2"},  // tie to even
      {0.04, "0"},
      {-0.04, "-0"},
      {7.96, "8"},
      {-0.0, "0"},
      {0.0, "0"},
      {1000.0, "1000"},
      {9.96, "10"},
      {99.95, "100"},  // 99.95 is below .95
      {-2.75, "-2.8"},
      {0.15, "0.1"},  // 0.15 is stored just below 0.15
      {1e15, "1000000000000000"},
      {std::nan(""), "NaN"},
      {1e300, "9223372036854775807"},
      {-1e300, "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_tick(c.value), c.want) << c.value;
}

// ---- Pixel sizes -----------------------------------------------------------------------------

TEST(FontPixelSize, StepsWeightsAndFactorClamp) {
  struct Case {
    std::uint32_t step;
    bool bold;
    float factor;
    float want;
  };
  const Case cases[] = {
      {1, false, 1.0f, 12.0f},         {1, true, 1.0f, 15.0f},           {2, false, 1.0f, 16.0f},
      {2, true, 1.0f, 19.0f},          {3, false, 1.0f, 20.0f},          {3, true, 1.0f, 23.0f},
      {2, true, 3.0f, 38.0f},  // factor clamped to 2.0
      {1, false, 0.1f, 12.0f * 0.65f}, {1, false, 0.78f, 12.0f * 0.78f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(font_pixel_size(c.step, c.bold, c.factor), c.want) << c.step << c.bold << c.factor;
}

// line_height of the embedded faces: the face's extent (ascender 1000, descender -326, no line
// gap) spans exactly the pixel size, rounded up.
TEST(LineHeight, EmbeddedFacesSpanThePixelSize) {
  ASSERT_TRUE(fonts().regular.has_value());
  struct Case {
    std::uint32_t step;
    bool bold;
    float factor;
    std::uint32_t want;
  };
  const Case cases[] = {
      {1, false, 1.0f, 12},  {1, true, 1.0f, 15}, {2, false, 1.0f, 16},
      {2, true, 3.0f, 38},   {1, false, 0.1f, 8},  // 7.8 rounded up
      {2, false, 0.78f, 13},                       // 12.48 rounded up
  };
  for (const auto& c : cases) EXPECT_EQ(line_height(c.step, c.bold, c.factor), c.want) << c.step;
}

// ---- The embedded faces ----------------------------------------------------------------------

TEST(EmbeddedFonts, BytesMatchThePublishedDigests) {
  std::ifstream source(std::string(VELMORA_SHARED_DATA) + "/fonts/SOURCE.md");
  ASSERT_TRUE(source) << "SOURCE.md of the shared fonts";
  const std::regex line(R"(sha256 ([0-9a-f]{64})\s+(\S+) \((\d+) bytes\))");
  std::ostringstream all;
  all << source.rdbuf();
  const std::string text = all.str();
  int checked = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    const std::string file = (*it)[2];
    const auto bytes = file == "SourceSans3-Regular.ttf"    ? embedded_regular_font()
                       : file == "SourceSans3-Semibold.ttf" ? embedded_bold_font()
                                                            : std::span<const std::uint8_t>{};
    ASSERT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes.size(), std::stoull((*it)[3])) << file;
    EXPECT_EQ(velmora_io::sha256_hex(bytes), (*it)[1].str()) << file;
    ++checked;
  }
  EXPECT_EQ(checked, 2);
}

TEST(EmbeddedFonts, AreTheProcessFacesWithoutSettings) {
  // The test environment sets no font variables, so both faces are the embedded ones.
  const Fonts& f = fonts();
  ASSERT_TRUE(f.regular && f.bold);
  EXPECT_TRUE(f.regular->is_embedded());
  EXPECT_TRUE(f.bold->is_embedded());
  EXPECT_STREQ(f.regular->family_name(), "Source Sans 3");
  EXPECT_STREQ(f.regular->style_name(), "Regular");
  EXPECT_STREQ(f.bold->style_name(), "Semibold");
  EXPECT_EQ(f.regular->ascender(), 1000);
  EXPECT_EQ(f.regular->descender(), -326);
  EXPECT_EQ(f.regular->line_gap(), 0);
  EXPECT_EQ(&fonts(), &f);  // one cell per process
}

// ---- Measuring -------------------------------------------------------------------------------

TEST(MeasureText, TrailingBlankAndBlankOnly) {
  EXPECT_EQ(measure_text("", 1, false, 1.0f), 0u);
  EXPECT_EQ(measure_text("ab ", 1, false, 1.0f), measure_text("ab", 1, false, 1.0f));
  EXPECT_EQ(measure_text("ab   ", 3, true, 1.3f), measure_text("ab", 3, true, 1.3f));
  const FontFace& face = *fonts().regular;
  for (float factor : {1.0f, 0.78f, 2.0f}) {
    const float p = font_pixel_size(1, false, factor);
    const auto glyphs = lay_out_line(face, " ", p, 0.0, 0.0);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_FALSE(glyphs[0].has_box);
    EXPECT_EQ(measure_text(" ", 1, false, factor), static_cast<std::uint32_t>(std::ceil(glyphs[0].advance)));
    const auto two = lay_out_line(face, "  ", p, 0.0, 0.0);
    EXPECT_EQ(measure_text("  ", 1, false, factor), static_cast<std::uint32_t>(std::ceil(two[1].x + two[1].advance)));
  }
  // Step 0 measures as step 1.
  EXPECT_EQ(measure_text("Temperature", 0, false, 1.0f), measure_text("Temperature", 1, false, 1.0f));
}

TEST(MeasureText, WidthIsTheLastInkedGlyphsRightEdge) {
  const FontFace& face = *fonts().regular;
  const float p = font_pixel_size(2, false, 1.0f);
  const auto glyphs = lay_out_line(face, "Hi 7", p, 0.0, 0.0);
  ASSERT_EQ(glyphs.size(), 4u);
  ASSERT_TRUE(glyphs[3].has_box);
  EXPECT_EQ(measure_text("Hi 7", 2, false, 1.0f), static_cast<std::uint32_t>(glyphs[3].right));
}

// ---- Drawing ---------------------------------------------------------------------------------

// Where the cover is full (the middle of a stroke) the colour is blended with its own alpha:
// round(destination (1 - f) + colour f) with f = 128 / 255, and the pixel becomes opaque.
TEST(DrawText, BlendsFullCoverageWithTheColoursAlpha) {
  Canvas canvas(80, 80, Rgba{0, 0, 255, 255});
  Canvas clear(80, 80, Rgba{0, 0, 0, 0});
  const Rgba colour{200, 100, 0, 128};
  draw_text_inner(canvas, "l", 10, 0, colour, 10, false, 2.0f);  // 2 x 48 = 96 pixels
  draw_text_inner(clear, "l", 10, 0, colour, 10, false, 2.0f);
  // The stem of "l": find the column with the most fully covered pixels.
  int full = 0;
  for (std::uint32_t y = 0; y < canvas.height; ++y)
    for (std::uint32_t x = 0; x < canvas.width; ++x) {
      if (canvas.pixel(x, y) == (Rgba{100, 50, 127, 255})) {
        ++full;
        EXPECT_EQ(clear.pixel(x, y), (Rgba{100, 50, 0, 255}));  // transparent: blend with black
      }
    }
  EXPECT_GT(full, 100);
  // Every touched pixel is opaque; untouched ones keep the background.
  for (std::uint32_t y = 0; y < clear.height; ++y)
    for (std::uint32_t x = 0; x < clear.width; ++x) {
      const Rgba px = clear.pixel(x, y);
      EXPECT_TRUE(px.a == 255 || px == (Rgba{0, 0, 0, 0}));
    }
}

// Pixels outside the canvas are clipped: a narrow or short canvas gets exactly the pixels of
// the same drawing on a large canvas.
TEST(DrawText, ClipsToTheCanvas) {
  const std::string_view sample = "Clipped text 850 hPa";
  Canvas wide(300, 60, Rgba{255, 255, 255, 255});
  draw_text_inner(wide, sample, 5, 8, Rgba{10, 20, 30, 255}, 3, true, 1.0f);
  struct Case {
    std::uint32_t w, h;
  };
  for (const Case c : {Case{37, 60}, Case{300, 19}, Case{1, 1}, Case{121, 33}}) {
    Canvas small(c.w, c.h, Rgba{255, 255, 255, 255});
    draw_text_inner(small, sample, 5, 8, Rgba{10, 20, 30, 255}, 3, true, 1.0f);
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x)
        ASSERT_EQ(small.pixel(x, y), wide.pixel(x, y)) << c.w << "x" << c.h << " at " << x << "," << y;
  }
  // Far outside, at the extremes of the coordinate range, and on an empty canvas: nothing.
  const Canvas blank(40, 40, Rgba{255, 255, 255, 255});
  for (auto [x, y] :
       {std::pair{std::numeric_limits<std::int32_t>::min(), 0}, std::pair{std::numeric_limits<std::int32_t>::max(), 0},
        std::pair{0, std::numeric_limits<std::int32_t>::min()}, std::pair{0, std::numeric_limits<std::int32_t>::max()},
        std::pair{-500, 10}}) {
    Canvas c(40, 40, Rgba{255, 255, 255, 255});
    draw_text_inner(c, sample, x, y, Rgba{0, 0, 0, 255}, 1, false, 1.0f);
    EXPECT_EQ(c, blank) << x << "," << y;
  }
  Canvas empty(0, 0);
  draw_text_inner(empty, sample, 0, 0, Rgba{0, 0, 0, 255}, 1, false, 1.0f);
  EXPECT_TRUE(empty.rgba.empty());
}

// A clip rectangle cuts text pixel by pixel: inside it the pixels of the unclipped text,
// outside it the canvas untouched; the same for the bitmap fallback font.
TEST(DrawText, ClipRectangleKeepsOutsideAndMatchesInside) {
  const std::string_view sample = "Clipped 850 hPa";
  const Rgba white{255, 255, 255, 255};
  const Rgba ink{10, 20, 30, 255};
  struct Case {
    const char* name;
    PixelRect<std::int32_t> clip;
  };
  const Case cases[] = {
      {"through the middle of the glyphs", {23, 70, 12, 19}},
      {"left part only", {0, 40, 0, 59}},
      {"past the canvas", {-10, 1000, -10, 1000}},
      {"off the canvas", {400, 500, 0, 59}},
  };
  for (const bool bitmap : {false, true}) {
    Canvas plain(200, 60, white);
    if (bitmap) {
      draw_bitmap_text(plain, sample, 5, 8, ink, 2);
    } else {
      draw_text_inner(plain, sample, 5, 8, ink, 3, true, 1.0f);
    }
    for (const Case& c : cases) {
      Canvas clipped(200, 60, white);
      if (bitmap) {
        draw_bitmap_text(clipped, sample, 5, 8, ink, 2, c.clip);
      } else {
        draw_text_inner(clipped, sample, 5, 8, ink, 3, true, 1.0f, c.clip);
      }
      for (std::uint32_t y = 0; y < 60; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) {
          const bool inside = std::int64_t{x} >= c.clip.x0 && std::int64_t{x} <= c.clip.x1 &&
                              std::int64_t{y} >= c.clip.y0 && std::int64_t{y} <= c.clip.y1;
          ASSERT_EQ(clipped.pixel(x, y), inside ? plain.pixel(x, y) : white)
              << (bitmap ? "bitmap " : "face ") << c.name << " at " << x << "," << y;
        }
    }
  }
}

// A step far beyond any real label keeps the work to the canvas: the call returns.
TEST(DrawText, HugeStepsStayBounded) {
  Canvas c(64, 64, Rgba{255, 255, 255, 255});
  draw_text_inner(c, "W", -100, -100, Rgba{0, 0, 0, 255}, 4000, true, 2.0f);
  draw_text_inner(c, "W", 0, 0, Rgba{0, 0, 0, 255}, std::numeric_limits<std::uint32_t>::max(), true, 2.0f);
  EXPECT_GT(measure_text("W", 4000, true, 2.0f), 10000u);
  EXPECT_EQ(measure_text("W", std::numeric_limits<std::uint32_t>::max(), false, 2.0f),
            std::numeric_limits<std::uint32_t>::max());
}

// ---- The bitmap fallback font ----------------------------------------------------------------

TEST(BitmapFont, SampleGlyphs) {
  struct Case {
    char32_t cp;
    BitmapGlyph want;
  };
  const Case cases[] = {
      {U'A', {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}},
      {U'0', {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00}},
      {U'H', {0x33, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x33, 0x00}},
      {U'i', {0x0C, 0x00, 0x0E, 0x0C, 0x0C, 0x0C, 0x1E, 0x00}},
      {U'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}},
      {U'~', {0x6E, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(bitmap_glyph(c.cp), c.want) << static_cast<int>(c.cp);
  const BitmapGlyph blank{};
  for (char32_t cp = 0; cp <= 32; ++cp) EXPECT_EQ(bitmap_glyph(cp), blank) << static_cast<int>(cp);
  EXPECT_EQ(bitmap_glyph(127), blank);
  EXPECT_EQ(bitmap_glyph(U'é'), blank);
  for (char32_t cp = 33; cp < 127; ++cp) EXPECT_NE(bitmap_glyph(cp), blank) << static_cast<int>(cp);
}

TEST(BitmapFont, BlockSizesWidthsAndLineHeights) {
  struct Case {
    std::uint32_t step;
    float factor;
    std::uint32_t block;
    std::uint32_t height;
  };
  const Case cases[] = {
      {1, 1.0f, 1, 12},          {2, 1.0f, 2, 16},  {3, 1.0f, 3, 24},
      {0, 1.0f, 1, 12},          {2, 0.78f, 2, 16},  // 1.56 rounds to 2
      {1, 3.0f, 2, 16},                              // factor clamped to 2
      {3, 0.5f, 2, 16},                              // 0.65 x 3 = 1.95
      {1, std::nanf(""), 1, 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bitmap_block_size(c.step, c.factor), c.block) << c.step << " " << c.factor;
    EXPECT_EQ(bitmap_line_height(c.block), c.height);
  }
  EXPECT_EQ(bitmap_text_width("Hi", 2), 32u);
  EXPECT_EQ(bitmap_text_width("é", 1), 16u);  // bytes, not characters
  EXPECT_EQ(bitmap_text_width("", 5), 0u);
  EXPECT_EQ(bitmap_text_width("abcd", 0x40000000u), 0u);  // 4 x 8 x 2^30 truncated to 32 bits
  EXPECT_EQ(bitmap_line_height(0xFFFFFFFFu), 0xFFFFFFFFu);
}

// "Hi" at step 2: 16 x 16-pixel cells advancing 16 pixels per character, every set bit a solid
// 2 x 2 block in the colour exactly as given (alpha included, no blending).
TEST(BitmapFont, DrawsBlocksInTheGivenColour) {
  const Rgba background{9, 9, 9, 9};
  const Rgba colour{250, 0, 0, 77};
  Canvas c(40, 20, background);
  draw_bitmap_text(c, "Hi", 3, 1, colour, bitmap_block_size(2, 1.0f));
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x) {
      bool set = false;
      if (x >= 3 && y >= 1 && x < 3 + 32 && y < 1 + 16) {
        const std::uint32_t ch = (x - 3) / 16;
        const std::uint32_t bit = ((x - 3) % 16) / 2;
        const std::uint32_t row = (y - 1) / 2;
        set = ((bitmap_glyph(ch == 0 ? U'H' : U'i')[row] >> bit) & 1u) != 0;
      }
      ASSERT_EQ(c.pixel(x, y), set ? colour : background) << x << "," << y;
    }
  // Characters of 128 and above take a place but draw nothing.
  Canvas wide(60, 12, background);
  draw_bitmap_text(wide, "\xC3\xA9H", 0, 0, colour, 1);  // "éH"
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(wide.pixel(x, y), background);
  EXPECT_EQ(wide.pixel(8, 0), colour);  // H's first row 0x33: bits 0, 1 set
  // Clipped at every edge, even with huge blocks and coordinates.
  Canvas small(5, 5, background);
  draw_bitmap_text(small, "HHHH", -7, -3, colour, 3);
  draw_bitmap_text(small, "H", std::numeric_limits<std::int32_t>::min(), 0, colour, 0xFFFFFFFFu);
  draw_bitmap_text(small, "H", 0, 0, colour, 0xFFFFFFFFu);
  EXPECT_EQ(small.pixel(0, 0), colour);
}

// ---- Loading font files ----------------------------------------------------------------------

class FontFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora_fonts_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path write(const std::string& name, std::span<const std::uint8_t> bytes) {
    const fs::path p = dir_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  fs::path dir_;
};

TEST_F(FontFiles, LoadsAFontFileIntoItsOwnMemory) {
  const fs::path p = write("Regular.ttf", embedded_regular_font());
  auto face = load_font_from_path(p);
  ASSERT_TRUE(face.has_value());
  EXPECT_FALSE(face->is_embedded());
  EXPECT_STREQ(face->family_name(), "Source Sans 3");
  fs::remove(p);  // the face owns its bytes
  const auto glyphs = lay_out_line(*face, "Ab", 12.0f, 0.0, 10.0);
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_TRUE(glyphs[0].has_box && glyphs[1].has_box);
}

// Anything that is not a regular readable font file of at most 64 MiB cannot be loaded: never a
// crash, a block (FIFO) or an unbounded read (devices).
TEST_F(FontFiles, RefusesWhatIsNotASaneFontFile) {
  const std::vector<std::uint8_t> garbage(5000, 0x5A);
  const fs::path fifo = dir_ / "fifo.ttf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<fs::path> refused = {
      dir_ / "missing.ttf",
      dir_,         // a folder
      fifo,         // would block a plain open
      "/dev/zero",  // endless
      "/dev/null",  // a device, empty
      write("empty.ttf", {}),
      write("garbage.ttf", garbage),
      "",
  };
  for (const auto& p : refused) EXPECT_FALSE(load_font_from_path(p).has_value()) << p;

  // A valid font padded to exactly the limit loads; one byte more does not.
  const fs::path at_limit = write("limit.ttf", embedded_regular_font());
  fs::resize_file(at_limit, kMaxFontFileBytes);
  EXPECT_TRUE(load_font_from_path(at_limit).has_value());
  fs::resize_file(at_limit, kMaxFontFileBytes + 1);
  EXPECT_FALSE(load_font_from_path(at_limit).has_value());
}

TEST(SystemFontCandidates, OrderOfTheWellKnownFiles) {
  const char* keys[] = {"XDG_DATA_HOME", "HOME", "USERPROFILE"};
  std::vector<std::optional<std::string>> saved;
  for (const char* k : keys) {
    const char* v = std::getenv(k);
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
  }
  ::setenv("XDG_DATA_HOME", "/x", 1);
  ::setenv("HOME", "/h", 1);
  ::setenv("USERPROFILE", "/u", 1);
  const std::vector<std::string> want_bold = {
      "/x/fonts/DejaVuSans-Bold.ttf",
      "/x/fonts/LiberationSans-Bold.ttf",
      "/x/fonts/NotoSans-Bold.ttf",
      "/h/.local/share/fonts/DejaVuSans-Bold.ttf",
      "/h/.local/share/fonts/LiberationSans-Bold.ttf",
      "/h/.local/share/fonts/NotoSans-Bold.ttf",
      "/h/.fonts/DejaVuSans-Bold.ttf",
      "/h/.fonts/LiberationSans-Bold.ttf",
      "/h/.fonts/NotoSans-Bold.ttf",
      "/u/AppData/Roaming/Python/Python313/site-packages/matplotlib/mpl-data/fonts/ttf/DejaVuSans-Bold.ttf",
      "/u/AppData/Local/Microsoft/Windows/Fonts/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
      "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
      "/usr/share/fonts/opentype/noto/NotoSans-Bold.ttf",
      "/usr/local/share/fonts/DejaVuSans-Bold.ttf",
      "/usr/local/share/fonts/LiberationSans-Bold.ttf",
      "/mnt/c/Windows/Fonts/arialbd.ttf",
      "/mnt/c/Windows/Fonts/segoeuib.ttf",
      "C:\\Python313\\Lib\\site-packages\\matplotlib\\mpl-data\\fonts\\ttf/DejaVuSans-Bold.ttf",
      "C:\\Windows\\Fonts/segoeuib.ttf",
      "C:\\Windows\\Fonts/arialbd.ttf",
  };
  std::vector<std::string> got;
  for (const auto& p : system_font_candidates(true)) got.push_back(p.string());
  EXPECT_EQ(got, want_bold);

  // Unset variables drop their rows; the regular names.
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("USERPROFILE");
  got.clear();
  for (const auto& p : system_font_candidates(false)) got.push_back(p.string());
  ASSERT_EQ(got.size(), 6u + 13u);
  EXPECT_EQ(got[0], "/h/.local/share/fonts/DejaVuSans.ttf");
  EXPECT_EQ(got[4], "/h/.fonts/LiberationSans-Regular.ttf");
  EXPECT_EQ(got[6], "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  EXPECT_EQ(got[10], "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");
  EXPECT_EQ(got[14], "/mnt/c/Windows/Fonts/arial.ttf");
  EXPECT_EQ(got[15], "/mnt/c/Windows/Fonts/segoeui.ttf");
  EXPECT_EQ(got[17], "C:\\Windows\\Fonts/segoeui.ttf");
  EXPECT_EQ(got[18], "C:\\Windows\\Fonts/arial.ttf");

  for (std::size_t i = 0; i < 3; ++i) {
    if (saved[i])
      ::setenv(keys[i], saved[i]->c_str(), 1);
    else
      ::unsetenv(keys[i]);
  }
}

}  // namespace
}  // namespace velmora_render::text
