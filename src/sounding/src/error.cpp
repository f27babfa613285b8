/*
 * Turns a profile error into its name and its message text. Each kind has a name in
 * `kVariantNames` and a message pattern in `kProfileErrorTexts`. `MessageVisitor` fills a
 * pattern's `{}` from the data of the alternative the error holds, and `to_string` sends the
 * error's payload to it.
 */
#include "sondrel/error.hpp"

#include <array>
#include <string>

#include "velmora_core/error_kit.hpp"
#include "velmora_core/text.hpp"

namespace sondrel::profile {
namespace {

namespace msg = velmora_core::messages;
using K = ProfileErrorKind;

constexpr std::array<const char*, kProfileErrorKindCount> kVariantNames = {
    "InvalidLength", "PressureBelow100", "PressureAbove1100", "NoValidTemperature", "Parse"};
// `Parse` must be the last kind, so the arrays sized by `kProfileErrorKindCount` hold one entry
// per kind up to `Parse`.
static_assert(static_cast<std::size_t>(K::Parse) + 1 == kProfileErrorKindCount,
              "every kind has exactly one payload alternative");

constexpr std::array<msg::Row<K>, kProfileErrorKindCount> kProfileErrorTexts = {{
    {K::InvalidLength, "invalid array length: {}"},
    {K::PressureBelow100, "all pressure values are below 100 hPa"},
    {K::PressureAbove1100, "pressure {} hPa is above 1100 hPa"},
    {K::NoValidTemperature, "no valid temperature data found"},
    {K::Parse, "parse error: {}"},
}};
// `pattern()` reads row k for the kind whose value is k, so the rows must stay in the kinds'
// declared order.
static_assert(msg::rows_in_order(kProfileErrorTexts));

struct MessageVisitor {
  static std::string_view pattern(K kind) { return kProfileErrorTexts[static_cast<std::size_t>(kind)].pattern; }
  std::string operator()(const profile_error::InvalidLength& e) const {
    return msg::fill(pattern(K::InvalidLength), {e.text});
  }
  std::string operator()(const profile_error::PressureBelow100&) const {
    return std::string(pattern(K::PressureBelow100));
  }
  std::string operator()(const profile_error::PressureAbove1100& e) const {
    // The pressure is formatted as text first, because the pattern's slot takes strings.
    return msg::fill(pattern(K::PressureAbove1100), {velmora_core::text::format_float(e.pres)});
  }
  std::string operator()(const profile_error::NoValidTemperature&) const {
    return std::string(pattern(K::NoValidTemperature));
  }
  std::string operator()(const profile_error::Parse& e) const { return msg::fill(pattern(K::Parse), {e.text}); }
};

}  // namespace

const char* variant_name(ProfileErrorKind kind) { return msg::kind_name(kVariantNames, kind); }

// `std::visit` calls the overload for the alternative the payload holds. Kinds that carry no data
// return their pattern unchanged.
std::string to_string(const ProfileError& error) { return std::visit(MessageVisitor{}, error.payload()); }

}  // namespace sondrel::profile
