/*
 * Gives each CanonicalBundleDescriptor a lowercase slug and a variant name, and joins the fields
 * of a CanonicalBundleId into one text key.
 */
#include "velmora_core/bundle.hpp"

#include "velmora_core/text.hpp"

namespace velmora_core {

std::string_view slug(CanonicalBundleDescriptor bundle) {
  switch (bundle) {
    case CanonicalBundleDescriptor::SurfaceAnalysis: return "surface_analysis";
    case CanonicalBundleDescriptor::PressureAnalysis: return "pressure_analysis";
    case CanonicalBundleDescriptor::NativeAnalysis: return "native_analysis";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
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

// Builds bundle slug, '@', model slug, ':', date, hour, "z+f", forecast hour, ':', product; for
// example hour 6 and forecast hour 12 appear as 06 and 012 after zero_pad.
std::string to_string(const CanonicalBundleId& id) {
  std::string text(slug(id.bundle));
  text += '@';
  text += slug(id.model);
  text += ':';
  text += id.date_yyyymmdd;
  text += text::zero_pad(id.hour_utc, 2);
  text += "z+f";
  text += text::zero_pad(id.forecast_hour, 3);
  text += ':';
  text += id.native_product;
  return text;
}

}  // namespace velmora_core
