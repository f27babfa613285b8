// The shared plumbing of the module functions: model and source arguments, JSON writer
// failures as RuntimeError, and the download-candidate list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_support.hpp"

namespace velmora_python {
namespace {

using velmora_core::ModelId;
using velmora_core::ResolvedUrl;
using velmora_core::SourceId;

// The model name is trimmed and lower-cased before matching, so the refusal quotes "nope" rather
// than the text as given.
TEST(ModuleSupport, ParseModelTrimsAndLowerCases) {
  auto hrrr = parse_model(" HRRR-AK ");
  ASSERT_TRUE(hrrr);
  EXPECT_EQ(*hrrr, ModelId::HrrrAk);
  auto unknown = parse_model("  NoPe ");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().exception, ExceptionClass::ValueError);
  EXPECT_EQ(unknown.error().message, "unknown model 'nope'");
}

// An absent source is a success holding nothing; "nomads" and "earth2-archive" map to their
// SourceId, and any other name is a ValueError.
TEST(ModuleSupport, ParseOptionalSource) {
  auto none = parse_optional_source(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto nomads = parse_optional_source(std::string("nomads"));
  ASSERT_TRUE(nomads);
  EXPECT_EQ(**nomads, SourceId::Nomads);
  auto archive = parse_optional_source(std::string("earth2-archive"));
  ASSERT_TRUE(archive);
  EXPECT_EQ(**archive, SourceId::Earth2Archive);
  auto unknown = parse_optional_source(std::string("ftp"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().exception, ExceptionClass::ValueError);
  EXPECT_EQ(unknown.error().message, "unknown source 'ftp'");
}

TEST(ModuleSupport, JsonErrorBecomesRuntimeError) {
  const ModuleError positioned = json_error_to_runtime_error({"key must be a string", 3, 7});
  EXPECT_EQ(positioned.exception, ExceptionClass::RuntimeError);
  EXPECT_EQ(positioned.message, "key must be a string at line 3 column 7");
  const ModuleError bare = json_error_to_runtime_error({"number out of range", 0, 9});
  EXPECT_EQ(bare.exception, ExceptionClass::RuntimeError);
  EXPECT_EQ(bare.message, "number out of range");
}

// An empty list gives "[]" with no newline; entries use two-space indentation, the source written
// by its enum name, and an absent idx_url as null.
TEST(ModuleSupport, DownloadCandidateList) {
  auto empty = write_download_candidates({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "[]");
  const std::vector<ResolvedUrl> candidates = {
      {SourceId::Nomads, "https://n.test/a.grib2", std::string("https://n.test/a.grib2.idx")},
      {SourceId::Azure, "https://z.test/hrrr/a.grib2", std::nullopt},
  };
  auto text = write_download_candidates(candidates);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[\n"
            "  {\n"
            "    \"source\": \"Nomads\",\n"
            "    \"grib_url\": \"https://n.test/a.grib2\",\n"
            "    \"idx_url\": \"https://n.test/a.grib2.idx\"\n"
            "  },\n"
            "  {\n"
            "    \"source\": \"Azure\",\n"
            "    \"grib_url\": \"https://z.test/hrrr/a.grib2\",\n"
            "    \"idx_url\": null\n"
            "  }\n"
            "]");
}

}  // namespace
}  // namespace velmora_python
