// The field slug of every severe-weather product kind: the name of a heavy ECAPE panel's base
// field (and of its product files).
#include <array>
#include <cstddef>
#include <string_view>

#include "velmora_presentation/weather_panel.hpp"

namespace velmora_presentation {
namespace {

using WK = velmora_render::WeatherProductKind;
constexpr std::size_t index_of(WK kind) { return static_cast<std::size_t>(kind); }

// Indexed by WeatherProductKind.
constexpr std::array<std::string_view, velmora_render::kWeatherProductKindCount> kWeatherProductSlugs = {{
    "sbcape",                       // 0 SbCape
    "mlcape",                       // 1 MlCape
    "mucape",                       // 2 MuCape
    "sbecape",                      // 3 SbEcape
    "mlecape",                      // 4 MlEcape
    "muecape",                      // 5 MuEcape
    "sb_ecape_derived_cape_ratio",  // 6 SbEcapeDerivedCapeRatio
    "ml_ecape_derived_cape_ratio",  // 7 MlEcapeDerivedCapeRatio
    "mu_ecape_derived_cape_ratio",  // 8 MuEcapeDerivedCapeRatio
    "sb_ecape_native_cape_ratio",   // 9 SbEcapeNativeCapeRatio
    "ml_ecape_native_cape_ratio",   // 10 MlEcapeNativeCapeRatio
    "mu_ecape_native_cape_ratio",   // 11 MuEcapeNativeCapeRatio
    "sbncape",                      // 12 SbNcape
    "mlncape",                      // 13 MlNcape
    "muncape",                      // 14 MuNcape
    "sbcin",                        // 15 SbCin
    "mlcin",                        // 16 MlCin
    "mucin",                        // 17 MuCin
    "sbecin",                       // 18 SbEcin
    "mlecin",                       // 19 MlEcin
    "muecin",                       // 20 MuEcin
    "ecape_cape",                   // 21 EcapeCape
    "ecape_cin",                    // 22 EcapeCin
    "lcl",                          // 23 Lcl
    "lfc",                          // 24 Lfc
    "el",                           // 25 El
    "ecape_lfc",                    // 26 EcapeLfc
    "ecape_el",                     // 27 EcapeEl
    "srh1",                         // 28 Srh0To1Km
    "srh3",                         // 29 Srh0To3Km
    "stp",                          // 30 Stp
    "stp_fixed",                    // 31 StpFixed
    "stp_effective",                // 32 StpEffective
    "scp",                          // 33 Scp
    "ehi",                          // 34 Ehi
    "tehi",                         // 35 Tehi
    "tts",                          // 36 Tts
    "vtp_mod",                      // 37 VtpMod
    "uhel",                         // 38 Uh
    "ecape_scp",                    // 39 EcapeScpExp
    "ecape_ehi_0_1km",              // 40 EcapeEhi0To1KmExp
    "ecape_ehi_0_3km",              // 41 EcapeEhi0To3KmExp
    "ecape_stp",                    // 42 EcapeStpExp
}};
static_assert(kWeatherProductSlugs.size() == index_of(WK::EcapeStpExp) + 1);
static_assert(index_of(WK::SbEcapeDerivedCapeRatio) == 6 && index_of(WK::SbNcape) == 12 && index_of(WK::SbCin) == 15 &&
              index_of(WK::EcapeCape) == 21 && index_of(WK::Lcl) == 23 && index_of(WK::Srh0To1Km) == 28 &&
              index_of(WK::Stp) == 30 && index_of(WK::Uh) == 38 && index_of(WK::EcapeScpExp) == 39);
static_assert(kWeatherProductSlugs[index_of(WK::Uh)] == "uhel" &&
              kWeatherProductSlugs[index_of(WK::EcapeStpExp)] == "ecape_stp");

}  // namespace

std::string_view weather_product_slug(velmora_render::WeatherProductKind kind) noexcept {
  const std::size_t i = index_of(kind);
  return kWeatherProductSlugs[i < kWeatherProductSlugs.size() ? i : kWeatherProductSlugs.size() - 1];
}

}  // namespace velmora_presentation
