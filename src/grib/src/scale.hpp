#pragma once
// The scaling of packed integers shared by every packed template: a packed integer X is the
// value (X * 2^E + R) * 10^-D, with R, E and D from the data representation section.
#include <cmath>

#include "kelvor/message.hpp"

namespace kelvor::detail {

struct Scale {
  double binary, decimal, reference;
  explicit Scale(const DataRepresentation& dr) noexcept
      : binary(std::ldexp(1.0, dr.binary_scale)),
        decimal(std::pow(10.0, -static_cast<double>(dr.decimal_scale))),
        reference(static_cast<double>(dr.reference_value)) {}
  double operator()(double x) const noexcept { return (x * binary + reference) * decimal; }
};

}  // namespace kelvor::detail
