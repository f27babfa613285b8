// Writes test canvases as PNG in every compression mode, with each canvas's raw RGBA bytes
// beside it, for tests/python/test_render_png.py (Pillow, pngcheck, zlib).
//
//   render_png_tool OUTDIR
// Files: OUTDIR/{scene}.rgba and OUTDIR/{scene}-{mode}.png; one JSON line per PNG on stdout:
//   {"scene": "...", "mode": "fast", "width": W, "height": H, "png": "...", "rgba": "..."}
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/grid_bounds.hpp"
#include "velmora_render/canvas/png.hpp"

namespace {

using namespace velmora_render;

// Every byte value, alpha included: a small xorshift generator.
Canvas noise(std::uint32_t w, std::uint32_t h) {
  Canvas c(w, h);
  std::uint32_t s = 2463534242u;
  for (auto& byte : c.rgba) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    byte = static_cast<std::uint8_t>(s >> 24);
  }
  return c;
}

Canvas gradient(std::uint32_t w, std::uint32_t h) {
  Canvas c(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      c.set_pixel(x, y,
                  Rgba{static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1)),
                       static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1)), 90,
                       static_cast<std::uint8_t>(255 - (x + y) % 64)});
  return c;
}

// A map-like canvas: antialiased polylines, discs, rings and the grid outline over a pale
// background, opaque and translucent colours.
Canvas scene() {
  Canvas c(480, 320, Rgba{246, 244, 238, 255});
  draw::draw_circle_fill_aa(c, Rgba{186, 212, 235, 255}, 240.0, 160.0, 118.4);
  draw::draw_circle_stroke_aa(c, Rgba{40, 70, 120, 255}, 3, 240.0, 160.0, 118.4);
  std::vector<std::pair<double, double>> wave;
  for (int i = 0; i <= 60; ++i) {
    const double x = 20.0 + i * 7.4;
    wave.emplace_back(x, 160.0 + 55.0 * std::sin(i * 0.21));
  }
  draw::draw_polyline_aa(c, wave, Rgba{200, 30, 40, 255}, 3);
  draw::draw_polyline_aa(c, wave, Rgba{255, 255, 255, 140}, 1);
  for (int i = 0; i < 9; ++i) {
    const double a = i * 0.698;
    draw::draw_circle_fill_aa(c, Rgba{20, 130, 60, 200}, 240.0 + 80.0 * std::cos(a), 160.0 + 80.0 * std::sin(a),
                              4.0 + i * 1.3);
    draw::draw_circle_stroke_aa(c, Rgba{0, 0, 0, 255}, 1, 240.0 + 80.0 * std::cos(a), 160.0 + 80.0 * std::sin(a),
                                6.5 + i * 1.3);
  }
  for (std::uint32_t w = 0; w <= 6; ++w)
    draw::draw_line_aa_width(c, Rgba{60, 60, 60, 255}, w, 30.0 + w * 12.5, 290.0, 80.0 + w * 12.5, 230.3);
  draw::draw_line_aa_width(c, Rgba{250, 180, 0, 255}, 9, -40.0, 20.0, 520.0, 60.0);  // clipped at both sides
  draw::draw_circle_fill_aa(c, Rgba{120, 0, 160, 160}, 478.0, 318.0, 30.0);          // over the corner
  draw_visible_projected_grid_bounds(c, Rgba{30, 30, 30, 255}, 2, 10.5, 469.5, 8.25, 311.75);
  return c;
}

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_png_tool OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<std::pair<std::string, Canvas>> scenes = {
      {"scene", scene()},
      {"noise", noise(37, 23)},
      {"gradient", gradient(300, 7)},
      {"one_pixel", noise(1, 1)},
      {"tall", gradient(3, 200)},
      // Noise barely compresses: its image data spans more than one IDAT chunk.
      {"large_noise", noise(400, 300)},
  };
  const std::pair<const char*, PngCompression> modes[] = {{"default", PngCompression::Default},
                                                          {"fast", PngCompression::Fast},
                                                          {"fastest", PngCompression::Fastest},
                                                          {"fast_adaptive", PngCompression::FastAdaptive}};
  for (const auto& [name, canvas] : scenes) {
    const std::string raw = dir + "/" + name + ".rgba";
    if (!write_file(raw, canvas.rgba.data(), canvas.rgba.size())) return 1;
    for (const auto& [mode_name, mode] : modes) {
      auto png = encode_rgba_png_profile_with_options(canvas, {mode});
      if (!png) {
        std::fprintf(stderr, "%s\n", std::string(png.error().message()).c_str());
        return 1;
      }
      const std::string path = dir + "/" + name + "-" + mode_name + ".png";
      if (!write_file(path, png->bytes.data(), png->bytes.size())) return 1;
      std::printf(
          "{\"scene\": \"%s\", \"mode\": \"%s\", \"width\": %u, \"height\": %u, \"png\": \"%s\", "
          "\"rgba\": \"%s\"}\n",
          name.c_str(), mode_name, canvas.width, canvas.height, path.c_str(), raw.c_str());
    }
  }
  return 0;
}
