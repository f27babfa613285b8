// hollin's two error types: one payload per kind and the text of every kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hollin/types.hpp"

namespace {

using hollin::ReaderError;
namespace re = hollin::reader_error;

// Each case pairs one ReaderError payload with the kind it must report and its exact display text,
// so a kind whose text changes fails on its own line.
TEST(HollinErrorShape, EveryReaderErrorKindHasItsText) {
  // Holds the error by value, so building the vector also checks that every payload type converts
  // to ReaderError implicitly.
  struct Case {
    ReaderError error;
    hollin::ReaderErrorKind kind;
    const char* text;
  };
  // One case per kind: ten entries, each with a distinct payload type.
  const std::vector<Case> cases = {
      {re::Io{"No such file or directory (os error 2)"}, hollin::ReaderErrorKind::Io,
       "I/O error: No such file or directory (os error 2)"},
      {re::InvalidMagic{}, hollin::ReaderErrorKind::InvalidMagic, "invalid NetCDF magic bytes"},
      {re::UnsupportedVersion{9}, hollin::ReaderErrorKind::UnsupportedVersion, "unsupported NetCDF format version 9"},
      {re::VariableNotFound{"t2m"}, hollin::ReaderErrorKind::VariableNotFound, "variable not found: t2m"},
      {re::DimensionNotFound{"lat"}, hollin::ReaderErrorKind::DimensionNotFound, "dimension not found: lat"},
      {re::AttributeNotFound{"units"}, hollin::ReaderErrorKind::AttributeNotFound, "attribute not found: units"},
      {re::GroupNotFound{"g"}, hollin::ReaderErrorKind::GroupNotFound, "group not found: g"},
      {re::TypeMismatch{"numeric type", "String"}, hollin::ReaderErrorKind::TypeMismatch,
       "type mismatch: expected numeric type, got String"},
      {re::InvalidData{"x"}, hollin::ReaderErrorKind::InvalidData, "invalid data: x"},
      {re::Hdf5{"NetCDF: HDF error"}, hollin::ReaderErrorKind::Hdf5, "HDF5 error: NetCDF: HDF error"},
  };
  // Stops the test when kKindCount and the table disagree, so a kind added to ReaderError without
  // a case here fails instead of going unchecked.
  ASSERT_EQ(cases.size(), ReaderError::kKindCount);
  for (const auto& c : cases) {
    // Streams the expected text so a kind mismatch names the case that failed.
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(c.error.to_string(), c.text);
  }
}

// hollin::Error wraps a ReaderError under Kind::Netcdf. Its display adds the prefix "NetCDF read
// error: ", debug() shows the variant name with the inner text, and source() exposes the wrapped
// ReaderError.
TEST(HollinErrorShape, NetcdfErrorsCarryTheirReaderError) {
  const auto e = hollin::Error::netcdf(re::InvalidMagic{});
  EXPECT_EQ(e.kind(), hollin::Error::Kind::Netcdf);
  EXPECT_EQ(e.to_string(), "NetCDF read error: invalid NetCDF magic bytes");
  EXPECT_EQ(e.debug(), "Netcdf(invalid NetCDF magic bytes)");
  // ASSERT rather than EXPECT, because the next line dereferences source().
  ASSERT_NE(e.source(), nullptr);
  EXPECT_EQ(e.source()->kind(), hollin::ReaderErrorKind::InvalidMagic);
  // String payloads appear quoted in debug() but bare in to_string().
  EXPECT_EQ(hollin::Error::hdf5("a").debug(), "Hdf5(\"a\")");
  EXPECT_EQ(hollin::Error::variable_not_found("v").debug(), "VariableNotFound(\"v\")");
  // Errors of different kinds compare unequal even when their payload strings match.
  EXPECT_NE(hollin::Error::hdf5("a"), hollin::Error::variable_not_found("a"));
}

}  // namespace
