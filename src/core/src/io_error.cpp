#include "velmora_core/io_error.hpp"

#include <array>

#include "velmora_core/text.hpp"

namespace velmora_io {
namespace {

constexpr std::array<const char*, kIoErrorKindCount> kVariantNames = {
    "Core",          "Model",         "Download", "Cache", "Grib", "Earth2Archive", "FieldNotFound",
    "UnsupportedStructuredSelector", "MissingGridCoordinates", "Wrf",
};
static_assert(static_cast<std::size_t>(IoErrorKind::Wrf) + 1 == kIoErrorKindCount);

}  // namespace

const char* variant_name(IoErrorKind kind) {
  auto index = static_cast<std::size_t>(kind);
  return index < kVariantNames.size() ? kVariantNames[index] : "?";
}

std::string to_string(const IoError& error) {
  const std::string empty;
  const std::string& text = error.message() ? *error.message() : empty;
  auto selector_text = [&] { return error.selector() ? velmora_core::to_string(*error.selector()) : std::string(); };
  switch (error.kind()) {
    case IoErrorKind::Core: return error.core_error() ? velmora_core::to_string(*error.core_error()) : std::string();
    case IoErrorKind::Model: return text;
    case IoErrorKind::Download: return "download client error: " + text;
    case IoErrorKind::Cache: return "cache error: " + text;
    case IoErrorKind::Grib: return "grib error: " + text;
    case IoErrorKind::Earth2Archive: return "earth2 archive error: " + text;
    case IoErrorKind::FieldNotFound: return "field '" + selector_text() + "' was not found in GRIB data";
    case IoErrorKind::UnsupportedStructuredSelector:
      return "selector '" + selector_text() + "' is not supported by structured GRIB extraction";
    case IoErrorKind::MissingGridCoordinates:
      return "grid coordinates could not be derived for selector '" + selector_text() + "'";
    case IoErrorKind::Wrf: return "wrf error: " + text;
  }
  return text;
}

std::string debug_string(const IoError& error) {
  std::string name = variant_name(error.kind());
  if (error.core_error()) return name + "(" + velmora_core::debug_string(*error.core_error()) + ")";
  if (error.selector()) return name + " { selector: " + velmora_core::debug_string(*error.selector()) + " }";
  if (error.message()) return name + "(" + velmora_core::text::quote_debug(*error.message()) + ")";
  return name;
}

}  // namespace velmora_io
