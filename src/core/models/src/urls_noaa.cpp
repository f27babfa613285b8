// URL branches of the NOAA directory layouts: hrrr, hrrr-ak, gfs, gdas, aigfs, rap,
// nam, rtma, urma, rrfs-a, rrfs-public and rrfs-firewx.

#include "url_branches.hpp"

namespace velmora_models::detail {
namespace {

using R = EndpointRole;

// A token-to-word table row: every listed token gives the word.
struct TokenRow {
  // Tokens must equal the normalized token exactly. Substrings and segments do not count.
  std::initializer_list<std::string_view> tokens;
  std::string_view word;
};

// The word of the first row listing the token, or an empty view.
std::string_view lookup(std::string_view token, std::initializer_list<TokenRow> rows) {
  for (const TokenRow& row : rows) {
    if (one_of(token, row.tokens)) return row.word;
  }
  return {};
}

// Replaces each "{FF}" / "{FFF}" / "{HH}" in a file-name template.
std::string fill(std::string_view pattern, const UrlContext& ctx) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i, 5) == "{FFF}") {
      out += ctx.fff();
      i += 5;
    } else if (pattern.substr(i, 4) == "{FF}") {
      out += ctx.ff();
      i += 4;
    } else if (pattern.substr(i, 4) == "{HH}") {
      out += ctx.hh();
      i += 4;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

}  // namespace

// Accepts short names, long names and the file word itself. The nullopt for anything else is
// turned into wrfsfc by hrrr_url, so hrrr never refuses a product.
std::optional<std::string_view> hrrr_file_word(std::string_view token) {
  std::string_view word = lookup(token, {
                                            // The file's own word too, as users copy it from file names.
                                            {{"sfc", "surface", "wrfsfc"}, "wrfsfc"},
                                            {{"prs", "pressure", "wrfprs"}, "wrfprs"},
                                            {{"nat", "native", "wrfnat"}, "wrfnat"},
                                            {{"subh", "subhourly", "wrfsubh"}, "wrfsubh"},
                                        });
  if (word.empty()) return std::nullopt;
  return word;
}

UrlResult hrrr_url(const UrlContext& ctx) {
  const std::string_view word = hrrr_file_word(ctx.token).value_or("wrfsfc");
  const bool alaska = ctx.model() == ModelId::HrrrAk;
  // There is no dot between the file word and "f". Alaska runs differ only in the "/alaska/"
  // directory and the ".ak.grib2" suffix. For example, the CONUS pressure file is
  // "hrrr.<date>/conus/hrrr.t<hh>z.wrfprsf<ff>.grib2".
  const std::string key = "hrrr." + ctx.date() + (alaska ? "/alaska/" : "/conus/") + "hrrr.t" + ctx.hh() + "z." +
                          std::string(word) + "f" + ctx.ff() + (alaska ? ".ak.grib2" : ".grib2");
  // All four mirrors use the same key and differ only in endpoint role and root folder.
  switch (ctx.source) {
    case SourceId::Aws: return UrlContext::url(R::HrrrBucket, "/" + key);
    case SourceId::Nomads: return UrlContext::url(R::Nomads, "/pub/data/nccf/com/hrrr/prod/" + key);
    case SourceId::Google: return UrlContext::url(R::GoogleStorage, "/high-resolution-rapid-refresh/" + key);
    case SourceId::Azure: return UrlContext::url(R::AzureHrrr, "/hrrr/" + key);
    default: return ctx.marker();
  }
}

