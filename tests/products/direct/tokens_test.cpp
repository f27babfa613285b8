// The native product token readers of map titles, on the examples of their rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "velmora_products/direct/tokens.hpp"

namespace {

namespace vd = velmora_products::direct;

// When expected is std::nullopt, the reader must find no token in the product.
struct TokenCase {
  const char* product;
  std::optional<std::string> expected;
};

class DatasetToken : public testing::TestWithParam<TokenCase> {};

// A dataset id is a leading "d" followed by one or more digits, ending at the first "-" or "_" or
// at the end of the product. A separator at byte 0 or 1, a lone "d" or a letter among the digits
// gives no id.
TEST_P(DatasetToken, ReadsTheLeadingDatasetId) {
  const auto got = vd::dataset_token_from_product(GetParam().product);
  if (!GetParam().expected) {
    // gtest evaluates the streamed message only when the check fails, that is, only when got holds
    // a value, so the dereference is reached only then.
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::string(*got), *GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, DatasetToken,
                         testing::Values(TokenCase{"d612005-hist3d", "d612005"},  // history product
                                         TokenCase{"d612005_hist2d", "d612005"},  // "_" separates too
                                         TokenCase{"d612005", "d612005"},         // no separator
                                         TokenCase{"d1", "d1"},                   // two bytes, whole
                                         TokenCase{"sfc", std::nullopt},          // no dataset id
                                         TokenCase{"pgrb2.0p25", std::nullopt},   // not d + digits
                                         TokenCase{"d-hist3d", std::nullopt},     // separator at 1
                                         TokenCase{"-d12", std::nullopt},         // separator at 0
                                         TokenCase{"d", std::nullopt},            // one byte
                                         TokenCase{"dx12-hist3d", std::nullopt},  // d + non-digits
                                         TokenCase{"d12a-hist3d", std::nullopt},  // digits then a letter
                                         TokenCase{"", std::nullopt}));

class StatLabel : public testing::TestWithParam<TokenCase> {};

// The label is read from the segment after the last "/", up to a "-" or "_" suffix, trimmed and
// without regard to case. Several spellings map to one label: std, stdev and stddev give "Std
// Dev", and prob and probability give "Probability".
TEST_P(StatLabel, ReadsTheStatisticOfTheLastSegment) {
  EXPECT_EQ(vd::native_stat_label_from_product(GetParam().product), GetParam().expected) << GetParam().product;
}

// "p" followed by digits alone gives a percentile label (p90 gives P90), but "p9x" and a bare "p"
// give none. A suffix of "3hrly", "1hrly" or "hourly" is allowed, yet "mean_3hrly_hourly" and a
// segment starting with "_" give nothing.
INSTANTIATE_TEST_SUITE_P(
    Examples, StatLabel,
    testing::Values(TokenCase{"ensprod/pgrb212/mean_3hrly", "Mean"},
                    TokenCase{"pmmn-conus", "Probability-Matched Mean"}, TokenCase{"sprd-conus", "Spread"},
                    TokenCase{"sfc/avg", "Average"}, TokenCase{"sfc", std::nullopt},
                    TokenCase{"pres/spr", std::nullopt}, TokenCase{"x/MEAN_hourly", "Mean"},
                    TokenCase{"_conus", std::nullopt}, TokenCase{"p", std::nullopt}, TokenCase{"p90", "P90"},
                    TokenCase{"ensprod/p10_1hrly", "P10"}, TokenCase{" stddev ", "Std Dev"},
                    TokenCase{"avrg_ak", "Average"}, TokenCase{"min_hi", "Min"}, TokenCase{"maximum-pr", "Max"},
                    TokenCase{"eas", "EAS"}, TokenCase{"pmm", "Probability-Matched Mean"},
                    TokenCase{"probability", "Probability"}, TokenCase{"prob", "Probability"},
                    TokenCase{"lpmm-conus", "Localized PMM"}, TokenCase{"ffri", "FFRI"}, TokenCase{"stdev", "Std Dev"},
                    TokenCase{"std", "Std Dev"}, TokenCase{"spread", "Spread"}, TokenCase{"minimum", "Min"},
                    TokenCase{"max", "Max"}, TokenCase{"_hourly", std::nullopt}, TokenCase{"p9x", std::nullopt},
                    TokenCase{"mean_3hrly_hourly", std::nullopt}));

}  // namespace
