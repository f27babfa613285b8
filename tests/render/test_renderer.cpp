// The renderer's entry points and render pass: the validation order, the canvas budget, the
// blank fill, the plot style's quality settings, the supersampled options, projected pixel
// positions, the scratch store, the atomic PNG write, identical bytes for any thread count and
// panel grids.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <tbb/task_arena.h>

#include "velmora_render/layers/halo.hpp"
#include "velmora_render/map/render_scratch.hpp"
#include "velmora_render/map/renderer.hpp"

namespace velmora_render {
namespace {

namespace fs = std::filesystem;

request::LatLonGrid grid(std::size_t nx, std::size_t ny) {
  request::LatLonGrid g;
  g.nx = nx;
  g.ny = ny;
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      g.lats.push_back(45.0f - static_cast<float>(j) * 0.25f);
      g.lons.push_back(-110.0f + static_cast<float>(i) * 0.25f);
    }
  return g;
}

// A smooth field with a ridge and a few missing values.
request::Field2D field(std::size_t nx, std::size_t ny, std::string name = "T2") {
  std::vector<float> v(nx * ny);
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i)
      v[j * nx + i] =
          static_cast<float>(260.0 + 30.0 * std::sin(0.15 * static_cast<double>(i)) + 0.8 * static_cast<double>(j));
  if (v.size() > 40) v[37] = std::nanf("");
  return *request::Field2D::make(std::move(name), "K", grid(nx, ny), std::move(v));
}

MapRenderRequest small_request(std::size_t nx = 10, std::size_t ny = 20) {
  std::vector<double> levels;
  for (double l = 240.0; l <= 320.0; l += 5.0) levels.push_back(l);
  auto r = MapRenderRequest::for_palette_fill(field(nx, ny), WeatherPalette::Temperature, levels, ExtendMode::Both);
  r.width = 160;
  r.height = 120;
  return r;
}

