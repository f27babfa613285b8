#pragma once
// Every message text of the GRIB2 decoder and of GRIB field extraction, in one place.
//
// Each table has one row per value of its enum, in enum order (checked below); "{}" stands for
// the next argument of the call (velmora_core/error_kit.hpp). `parse_error<M>(args...)` and
// `unpack_error<M>(args...)` build a GribError whose detail is the filled pattern of M, and the
// compiler checks that a call passes one argument per placeholder.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "kelvor/error.hpp"
#include "velmora_core/error_kit.hpp"

namespace kelvor {

// ---- The variants' own texts (to_string) -----------------------------------------------------

inline constexpr std::array<velmora_core::messages::Row<GribError::Kind>, kGribErrorKindCount> kGribErrorTexts = {{
    {GribError::Kind::Io, "I/O error: {}"},
    {GribError::Kind::Parse, "Parse error: {}"},
    {GribError::Kind::Unpack, "Unpack error: {}"},
    {GribError::Kind::UnsupportedTemplate, "Unsupported {} template: {}"},  // kind of template, number
}};
static_assert(velmora_core::messages::rows_in_order(kGribErrorTexts));

namespace detail {

// ---- Parse details (sections 0-7) -------------------------------------------------------------

enum class ParseMessage : std::uint8_t {
  ReaderOutOfRange,
  InvalidDate,
  InvalidTime,
  SectionTooShort,
  GridTemplate0TooShort,
  GridTemplate1TooShort,
  GridTemplate10TooShort,
  GridTemplate20TooShort,
  GridTemplate30TooShort,
  GridTemplate40TooShort,
  GridTemplate90TooShort,
  SimplePackingTooShort,
  ComplexPackingTooShort,
  ComplexSpatialTooShort,
  CcsdsPackingTooShort,
  TruncatedSectionHeader,
  InvalidSectionLength,
  UnsupportedEdition,
  MessageBeyondFile,
  Count
};

inline constexpr velmora_core::messages::Table<ParseMessage> kParseMessages = {{
    {ParseMessage::ReaderOutOfRange, "{}: offset {} out of range (len={})"},  // reader, offset, length
    {ParseMessage::InvalidDate, "Invalid date: {}-{}-{}"},
    {ParseMessage::InvalidTime, "Invalid time: {}:{}:{}"},
    {ParseMessage::SectionTooShort, "Section {} too short"},
    {ParseMessage::GridTemplate0TooShort, "Section 3 template 0 too short"},
    {ParseMessage::GridTemplate1TooShort, "Section 3 template 1 (Rotated Lat/Lon) too short"},
    {ParseMessage::GridTemplate10TooShort, "Section 3 template 10 (Mercator) too short"},
    {ParseMessage::GridTemplate20TooShort, "Section 3 template 20 (Polar Stereographic) too short"},
    {ParseMessage::GridTemplate30TooShort, "Section 3 template 30 too short"},
    {ParseMessage::GridTemplate40TooShort, "Section 3 template 40 (Gaussian) too short"},
    {ParseMessage::GridTemplate90TooShort, "Section 3 template 90 (Space View) too short"},
    {ParseMessage::SimplePackingTooShort, "Section 5 simple packing too short"},
    {ParseMessage::ComplexPackingTooShort, "Section 5 complex packing too short"},
    {ParseMessage::ComplexSpatialTooShort, "Section 5 complex+spatial too short"},
    {ParseMessage::CcsdsPackingTooShort, "Section 5 CCSDS packing too short"},
    {ParseMessage::TruncatedSectionHeader, "Truncated section header"},
    {ParseMessage::InvalidSectionLength, "Invalid section {} length: {} at offset {}"},
    {ParseMessage::UnsupportedEdition, "Unsupported GRIB edition: {}"},
    {ParseMessage::MessageBeyondFile, "Message extends beyond file: msg_end={}, file_len={}"},
}};
static_assert(velmora_core::messages::rows_in_order(kParseMessages));

// ---- Unpack details (section 7 and its packings) ---------------------------------------------

enum class UnpackMessage : std::uint8_t {
  NoGridPoints,
  TooManyGridPoints,
  IeeeBitsPerValue,
  ComplexTooManyGroups,
  ComplexGroupLengths,
  SpatialDescriptorsShort,
  AecBitsPerSample,
  AecTooManyPackedValues,
  AecDecode,
  Jpeg2000UnknownFormat,
  Jpeg2000Stream,
  Jpeg2000Decoder,
  Jpeg2000Setup,
  Jpeg2000Header,
  Jpeg2000Decode,
  Jpeg2000NoComponents,
  Jpeg2000NoData,
  PngReader,
  PngDecode,
  PngFrame,
  Count
};

inline constexpr velmora_core::messages::Table<UnpackMessage> kUnpackMessages = {{
    {UnpackMessage::NoGridPoints, "grid has 0 data points"},
    {UnpackMessage::TooManyGridPoints,
     "grid has {} points which exceeds the 100M sanity limit (nx={}, ny={}, is_reduced={})"},
    {UnpackMessage::IeeeBitsPerValue, "IEEE float packing: unsupported bits_per_value={} (expected 32 or 64)"},
    {UnpackMessage::ComplexTooManyGroups, "complex packing: {} groups exceed the {} grid points"},
    {UnpackMessage::ComplexGroupLengths, "complex packing: group lengths sum to more than the {} grid points"},
    {UnpackMessage::SpatialDescriptorsShort,
     "spatial differencing: data section of {} octets is shorter than its {} descriptor octets"},
    {UnpackMessage::AecBitsPerSample, "AEC: bits_per_sample {} exceeds maximum of 32"},
    {UnpackMessage::AecTooManyPackedValues, "AEC: {} packed values exceed the {} grid points"},
    {UnpackMessage::AecDecode, "AEC decode error: {}"},  // an AecMessage
    {UnpackMessage::Jpeg2000UnknownFormat, "JPEG2000 format detection failed: Can't detect image format from bytes"},
    {UnpackMessage::Jpeg2000Stream, "Failed to create JPEG2000 stream"},
    {UnpackMessage::Jpeg2000Decoder, "Failed to create JPEG2000 decoder"},
    {UnpackMessage::Jpeg2000Setup, "Failed to setup JPEG2000 decoder"},
    {UnpackMessage::Jpeg2000Header, "Failed to read JPEG2000 header"},
    {UnpackMessage::Jpeg2000Decode, "JPEG2000 decode failed"},
    {UnpackMessage::Jpeg2000NoComponents, "JPEG2000 image has no components"},
    {UnpackMessage::Jpeg2000NoData, "JPEG2000 component has no data"},
    {UnpackMessage::PngReader, "PNG decode error: cannot create the PNG reader"},
    {UnpackMessage::PngDecode, "PNG decode error: {}"},  // libpng's text or a kPng* text below
    {UnpackMessage::PngFrame, "PNG frame error: {}"},    // libpng's text
}};
static_assert(velmora_core::messages::rows_in_order(kUnpackMessages));

// Texts handed to libpng's error path from inside its callbacks (C strings and a printf
// format: the decode stage keeps only plain C data alive across setjmp).
inline constexpr char kPngReadPastEnd[] = "read past the end of the data";
inline constexpr char kPngOversizeFormat[] = "image of %u x %u pixels is larger than any GRIB2 field";

// ---- The CCSDS adaptive entropy decoder's texts (its errors are texts) -----------------------

enum class AecMessage : std::uint8_t { BitsPerSampleRange, ZeroBlockOrRsi, SeIndexOutOfBounds, RsiBufferSpace, Count };

inline constexpr velmora_core::messages::Table<AecMessage> kAecMessages = {{
    {AecMessage::BitsPerSampleRange, "AEC: bits per sample {} out of range 1-32"},
    {AecMessage::ZeroBlockOrRsi,
     "AEC: block size and reference sample interval must be non-zero (block size={}, rsi={})"},
    {AecMessage::SeIndexOutOfBounds, "AEC: SE table index out of bounds: {}"},
    {AecMessage::RsiBufferSpace, "AEC: not enough RSI buffer space for {} zero samples (size={}, used={})"},
}};
static_assert(velmora_core::messages::rows_in_order(kAecMessages));

// ---- Field extraction (velmora_io) -------------------------------------------------------------

// The held text of IoError::wrf when the build has no WRF reader.
inline constexpr std::string_view kWrfUnsupported = "WRF/GDEX netCDF support is not part of this build";
// The kind of template named by GribError::unsupported_template for section 5.
inline constexpr std::string_view kDataRepresentationTemplate = "data representation";

// ---- The run and hour of the selected messages (velmora_io/run_hour.hpp) -----------------------

enum class RunHourMessage : std::uint8_t {
  OtherRunHour,
  UnreadTimeUnit,
  HeldWindows,
  OneWindow,
  SeveralWindows,
  Count
};

inline constexpr velmora_core::messages::Table<RunHourMessage> kRunHourMessages = {{
    // held run, held hour; requested run, requested hour
    {RunHourMessage::OtherRunHour, "the file holds run {} hour {}, not the requested run {} hour {}"},
    {RunHourMessage::UnreadTimeUnit, "time unit {} of code table 4.4 is not read"},  // the unit's code
    // what a family's messages hold instead: one or more of the two texts below, joined by " and "
    {RunHourMessage::HeldWindows, "the file holds {}"},
    {RunHourMessage::OneWindow, "a {} window ending at hour {}"},  // the length ("1-hour"), the end ("2", "2:45")
    {RunHourMessage::SeveralWindows, "{} windows"},                // the length ("15-minute")
}};
static_assert(velmora_core::messages::rows_in_order(kRunHourMessages));

// ---- Lookup and construction ------------------------------------------------------------------

constexpr const auto& message_table(ParseMessage) { return kParseMessages; }
constexpr const auto& message_table(UnpackMessage) { return kUnpackMessages; }
constexpr const auto& message_table(AecMessage) { return kAecMessages; }
constexpr const auto& message_table(RunHourMessage) { return kRunHourMessages; }

template <ParseMessage M, class... Args>
tl::unexpected<GribError> parse_error(const Args&... args) {
  return tl::unexpected(GribError::parse(velmora_core::messages::format_message<M>(args...)));
}

template <UnpackMessage M, class... Args>
tl::unexpected<GribError> unpack_error(const Args&... args) {
  return tl::unexpected(GribError::unpack(velmora_core::messages::format_message<M>(args...)));
}

template <AecMessage M, class... Args>
std::string aec_text(const Args&... args) {
  return velmora_core::messages::format_message<M>(args...);
}

}  // namespace detail

constexpr const auto& message_table(GribError::Kind) { return kGribErrorTexts; }

}  // namespace kelvor
