// Native product token of each bundle kind per model.

#include "velmora_models/bundle_products.hpp"

#include "velmora_models/catalogue.hpp"

namespace velmora_models {

using velmora_core::CanonicalBundleDescriptor;

// Each model either maps the three bundle kinds to three tokens through pick or returns one token
// for every kind. Several models reuse one file for two kinds: Nam gives "awip3d" for surface and
// pressure and "awip12" for native. The switch names every model, so the catalogue's
// default_product is reached only for a value that names no listed model.
std::string_view default_canonical_bundle_product(ModelId model, CanonicalBundleDescriptor bundle) noexcept {
  using B = CanonicalBundleDescriptor;
  // surface, pressure, native
  auto pick = [bundle](std::string_view surface, std::string_view pressure, std::string_view native) {
    switch (bundle) {
      case B::SurfaceAnalysis: return surface;
      case B::PressureAnalysis: return pressure;
      case B::NativeAnalysis: return native;
    }
    // A bundle value outside the three analysis kinds falls back to the surface token.
    return surface;
  };
  switch (model) {
    case ModelId::Hrrr:
    case ModelId::HrrrAk: return pick("sfc", "prs", "nat");
    case ModelId::Gfs:
    case ModelId::Gdas: return "pgrb2.0p25";
    case ModelId::Gefs: return "pgrb2ap5/gec00";
    // Native reads from the surface file here, so a native bundle for Aigfs fetches the same token
    // as a surface bundle.
    case ModelId::Aigfs: return pick("sfc", "pres", "sfc");
    case ModelId::Aigefs:
    case ModelId::Hgefs: return pick("sfc/avg", "pres/avg", "sfc/avg");
    case ModelId::EcmwfOpenData:
    case ModelId::Aifs: return "oper";
    case ModelId::Rap: return "awp130pgrb";
    case ModelId::Nam: return pick("awip3d", "awip3d", "awip12");
    case ModelId::Hiresw: return "arw_2p5km/conus";
    case ModelId::Href: return "ensprod/conus/sprd";
    case ModelId::Sref: return "ensprod/pgrb212/mean_3hrly";
    case ModelId::Rtma:
    case ModelId::Urma: return "2dvaranl_ndfd";
    case ModelId::Nbm: return "core/co";
    case ModelId::RrfsA: return pick("nat-na", "prs-na", "nat-na");
    case ModelId::RrfsPublic: return pick("2dfld-conus", "prs-conus", "prs-conus");
    case ModelId::Refs: return "mean-conus";
    case ModelId::RrfsFireWx: return pick("2dfld-firewx", "prs-firewx", "2dfld-firewx");
    case ModelId::WrfGdex: return pick("d612005-hist2d", "d612005-hist3d", "d612005-hist3d");
  }
  return model_spec(model).default_product;
}

}  // namespace velmora_models