ProjectedDomain domain_for(std::size_t nx, std::size_t ny) {
  ProjectedDomain d;
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      // A gently curved grid, like a conic projection.
      const double x = static_cast<double>(i) + 0.02 * static_cast<double>(j * j);
      const double y = static_cast<double>(ny - 1 - j) - 0.01 * static_cast<double>((i - nx / 2) * (i - nx / 2));
      d.x.push_back(x);
      d.y.push_back(y);
    }
  d.extent = FrameExtent{-1.0, static_cast<double>(nx) + 8.0, -1.0 - static_cast<double>(nx * nx) / 400.0,
                         static_cast<double>(ny)};
  return d;
}

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path temp_dir(const std::string& name) {
  const fs::path d = fs::temp_directory_path() / ("velmora_renderer_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// The validation order and the canvas check after it, through the image entry point. Every
// case is the first failure of the request; "" means the request renders.
TEST(MapRenderer, ValidationOrderTable) {
  using Edit = void (*)(MapRenderRequest&);
  struct Case {
    const char* name;
    std::size_t nx, ny;
    Edit edit;
    std::string error;
  };
  const auto bad_barb_v = [](MapRenderRequest& r) {
    r.wind_barbs.push_back({std::vector<float>(r.field.values().size()), std::vector<float>(5), {}});
  };
  const auto bad_stream_u = [](MapRenderRequest& r) { r.wind_streamlines.push_back({std::vector<float>(4), {}, {}}); };
  const Case cases[] = {
      {"valid request", 10, 20, [](MapRenderRequest&) {}, ""},
      {"RGBA grid 20 x 10 on a 10 x 20 base", 10, 20,
       [](MapRenderRequest& r) { r.set_rgba_grid(*RgbaGridField::make(grid(20, 10), std::vector<Rgba>(200))); },
       "field grid shape does not match render layer length for rgba_grid: expected 200, got 200"},
      {"10 RGBA pixels on a 3 x 3 base", 3, 3,
       [](MapRenderRequest& r) {
         r.rgba_grid = RgbaGridField{grid(3, 3), std::vector<Rgba>(10)};
       },
       "field grid shape does not match render layer length for rgba_grid: expected 9, got 10"},
      {"projected domain on one row, consistent arrays", 6, 1,
       [](MapRenderRequest& r) {
         r.projected_domain =
             ProjectedDomain{{ProjectionProjector::PlateCarree{}}, std::vector<double>(6), std::vector<double>(6), {}};
       },
       "render request requires at least two x/y points per dimension"},
      {"projected x and y of different lengths", 3, 3,
       [](MapRenderRequest& r) {
         r.projected_domain =
             ProjectedDomain{{ProjectionProjector::PlateCarree{}}, std::vector<double>(9), std::vector<double>(8), {}};
       },
       "render request requires matching projected x/y arrays"},
      {"projected arrays of the wrong length", 3, 3,
       [](MapRenderRequest& r) {
         r.projected_domain =
             ProjectedDomain{{ProjectionProjector::PlateCarree{}}, std::vector<double>(8), std::vector<double>(8), {}};
       },
       "field grid shape does not match render layer length for projected_domain: expected 9, got 8"},
      {"bad RGBA grid before a bad projected domain", 3, 3,
       [](MapRenderRequest& r) {
         r.rgba_grid = RgbaGridField{grid(3, 3), std::vector<Rgba>(1)};
         r.projected_domain =
             ProjectedDomain{{ProjectionProjector::PlateCarree{}}, std::vector<double>(1), std::vector<double>(2), {}};
       },
       "field grid shape does not match render layer length for rgba_grid: expected 9, got 1"},
      {"bad projected domain before a bad contour", 3, 3,
       [](MapRenderRequest& r) {
         r.projected_domain =
             ProjectedDomain{{ProjectionProjector::PlateCarree{}}, std::vector<double>(1), std::vector<double>(2), {}};
         r.contours.push_back({std::vector<float>(1), {1.0}, {}});
       },
       "render request requires matching projected x/y arrays"},
      {"bad contour before a bad barb layer", 4, 4,
       [](MapRenderRequest& r) {
         r.contours.push_back({std::vector<float>(16), {1.0}, {}});
         r.contours.push_back({std::vector<float>(15), {1.0}, {}});
         r.wind_barbs.push_back({std::vector<float>(1), std::vector<float>(1), {}});
       },
       "field grid shape does not match render layer length for contour: expected 16, got 15"},
      {"barb u good, v short", 4, 4, bad_barb_v,
       "field grid shape does not match render layer length for wind_barb_v: expected 16, got 5"},
      {"barb u short and v short: u first", 4, 4,
       [](MapRenderRequest& r) {
         r.wind_barbs.push_back({std::vector<float>(2), std::vector<float>(3), {}});
       },
       "field grid shape does not match render layer length for wind_barb_u: expected 16, got 2"},
      {"every barb layer before any streamline layer", 4, 4,
       [](MapRenderRequest& r) {
         r.wind_streamlines.push_back({std::vector<float>(1), std::vector<float>(1), {}});
         r.wind_barbs.push_back({std::vector<float>(16), std::vector<float>(16), {}});
         r.wind_barbs.push_back({std::vector<float>(16), std::vector<float>(7), {}});
       },
       "field grid shape does not match render layer length for wind_barb_v: expected 16, got 7"},
      {"streamline u short", 4, 4, bad_stream_u,
       "field grid shape does not match render layer length for wind_streamline_u: expected 16, got 4"},
      {"streamline v short", 4, 4,
       [](MapRenderRequest& r) {
         r.wind_streamlines.push_back({std::vector<float>(16), std::vector<float>(0), {}});
       },
       "field grid shape does not match render layer length for wind_streamline_v: expected 16, got 0"},
      {"contour error before the canvas check", 4, 4,
       [](MapRenderRequest& r) {
         r.width = 0;
         r.contours.push_back({std::vector<float>(3), {1.0}, {}});
       },
       "field grid shape does not match render layer length for contour: expected 16, got 3"},
      {"canvas width 0", 4, 4, [](MapRenderRequest& r) { r.width = 0; },
       "invalid canvas size 0x120 at supersample factor 1: each side must be at least 1 pixel and the rendered "
       "canvas at most 400000000 pixels"},
      {"canvas height 0", 4, 4, [](MapRenderRequest& r) { r.height = 0; },
       "invalid canvas size 160x0 at supersample factor 1: each side must be at least 1 pixel and the rendered "
       "canvas at most 400000000 pixels"},
      {"20001 x 20000 at factor 1", 4, 4,
       [](MapRenderRequest& r) {
         r.width = 20001;
         r.height = 20000;
       },
       "invalid canvas size 20001x20000 at supersample factor 1: each side must be at least 1 pixel and the "
       "rendered canvas at most 400000000 pixels"},
      // The fault this check mends: 65536 x 65536 at factor 4 saturates every side at the
      // largest u32 and asks for an allocation of 2^66 bytes.
      {"65536 x 65536 at factor 4", 4, 4,
       [](MapRenderRequest& r) {
         r.width = 65536;
         r.height = 65536;
         r.supersample_factor = 4;
       },
       "invalid canvas size 65536x65536 at supersample factor 4: each side must be at least 1 pixel and the "
       "rendered canvas at most 400000000 pixels"},
  };
  for (const auto& c : cases) {
    auto r = small_request(c.nx, c.ny);
    c.edit(r);
    const auto got = MapRenderer::render_image_with_style(r, StaticPlotStyle::Operational);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << to_string(got.error());
      EXPECT_EQ(got->canvas.width, r.width);
      EXPECT_TRUE(validate_request(r).has_value());
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(to_string(got.error()), c.error) << c.name;
      // The PNG entry refuses the same way and writes nothing.
      const fs::path out = temp_dir("validation") / "map.png";
      const auto saved = MapRenderer::save_png_profile_with_options_and_style(r, out, {}, StaticPlotStyle::Operational);
      ASSERT_FALSE(saved.has_value()) << c.name;
      EXPECT_EQ(saved.error(), got.error()) << c.name;
      EXPECT_FALSE(fs::exists(out)) << c.name;
      fs::remove_all(out.parent_path());
    }
  }
}

// The budget counts the effective supersample factor: the quality styles raise 1 to 2.
TEST(MapRenderer, CanvasBudgetTable) {
  struct Case {
    std::uint32_t width, height, factor;
    bool ok;
  };
  const Case cases[] = {
      {1, 1, 1, true},
      {20000, 20000, 1, true},  // exactly 400 000 000
      {20001, 20000, 1, false},
      {10000, 10000, 2, true},
      {10001, 10000, 2, false},
      {0, 10, 1, false},
      {10, 0, 4, false},
      {std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max(),
       std::numeric_limits<std::uint32_t>::max(), false},
      {1, 400000000, 1, true},
      {1, 400000001, 1, false},
  };
  for (const auto& c : cases) {
    const auto got = check_canvas_budget(c.width, c.height, c.factor);
    EXPECT_EQ(got.has_value(), c.ok) << c.width << "x" << c.height << " at " << c.factor;
    if (!got) {
      const auto* e = got.error().get<render_error::InvalidCanvasSize>();
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->max_pixels, kMaxRenderPixels);
    }
  }
  auto r = small_request();
  r.width = 15000;
  r.height = 15000;  // 225 megapixels: within the budget at factor 1, not at 2
  const auto got = MapRenderer::render_image_with_style(r, StaticPlotStyle::CleanAtlasQuality);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().get<render_error::InvalidCanvasSize>()->supersample_factor, 2u);
}