UrlResult gfs_url(const UrlContext& ctx) {
  // Both "pgrb2" and "hourly" select the 0.25-degree file. Any token outside these rows is
  // refused.
  std::string_view file = lookup(
      ctx.token, {
                     {{"0p25", "0_25", "pgrb2", "hourly", "pgrb2_0p25", "pgrb2_0_25"}, "gfs.t{HH}z.pgrb2.0p25.f{FFF}"},
                     {{"0p50", "0_50", "pgrb2_0p50", "pgrb2_0_50"}, "gfs.t{HH}z.pgrb2.0p50.f{FFF}"},
                     {{"1p00", "1_00", "pgrb2_1p00", "pgrb2_1_00"}, "gfs.t{HH}z.pgrb2.1p00.f{FFF}"},
                     {{"secondary", "secondary_params", "pgrb2b_0p25", "pgrb2b_0_25"}, "gfs.t{HH}z.pgrb2b.0p25.f{FFF}"},
                     {{"sflux", "sfluxgrb", "sfluxgrbf"}, "gfs.t{HH}z.sfluxgrbf{FFF}.grib2"},
                 });
  // The token is checked before the source. An unknown product is therefore an error from every
  // source, including ones that would otherwise get the marker, and resolve_urls holds these
  // errors.
  if (file.empty()) return tl::make_unexpected(ctx.unsupported_product());
  const std::string dir = "gfs." + ctx.date() + "/" + ctx.hh() + "/atmos/" + fill(file, ctx);
  switch (ctx.source) {
    case SourceId::Aws: return UrlContext::url(R::GfsBucket, "/" + dir);
    case SourceId::Nomads: return UrlContext::url(R::Nomads, "/pub/data/nccf/com/gfs/prod/" + dir);
    case SourceId::Google: return UrlContext::url(R::GoogleStorage, "/global-forecast-system/" + dir);
    case SourceId::Ncei: {
      // One fixed 0.5-degree analysis-archive file, whatever the token.
      const std::string& d = ctx.date();
      // The first six characters of the date form the year-month directory. The same date then
      // appears twice more in the path.
      const std::string yyyymm = d.substr(0, 6);
      return UrlContext::url(R::Ncei, "/data/global-forecast-system/access/grid-004-0.5-degree/analysis/" + yyyymm +
                                          "/" + d + "/gfs_4_" + d + "_" + ctx.hh() + "00_" + ctx.fff() + ".grb2");
    }
    default: return ctx.marker();
  }
}

UrlResult gdas_url(const UrlContext& ctx) {
  // Hour, then product, then source. For sources without a gdas layout, an out-of-range hour or
  // unknown token is still reported as an error.
  if (!publishes_hour(ctx, ModelId::Gdas)) {
    return tl::make_unexpected(
        ctx.unsupported_forecast_hour("GDAS pgrb2 fields are wired for f000 through f009 in this v0.5 path"));
  }
  std::string_view word = lookup(ctx.token, {
                                                {{"0p25", "0_25", "pgrb2", "pgrb2_0p25", "pgrb2_0_25"}, "pgrb2.0p25"},
                                                {{"1p00", "1_00", "pgrb2_1p00", "pgrb2_1_00"}, "pgrb2.1p00"},
                                            });
  if (word.empty()) return tl::make_unexpected(ctx.unsupported_product());
  const std::string dir =
      "gdas." + ctx.date() + "/" + ctx.hh() + "/atmos/gdas.t" + ctx.hh() + "z." + std::string(word) + ".f" + ctx.fff();
  switch (ctx.source) {
    case SourceId::Aws: return UrlContext::url(R::GfsBucket, "/" + dir);
    case SourceId::Nomads: return UrlContext::url(R::Nomads, "/pub/data/nccf/com/gfs/prod/" + dir);
    default: return ctx.marker();
  }
}

UrlResult aigfs_url(const UrlContext& ctx) {
  if (ctx.source != SourceId::Nomads) return ctx.marker();
  std::string_view word = lookup(ctx.token, {
                                                {{"sfc", "surface"}, "sfc"},
                                                {{"pres", "pgrb", "pgrb2", "pressure"}, "pres"},
                                            });
  if (word.empty()) return tl::make_unexpected(ctx.unsupported_product());
  return UrlContext::url(R::Nomads, "/pub/data/nccf/com/aigfs/prod/aigfs." + ctx.date() + "/" + ctx.hh() +
                                        "/model/atmos/grib2/aigfs.t" + ctx.hh() + "z." + std::string(word) + ".f" +
                                        ctx.fff() + ".grib2");
}

