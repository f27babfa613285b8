// Unpacking of stored numbers: fill within 0.5, inclusive valid range, non-finite raw values,
// defaults, and _Unsigned reading stored integers, fills and ranges at their unsigned width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "velmora_satellite/abi_read.hpp"

namespace velmora_satellite::abi {
namespace {

hollin::TypedArray shorts(const std::vector<std::int16_t>& v) {
  hollin::TypedArray a;
  a.type = hollin::ElementType::I16;
  a.shape = {v.size()};
  a.bytes.resize(v.size() * 2);
  std::memcpy(a.bytes.data(), v.data(), a.bytes.size());
  return a;
}

TEST(Unpack, FillRangeAndNonFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto out = scale_values({-1.4, -0.6, -1.6, -0.5, 0, 4095, -1, 4096, std::nan(""), inf, 2}, -1.0,
                                std::make_pair(-10.0, 4095.0), 0.5, 1.0);
  const std::vector<bool> missing = {true, true, false, false, false, false, true, true, true, true, false};
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(std::isnan(out[i]), missing[i]) << i;
  EXPECT_EQ(out[4], 1.0f);
  EXPECT_EQ(out[5], static_cast<float>(4095 * 0.5 + 1.0));
  // Without a fill or range the numbers are only scaled; a NaN bound never matches.
  const auto plain = scale_values({-1, 4096}, std::nullopt, std::nullopt, 1.0, 0.0);
  EXPECT_EQ(plain, (std::vector<float>{-1.0f, 4096.0f}));
  const auto nan_fill = scale_values({3}, std::nan(""), std::make_pair(std::nan(""), std::nan("")), 1.0, 0.0);
  EXPECT_EQ(nan_fill[0], 3.0f);
  // A value 0.1 stored in f64 rounds to the nearest f32.
  EXPECT_EQ(scale_values({1}, std::nullopt, std::nullopt, 0.1, 0.0)[0], 0.1f);
}

hollin::Attribute attr(const std::string& name, hollin::AttributeValue::Storage value) {
  return hollin::Attribute{name, hollin::AttributeValue{std::move(value)}};
}

TEST(Unpack, UnsignedTakesTheUnsignedWidthForValuesFillAndRange) {
  // GOES FDCC Area: int16 with _Unsigned, fill -1, valid_range 0, -6 (0 .. 65530).
  std::vector<hollin::Attribute> attributes = {
      attr("_FillValue", std::vector<std::int16_t>{-1}),     attr("_Unsigned", std::string("true")),
      attr("valid_range", std::vector<std::int16_t>{0, -6}), attr("scale_factor", std::vector<float>{2.0f}),
      attr("add_offset", std::vector<float>{4000.0f}),
  };
  const auto packing = hollin::packing_of(attributes);
  EXPECT_TRUE(packing.is_unsigned);
  EXPECT_EQ(packing.fill, 65535.0);
  EXPECT_EQ(packing.valid_range, std::make_pair(0.0, 65530.0));
  const auto out = unpack_typed(shorts({-1, -6, -5, 0, 100}), packing);
  EXPECT_TRUE(std::isnan(out[0]));  // 65535: the fill
  EXPECT_EQ(out[1], static_cast<float>(65530 * 2.0 + 4000));
  EXPECT_TRUE(std::isnan(out[2]));  // 65531: outside the range
  EXPECT_EQ(out[3], 4000.0f);
  EXPECT_EQ(out[4], 4200.0f);
  // Without _Unsigned (or with another word) the stored signedness holds.
  attributes[1] = attr("_Unsigned", std::string("false"));
  const auto signed_packing = hollin::packing_of(attributes);
  EXPECT_FALSE(signed_packing.is_unsigned);
  EXPECT_EQ(signed_packing.fill, -1.0);
  const auto as_signed = unpack_typed(shorts({-1, 5}), signed_packing);
  EXPECT_TRUE(std::isnan(as_signed[0]));
  EXPECT_TRUE(std::isnan(as_signed[1]));  // range 0 .. -6 holds nothing
}

TEST(Unpack, AttributeDefaultsAndKinds) {
  const auto packing =
      hollin::packing_of({attr("scale_factor", std::string("2")), attr("valid_range", std::vector<double>{1}),
                          attr("_Unsigned", std::vector<std::string>{"TRUE"})});
  EXPECT_EQ(packing.scale, 1.0);
  EXPECT_EQ(packing.offset, 0.0);
  EXPECT_FALSE(packing.fill);
  EXPECT_FALSE(packing.valid_range);
  EXPECT_TRUE(packing.is_unsigned);
}

}  // namespace
}  // namespace velmora_satellite::abi
