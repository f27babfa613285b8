/*
 * Names and sizes the numeric element types of typed arrays, and reads a variable's CF packing
 * attributes into a Packing record. packing_of finds each attribute by name and turns its first
 * number, or first two numbers, into doubles through each_number. Signed integer fill and range
 * values are read as unsigned when _Unsigned holds "true" in any ASCII case.
 */
#include "hollin/typed.hpp"

#include <type_traits>
#include <variant>

#include "velmora_core/text.hpp"

namespace hollin {

std::string_view element_type_name(ElementType type) noexcept {
  switch (type) {
    case ElementType::I8: return "8-bit signed integer";
    case ElementType::U8: return "8-bit unsigned integer";
    case ElementType::I16: return "16-bit signed integer";
    case ElementType::U16: return "16-bit unsigned integer";
    case ElementType::I32: return "32-bit signed integer";
    case ElementType::U32: return "32-bit unsigned integer";
    case ElementType::I64: return "64-bit signed integer";
    case ElementType::U64: return "64-bit unsigned integer";
    case ElementType::F32: return "32-bit float";
    case ElementType::F64: return "64-bit float";
  }
  return "?";
}

std::size_t element_size(ElementType type) noexcept {
  switch (type) {
    case ElementType::I8:
    case ElementType::U8: return 1;
    case ElementType::I16:
    case ElementType::U16: return 2;
    case ElementType::I32:
    case ElementType::U32:
    case ElementType::F32: return 4;
    // I64, U64 and F64 land here, as does any value outside the listed enumerators.
    default: return 8;
  }
}

bool is_signed_integer(ElementType type) noexcept {
  return type == ElementType::I8 || type == ElementType::I16 || type == ElementType::I32 || type == ElementType::I64;
}

ElementType unsigned_of(ElementType type) noexcept {
  switch (type) {
    case ElementType::I8: return ElementType::U8;
    case ElementType::I16: return ElementType::U16;
    case ElementType::I32: return ElementType::U32;
    case ElementType::I64: return ElementType::U64;
    default: return type;
  }
}

bool unsigned_flag(const Attribute* attribute) {
  if (!attribute) return false;
  const auto text = attribute->as_string();
  // Only a text value, or a one-element string list, equal to "true" in any ASCII case sets the
  // flag; a missing attribute, a number or "1" does not.
  return text && velmora_core::text::equals_ignore_ascii_case(*text, "true");
}

namespace {

// Each element of a numeric attribute value as f64 (signed integers reinterpreted as unsigned
// of their width when asked); none for text.
template <class F>
bool each_number(const AttributeValue& value, bool as_unsigned, F&& f) {
  // Returns false without calling f for a text or string-list value. A numeric list returns true
  // even when it is empty, so callers can tell no numbers apart from not numeric. With
  // as_unsigned, an int8 -1 becomes 255 and an int16 -2 becomes 65534.
  return std::visit(
      [&](const auto& list) -> bool {
        using L = std::decay_t<decltype(list)>;
        if constexpr (std::is_same_v<L, std::string> || std::is_same_v<L, std::vector<std::string>>) {
          return false;
        } else {
          using T = typename L::value_type;
          for (const T& v : list) {
            if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
              f(as_unsigned ? static_cast<double>(static_cast<std::make_unsigned_t<T>>(v)) : static_cast<double>(v));
            } else {
              f(static_cast<double>(v));
            }
          }
          return true;
        }
      },
      value.value);
}

// The match is exact and case-sensitive; with duplicate names the first one wins.
const Attribute* find(const std::vector<Attribute>& attributes, std::string_view name) {
  for (const Attribute& a : attributes)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace

std::optional<double> first_f64(const AttributeValue& value, bool as_unsigned) {
  std::optional<double> out;
  each_number(value, as_unsigned, [&](double v) {
    // Every element is still visited but only the first is kept, so an empty or text value gives
    // none.
    if (!out) out = v;
  });
  return out;
}

std::optional<std::vector<double>> all_f64(const AttributeValue& value, bool as_unsigned) {
  std::vector<double> out;
  if (!each_number(value, as_unsigned, [&](double v) { out.push_back(v); })) return std::nullopt;
  return out;
}

Packing packing_of(const std::vector<Attribute>& attributes) {
  Packing p;
  p.is_unsigned = unsigned_flag(find(attributes, "_Unsigned"));
  // A scale_factor or add_offset that is present but text or empty falls back to 1.0 or 0.0; these
  // two are never read as unsigned.
  if (const Attribute* a = find(attributes, "scale_factor")) p.scale = first_f64(a->value, false).value_or(1.0);
  if (const Attribute* a = find(attributes, "add_offset")) p.offset = first_f64(a->value, false).value_or(0.0);
  // Fill and range follow _Unsigned, so a byte fill of -1 on an unsigned variable is stored as
  // 255.
  if (const Attribute* a = find(attributes, "_FillValue")) p.fill = first_f64(a->value, p.is_unsigned);
  if (const Attribute* a = find(attributes, "valid_range")) {
    const auto range = all_f64(a->value, p.is_unsigned);
    // Only the first two numbers are used; a range with fewer numbers, or a text range, leaves
    // valid_range untouched.
    if (range && range->size() >= 2) p.valid_range = std::make_pair((*range)[0], (*range)[1]);
  }
  return p;
}

}  // namespace hollin
