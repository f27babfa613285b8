#include "velmora_core/bundle.hpp"

#include <cstdio>

namespace velmora_core {

std::string_view slug(CanonicalBundleDescriptor bundle) {
  switch (bundle) {
    case CanonicalBundleDescriptor::SurfaceAnalysis: return "surface_analysis";
    case CanonicalBundleDescriptor::PressureAnalysis: return "pressure_analysis";
    case CanonicalBundleDescriptor::NativeAnalysis: return "native_analysis";
  }
  return "?";
}

std::string_view variant_name(CanonicalBundleDescriptor bundle) {
  switch (bundle) {
    case CanonicalBundleDescriptor::SurfaceAnalysis: return "SurfaceAnalysis";
    case CanonicalBundleDescriptor::PressureAnalysis: return "PressureAnalysis";
    case CanonicalBundleDescriptor::NativeAnalysis: return "NativeAnalysis";
  }
  return "?";
}

std::string to_string(const CanonicalBundleId& id) {
  char hours[32];
  std::snprintf(hours, sizeof hours, "%02uz+f%03u", static_cast<unsigned>(id.hour_utc),
                static_cast<unsigned>(id.forecast_hour));
  std::string text(slug(id.bundle));
  text += '@';
  text += slug(id.model);
  text += ':';
  text += id.date_yyyymmdd;
  text += hours;
  text += ':';
  text += id.native_product;
  return text;
}

}  // namespace velmora_core