TEST(MapRenderer, CanvasBudgetCountsTheMemoryOfTheRendersInFlight) {
  constexpr std::uint64_t kGiB = 1ULL << 30;
  struct Case {
    std::uint32_t width, height, factor;
    std::uint64_t renders, limit;
    std::uint64_t estimate;  // bytes, kRenderBytesPerPixel each pixel of each render
    bool ok;
  };
  const Case cases[] = {
      {1400, 1100, 1, 4, 12 * kGiB, 1400ULL * 1100 * 64 * 4, true},
      {20000, 20000, 1, 1, 12 * kGiB, 25'600'000'000, false},  // under the pixel limit, over the memory
      {10000, 10000, 1, 1, 12'000'000'000, 6'400'000'000, true},
      {10000, 10000, 1, 2, 12'000'000'000, 12'800'000'000, false},  // two workers at once pass the limit
      {5000, 5000, 2, 1, 12 * kGiB, 6'400'000'000, true},           // the supersampled canvas counts
      {1000, 1000, 0, 1, 64'000'000, 64'000'000, true},             // factor 0 counts as 1; at the limit passes
      {1000, 1000, 1, 1, 63'999'999, 64'000'000, false},
      {20000, 20000, 1, std::numeric_limits<std::uint64_t>::max(), 12 * kGiB, std::numeric_limits<std::uint64_t>::max(),
       false},  // saturates
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_memory_estimate(c.width, c.height, c.factor, c.renders), c.estimate);
    const auto got = check_canvas_budget(c.width, c.height, c.factor, c.renders, c.limit);
    EXPECT_EQ(got.has_value(), c.ok) << c.width << "x" << c.height << " on " << c.renders;
    if (!got) {
      const auto* e = got.error().get<render_error::CanvasOverMemory>();
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->estimate_bytes, c.estimate);
      EXPECT_EQ(e->limit_bytes, c.limit);
      EXPECT_EQ(e->renders, c.renders);
    }
  }
  // The pixel limit is looked at first.
  const auto over = check_canvas_budget(20001, 20000, 1, 1, std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(over.has_value());
  EXPECT_NE(over.error().get<render_error::InvalidCanvasSize>(), nullptr);
}

TEST(MapRenderer, QualitySettingsByPlotStyle) {
  struct Case {
    StaticPlotStyle style;
    std::uint32_t requested;
    std::uint32_t factor;
  };
  const Case cases[] = {
      {StaticPlotStyle::CleanAtlasQuality, 1, 2},  {StaticPlotStyle::CleanAtlasCombined, 1, 2},
      {StaticPlotStyle::OperationalQuality, 0, 2}, {StaticPlotStyle::OperationalQuality, 3, 3},
      {StaticPlotStyle::Operational, 1, 1},        {StaticPlotStyle::Operational, 0, 1},
      {StaticPlotStyle::Baseline, 4, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(effective_supersample_factor(c.requested, c.style), c.factor);
}

// A constant field filled in one light colour with one overlay layer added by `add`, rendered
// through the image entry in the visual mode; no title or colour bar, so the middle of the
// canvas holds only fill and overlay.
Canvas overlay_render(ProductVisualMode mode, void (*add)(MapRenderRequest&)) {
  const std::size_t n = 24;
  auto r = MapRenderRequest::for_palette_fill(
      *request::Field2D::make("", "K", grid(n, n), std::vector<float>(n * n, 300.0f)), WeatherPalette::Temperature,
      {240.0, 320.0}, ExtendMode::Both);
  r.color_scale = ColorScale::discrete({std::nullopt, {0.0, 1000.0}, {Rgba{232, 226, 208, 255}}, ExtendMode::Both});
  r.width = 200;
  r.height = 200;
  r.show_colorbar = false;
  r.visual_mode = mode;
  add(r);
  auto image = MapRenderer{}.render_image(r);
  EXPECT_TRUE(image.has_value());
  return image ? std::move(*image) : Canvas();
}

double luma_of(Rgba c) { return fill_luma(c.r, c.g, c.b); }

// The darkest luma and the number of pixels darker than half the fill's luma in the middle of
// the canvas, and the fill's luma (the most common colour there).
struct Ink {
  double darkest = 1.0;
  std::size_t dark = 0;
  double fill = 0.0;
};
Ink ink_of(const Canvas& c) {
  Ink ink;
  std::map<std::uint32_t, std::size_t> counts;
  for (std::uint32_t y = c.height / 4; y < 3 * c.height / 4; ++y)
    for (std::uint32_t x = c.width / 4; x < 3 * c.width / 4; ++x) {
      const Rgba p = c.pixel(x, y);
      ++counts[std::uint32_t{p.r} | std::uint32_t{p.g} << 8 | std::uint32_t{p.b} << 16];
    }
  const auto most =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  ink.fill = luma_of(Rgba{static_cast<std::uint8_t>(most->first), static_cast<std::uint8_t>(most->first >> 8),
                          static_cast<std::uint8_t>(most->first >> 16), 255});
  for (std::uint32_t y = c.height / 4; y < 3 * c.height / 4; ++y)
    for (std::uint32_t x = c.width / 4; x < 3 * c.width / 4; ++x) {
      const double l = luma_of(c.pixel(x, y));
      ink.darkest = std::min(ink.darkest, l);
      ink.dark += l < ink.fill / 2.0 ? 1 : 0;
    }
  return ink;
}

// Streamlines keep their own translucent colour in every visual mode: the opaque mode colours
// of barbs and isolines would make them read as isolines. Drawn at alpha 72 (short lines from
// seeds far apart; a pixel takes a line's colour at most a few times, where its steps join), no
// pixel comes near the ink colour.
TEST(MapRenderer, StreamlinesKeepTheirTranslucentColourInEveryMode) {
  for (int m = 0; m < 6; ++m) {
    const Canvas c = overlay_render(static_cast<ProductVisualMode>(m), [](MapRenderRequest& r) {
      const std::size_t n = r.field.grid().nx * r.field.grid().ny;
      r.wind_streamlines.push_back(
          {std::vector<float>(n, 10.0f), std::vector<float>(n, 4.0f), {8, 8, 4, 0.8, 2.5, Rgba{18, 24, 32, 72}, 1}});
    });
    const Ink ink = ink_of(c);
    EXPECT_LT(ink.darkest, ink.fill - 0.05) << "mode " << m << ": the streamlines are drawn";
    EXPECT_GT(ink.darkest, ink.fill * 0.5) << "mode " << m << ": and stay translucent";
  }
}

// Upper-air isolines are the map's main lines: a pixel wider than in the other modes.
TEST(MapRenderer, UpperAirIsolinesArePixelWider) {
  const auto add = [](MapRenderRequest& r) {
    const std::size_t nx = r.field.grid().nx, ny = r.field.grid().ny;
    std::vector<float> values(nx * ny);
    for (std::size_t j = 0; j < ny; ++j)
      for (std::size_t i = 0; i < nx; ++i) values[j * nx + i] = static_cast<float>(j) + 0.5f;
    r.contours.push_back({values, {6.0, 12.0, 18.0}, ContourStyle{}});
  };
  const Ink filled = ink_of(overlay_render(ProductVisualMode::FilledMeteorology, add));
  const Ink upper = ink_of(overlay_render(ProductVisualMode::UpperAirAnalysis, add));
  EXPECT_GT(filled.dark, 0u);
  EXPECT_GT(upper.dark, filled.dark * 3 / 2) << filled.dark << " dark pixels in filled_meteorology";
}

TEST(MapRenderer, BlankFillTable) {
  struct Case {
    const char* name;
    void (*edit)(MapRenderRequest&);
    bool blank;
  };
  const Case cases[] = {
      {"contour only", [](MapRenderRequest&) {}, true},
      {"colour bar on", [](MapRenderRequest& r) { r.show_colorbar = true; }, false},
      {"with a threshold",
       [](MapRenderRequest& r) { std::get<DiscreteColorScale>(r.color_scale.value).threshold = 0.5; }, false},
      {"extend Both",
       [](MapRenderRequest& r) { std::get<DiscreteColorScale>(r.color_scale.value).extend = ExtendMode::Both; }, false},
      {"opaque colour", [](MapRenderRequest& r) { std::get<DiscreteColorScale>(r.color_scale.value).colors[0].a = 1; },
       false},
      {"RGBA grid",
       [](MapRenderRequest& r) {
         r.rgba_grid = RgbaGridField{grid(4, 4), std::vector<Rgba>(16)};
       },
       false},
      {"preset scale", [](MapRenderRequest& r) { r.color_scale = ColorScale::preset(WeatherPreset::Cape); }, false},
  };
  for (const auto& c : cases) {
    auto r = MapRenderRequest::contour_only(field(4, 4));
    c.edit(r);
    EXPECT_EQ(is_blank_fill(r), c.blank) << c.name;
  }
}

TEST(RenderPass, SupersampledOptions) {
  RenderOpts o;
  o.width = 100;
  o.height = 80;
  o.supersample_factor = 3;
  o.chrome_scale = ChromeScale::fixed(1.5f);
  o.domain_frame = DomainFrame{-4, Rgba{}, 0, true, false, false};
  o.polylines.push_back({{}, Rgba{}, 0, LineRole::Coast});
  o.contours.push_back({});
  o.contours.back().width = 2;
  o.contours.back().major_width = 0;
  o.barbs.push_back({});
  o.barbs.back().length_px = 20.0;
  o.place_labels.push_back({});
  o.place_labels.back().text_size_step = 0;
  o.place_labels.back().offset_x_px = -std::numeric_limits<std::int32_t>::max();
  o.place_labels.back().halo_width_px = 0;
  o.markers.push_back({});
  o.markers.back().radius_px = 0;
  const RenderOpts hi = supersampled_options(o, 3);
  EXPECT_EQ(hi.width, 300u);
  EXPECT_EQ(hi.height, 240u);
  EXPECT_EQ(hi.supersample_factor, 1u);
  // A fixed 1.5 becomes 4.5, which the layout clamps to 4.0.
  EXPECT_EQ(hi.chrome_scale, ChromeScale::fixed(4.5f));
  EXPECT_EQ(hi.chrome_scale.factor(300, 240), 4.0f);
  EXPECT_EQ(hi.domain_frame->inset_px, -12);
  EXPECT_EQ(hi.domain_frame->line_width_px, 3u);
  EXPECT_EQ(hi.polylines[0].width, 3u);
  EXPECT_EQ(hi.contours[0].width, 6u);
  EXPECT_EQ(hi.contours[0].major_width, std::optional<std::uint32_t>(3));
  EXPECT_EQ(hi.barbs[0].width, 3u);
  EXPECT_EQ(hi.barbs[0].length_px, 60.0);
  EXPECT_EQ(hi.place_labels[0].text_size_step, 3u);
  EXPECT_EQ(hi.place_labels[0].halo_width_px, 0u);
  EXPECT_EQ(hi.place_labels[0].offset_x_px, std::numeric_limits<std::int32_t>::min());  // saturated
  EXPECT_EQ(hi.markers[0].radius_px, 3u);
  // Automatic scales are resolved for the output size: 1100 x 850 gives 1.0, so 2.0 at factor 2.
  o.chrome_scale = ChromeScale::automatic();
  o.width = 1100;
  o.height = 850;
  EXPECT_EQ(supersampled_options(o, 2).chrome_scale, ChromeScale::fixed(2.0f));
  // Sides saturate.
  o.width = std::numeric_limits<std::uint32_t>::max() / 2 + 1;
  EXPECT_EQ(supersampled_options(o, 2).width, std::numeric_limits<std::uint32_t>::max());
}

// A cell with a corner on the map and its other corners beyond the tenth of the map around it
// (a coarse grid on a small frame) is opened and drawn to the map's edge; a cell reaching
// further than kCellReachMaps maps (across a projection's cut) or with no corner on the map is
// not.
TEST(RenderPass, CellsAcrossTheFrameAreOpened) {
  const FrameExtent extent{0.0, 1.0, 0.0, 1.0};
  // A 4 x 2 grid: columns at fx -0.5, 0.5, 1.5 and 9 (beyond the reach), rows at fy 0.5 and 1.6.
  const std::vector<double> x{-0.5, 0.5, 1.5, 9.0, -0.5, 0.5, 1.5, 9.0};
  const std::vector<double> y{0.5, 0.5, 0.5, 0.5, -0.6, -0.6, -0.6, -0.6};
  std::vector<ProjectedPixel> pixels = projected_pixel_positions(x, y, extent, 21, 11);
  EXPECT_FALSE(pixels[0].valid);
  EXPECT_FALSE(pixels[4].valid);
  open_cells_across_frame(pixels, 4, 2, 21, 11);
  const std::vector<bool> open{true, true, true, false, true, true, true, false};
  for (std::size_t k = 0; k < open.size(); ++k) EXPECT_EQ(pixels[k].valid, open[k]) << k;
  // No corner on the map: nothing opens.
  std::vector<ProjectedPixel> off = projected_pixel_positions(std::vector<double>{-2, -1.5, -2, -1.5},
                                                              std::vector<double>{0.5, 0.5, 0.2, 0.2}, extent, 21, 11);
  open_cells_across_frame(off, 2, 2, 21, 11);
  for (const auto& p : off) EXPECT_FALSE(p.valid);
}

TEST(RenderPass, ProjectedPixelPositions) {
  const FrameExtent extent{0.0, 1.0, 0.0, 1.0};
  // fx = 1.05 lies inside the band: the point keeps its position just right of the map (px =
  // 1.05 (map_w - 1), beyond the last column for map_w >= 21), so that the cells across the
  // map's right edge are drawn up to it.
  const std::vector<double> x{1.05, 0.0, 0.5, -0.2, std::nan("")};
  const std::vector<double> y{0.5, 1.0, 0.0, 0.5, 0.5};
  const auto small = projected_pixel_positions(x, y, extent, 20, 11);
  const auto large = projected_pixel_positions(x, y, extent, 21, 11);
  EXPECT_TRUE(small[0].valid);
  EXPECT_TRUE(large[0].valid);
  EXPECT_DOUBLE_EQ(large[0].px, 21.0);
  EXPECT_TRUE(large[1].valid);  // the top-left corner
  EXPECT_EQ(large[1].px, 0.0);
  EXPECT_EQ(large[1].py, 0.0);
  EXPECT_TRUE(large[2].valid);  // the bottom row: py = map_h - 1
  EXPECT_EQ(large[2].py, 10.0);
  EXPECT_FALSE(large[3].valid);  // fx outside -0.1..1.1
  EXPECT_FALSE(large[4].valid);  // NaN
  // Only the first min(len x, len y) points.
  EXPECT_EQ(projected_pixel_positions(x, std::vector<double>(3, 0.5), extent, 21, 11).size(), 3u);
  // x_max equal to x_min: nothing is valid.
  for (const auto& p : projected_pixel_positions(x, y, FrameExtent{1.0, 1.0, 0.0, 1.0}, 21, 11)) {
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(p.px, 0.0);
    EXPECT_EQ(p.py, 0.0);
  }
}

TEST(RenderPass, SupersampleReportsOutputSizes) {
  auto r = small_request();
  const auto one = MapRenderer::render_image_with_style(r, StaticPlotStyle::Operational);
  r.supersample_factor = 2;
  r.sharpen = true;
  const auto two = MapRenderer::render_image_with_style(r, StaticPlotStyle::Operational);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(two->canvas.width, 160u);
  EXPECT_EQ(two->canvas.height, 120u);
  // The high-resolution layout (320 x 240 at the fixed scale 2.0) divided by the factor.
  const auto presentation =
      RenderPresentation::for_mode_with_style(ProductVisualMode::FilledMeteorology, StaticPlotStyle::Operational);
  const MapLayout hi = compute_layout(320, 240, true, true, presentation, ChromeScale::fixed(2.0f));
  EXPECT_EQ(two->timing.image_timing.map_w, hi.map_width / 2);
  EXPECT_EQ(two->timing.image_timing.map_h, hi.map_height / 2);
  const MapLayout lo = compute_layout(160, 120, true, true, presentation, ChromeScale::automatic());
  EXPECT_EQ(one->timing.image_timing.map_w, lo.map_width);
  EXPECT_EQ(one->timing.image_timing.map_h, lo.map_height);
  // Sharpening leaves a one-pixel transparent border.
  EXPECT_EQ(two->canvas.pixel(0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(two->canvas.pixel(159, 60), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(two->canvas.pixel(80, 119), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(two->canvas.pixel(80, 60).a, 255);
}

TEST(RenderPass, BackgroundOtherThanWhitePaintsCanvasAndMap) {
  auto r = MapRenderRequest::contour_only(field(6, 6, ""));
  r.width = 64;
  r.height = 48;
  r.background = Rgba{10, 20, 30, 255};
  const auto got = MapRenderer::render_image_with_style(r, StaticPlotStyle::Baseline);
  ASSERT_TRUE(got);
  // No title (empty field name), no colour bar, blank fill: every pixel is the background.
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) ASSERT_EQ(got->canvas.pixel(x, y), (Rgba{10, 20, 30, 255})) << x << "," << y;
}

// The thread's static base is reused only for the same key: a render with other basemap
// polygons draws its own, and going back gives the first image again.
TEST(RenderPass, StaticBaseCacheFollowsItsKey) {
  auto make = [](Rgba colour, float value) {
    auto r = MapRenderRequest::contour_only(field(8, 6, ""));
    r.width = 90;
    r.height = 70;
    r.projected_domain = domain_for(8, 6);
    r.projected_polygons.push_back({{{{0.0, 0.0}, {6.0, 0.0}, {6.0, 4.0}, {0.0, 4.0}}}, colour, PolygonRole::Generic});
    for (auto& v : r.field.values_mut()) v = value;
    return r;
  };
  std::vector<Canvas> images;
  std::thread([&] {
    for (const auto& r : {make(Rgba{200, 0, 0, 255}, 1.0f), make(Rgba{0, 0, 200, 255}, 1.0f),
                          make(Rgba{200, 0, 0, 255}, 2.0f), make(Rgba{200, 0, 0, 255}, 1.0f)}) {
      auto got = MapRenderer::render_image_with_style(r, StaticPlotStyle::Baseline);
      ASSERT_TRUE(got.has_value());
      images.push_back(std::move(got->canvas));
    }
  }).join();
  ASSERT_EQ(images.size(), 4u);
  const auto count = [](const Canvas& c, Rgba colour) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x) n += c.pixel(x, y) == colour;
    return n;
  };
  EXPECT_GT(count(images[0], Rgba{200, 0, 0, 255}), 100u);
  EXPECT_EQ(count(images[1], Rgba{200, 0, 0, 255}), 0u);
  EXPECT_EQ(count(images[1], Rgba{0, 0, 200, 255}), count(images[0], Rgba{200, 0, 0, 255}));
  EXPECT_EQ(images[2], images[0]);  // other data, same base (the blank fill paints nothing)
  EXPECT_EQ(images[3], images[0]);
}

TEST(RenderScratch, BuffersReturnAndAreReused) {
  auto r = small_request(12, 9);
  r.projected_domain = domain_for(12, 9);
  r.contours.push_back({std::vector<float>(108, 1.0f), {0.5, 1.5}, {}});
  r.wind_barbs.push_back({std::vector<float>(108), std::vector<float>(108), {}});
  r.projected_lines.push_back({{{0.0, 0.0}, {3.0, 4.0}}, Rgba{0, 0, 0, 255}, 1, LineRole::Coast});
  // The scratch store is per thread: run on a fresh thread so earlier tests do not count.
  std::vector<std::size_t> first_f64, second_f64, first_points, second_points;
  std::thread([&] {
    ASSERT_TRUE(MapRenderer::render_image_with_style(r, StaticPlotStyle::Operational));
    first_f64 = thread_render_scratch().f64_capacities();
    first_points = thread_render_scratch().point_capacities();
    ASSERT_TRUE(MapRenderer::render_image_with_style(r, StaticPlotStyle::Operational));
    second_f64 = thread_render_scratch().f64_capacities();
    second_points = thread_render_scratch().point_capacities();
  }).join();
  // data, contour values and levels: 3 buffers, all back with capacity (the projected x and y
  // and the barbs' u and v are read from the request, not copied).
  ASSERT_EQ(first_f64.size(), 3u);
  EXPECT_EQ(first_f64[0], 108u);  // the data buffer went back first
  EXPECT_EQ(first_f64[2], 2u);    // the contour levels
  EXPECT_EQ(first_points, (std::vector<std::size_t>{2}));
  // The second render took the same buffers again: the lists did not grow.
  EXPECT_EQ(second_f64.size(), first_f64.size());
  EXPECT_EQ(second_points.size(), first_points.size());
}

// A float array is taken from the smallest free buffer that holds it, else from the largest;
// empty buffers without capacity are not kept.
TEST(RenderScratch, FloatArraysTakeTheSmallestBufferThatFits) {
  RenderScratch s;
  for (const std::size_t n : {10u, 1000u, 100u}) {
    std::vector<double> b;
    b.reserve(n);
    s.give_f64(std::move(b));
  }
  s.give_f64(std::vector<double>{});
  const std::vector<std::size_t> given = s.f64_capacities();
  ASSERT_EQ(given.size(), 3u);
  const auto taken = s.fill_f64_constant(50, 1.5);
  EXPECT_EQ(taken, std::vector<double>(50, 1.5));
  EXPECT_EQ(taken.capacity(), given[2]);  // the 100, not the last given back
  EXPECT_EQ(s.f64_capacities(), (std::vector<std::size_t>{given[0], given[1]}));
  const std::vector<float> many(2000, 0.25f);
  const auto grown = s.fill_f64_from_f32(many);
  EXPECT_EQ(grown, std::vector<double>(2000, 0.25));
  EXPECT_EQ(s.f64_capacities(), (std::vector<std::size_t>{given[0]}));  // none fit: the largest went
  const std::vector<double> few{1.0, 2.0};
  EXPECT_EQ(s.fill_f64_from_f64(few), few);
  EXPECT_TRUE(s.f64_capacities().empty());
}

std::vector<std::uint8_t> render_bytes(const MapRenderRequest& r, StaticPlotStyle style) {
  auto png = MapRenderer::render_png_profile_with_options_and_style(r, PngOptions{}, style);
  EXPECT_TRUE(png.has_value());
  return png ? png->bytes : std::vector<std::uint8_t>{};
}

TEST(MapRenderer, SameBytesOnOneAndEightThreads) {
  struct Case {
    const char* name;
    StaticPlotStyle style;
    bool projected;
  };
  const Case cases[] = {
      {"plain grid, combined style (factor 2, sharpened)", StaticPlotStyle::CleanAtlasCombined, false},
      {"projected grid, operational quality (factor 2)", StaticPlotStyle::OperationalQuality, true},
      {"projected grid, operational", StaticPlotStyle::Operational, true},
  };
  for (const auto& c : cases) {
    auto r = small_request(60, 40);
    r.width = 420;
    r.height = 300;
    if (c.projected) r.projected_domain = domain_for(60, 40);
    std::vector<std::uint8_t> one, eight;
    tbb::task_arena(1).execute([&] { one = render_bytes(r, c.style); });
    tbb::task_arena(8).execute([&] { eight = render_bytes(r, c.style); });
    ASSERT_FALSE(one.empty()) << c.name;
    EXPECT_EQ(one, eight) << c.name;
    // And eight renders at once on their own threads, each with its own caches.
    std::vector<std::vector<std::uint8_t>> many(8);
    std::vector<std::thread> threads;
    for (auto& out : many) threads.emplace_back([&] { out = render_bytes(r, c.style); });
    for (auto& t : threads) t.join();
    for (const auto& out : many) EXPECT_EQ(out, one) << c.name;
  }
}

TEST(MapRenderer, WritesPngAtomically) {
  const fs::path dir = temp_dir("write");
  const fs::path out = dir / "map.png";
  auto r = small_request();
  const auto first = MapRenderer::save_png_profile_with_options_and_style(r, out, {}, StaticPlotStyle::Operational);
  ASSERT_TRUE(first.has_value());
  const auto before = read_file(out);
  ASSERT_GT(before.size(), 8u);
  EXPECT_EQ(before, render_bytes(r, StaticPlotStyle::Operational));

  // A write that fails part-way (the file-size limit of the process is below the new file's
  // size): the previous map stays whole and no temporary file is left. A plain truncating
  // write would leave a cut-off file here.
  r.width = 640;
  r.height = 480;
  r.supersample_factor = 1;
  const auto bigger = render_bytes(r, StaticPlotStyle::Operational);
  ASSERT_GT(bigger.size(), before.size() + 4096);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit limit = old_limit;
  limit.rlim_cur = before.size() + 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto failed = MapRenderer::save_png_profile_with_options_and_style(r, out, {}, StaticPlotStyle::Operational);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &previous, nullptr);
  ASSERT_FALSE(failed.has_value());
  const auto* e = failed.error().get<render_error::WriteFile>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->path, out.string());
  EXPECT_EQ(to_string(failed.error()),
            "failed to write rendered PNG to " + out.string() + ": " + "File too large (os error 27)");
  EXPECT_EQ(read_file(out), before);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);

  // Without the limit the new map replaces the old one whole.
  ASSERT_TRUE(MapRenderer::save_png_profile_with_options_and_style(r, out, {}, StaticPlotStyle::Operational));
  EXPECT_EQ(read_file(out), bigger);
  fs::remove_all(dir);
}

TEST(MapRenderer, MissingFolderIsWriteFile) {
  const fs::path out = temp_dir("missing") / "no" / "such" / "map.png";
  const auto got =
      MapRenderer::save_png_profile_with_options_and_style(small_request(), out, {}, StaticPlotStyle::Operational);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(to_string(got.error()),
            "failed to write rendered PNG to " + out.string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(out.parent_path()));
  // A ready image the same way.
  const auto rgba = save_rgba_png_profile_with_options(Canvas(3, 2, Rgba{1, 2, 3, 255}), out, {});
  ASSERT_FALSE(rgba.has_value());
  EXPECT_EQ(rgba.error().kind(), VelmoraRenderErrorKind::WriteFile);
  fs::remove_all(out.parent_path().parent_path().parent_path());
}

TEST(MapRenderer, SavesReadyImage) {
  const fs::path out = temp_dir("rgba") / "image.png";
  const Canvas image(5, 4, Rgba{9, 8, 7, 255});
  const auto t = save_rgba_png_profile_with_options(image, out, {});
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(read_file(out), encode_rgba_png_profile_with_options(image, {})->bytes);
  EXPECT_EQ(t->render_to_image_ms, 0u);
  EXPECT_EQ(t->png_total_ms, t->png_encode_ms + t->file_write_ms);
  fs::remove_all(out.parent_path());
}

TEST(PanelGridRender, ErrorsAndComposition) {
  PanelGridLayout layout;
  layout.rows = 2;
  layout.columns = 3;
  layout.panel_width = 160;
  layout.panel_height = 120;
  layout.background = Rgba{250, 250, 250, 255};
  std::vector<MapRenderRequest> seven(7, small_request());
  const auto too_many = render_panel_grid(layout, seven);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(to_string(too_many.error()), "panel count 7 exceeds layout capacity 6");

  std::vector<MapRenderRequest> four(4, small_request());
  four[2].width = 1100;
  four[2].height = 850;
  const auto mismatch = render_panel_grid(layout, four);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(to_string(mismatch.error()), "panel 2 had size 1100x850, expected 160x120");

  four[2] = small_request();
  four[3].contours.push_back({std::vector<float>(1), {1.0}, {}});
  const auto bad = render_panel_grid(layout, four);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), VelmoraRenderErrorKind::LayerShapeMismatch);

  four.pop_back();
  const auto composed = render_panel_grid(layout, four);
  ASSERT_TRUE(composed.has_value());
  EXPECT_EQ(composed->width, 480u);
  EXPECT_EQ(composed->height, 240u);
  const auto single = MapRenderer::render_image(four[0]);
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(composed->pixel(160 + 80, 60), single->pixel(80, 60));
  EXPECT_EQ(composed->pixel(400, 200), layout.background);  // an empty cell
}

}  // namespace
}  // namespace velmora_render
