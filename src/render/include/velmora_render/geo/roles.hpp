#pragma once
// What a basemap or overlay line or polygon is, and how one line is drawn: the roles the
// presentation (style.hpp) styles lines and polygons by, and the narrow view of the
// presentation that the geometry and line layers draw with.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora_render/canvas/color.hpp"

namespace velmora_render {

// What a basemap or overlay line is; the presentation styles it by this role.
enum class LineRole : std::uint8_t {
  Coast = 0,          // coastlines
  Lake = 1,           // lake shores
  International = 2,  // country borders
  State = 3,          // state and province borders
  County = 4,         // county lines
  Generic = 5,        // keeps its own colour: graticule lines, isolines
};
inline constexpr std::size_t kLineRoleCount = 6;

// What a basemap or overlay polygon is; Generic keeps its own colour (filled contour bands).
enum class PolygonRole : std::uint8_t { Ocean = 0, Land = 1, Lake = 2, Generic = 3 };
inline constexpr std::size_t kPolygonRoleCount = 4;

// The names reports use: "coast", "lake", "international", "state", "county", "generic" and
// "ocean", "land", "lake", "generic".
std::string_view line_role_name(LineRole role) noexcept;
std::string_view polygon_role_name(PolygonRole role) noexcept;

// How one line is drawn; a style that is not visible is not drawn.
struct LineworkStyle {
  Rgba color;
  std::uint32_t width = 0;  // pixels
  bool visible = true;
  bool operator==(const LineworkStyle&) const = default;
};

// The presentation as the drawing code below it sees it: the style of a line and the fill of a
// polygon by role. Made from any presentation with those two members (RenderPresentation),
// which it borrows for the length of the call it is passed to.
class RoleStyles {
 public:
  template <class Presentation>
  RoleStyles(const Presentation& presentation) noexcept  // NOLINT: implicit by design
      : presentation_(&presentation),
        line_([](const void* p, LineRole role, Rgba color, std::uint32_t width) {
          return static_cast<const Presentation*>(p)->linework_style(role, color, width);
        }),
        polygon_([](const void* p, PolygonRole role, Rgba own) {
          return static_cast<const Presentation*>(p)->polygon_style(role, own);
        }) {}

  LineworkStyle linework_style(LineRole role, Rgba color, std::uint32_t width) const {
    return line_(presentation_, role, color, width);
  }
  std::optional<Rgba> polygon_style(PolygonRole role, Rgba own) const { return polygon_(presentation_, role, own); }

 private:
  const void* presentation_;
  LineworkStyle (*line_)(const void*, LineRole, Rgba, std::uint32_t);
  std::optional<Rgba> (*polygon_)(const void*, PolygonRole, Rgba);
};

}  // namespace velmora_render
