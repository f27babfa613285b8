/*
 * Names data types, builds DataArray values from dense or strided buffers, converts attribute
 * values to numbers or text, and renders reader and library errors as text. Each message is a msg
 * pattern, chosen by error kind and filled with the payload's fields through std::visit. The
 * Netcdf case of Error wraps a ReaderError and embeds that error's own message.
 */
#include "hollin/types.hpp"

#include <array>
#include <type_traits>

#include "messages.hpp"
#include "velmora_core/text.hpp"

namespace hollin {

std::string_view data_type_name(DataType type) noexcept {
  static constexpr std::array<std::string_view, 16> kNames = {
      "Byte", "Char",  "Short",  "Int",    "Float",    "Double", "UByte", "UShort",
      "UInt", "Int64", "UInt64", "String", "Compound", "Opaque", "Array", "Vlen"};
  // The table is indexed by the enum's numeric code, so the type's value must be below 16.
  return kNames[static_cast<std::size_t>(type)];
}

DataArray DataArray::from_ndarray(std::vector<std::size_t> shape, std::vector<double> values) {
  return DataArray{std::move(shape), std::move(values)};
}

// Copies a strided view into a dense row-major array: each element's offset is the sum of index
// times stride, and the index tuple advances like an odometer from the last axis. With shape {2,
// 3} and strides {1, 2}, the reads are origin[0], [2], [4], [1], [3], [5]. A zero extent gives no
// values but keeps the shape; an empty shape gives one value, origin[0].
DataArray DataArray::from_strided(std::vector<std::size_t> shape, const std::vector<std::ptrdiff_t>& strides,
                                  const double* origin) {
  std::size_t count = 1;
  for (std::size_t extent : shape) count *= extent;
  DataArray out;
  out.values.reserve(count);
  if (count > 0) {
    std::vector<std::size_t> index(shape.size(), 0);
    for (std::size_t n = 0; n < count; ++n) {
      std::ptrdiff_t offset = 0;
      for (std::size_t a = 0; a < shape.size(); ++a) {
        offset += static_cast<std::ptrdiff_t>(index[a]) * strides[a];
      }
      out.values.push_back(origin[offset]);
      // The unsigned countdown visits the last axis first; after the final element every index
      // wraps to 0, which does no harm because the outer loop then ends.
      for (std::size_t a = shape.size(); a-- > 0;) {
        if (++index[a] < shape[a]) break;
        index[a] = 0;
      }
    }
  }
  out.shape = std::move(shape);
  return out;
}

std::vector<Selector> first_record_selection(std::size_t rank) {
  std::vector<Selector> selection;
  selection.reserve(rank);
  for (std::size_t a = 0; a < rank; ++a) {
    // The first axis is pinned to index 0, and every other axis gets Selector::range(0); rank 0
    // gives an empty selection.
    selection.push_back(a == 0 ? Selector::at(0) : Selector::range(0));
  }
  return selection;
}

std::optional<std::vector<double>> AttributeValue::as_f64_vec() const {
  return std::visit(
      [](const auto& list) -> std::optional<std::vector<double>> {
        using T = std::decay_t<decltype(list)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>) {
          return std::nullopt;
        } else {
          std::vector<double> out;
          out.reserve(list.size());
          // Signed integers are never read as unsigned here, unlike all_f64, and an empty numeric
          // list gives an empty vector rather than none.
          for (auto v : list) out.push_back(static_cast<double>(v));
          return out;
        }
      },
      value);
}

std::optional<double> AttributeValue::as_f64() const {
  return std::visit(
      [](const auto& list) -> std::optional<double> {
        using T = std::decay_t<decltype(list)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>) {
          return std::nullopt;
        } else {
          // An empty numeric list has no first element, so it gives none, as text does.
          if (list.empty()) return std::nullopt;
          return static_cast<double>(list.front());
        }
      },
      value);
}

std::optional<std::string_view> Attribute::as_string() const {
  if (const auto* text = std::get_if<std::string>(&value.value)) return std::string_view(*text);
  if (const auto* list = std::get_if<std::vector<std::string>>(&value.value)) {
    // A string list counts as text only when it has exactly one element.
    if (list->size() == 1) return std::string_view(list->front());
  }
  return std::nullopt;
}

namespace {

// Text kinds print their text in their pattern; the others name what they hold.
struct ReaderMessageVisitor {
  ReaderErrorKind kind;
  // Matches any payload that has a text member; when a non-template overload below fits equally
  // well, that overload is chosen instead.
  template <class P>
  requires requires(const P& p) { p.text; }
  std::string operator()(const P& p) const { return msg::fill(msg::pattern_of(kind), {p.text}); }
  std::string operator()(const reader_error::InvalidMagic&) const { return std::string(msg::pattern_of(kind)); }
  std::string operator()(const reader_error::UnsupportedVersion& p) const {
    return msg::fill(msg::pattern_of(kind), {msg::arg_text(p.version)});
  }
  std::string operator()(const reader_error::TypeMismatch& p) const {
    return msg::fill(msg::pattern_of(kind), {p.expected, p.got});
  }
};

struct ErrorMessageVisitor {
  std::string operator()(const error::Netcdf& e) const {
    // The wrapped ReaderError is rendered with its own message and then placed in the Netcdf
    // pattern.
    return msg::fill(msg::pattern_of(ErrorKind::Netcdf), {e.source.to_string()});
  }
  std::string operator()(const error::Hdf5& e) const { return msg::fill(msg::pattern_of(ErrorKind::Hdf5), {e.text}); }
  std::string operator()(const error::VariableNotFound& e) const {
    return msg::fill(msg::pattern_of(ErrorKind::VariableNotFound), {e.text});
  }
  std::string operator()(const error::DimensionTooLarge& e) const {
    return msg::fill(msg::pattern_of(ErrorKind::DimensionTooLarge), {e.name, msg::arg_text(e.size)});
  }
};

struct ErrorDebugVisitor {
  std::string operator()(const error::Netcdf& e) const { return "Netcdf(" + e.source.to_string() + ")"; }
  std::string operator()(const error::Hdf5& e) const { return "Hdf5(" + velmora_core::text::quote_debug(e.text) + ")"; }
  std::string operator()(const error::VariableNotFound& e) const {
    return "VariableNotFound(" + velmora_core::text::quote_debug(e.text) + ")";
  }
  std::string operator()(const error::DimensionTooLarge& e) const {
    return "DimensionTooLarge { name: " + velmora_core::text::quote_debug(e.name) +
           ", size: " + std::to_string(e.size) + " }";
  }
};

}  // namespace

std::string ReaderError::to_string() const { return std::visit(ReaderMessageVisitor{kind()}, payload()); }

std::string Error::to_string() const { return std::visit(ErrorMessageVisitor{}, payload()); }

std::string Error::debug() const { return std::visit(ErrorDebugVisitor{}, payload()); }

// Only the Netcdf case carries a source; every other case gives nullptr.
const ReaderError* Error::source() const noexcept {
  const auto* netcdf = get<error::Netcdf>();
  return netcdf ? &netcdf->source : nullptr;
}

}  // namespace hollin