UrlResult rap_url(const UrlContext& ctx) {
  if (!publishes_hour(ctx, ModelId::Rap)) {
    return tl::make_unexpected(ctx.unsupported_forecast_hour(
        "RAP publishes f000 through f021 on most cycles and f000 through f051 on 03/09/15/21z "
        "cycles"));
  }
  // "conus" and "pressure" select the awp130pgrb file, while the wrfprs file needs "wrfprs" or
  // "wrf_prs" spelled out.
  std::string_view word = lookup(ctx.token, {
                                                {{"prs", "pgrb", "conus", "pressure", "awp130pgrb"}, "awp130pgrb"},
                                                {{"bgrb", "secondary", "awp130bgrb"}, "awp130bgrb"},
                                                {{"sfc", "surface", "wrfsfc"}, "wrfsfc"},
                                                {{"nat", "native", "wrfnat"}, "wrfnat"},
                                                {{"wrfprs", "wrf_prs"}, "wrfprs"},
                                                {{"na32", "awip32", "north_america_32km"}, "awip32"},
                                            });
  if (word.empty()) return tl::make_unexpected(ctx.unsupported_product());
  // As in hrrr, the file word and "f" are joined without a dot.
  const std::string key =
      "rap." + ctx.date() + "/rap.t" + ctx.hh() + "z." + std::string(word) + "f" + ctx.ff() + ".grib2";
  switch (ctx.source) {
    case SourceId::Aws: return UrlContext::url(R::RapBucket, "/" + key);
    case SourceId::Nomads: return UrlContext::url(R::Nomads, "/pub/data/nccf/com/rap/prod/" + key);
    default: return ctx.marker();
  }
}

// Each row holds a full file-name template. The nest rows use a "hiresf" word and the others an
// awip word, all ending in ".tm00.grib2".
UrlResult nam_url(const UrlContext& ctx) {
  std::string_view file = lookup(
      ctx.token, {
                     {{"3d", "prs", "awip3d", "pressure"}, "nam.t{HH}z.awip3d{FF}.tm00.grib2"},
                     {{"na32", "awip32", "north_america", "north_america_32km"}, "nam.t{HH}z.awip32{FF}.tm00.grib2"},
                     {{"conus", "awip12", "conus12", "conus_12km"}, "nam.t{HH}z.awip12{FF}.tm00.grib2"},
                     {{"conusnest", "nest_conus", "namnest_conus"}, "nam.t{HH}z.conusnest.hiresf{FF}.tm00.grib2"},
                     {{"aknest", "alaskanest", "nest_alaska"}, "nam.t{HH}z.alaskanest.hiresf{FF}.tm00.grib2"},
                     {{"hinest", "hawaiinest", "nest_hawaii"}, "nam.t{HH}z.hawaiinest.hiresf{FF}.tm00.grib2"},
                     {{"prnest", "nest_pr", "priconest"}, "nam.t{HH}z.priconest.hiresf{FF}.tm00.grib2"},
                 });
  if (file.empty()) return tl::make_unexpected(ctx.unsupported_product());
  const std::string key = "nam." + ctx.date() + "/" + fill(file, ctx);
  switch (ctx.source) {
    case SourceId::Aws: return UrlContext::url(R::NamBucket, "/" + key);
    case SourceId::Nomads: return UrlContext::url(R::Nomads, "/pub/data/nccf/com/nam/prod/" + key);
    default: return ctx.marker();
  }
}

// The file name has no forecast hour, so one analysis, guess or error file per cycle is returned
// whatever forecast hour was asked. The model decides only the name and its "2p5" directory.
UrlResult rtma_urma_url(const UrlContext& ctx) {
  if (ctx.source != SourceId::Nomads) return ctx.marker();
  std::string_view word = lookup(ctx.token, {
                                                {{"anl", "analysis", "2dvaranl_ndfd"}, "2dvaranl_ndfd"},
                                                {{"ges", "guess", "2dvarges_ndfd"}, "2dvarges_ndfd"},
                                                {{"err", "error", "2dvarerr_ndfd"}, "2dvarerr_ndfd"},
                                            });
  if (word.empty()) return tl::make_unexpected(ctx.unsupported_product());
  const std::string name = ctx.model() == ModelId::Urma ? "urma" : "rtma";
  return UrlContext::url(R::Nomads, "/pub/data/nccf/com/" + name + "/prod/" + name + "2p5." + ctx.date() + "/" + name +
                                        "2p5.t" + ctx.hh() + "z." + std::string(word) + ".grb2_wexp");
}

