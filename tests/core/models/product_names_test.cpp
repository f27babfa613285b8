// Which product tokens name one of a model's files: every name a refusal offers resolves, the
// default product is named, and a word that names nothing is refused for every model (also where
// the URL branches read it as another file).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "url_test_support.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_models {
namespace {

using velmora_core::ModelId;

class ProductNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { guard_ = testing::point_endpoints_at_test_hosts(); }
  static void TearDownTestSuite() { guard_.reset(); }
  static inline std::unique_ptr<testing::EnvGuard> guard_;

  // A request of the model's first cycle at its first published hour.
  static ModelRunRequest request_of(ModelId model, std::string product) {
    const std::uint8_t cycle = model_spec(model).cycle_hours_utc.front();
    const auto hours = supported_forecast_hours(model, cycle);
    return testing::run_request(model, "20240115", cycle, hours.empty() ? 0 : hours.front(), std::move(product));
  }

  // The names of product_names_text before its parenthesis: "sfc, prs" gives {"sfc", "prs"}.
  static std::vector<std::string> offered_names(ModelId model) {
    std::string text(product_names_text(model));
    text = text.substr(0, text.find(" ("));
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t comma = text.find(", ", start);
      names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
    return names;
  }
};

TEST_F(ProductNames, EveryOfferedNameAndTheDefaultNameAFileThatResolves) {
  for (const ModelSpec* spec : model_catalogue()) {
    std::vector<std::string> names = offered_names(spec->id);
    ASSERT_FALSE(names.empty()) << velmora_core::slug(spec->id);
    names.emplace_back(spec->default_product);
    for (const std::string& name : names) {
      const ModelRunRequest request = request_of(spec->id, name);
      EXPECT_TRUE(names_model_product(request)) << velmora_core::slug(spec->id) << " " << name;
      auto urls = resolve_urls(request);
      ASSERT_TRUE(urls) << velmora_core::slug(spec->id) << " " << name << ": " << to_string(urls.error());
      EXPECT_FALSE(urls->empty()) << velmora_core::slug(spec->id) << " " << name;
    }
  }
}

TEST_F(ProductNames, WordsThatNameNothingAreRefusedForEveryModel) {
  for (const ModelSpec* spec : model_catalogue())
    for (const char* word : {"garbage", "not_a_product", "2m_temprature", "", "  "})
      EXPECT_FALSE(names_model_product(request_of(spec->id, word))) << velmora_core::slug(spec->id) << " " << word;
}

TEST_F(ProductNames, HrrrAliasesAndCaseAreNamedAndTheRefusalListsTheFiles) {
  for (const char* token : {"sfc", "SURFACE", "prs", "pressure", "nat", "Native", "subh", "subhourly", " sfc "})
    EXPECT_TRUE(names_model_product(request_of(ModelId::Hrrr, token))) << token;
  // The URL branch reads an unknown token as the surface file: the stricter question refuses it.
  auto read_as_surface = resolve_urls(request_of(ModelId::Hrrr, "banana"));
  ASSERT_TRUE(read_as_surface);
  EXPECT_FALSE(names_model_product(request_of(ModelId::Hrrr, "banana")));
  EXPECT_EQ(unknown_model_product_text(ModelId::Hrrr, "garbage"),
            "unsupported product 'garbage' for model 'hrrr'; its products: sfc, prs, nat, subh");
  EXPECT_EQ(unknown_model_product_text(ModelId::Gfs, "banana"),
            "unsupported product 'banana' for model 'gfs'; its products: pgrb2.0p25, pgrb2.0p50, pgrb2.1p00, "
            "pgrb2b.0p25, sflux");
}

TEST_F(ProductNames, SegmentReadModelsTakeTokensHoldingAWordTheyRead) {
  const std::vector<std::pair<ModelId, const char*>> taken = {
      {ModelId::Gefs, "gep05"},          {ModelId::Gefs, "pgrb2b"},      {ModelId::Aigefs, "pres/p90"},
      {ModelId::Hgefs, "spr"},           {ModelId::Hiresw, "fv3/hi"},    {ModelId::Hiresw, "arw__mem2/ak"},
      {ModelId::Href, "mean"},           {ModelId::Sref, "nmb/p3"},      {ModelId::Sref, "ensprod/mean_1hrly"},
      {ModelId::Nbm, "qmd/ak"},          {ModelId::Refs, "prob_alaska"}, {ModelId::WrfGdex, "d612005_hist3d"},
      {ModelId::Aifs, "aifs_single_v2"}, {ModelId::RrfsA, "natlev_na"},  {ModelId::Rap, "awip32"},
  };
  for (const auto& [model, token] : taken)
    EXPECT_TRUE(names_model_product(request_of(model, token))) << velmora_core::slug(model) << " " << token;
  const std::vector<std::pair<ModelId, const char*>> refused = {
      {ModelId::Hiresw, "conus"},  // a domain without the variant
      {ModelId::Sref, "product"},  // "p" but no member number
      {ModelId::Refs, "conus"},    // a domain without the statistic
  };
  for (const auto& [model, token] : refused)
    EXPECT_FALSE(names_model_product(request_of(model, token))) << velmora_core::slug(model) << " " << token;
}

}  // namespace
}  // namespace velmora_models
