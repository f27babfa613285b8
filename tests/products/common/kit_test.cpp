// The product kit's shared pieces: the map file names every lane and the hour run use, the
// domain-slug check, and the render-worker and crop-margin settings with each stage's default.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include <tbb/task_arena.h>

#include "../../core/models/env_guard.hpp"
#include "velmora_products/common/output_names.hpp"
#include "velmora_products/common/settings.hpp"

namespace {

namespace vc = velmora_products::common;
using velmora_core::ModelId;
using velmora_models::testing::ScopedEnv;

// Each expected name shows how map_file_name builds it: a prefix, the model slug, the date, the
// cycle unpadded with a "z" (18 gives "18z", 0 gives "0z"), the hour padded to three digits after
// "f" (6 gives "f006", while 1000 stays "f1000" and is not cut), then domain and product, and the
// suffix as given before ".png".
TEST(ProductKit, MapFileNames) {
  struct Case {
    ModelId model;
    const char* date;
    std::uint8_t cycle;
    std::uint16_t hour;
    const char* domain;
    const char* product;
    const char* suffix;
    const char* expected;
  };
  const Case cases[] = {
      {ModelId::Hrrr, "20260615", 18, 6, "conus", "2m_temperature", "",
       "velmora_hrrr_20260615_18z_f006_conus_2m_temperature.png"},
      {ModelId::RrfsA, "20260615", 6, 12, "conus", "mlcape", "_m3",
       "velmora_rrfs_a_20260615_6z_f012_conus_mlcape_m3.png"},
      {ModelId::Gfs, "20240101", 0, 384, "south_plains", "qpf_6h", "",
       "velmora_gfs_20240101_0z_f384_south_plains_qpf_6h.png"},
      {ModelId::Hrrr, "20240101", 0, 1000, "x", "y", "_run2", "velmora_hrrr_20240101_0z_f1000_x_y_run2.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vc::map_file_name(c.model, c.date, c.cycle, c.hour, c.domain, c.product, c.suffix), c.expected);
  }
  // map_name_stem follows the same pattern with no suffix and no extension; hour 1 still pads to
  // "f001".
  EXPECT_EQ(vc::map_name_stem(ModelId::RrfsA, "20260615", 6, 1, "ok"), "velmora_rrfs_a_20260615_6z_f001_ok");
}

TEST(ProductKit, DomainSlugsMustStayOnePathComponent) {
  // Dots are refused only as the whole slug, so "a.b" and "..." pass, as do a space and a
  // non-ASCII letter.
  for (const char* ok : {"conus", "a.b", "...", "south plains", "é"}) EXPECT_TRUE(vc::check_domain_slug(ok)) << ok;
  // These are strings rather than char pointers so the expected text can be joined with +; DEL
  // ("\x7f") counts as a control character like the newline.
  for (const std::string& bad : std::initializer_list<std::string>{"", ".", "..", "a/b", "a\\b", "a\nb", "a\x7f"}) {
    const auto checked = vc::check_domain_slug(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error(), "refusing domain slug '" + bad +
                                   "' in output file names: it must not be empty, \".\" or \"..\", nor hold \"/\", "
                                   "\"\\\" or a control character");
  }
}

TEST(ProductKit, RenderThreadsSettingAndEachStagesDefault) {
  // Half the TBB arena's concurrency, never below 1: 8 gives 4, and 1 gives 0 and then 1. The
  // windowed stage below halves the hardware thread count instead, with 0 (unknown) giving 1.
  const std::size_t half_arena =
      std::max<std::size_t>(1, static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()) / 2);
  const unsigned processors = std::thread::hardware_concurrency();
  {
    ScopedEnv unset("VELMORA_RENDER_THREADS", std::nullopt);
    EXPECT_EQ(vc::render_threads_setting(), std::nullopt);
    EXPECT_EQ(vc::render_threads(vc::RenderWorkers::Direct), half_arena);
    EXPECT_EQ(vc::render_threads(vc::RenderWorkers::Derived), half_arena);
    EXPECT_EQ(vc::render_threads(vc::RenderWorkers::Windowed),
              processors == 0 ? 1 : std::max<std::size_t>(processors / 2, 1));
  }
  // A leading "+" or a leading space is accepted; "0", a non-number and empty text give no
  // setting, and Direct then falls back to half the arena.
  for (const auto& [text, expected] : std::initializer_list<std::pair<const char*, std::optional<std::size_t>>>{
           {"3", 3}, {"+7", 7}, {"0", std::nullopt}, {" 3", 3}, {"x", std::nullopt}, {"", std::nullopt}}) {
    ScopedEnv env("VELMORA_RENDER_THREADS", text);
    EXPECT_EQ(vc::render_threads_setting(), expected) << text;
    EXPECT_EQ(vc::render_threads(vc::RenderWorkers::Direct), expected.value_or(half_arena)) << text;
  }
}

// "0" and "-1" are not taken as margins: the checks expect 6 cells, 1000 cells and 18 degrees for
// the fixed Lambert variant, the same kind of default the unset cells setting gives.
TEST(ProductKit, CropMarginDefaults) {
  ScopedEnv cells("VELMORA_DOMAIN_CROP_PAD_CELLS", std::nullopt);
  ScopedEnv inverse("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", "0");
  ScopedEnv degrees("VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG", "-1");
  EXPECT_EQ(vc::domain_crop_pad_cells(), 6u);
  EXPECT_EQ(vc::inverse_raster_crop_pad_cells(), 1000u);
  EXPECT_EQ(vc::geographic_domain_crop_pad_deg(velmora_presentation::PresentationVariant::FixedLambert), 18.0);
}

}  // namespace
