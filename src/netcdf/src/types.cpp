#include "hollin/types.hpp"

#include <array>
#include <type_traits>

namespace hollin {

std::string_view data_type_name(DataType type) noexcept {
  static constexpr std::array<std::string_view, 16> kNames = {
      "Byte",  "Char",   "Short",  "Int",    "Float",    "Double", "UByte", "UShort",
      "UInt",  "Int64",  "UInt64", "String", "Compound", "Opaque", "Array", "Vlen"};
  return kNames[static_cast<std::size_t>(type)];
}

DataArray DataArray::from_ndarray(std::vector<std::size_t> shape, std::vector<double> values) {
  return DataArray{std::move(shape), std::move(values)};
}

DataArray DataArray::from_strided(std::vector<std::size_t> shape,
                                  const std::vector<std::ptrdiff_t>& strides,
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
    selection.push_back(a == 0 ? Selector::at(0) : Selector::range(0));
  }
  return selection;
}

std::optional<std::vector<double>> AttributeValue::as_f64_vec() const {
  return std::visit(
      [](const auto& list) -> std::optional<std::vector<double>> {
        using T = std::decay_t<decltype(list)>;
        if constexpr (std::is_same_v<T, std::string> ||
                      std::is_same_v<T, std::vector<std::string>>) {
          return std::nullopt;
        } else {
          std::vector<double> out;
          out.reserve(list.size());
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
        if constexpr (std::is_same_v<T, std::string> ||
                      std::is_same_v<T, std::vector<std::string>>) {
          return std::nullopt;
        } else {
          if (list.empty()) return std::nullopt;
          return static_cast<double>(list.front());
        }
      },
      value);
}

std::optional<std::string_view> Attribute::as_string() const {
  if (const auto* text = std::get_if<std::string>(&value.value)) return std::string_view(*text);
  if (const auto* list = std::get_if<std::vector<std::string>>(&value.value)) {
    if (list->size() == 1) return std::string_view(list->front());
  }
  return std::nullopt;
}

std::string ReaderError::to_string() const {
  switch (kind) {
    case Kind::Io: return "I/O error: " + text;
    case Kind::InvalidMagic: return "invalid NetCDF magic bytes";
    case Kind::UnsupportedVersion:
      return "unsupported NetCDF format version " + std::to_string(version);
    case Kind::VariableNotFound: return "variable not found: " + text;
    case Kind::DimensionNotFound: return "dimension not found: " + text;
    case Kind::AttributeNotFound: return "attribute not found: " + text;
    case Kind::GroupNotFound: return "group not found: " + text;
    case Kind::TypeMismatch: return "type mismatch: expected " + expected + ", got " + got;
    case Kind::InvalidData: return "invalid data: " + text;
    case Kind::Hdf5: return "HDF5 error: " + text;
  }
  return text;
}

Error Error::netcdf(ReaderError source) {
  Error e;
  e.kind_ = Kind::Netcdf;
  e.source_ = std::move(source);
  return e;
}

Error Error::hdf5(std::string text) {
  Error e;
  e.kind_ = Kind::Hdf5;
  e.text_ = std::move(text);
  return e;
}

Error Error::variable_not_found(std::string name) {
  Error e;
  e.kind_ = Kind::VariableNotFound;
  e.text_ = std::move(name);
  return e;
}

Error Error::dimension_too_large(std::string name, std::uint64_t size) {
  Error e;
  e.kind_ = Kind::DimensionTooLarge;
  e.text_ = std::move(name);
  e.size_ = size;
  return e;
}

std::string Error::to_string() const {
  switch (kind_) {
    case Kind::Netcdf: return "NetCDF read error: " + (source_ ? source_->to_string() : text_);
    case Kind::Hdf5: return "HDF5 read error: " + text_;
    case Kind::VariableNotFound: return "variable not found: " + text_;
    case Kind::DimensionTooLarge:
      return "dimension size for " + text_ + " exceeds usize: " + std::to_string(size_);
  }
  return text_;
}

std::string Error::debug() const {
  switch (kind_) {
    case Kind::Netcdf: return "Netcdf(" + (source_ ? source_->to_string() : text_) + ")";
    case Kind::Hdf5: return "Hdf5(\"" + text_ + "\")";
    case Kind::VariableNotFound: return "VariableNotFound(\"" + text_ + "\")";
    case Kind::DimensionTooLarge:
      return "DimensionTooLarge { name: \"" + text_ + "\", size: " + std::to_string(size_) + " }";
  }
  return text_;
}

const ReaderError* Error::source() const noexcept {
  return kind_ == Kind::Netcdf && source_ ? &*source_ : nullptr;
}

}  // namespace hollin
