/*
 * Turns the projected-map report records into JSON text and defines the JSON layouts for those
 * records. Each of the four serialize_pretty overloads goes through write_report, which calls the
 * core JSON writer and turns a writer failure into a runtime ProjectedError. The Codec specs list
 * each record's fields one by one. The basemap-overlay and map-render reports reuse the geometry
 * report's field list by lifting each field through a member pointer, so the geometry members
 * appear flat inside the outer object. The points, rings, role and overlay-list fields have
 * write-only codecs: reading them fails with a "written only" message, so those records can be
 * written but not read back.
 */
#include "velmora_projected/reports.hpp"

#include "velmora_render/map/request_json.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_projected {
namespace {

template <class Report>
tl::expected<std::string, ProjectedError> write_report(const Report& report) {
  // The JSON text comes from the core codec for Report, which uses the Codec<...>::spec()
  // definitions in the second half of this file.
  auto text = velmora_core::json::write_text(report);
  // The writer's error is reduced to its text, so callers only ever see a ProjectedError of the
  // runtime kind.
  if (!text) return tl::unexpected(ProjectedError::runtime(text.error().to_string()));
  return std::move(*text);
}

}  // namespace

// Each overload only forwards to write_report, so all four report types share one error mapping.
tl::expected<std::string, ProjectedError> serialize_pretty(const ProjectedProjectionDescription& report) {
  return write_report(report);
}
tl::expected<std::string, ProjectedError> serialize_pretty(const ProjectedGeometryMetadata& report) {
  return write_report(report);
}
tl::expected<std::string, ProjectedError> serialize_pretty(const ProjectedBasemapOverlayMetadata& report) {
  return write_report(report);
}
tl::expected<std::string, ProjectedError> serialize_pretty(const ProjectedMapRenderMetadata& report) {
  return write_report(report);
}

}  // namespace velmora_projected

