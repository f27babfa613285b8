// The major US cities, in table order (the order is part of the data); each is also a metro domain.
#include "velmora_presentation/cities.hpp"

namespace velmora_presentation {

// slug, label, lon (degrees east), lat (degrees north); the footprint radius is 1.9 degrees in every row.
const std::array<CityRecord, kMajorCityCount> MAJOR_CITIES = {{
    {"al_birmingham", "Birmingham, AL", -86.8, 33.52, 1.9},
    {"az_phoenix", "Phoenix, AZ", -112.07, 33.45, 1.9},
    {"ar_little_rock", "Little Rock, AR", -92.29, 34.75, 1.9},
    {"ca_los_angeles", "Los Angeles, CA", -118.24, 34.05, 1.9},
    {"ca_san_francisco_bay", "San Francisco Bay, CA", -122.27, 37.8, 1.9},
    {"ca_sacramento", "Sacramento, CA", -121.49, 38.58, 1.9},
    {"ca_san_diego", "San Diego, CA", -117.16, 32.72, 1.9},
    {"co_denver", "Denver, CO", -104.99, 39.74, 1.9},
    {"ct_hartford", "Hartford, CT", -72.67, 41.77, 1.9},
    {"de_wilmington", "Wilmington, DE", -75.55, 39.74, 1.9},
    {"dc_washington", "Washington, DC", -77.04, 38.91, 1.9},
    {"fl_miami", "Miami, FL", -80.19, 25.76, 1.9},
    {"fl_tampa", "Tampa, FL", -82.46, 27.95, 1.9},
    {"fl_orlando", "Orlando, FL", -81.38, 28.54, 1.9},
    {"ga_atlanta", "Atlanta, GA", -84.39, 33.75, 1.9},
    {"id_boise", "Boise, ID", -116.2, 43.62, 1.9},
    {"il_chicago", "Chicago, IL", -87.63, 41.88, 1.9},
    {"in_indianapolis", "Indianapolis, IN", -86.16, 39.77, 1.9},
    {"ia_des_moines", "Des Moines, IA", -93.62, 41.59, 1.9},
    {"ks_wichita", "Wichita, KS", -97.34, 37.69, 1.9},
    {"ky_louisville", "Louisville, KY", -85.76, 38.25, 1.9},
    {"la_new_orleans", "New Orleans, LA", -90.07, 29.95, 1.9},
    {"me_portland", "Portland, ME", -70.26, 43.66, 1.9},
    {"md_baltimore", "Baltimore, MD", -76.61, 39.29, 1.9},
    {"ma_boston", "Boston, MA", -71.06, 42.36, 1.9},
    {"mi_detroit", "Detroit, MI", -83.05, 42.33, 1.9},
    {"mn_minneapolis", "Minneapolis, MN", -93.27, 44.98, 1.9},
    {"ms_jackson", "Jackson, MS", -90.18, 32.3, 1.9},
    {"mo_st_louis", "St. Louis, MO", -90.2, 38.63, 1.9},
    {"mt_billings", "Billings, MT", -108.5, 45.78, 1.9},
    {"ne_omaha", "Omaha, NE", -95.94, 41.26, 1.9},
    {"nv_las_vegas", "Las Vegas, NV", -115.14, 36.17, 1.9},
    {"nv_reno", "Reno, NV", -119.81, 39.53, 1.9},
    {"nh_manchester", "Manchester, NH", -71.45, 42.99, 1.9},
    {"nj_newark", "Newark, NJ", -74.17, 40.74, 1.9},
    {"nm_albuquerque", "Albuquerque, NM", -106.65, 35.08, 1.9},
    {"ny_new_york_city", "New York City, NY", -74.0, 40.71, 1.9},
    {"nc_charlotte", "Charlotte, NC", -80.84, 35.23, 1.9},
    {"nd_fargo", "Fargo, ND", -96.79, 46.88, 1.9},
    {"oh_columbus", "Columbus, OH", -82.99, 39.96, 1.9},
    {"ok_oklahoma_city", "Oklahoma City, OK", -97.52, 35.47, 1.9},
    {"or_portland", "Portland, OR", -122.68, 45.52, 1.9},
    {"pa_philadelphia", "Philadelphia, PA", -75.17, 39.95, 1.9},
    {"ri_providence", "Providence, RI", -71.41, 41.82, 1.9},
    {"sc_charleston", "Charleston, SC", -79.93, 32.78, 1.9},
    {"sd_sioux_falls", "Sioux Falls, SD", -96.73, 43.55, 1.9},
    {"tn_nashville", "Nashville, TN", -86.78, 36.16, 1.9},
    {"tx_dallas_fort_worth", "Dallas-Fort Worth, TX", -97.04, 32.9, 1.9},
    {"tx_houston", "Houston, TX", -95.37, 29.76, 1.9},
    {"tx_austin", "Austin, TX", -97.74, 30.27, 1.9},
    {"tx_san_antonio", "San Antonio, TX", -98.49, 29.42, 1.9},
    {"ut_salt_lake_city", "Salt Lake City, UT", -111.89, 40.76, 1.9},
    {"vt_burlington", "Burlington, VT", -73.21, 44.48, 1.9},
    {"va_richmond", "Richmond, VA", -77.44, 37.54, 1.9},
    {"wa_seattle", "Seattle, WA", -122.33, 47.61, 1.9},
    {"wv_charleston", "Charleston, WV", -81.63, 38.35, 1.9},
    {"wi_milwaukee", "Milwaukee, WI", -87.91, 43.04, 1.9},
    {"wy_cheyenne", "Cheyenne, WY", -104.82, 41.14, 1.9},
}};

// Largest first: New York 20.1, Los Angeles 13.2, Chicago 9.6, Dallas-Fort Worth 7.6, Houston
// 7.1, Washington 6.4, Philadelphia 6.2, Miami 6.1, Atlanta 6.1, Boston 4.9, Phoenix 4.8, San
// Francisco-Oakland 4.7, Detroit 4.4, Seattle 4.0 (million people, 2020 census).
const std::array<std::string_view, kPrincipalCityCount> PRINCIPAL_CITY_SLUGS = {
    "ny_new_york_city", "ca_los_angeles",       "il_chicago", "tx_dallas_fort_worth", "tx_houston",
    "dc_washington",    "pa_philadelphia",      "fl_miami",   "ga_atlanta",           "ma_boston",
    "az_phoenix",       "ca_san_francisco_bay", "mi_detroit", "wa_seattle",
};

// True only for a slug that equals an entry of PRINCIPAL_CITY_SLUGS exactly, case included; the
// list's largest-first order does not change the answer.
bool is_principal_city(std::string_view slug) noexcept {
  // A plain linear scan; the list is short and read on every call.
  for (const std::string_view principal : PRINCIPAL_CITY_SLUGS) {
    if (principal == slug) return true;
  }
  // Any slug not listed, including a major city that is not principal, gives false.
  return false;
}

}  // namespace velmora_presentation
