// text_probe: the text module seen from outside one process. Reads a JSON array of requests on
// stdin and prints a JSON array of results in the same order.
//
//   {"op": "faces"}  -> which faces the process loaded: {"regular": face|null, "bold": face|null},
//                       face = {family, style, embedded, ascender, descender, line_gap,
//                       units_per_em}
//   {"op": "measure", "text", "step", "bold", "factor"}
//                    -> {width, line_height, pixel_size, scale, glyphs: [{glyph, x, advance,
//                       has_box, left, top, right, bottom}]} (layout from (0, scaled ascent))
//   {"op": "draw", "text", "step", "bold", "factor", "x", "y", "colour": [r,g,b,a],
//    "width", "height", "background": [r,g,b,a], "out"}
//                    -> draws with draw_text_inner and writes the canvas as raw RGBA to "out"
//   {"op": "bitmap_draw", ... as draw but "block" instead of step/bold/factor}
//                    -> the same with the bitmap font
//   {"op": "threads", "count", "text"}
//                    -> "count" threads released together measure and draw the text (regular
//                       and bold); {"same": true} when every thread got the same widths and
//                       pixels. As the first request it exercises the faces' first use.

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "canvas/text_layout.hpp"
#include "velmora_render/canvas/bitmap_font.hpp"
#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/fonts.hpp"
#include "velmora_render/canvas/text.hpp"

using nlohmann::json;
namespace text = velmora_render::text;

namespace {

json face_info(const std::optional<text::FontFace>& face) {
  if (!face) return nullptr;
  return {{"family", face->family_name()},       {"style", face->style_name()},    {"embedded", face->is_embedded()},
          {"ascender", face->ascender()},        {"descender", face->descender()}, {"line_gap", face->line_gap()},
          {"units_per_em", face->units_per_em()}};
}

velmora_render::Rgba rgba(const json& j) {
  return {j.at(0).get<std::uint8_t>(), j.at(1).get<std::uint8_t>(), j.at(2).get<std::uint8_t>(),
          j.at(3).get<std::uint8_t>()};
}

json measure(const json& req) {
  const std::string s = req.at("text").get<std::string>();
  const auto step = req.at("step").get<std::uint32_t>();
  const bool bold = req.at("bold").get<bool>();
  const float factor = req.at("factor").get<float>();
  json out = {{"width", text::measure_text(s, step, bold, factor)},
              {"line_height", text::line_height(step, bold, factor)},
              {"pixel_size", text::font_pixel_size(step == 0 ? 1 : step, bold, factor)}};
  const text::Fonts& fonts = text::fonts();
  const text::FontFace* face = bold && fonts.bold ? &*fonts.bold : fonts.regular ? &*fonts.regular : nullptr;
  if (face != nullptr) {
    const float p = text::font_pixel_size(step == 0 ? 1 : step, bold, factor);
    const double k = text::face_scale(*face, p);
    out["scale"] = k;
    json glyphs = json::array();
    for (const auto& g : text::lay_out_line(*face, s, p, 0.0, static_cast<double>(face->ascender()) * k)) {
      glyphs.push_back({{"glyph", g.glyph},
                        {"x", g.x},
                        {"advance", g.advance},
                        {"has_box", g.has_box},
                        {"left", g.left},
                        {"top", g.top},
                        {"right", g.right},
                        {"bottom", g.bottom}});
    }
    out["glyphs"] = glyphs;
  }
  return out;
}

json draw(const json& req, bool bitmap) {
  velmora_render::Canvas canvas(req.at("width").get<std::uint32_t>(), req.at("height").get<std::uint32_t>(),
                                rgba(req.at("background")));
  const std::string s = req.at("text").get<std::string>();
  const auto x = req.at("x").get<std::int32_t>();
  const auto y = req.at("y").get<std::int32_t>();
  if (bitmap) {
    text::draw_bitmap_text(canvas, s, x, y, rgba(req.at("colour")), req.at("block").get<std::uint32_t>());
  } else {
    text::draw_text_inner(canvas, s, x, y, rgba(req.at("colour")), req.at("step").get<std::uint32_t>(),
                          req.at("bold").get<bool>(), req.at("factor").get<float>());
  }
  std::ofstream file(req.at("out").get<std::string>(), std::ios::binary);
  file.write(reinterpret_cast<const char*>(canvas.rgba.data()), static_cast<std::streamsize>(canvas.rgba.size()));
  return {{"ok", static_cast<bool>(file)}};
}

struct ThreadResult {
  std::uint32_t width = 0;
  std::uint32_t bold_width = 0;
  velmora_render::Canvas canvas;
  bool operator==(const ThreadResult&) const = default;
};

json threads(const json& req) {
  const auto count = req.at("count").get<std::size_t>();
  const std::string s = req.at("text").get<std::string>();
  std::vector<ThreadResult> results(count);
  std::atomic<std::size_t> ready{0};
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < count; ++i) {
      workers.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < count) std::this_thread::yield();
        ThreadResult& r = results[i];
        r.canvas = velmora_render::Canvas(200, 40, velmora_render::Rgba{255, 255, 255, 255});
        for (int round = 0; round < 20; ++round) {
          r.width = text::measure_text(s, 2, false, 1.0f);
          r.bold_width = text::measure_text(s, 2, true, 1.0f);
          text::draw_text_inner(r.canvas, s, 2, 2, velmora_render::Rgba{0, 0, 0, 255}, 2, round % 2 == 0, 1.0f);
        }
      });
    }
  }
  bool same = true;
  for (const auto& r : results) same = same && r == results.front();
  return {{"same", same}, {"width", results.front().width}};
}

}  // namespace

int main() {
  try {
    const json requests = json::parse(std::cin);
    json results = json::array();
    for (const json& req : requests) {
      const std::string op = req.at("op").get<std::string>();
      if (op == "faces") {
        const text::Fonts& fonts = text::fonts();
        results.push_back({{"regular", face_info(fonts.regular)}, {"bold", face_info(fonts.bold)}});
      } else if (op == "measure") {
        results.push_back(measure(req));
      } else if (op == "threads") {
        results.push_back(threads(req));
      } else if (op == "draw" || op == "bitmap_draw") {
        results.push_back(draw(req, op == "bitmap_draw"));
      } else {
        results.push_back({{"error", "unknown op " + op}});
      }
    }
    std::cout << results.dump() << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "text_probe: " << e.what() << '\n';
    return 1;
  }
}
