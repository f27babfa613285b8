#pragma once
// GOES satellites, their buckets, and the names of the ABI and GLM Level-2 objects:
//
//   OR_{product}-M{mode}C{channel}_{satellite}_s{stamp}_e{stamp}_c{stamp}.nc
//
// e.g. OR_ABI-L2-CMIPC-M6C13_G18_s20240011801172_e..._c....nc; GLM names have no mode and channel
// (OR_GLM-L2-LCFA_G16_s...). A stamp is a prefix letter and 14 digits YYYYJJJHHMMSSt: year, day of
// the year (001 = 1 January), hour, minute, second and tenths of a second. Pieces after the sixth
// are ignored. Everything here is a pure function of text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <tl/expected.hpp>

#include "velmora_core/utc_time.hpp"

namespace velmora_satellite::goes {

class GoesSatellite {
 public:
  enum class Kind : std::uint8_t { G16, G17, G18, G19, Other };

  // GOES-16, GOES16, G16 (and so on for 17-19) in any letter case after trimming Unicode white
  // space; anything else is Other holding the trimmed, ASCII upper-cased text.
  static GoesSatellite parse(std::string_view text);
  // "G16".."G19", or the text Other holds.
  std::string_view as_str() const noexcept;
  Kind kind() const noexcept { return kind_; }
  bool operator==(const GoesSatellite&) const = default;

 private:
  Kind kind_ = Kind::Other;
  std::string other_;
};

// The bucket of a satellite or bucket text: goes16/g16 (after trimming, lower-casing and removing
// every "-") give noaa-goes16, likewise 17-19; a text beginning with "noaagoes" gives that text
// with "noaa-goes" in place. The result must be a plain bucket label (lower-case ASCII letters,
// digits and "-", 3 to 63 characters), so that no satellite text can reach another host, path
// or folder. Otherwise "unsupported GOES satellite: {text as given}".
tl::expected<std::string, std::string> goes_bucket_for_satellite(std::string_view text);

// True for a plain bucket label as above.
bool is_plain_bucket_label(std::string_view bucket) noexcept;

// A parse failure: its display form is the message.
struct GoesParseError {
  std::string message;
  // GoesParseError("message").
  std::string debug() const;
  bool operator==(const GoesParseError&) const = default;
};

struct GoesAbiFilename {
  std::string product;                  // e.g. ABI-L2-CMIPC, GLM-L2-LCFA
  std::optional<std::uint8_t> mode;     // the digits after "M"
  std::optional<std::uint8_t> channel;  // the digits after "C"
  GoesSatellite satellite;
  velmora_core::UtcTime start;
  velmora_core::UtcTime end;
  velmora_core::UtcTime created;
  bool operator==(const GoesAbiFilename&) const = default;
};

// Only the file-name component is read: a bare name, an object key and a local path alike.
tl::expected<GoesAbiFilename, GoesParseError> parse_goes_abi_filename(const std::filesystem::path& path);
tl::expected<GoesAbiFilename, GoesParseError> parse_goes_abi_filename(std::string_view path);

// (product, mode, channel) of the second name piece: ABI-L2-CMIPC-M6C13 gives
// (ABI-L2-CMIPC, 6, 13); a mode or channel that is not a number 0-255 is absent. Never fails.
std::tuple<std::string, std::optional<std::uint8_t>, std::optional<std::uint8_t>> parse_product_mode_channel(
    std::string_view piece);

// A stamp "s20240011801172" (prefix s, e or c) as a UTC date-time with tenths of a second.
tl::expected<velmora_core::UtcTime, GoesParseError> parse_goes_timestamp(std::string_view stamp);

// One unsigned field of a stamp (a leading "+" accepted); `stamp` names it in the error.
tl::expected<std::uint32_t, GoesParseError> parse_u32(std::string_view field, std::string_view stamp);

}  // namespace velmora_satellite::goes
