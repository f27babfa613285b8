// Native product tokens per bundle kind.

#include <gtest/gtest.h>

#include "velmora_models/bundle_products.hpp"

namespace velmora_models {
namespace {

using velmora_core::CanonicalBundleDescriptor;
using velmora_core::ModelId;

// The expected product token for each of the three canonical bundle kinds of one model.
struct BundleCase {
  ModelId model;
  const char* surface;
  const char* pressure;
  const char* native;
};

// Most models use one token for all three kinds, but some split them: HRRR uses sfc, prs and nat,
// and NAM uses awip12 only for native. AI-GFS, RRFS-A and the fire-weather nest reuse the surface
// token for native, while the RRFS public and WRF rows reuse the pressure token.
TEST(DefaultCanonicalBundleProduct, Table) {
  const BundleCase cases[] = {
      {ModelId::Hrrr, "sfc", "prs", "nat"},
      {ModelId::HrrrAk, "sfc", "prs", "nat"},
      {ModelId::Gfs, "pgrb2.0p25", "pgrb2.0p25", "pgrb2.0p25"},
      {ModelId::Gdas, "pgrb2.0p25", "pgrb2.0p25", "pgrb2.0p25"},
      {ModelId::Gefs, "pgrb2ap5/gec00", "pgrb2ap5/gec00", "pgrb2ap5/gec00"},
      {ModelId::Aigfs, "sfc", "pres", "sfc"},
      {ModelId::Aigefs, "sfc/avg", "pres/avg", "sfc/avg"},
      {ModelId::Hgefs, "sfc/avg", "pres/avg", "sfc/avg"},
      {ModelId::EcmwfOpenData, "oper", "oper", "oper"},
      {ModelId::Aifs, "oper", "oper", "oper"},
      {ModelId::Rap, "awp130pgrb", "awp130pgrb", "awp130pgrb"},
      {ModelId::Nam, "awip3d", "awip3d", "awip12"},
      {ModelId::Hiresw, "arw_2p5km/conus", "arw_2p5km/conus", "arw_2p5km/conus"},
      {ModelId::Href, "ensprod/conus/sprd", "ensprod/conus/sprd", "ensprod/conus/sprd"},
      {ModelId::Sref, "ensprod/pgrb212/mean_3hrly", "ensprod/pgrb212/mean_3hrly", "ensprod/pgrb212/mean_3hrly"},
      {ModelId::Rtma, "2dvaranl_ndfd", "2dvaranl_ndfd", "2dvaranl_ndfd"},
      {ModelId::Urma, "2dvaranl_ndfd", "2dvaranl_ndfd", "2dvaranl_ndfd"},
      {ModelId::Nbm, "core/co", "core/co", "core/co"},
      {ModelId::RrfsA, "nat-na", "prs-na", "nat-na"},
      {ModelId::RrfsPublic, "2dfld-conus", "prs-conus", "prs-conus"},
      {ModelId::Refs, "mean-conus", "mean-conus", "mean-conus"},
      {ModelId::RrfsFireWx, "2dfld-firewx", "prs-firewx", "2dfld-firewx"},
      {ModelId::WrfGdex, "d612005-hist2d", "d612005-hist3d", "d612005-hist3d"},
  };
  // The table size must equal the model count at compile time, so a model added without a row
  // stops the build.
  static_assert(std::size(cases) == velmora_core::kModelCount);
  for (const BundleCase& c : cases) {
    // The trace names the model slug, so a failed expectation shows which row it came from.
    SCOPED_TRACE(std::string(velmora_core::slug(c.model)));
    EXPECT_EQ(default_canonical_bundle_product(c.model, CanonicalBundleDescriptor::SurfaceAnalysis), c.surface);
    EXPECT_EQ(default_canonical_bundle_product(c.model, CanonicalBundleDescriptor::PressureAnalysis), c.pressure);
    EXPECT_EQ(default_canonical_bundle_product(c.model, CanonicalBundleDescriptor::NativeAnalysis), c.native);
  }
}

}  // namespace
}  // namespace velmora_models