UrlResult rrfs_a_url(const UrlContext& ctx) {
  if (ctx.source != SourceId::Aws) return ctx.marker();
  // The hi and pr rows use 2p5km files, the others 3km. The subh rows exist only for hi and pr.
  std::string_view file =
      lookup(ctx.token, {
                            {{"conus", "prs_conus", "prslev_conus"}, "prslev.3km.f{FFF}.conus.grib2"},
                            {{"na", "prs_na", "prslev_na"}, "prslev.3km.f{FFF}.na.grib2"},
                            {{"ak", "prs_ak", "prslev_ak"}, "prslev.3km.f{FFF}.ak.grib2"},
                            {{"hi", "prs_hi", "prslev_hi"}, "prslev.2p5km.f{FFF}.hi.grib2"},
                            {{"pr", "prs_pr", "prslev_pr"}, "prslev.2p5km.f{FFF}.pr.grib2"},
                            {{"nat_na", "natlev_na"}, "natlev.3km.f{FFF}.na.grib2"},
                            {{"subh_hi", "prs_subh_hi", "prslev_subh_hi"}, "prslev.2p5km.subh.f{FFF}.hi.grib2"},
                            {{"subh_pr", "prs_subh_pr", "prslev_subh_pr"}, "prslev.2p5km.subh.f{FFF}.pr.grib2"},
                        });
  if (file.empty()) return tl::make_unexpected(ctx.unsupported_product());
  return UrlContext::url(R::RrfsBucket,
                         "/rrfs_a/rrfs." + ctx.date() + "/" + ctx.hh() + "/rrfs.t" + ctx.hh() + "z." + fill(file, ctx));
}

// The same bucket role as rrfs-a and refs, under the "rrfs_public" root. Only CONUS surface and
// pressure files are mapped.
UrlResult rrfs_public_url(const UrlContext& ctx) {
  if (ctx.source != SourceId::Aws) return ctx.marker();
  std::string_view file = lookup(
      ctx.token, {
                     {{"sfc", "surface", "sfc_conus", "2dfld_conus", "surface_conus"}, "2dfld.3km.f{FFF}.conus.grib2"},
                     {{"conus", "prs_conus", "prslev_conus"}, "prslev.3km.f{FFF}.conus.grib2"},
                 });
  if (file.empty()) return tl::make_unexpected(ctx.unsupported_product());
  return UrlContext::url(R::RrfsBucket, "/rrfs_public/rrfs." + ctx.date() + "/" + ctx.hh() + "/rrfs.t" + ctx.hh() +
                                            "z." + fill(file, ctx));
}

// The bare token "firewx" selects the surface file, while pressure files need one of the pressure
// aliases.
UrlResult rrfs_firewx_url(const UrlContext& ctx) {
  if (ctx.source != SourceId::Aws) return ctx.marker();
  std::string_view file =
      lookup(ctx.token, {
                            {{"sfc", "firewx", "surface", "firewx_sfc", "2dfld_firewx", "firewx_surface"},
                             "2dfld.1p5km.f{FFF}.firewx_lcc.grib2"},
                            {{"pressure", "prs_firewx", "firewx_prs", "prslev_firewx", "firewx_pressure"},
                             "prslev.1p5km.f{FFF}.firewx_lcc.grib2"},
                        });
  if (file.empty()) return tl::make_unexpected(ctx.unsupported_product());
  return UrlContext::url(R::RrfsBucket, "/rrfs_public/firewx." + ctx.date() + "/" + ctx.hh() + "/rrfs.t" + ctx.hh() +
                                            "z." + fill(file, ctx));
}

}  // namespace velmora_models::detail