namespace velmora_core::json {

using namespace velmora_projected;  // NOLINT: the records of this file
using velmora_render::ProjectedLineOverlay;
using velmora_render::ProjectedPoint;
using velmora_render::ProjectedPolygonFill;

namespace {

// Each point becomes a two-number array, so {(1.5, 2), (3, 4)} is written as [[1.5,2],[3,4]]; an
// empty vector is written as [].
void write_points(Writer& w, const std::vector<ProjectedPoint>& points) {
  w.begin_array();
  for (const auto& [x, y] : points) {
    w.begin_array();
    w.number(x);
    w.number(y);
    w.end_array();
  }
  w.end_array();
}

// Makes the reader fail at its current place with a message naming the field, for example "field
// `points` is written only", and returns whatever fail_here returns for that failure.
bool written_only(Reader& r, std::string_view name) {
  return r.fail_here("field `" + std::string(name) + "` is written only");
}

// {"points": [[x, y], ...], "color", "width", "role"}.
const RecordSpec<ProjectedLineOverlay>& line_spec() {
  // A function-local static is built once, on the first call, and C++ makes that first
  // initialization thread-safe; the returned reference stays valid for the rest of the program.
  // Points and role need custom fields because the points are written as nested arrays and the
  // role is written through its name from line_role_name.
  static const RecordSpec<ProjectedLineOverlay> spec{
      "ProjectedLineOverlay",
      {
          custom_field<ProjectedLineOverlay>(
              "points", [](Reader& r, ProjectedLineOverlay&) { return written_only(r, "points"); },
              [](Writer& w, const ProjectedLineOverlay& line) { write_points(w, line.points); }),
          field("color", &ProjectedLineOverlay::color),
          field("width", &ProjectedLineOverlay::width),
          custom_field<ProjectedLineOverlay>(
              "role", [](Reader& r, ProjectedLineOverlay&) { return written_only(r, "role"); },
              [](Writer& w, const ProjectedLineOverlay& line) { w.string(velmora_render::line_role_name(line.role)); }),
      }};
  return spec;
}

// {"rings": [[[x, y], ...], ...], "color", "role"}.
const RecordSpec<ProjectedPolygonFill>& fill_spec() {
  // Rings nest one level deeper than line points: an array of rings, where each ring is an array
  // of [x, y] pairs.
  static const RecordSpec<ProjectedPolygonFill> spec{
      "ProjectedPolygonFill",
      {
          custom_field<ProjectedPolygonFill>(
              "rings", [](Reader& r, ProjectedPolygonFill&) { return written_only(r, "rings"); },
              [](Writer& w, const ProjectedPolygonFill& fill) {
                w.begin_array();
                // Each ring is written by write_points; a fill with no rings gives "rings": [].
                for (const auto& ring : fill.rings) write_points(w, ring);
                w.end_array();
              }),
          field("color", &ProjectedPolygonFill::color),
          custom_field<ProjectedPolygonFill>(
              "role", [](Reader& r, ProjectedPolygonFill&) { return written_only(r, "role"); },
              [](Writer& w, const ProjectedPolygonFill& fill) {
                // The role is written as the name that polygon_role_name returns, not as a number.
                w.string(velmora_render::polygon_role_name(fill.role));
              }),
      }};
  return spec;
}

// These wrappers have the plain function-pointer signature that written_list's write_item
// parameter expects.
void write_line(Writer& w, const ProjectedLineOverlay& line) { write_record(w, line, line_spec()); }
void write_fill(Writer& w, const ProjectedPolygonFill& fill) { write_record(w, fill, fill_spec()); }

// A list member written by `write_item` and left out when absent; reading it is refused.
template <class R, class T>
FieldDef<R> written_list(std::string_view name, std::optional<std::vector<T>> R::*member,
                         void (*write_item)(Writer&, const T&)) {
  // The reader side refuses the field by name. The writer side dereferences the optional, so it
  // depends on the field being skipped when the optional is empty.
  auto f = custom_field<R>(
      name, [name](Reader& r, R&) { return written_only(r, name); },
      [member, write_item](Writer& w, const R& rec) {
        // An optional that holds an empty vector is still written, as []; only an absent optional
        // leaves the field out.
        w.begin_array();
        for (const auto& item : *(rec.*member)) write_item(w, item);
        w.end_array();
      },
      {.skip_if_none = true});
  // With skip_if_none set, this test is what tells the writer the list is absent. It returns true
  // for an empty optional, which keeps the dereference above from being reached.
  f.is_none = [member](const R& rec) { return !(rec.*member).has_value(); };
  return f;
}

// The geometry report's members from grid_shape to projected_corners, as members of a report
// that holds the geometry record.
template <class R>
void add_geometry_body(RecordSpec<R>& spec, ProjectedGeometryMetadata R::*geometry) {
  // Walks the geometry spec in its declared order and skips kind, schema_version and
  // projected_domain. The outer reports place kind and schema_version first themselves, and they
  // never include projected_domain. What gets appended is grid_shape, pixel_bounds, data_extent,
  // valid_data_extent, projection_info, projection, extents, layout and projected_corners, each
  // lifted so it reads through the outer record's geometry member.
  for (const auto& f : Codec<ProjectedGeometryMetadata>::spec().fields) {
    if (f.name == "kind" || f.name == "schema_version" || f.name == "projected_domain") continue;
    spec.fields.push_back(lift_field(geometry, f));
  }
}

// Looks up one geometry field by name and lifts it onto the outer record.
template <class R>
FieldDef<R> geometry_field(ProjectedGeometryMetadata R::*geometry, std::string_view name) {
  for (const auto& f : Codec<ProjectedGeometryMetadata>::spec().fields)
    if (f.name == name) return lift_field(geometry, f);
  // If no field has that name, a default-constructed FieldDef comes back. The callers in this file
  // only pass "kind" and "schema_version", and both exist in the geometry spec.
  return {};
}

}  // namespace

const RecordSpec<GridShape>& Codec<GridShape>::spec() {
  static const RecordSpec<GridShape> spec{"GridShape",
                                          {
                                              field("ny", &GridShape::ny),
                                              field("nx", &GridShape::nx),
                                          }};
  return spec;
}

const RecordSpec<PixelBounds>& Codec<PixelBounds>::spec() {
  static const RecordSpec<PixelBounds> spec{"PixelBounds",
                                            {
                                                field("x_start", &PixelBounds::x_start),
                                                field("y_start", &PixelBounds::y_start),
                                                field("x_end", &PixelBounds::x_end),
                                                field("y_end", &PixelBounds::y_end),
                                            }};
  return spec;
}

const RecordSpec<ExtentBox>& Codec<ExtentBox>::spec() {
  static const RecordSpec<ExtentBox> spec{"ExtentBox",
                                          {
                                              field("x_min", &ExtentBox::x_min),
                                              field("x_max", &ExtentBox::x_max),
                                              field("y_min", &ExtentBox::y_min),
                                              field("y_max", &ExtentBox::y_max),
                                          }};
  return spec;
}

const RecordSpec<ProjectionInfo>& Codec<ProjectionInfo>::spec() {
  static const RecordSpec<ProjectionInfo> spec{"ProjectionInfo",
                                               {
                                                   field("map_proj", &ProjectionInfo::map_proj),
                                                   field("kind", &ProjectionInfo::kind),
                                                   field("earth_radius_m", &ProjectionInfo::earth_radius_m),
                                                   field("parameters", &ProjectionInfo::parameters),
                                                   field("projected_crs", &ProjectionInfo::projected_crs),
                                               }};
  return spec;
}

const RecordSpec<ReportExtents>& Codec<ReportExtents>::spec() {
  static const RecordSpec<ReportExtents> spec{"ReportExtents",
                                              {
                                                  field("padded", &ReportExtents::padded),
                                                  field("valid", &ReportExtents::valid),
                                              }};
  return spec;
}

const RecordSpec<ReportLayout>& Codec<ReportLayout>::spec() {
  static const RecordSpec<ReportLayout> spec{"ReportLayout",
                                             {
                                                 field("width", &ReportLayout::width),
                                                 field("height", &ReportLayout::height),
                                                 field("colorbar", &ReportLayout::colorbar),
                                                 field("has_title", &ReportLayout::has_title),
                                                 field("visual_mode", &ReportLayout::visual_mode),
                                                 field("crop_top", &ReportLayout::crop_top),
                                                 field("pixel_bounds", &ReportLayout::pixel_bounds),
                                             }};
  return spec;
}

const RecordSpec<ProjectedCorner>& Codec<ProjectedCorner>::spec() {
  static const RecordSpec<ProjectedCorner> spec{"ProjectedCorner",
                                                {
                                                    field("index", &ProjectedCorner::index),
                                                    field("grid_corner", &ProjectedCorner::grid_corner),
                                                    field("lat", &ProjectedCorner::lat),
                                                    field("lon", &ProjectedCorner::lon),
                                                    field("x", &ProjectedCorner::x),
                                                    field("y", &ProjectedCorner::y),
                                                }};
  return spec;
}

const RecordSpec<ProjectedDomainReport>& Codec<ProjectedDomainReport>::spec() {
  static const RecordSpec<ProjectedDomainReport> spec{"ProjectedDomainReport",
                                                      {
                                                          field("x", &ProjectedDomainReport::x),
                                                          field("y", &ProjectedDomainReport::y),
                                                          field("extent", &ProjectedDomainReport::extent),
                                                      }};
  return spec;
}

// Three fields of this spec are treated specially by add_geometry_body: it skips kind,
// schema_version and projected_domain when building the overlay and render reports.
const RecordSpec<ProjectedGeometryMetadata>& Codec<ProjectedGeometryMetadata>::spec() {
  using G = ProjectedGeometryMetadata;
  static const RecordSpec<G> spec{"ProjectedGeometryMetadata",
                                  {
                                      field("kind", &G::kind),
                                      field("schema_version", &G::schema_version),
                                      field("grid_shape", &G::grid_shape),
                                      field("pixel_bounds", &G::pixel_bounds),
                                      field("data_extent", &G::data_extent),
                                      field("valid_data_extent", &G::valid_data_extent),
                                      field("projection_info", &G::projection_info),
                                      field("projection", &G::projection),
                                      field("extents", &G::extents),
                                      field("layout", &G::layout),
                                      field("projected_corners", &G::projected_corners),
                                      field("projected_domain", &G::projected_domain, {.skip_if_none = true}),
                                  }};
  return spec;
}

const RecordSpec<ProjectedProjectionDescription>& Codec<ProjectedProjectionDescription>::spec() {
  using P = ProjectedProjectionDescription;
  // The projection description carries only kind, schema_version, projection_info and projection;
  // there is no grid, layout or corner data.
  static const RecordSpec<P> spec{"ProjectedProjectionDescription",
                                  {
                                      field("kind", &P::kind),
                                      field("schema_version", &P::schema_version),
                                      field("projection_info", &P::projection_info),
                                      field("projection", &P::projection),
                                  }};
  return spec;
}

const RecordSpec<OverlayCounts>& Codec<OverlayCounts>::spec() {
  static const RecordSpec<OverlayCounts> spec{"OverlayCounts",
                                              {
                                                  field("line_overlays", &OverlayCounts::line_overlays),
                                                  field("line_points", &OverlayCounts::line_points),
                                                  field("polygon_fills", &OverlayCounts::polygon_fills),
                                                  field("polygon_rings", &OverlayCounts::polygon_rings),
                                                  field("polygon_points", &OverlayCounts::polygon_points),
                                              }};
  return spec;
}

const RecordSpec<ProjectedBasemapOverlayMetadata>& Codec<ProjectedBasemapOverlayMetadata>::spec() {
  using O = ProjectedBasemapOverlayMetadata;
  // The spec is built inside an immediately invoked lambda because fields are appended after the
  // initializer list. The final field order is kind, schema_version, basemap_style, the nine
  // geometry-body fields, counts, line_overlays, then polygon_fills.
  static const RecordSpec<O> spec = [] {
    RecordSpec<O> out{"ProjectedBasemapOverlayMetadata",
                      {
                          geometry_field(&O::geometry, "kind"),
                          geometry_field(&O::geometry, "schema_version"),
                          field("basemap_style", &O::basemap_style),
                      }};
    add_geometry_body(out, &O::geometry);
    out.fields.push_back(field("counts", &O::counts));
    // Each overlay list is written record by record through write_line or write_fill, and the
    // whole field is left out when its optional is empty.
    out.fields.push_back(written_list(std::string_view("line_overlays"), &O::line_overlays, &write_line));
    out.fields.push_back(written_list(std::string_view("polygon_fills"), &O::polygon_fills, &write_fill));
    return out;
  }();
  return spec;
}

const RecordSpec<RenderLayers>& Codec<RenderLayers>::spec() {
  static const RecordSpec<RenderLayers> spec{"RenderLayers",
                                             {
                                                 field("basemap_style", &RenderLayers::basemap_style),
                                                 field("contours", &RenderLayers::contours),
                                                 field("overlay_fill", &RenderLayers::overlay_fill),
                                                 field("wind_barbs", &RenderLayers::wind_barbs),
                                             }};
  return spec;
}

const RecordSpec<ProjectedMapRenderMetadata>& Codec<ProjectedMapRenderMetadata>::spec() {
  using M = ProjectedMapRenderMetadata;
  // Built the same way as the overlay report: kind, schema_version, output_path, then the
  // geometry-body fields, then layers last.
  static const RecordSpec<M> spec = [] {
    RecordSpec<M> out{"ProjectedMapRenderMetadata",
                      {
                          geometry_field(&M::geometry, "kind"),
                          geometry_field(&M::geometry, "schema_version"),
                          field("output_path", &M::output_path),
                      }};
    add_geometry_body(out, &M::geometry);
    out.fields.push_back(field("layers", &M::layers));
    return out;
  }();
  return spec;
}

}  // namespace velmora_core::json
