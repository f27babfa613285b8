// Reading the admin-0 countries table through shapelib: the polygon shapes (SHPOpenLL,
// SHPReadObject) and their attribute records (DBFOpenLL), record i of the one with record i of
// the other. Attribute fields are found by name in any ASCII case (Natural Earth 2.0.0 writes
// "iso_a3", later versions "ISO_A3"); only character fields give text. shapelib's error hook
// prints to standard error; ours is silent, as a missing or broken table only means "no
// countries".
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <shapefil.h>

#include "dbf_text.hpp"
#include "velmora_core/text.hpp"
#include "velmora_presentation/countries.hpp"

namespace velmora_presentation {
namespace {

namespace text = velmora_core::text;

void silent_error(const char*) {}

struct ShapeCloser {
  void operator()(SHPInfo* handle) const { SHPClose(handle); }
};
struct TableCloser {
  void operator()(DBFInfo* handle) const { DBFClose(handle); }
};
struct ObjectDestroyer {
  void operator()(SHPObject* object) const { SHPDestroyObject(object); }
};
using ShapeFile = std::unique_ptr<SHPInfo, ShapeCloser>;
using Table = std::unique_ptr<DBFInfo, TableCloser>;
using Object = std::unique_ptr<SHPObject, ObjectDestroyer>;

// The attribute fields, each list tried in order.
constexpr std::array<std::string_view, 3> kThreeLetterFields = {"ISO_A3", "ADM0_A3", "SOV_A3"};
constexpr std::array<std::string_view, 2> kTwoLetterFields = {"ISO_A2", "ISO_A2_EH"};
constexpr std::array<std::string_view, 3> kLongNameFields = {"NAME_LONG", "ADMIN", "NAME"};
constexpr std::array<std::string_view, 1> kContinentFields = {"CONTINENT"};

// The value Natural Earth writes for "no code".
constexpr std::string_view kNoValue = "-99";

// The table's character fields that carry one of `names`, in the order of `names` (absent and
// non-character fields left out).
template <std::size_t N>
std::vector<int> character_fields(DBFInfo* table, const std::array<std::string_view, N>& names) {
  std::vector<int> fields;
  const int count = DBFGetFieldCount(table);
  for (std::string_view wanted : names) {
    for (int field = 0; field < count; ++field) {
      std::array<char, XBASE_FLDNAME_LEN_READ + 1> name{};
      DBFGetFieldInfo(table, field, name.data(), nullptr, nullptr);
      if (!text::equals_ignore_ascii_case(name.data(), wanted)) continue;
      if (DBFGetNativeFieldType(table, field) == 'C') fields.push_back(field);
      break;
    }
  }
  return fields;
}

// The first usable value among `fields` of record `row`: decoded, trimmed, neither empty nor
// "-99".
std::optional<std::string> record_text(DBFInfo* table, int row, const std::vector<int>& fields,
                                       dbf_text::Encoding encoding) {
  for (int field : fields) {
    if (DBFIsAttributeNULL(table, row, field)) continue;
    const char* raw = DBFReadStringAttribute(table, row, field);
    if (raw == nullptr) continue;
    const std::string decoded = dbf_text::to_utf8(raw, encoding);
    const std::string_view value = text::trim(decoded);
    if (value.empty() || value == kNoValue) continue;
    return std::string(value);
  }
  return std::nullopt;
}

bool is_polygon(int shape_type) {
  return shape_type == SHPT_POLYGON || shape_type == SHPT_POLYGONZ || shape_type == SHPT_POLYGONM;
}

// The finite points of each part of a polygon shape that has one, in order; none for other
// shapes. The parts run from one part start to the next (starts held to the vertex list and
// to increasing order; the points before the first start belong to the first part).
std::vector<std::vector<velmora_render::LonLat>> finite_polygon_parts(const SHPObject& shape) {
  std::vector<std::vector<velmora_render::LonLat>> parts;
  if (!is_polygon(shape.nSHPType)) return parts;
  const int vertices = std::max(shape.nVertices, 0);
  std::vector<int> starts{0};
  for (int part = 1; shape.panPartStart != nullptr && part < shape.nParts; ++part)
    starts.push_back(std::clamp(shape.panPartStart[part], starts.back(), vertices));
  starts.push_back(vertices);
  for (std::size_t part = 0; part + 1 < starts.size(); ++part) {
    std::vector<velmora_render::LonLat> points;
    for (int v = starts[part]; v < starts[part + 1]; ++v) {
      if (std::isfinite(shape.padfX[v]) && std::isfinite(shape.padfY[v]))
        points.push_back({shape.padfX[v], shape.padfY[v]});
    }
    if (!points.empty()) parts.push_back(std::move(points));
  }
  return parts;
}

}  // namespace

std::vector<CountryRecord> read_country_records(const std::filesystem::path& shapefile) {
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  hooks.Error = silent_error;
  ShapeFile shapes(SHPOpenLL(shapefile.c_str(), "rb", &hooks));
  if (!shapes) return {};
  std::filesystem::path table_path = shapefile;
  table_path.replace_extension(".dbf");
  Table table(DBFOpenLL(table_path.c_str(), "rb", &hooks));
  if (!table) return {};

  const dbf_text::Encoding encoding = dbf_text::encoding_of_code_page(DBFGetCodePage(table.get()));
  const std::vector<int> three_letter = character_fields(table.get(), kThreeLetterFields);
  const std::vector<int> two_letter = character_fields(table.get(), kTwoLetterFields);
  const std::vector<int> long_name = character_fields(table.get(), kLongNameFields);
  const std::vector<int> continent = character_fields(table.get(), kContinentFields);

  int shape_count = 0;
  SHPGetInfo(shapes.get(), &shape_count, nullptr, nullptr, nullptr);
  const int row_count = DBFGetRecordCount(table.get());
  std::vector<CountryRecord> records;
  // A shape without an attribute record (or the reverse) is a record the reader cannot
  // decode: it is skipped like one.
  for (int row = 0; row < std::min(shape_count, row_count); ++row) {
    if (DBFIsRecordDeleted(table.get(), row)) continue;
    CountryRecord record;
    auto code = record_text(table.get(), row, three_letter, encoding);
    if (!code) continue;
    record.iso_a3 = std::move(*code);
    record.iso_a2 = record_text(table.get(), row, two_letter, encoding);
    auto name = record_text(table.get(), row, long_name, encoding);
    if (!name) continue;
    record.long_name = std::move(*name);
    record.continent = record_text(table.get(), row, continent, encoding);
    const Object shape(SHPReadObject(shapes.get(), row));
    if (!shape) continue;
    record.parts = finite_polygon_parts(*shape);
    if (record.parts.empty()) continue;
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace velmora_presentation
