// Grid geometry on the sphere R = 6371229 m. Every branch computes points in the scan
// frame (rows along the j scan direction, points along the i scan direction, starting at
// the first grid point), then places them in storage order when points run along columns
// or alternate rows reverse.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <limits>

#include "kelvor/geometry.hpp"
#include "kelvor/unpack.hpp"

namespace kelvor {
namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kPi = 3.141592653589793;
constexpr double kPoleEps = 1e-10;

double full_wrap(double lon) {
  while (lon > 360.0) lon -= 360.0;
  while (lon < -180.0) lon += 360.0;
  return lon;
}
double rotated_wrap(double lon) {
  while (lon < -180.0) lon += 360.0;
  while (lon >= 360.0) lon -= 360.0;
  return lon;
}
double single_wrap(double lon) {
  if (lon > 360.0) return lon - 360.0;
  if (lon < -180.0) return lon + 360.0;
  return lon;
}

// Direction of the i and j scan axes: +1 east / north, -1 west / south.
double i_sign(const GridDefinition& g) { return (g.scanning_mode & kScanINegative) ? -1.0 : 1.0; }
double j_sign(const GridDefinition& g) { return (g.scanning_mode & kScanJPositive) ? 1.0 : -1.0; }

// Scan-frame row-major lists to storage order.
void to_storage_order(LatLon& ll, const GridDefinition& g, std::size_t nx, std::size_t ny) {
  const bool columns = g.scanning_mode & kScanJConsecutive;
  const bool alternate = g.scanning_mode & kScanAlternate;
  if (!columns && !alternate) return;
  if (ll.lat.size() != nx * ny) return;
  LatLon out;
  out.lat.resize(nx * ny);
  out.lon.resize(nx * ny);
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      std::size_t s;
      if (columns)
        s = i * ny + ((alternate && (i & 1)) ? ny - 1 - j : j);
      else
        s = j * nx + ((alternate && (j & 1)) ? nx - 1 - i : i);
      out.lat[s] = ll.lat[j * nx + i];
      out.lon[s] = ll.lon[j * nx + i];
    }
  ll = std::move(out);
}

LatLon rotated(const GridDefinition& g) {
  const std::size_t nx = g.nx, ny = g.ny;
  LatLon ll = latlon_grid(g, nx, ny, nx * ny);
  const double sp = -g.south_pole_lat * kDegToRad;
  const double S = std::sin(sp), C = std::cos(sp);
  const double lambda_p = g.south_pole_lon * kDegToRad;
  const double alpha = g.rotation_angle * kDegToRad;
  for (std::size_t k = 0; k < ll.lat.size(); ++k) {
    const double phi = ll.lat[k] * kDegToRad;
    const double lam = ll.lon[k] * kDegToRad - alpha;
    const double lat = std::asin(C * std::cos(phi) * std::cos(lam) + S * std::sin(phi));
    const double lon =
        std::atan2(std::cos(phi) * std::sin(lam), S * std::cos(phi) * std::cos(lam) - C * std::sin(phi)) + lambda_p;
    ll.lat[k] = lat * kRadToDeg;
    ll.lon[k] = rotated_wrap(lon * kRadToDeg);
  }
  return ll;
}

LatLon mercator(const GridDefinition& g) {
  const std::size_t nx = g.nx, ny = g.ny;
  LatLon ll;
  ll.lat.reserve(nx * ny);
  ll.lon.reserve(nx * ny);
  const double k = kEarthRadiusM * std::cos(g.lad * kDegToRad);
  const double x0 = g.lo1 * kDegToRad * k;
  const double y0 = std::log(std::tan(kPi / 4 + g.la1 * kDegToRad / 2)) * k;
  const double si = i_sign(g), sj = j_sign(g);
  std::vector<double> lons(nx);
  for (std::size_t i = 0; i < nx; ++i) lons[i] = (si * static_cast<double>(i) * g.dx + x0) / k * kRadToDeg;
  for (std::size_t j = 0; j < ny; ++j) {
    const double lat = (2 * std::atan(std::exp((sj * static_cast<double>(j) * g.dy + y0) / k)) - kPi / 2) * kRadToDeg;
    for (std::size_t i = 0; i < nx; ++i) {
      ll.lat.push_back(lat);
      ll.lon.push_back(lons[i]);
    }
  }
  return ll;
}

LatLon polar_stereographic(const GridDefinition& g) {
  const std::size_t nx = g.nx, ny = g.ny;
  LatLon ll;
  ll.lat.reserve(nx * ny);
  ll.lon.reserve(nx * ny);
  const bool south = g.projection_centre & 0x80;
  const double lambda0 = g.lov * kDegToRad;
  const double m = kEarthRadiusM * (1 + std::sin(std::fabs(g.lad) * kDegToRad));
  const double delta = g.lo1 * kDegToRad - lambda0;
  const double la1 = g.la1 * kDegToRad;
  double x0, y0;
  if (!south) {
    const double rho1 = m * std::tan(kPi / 4 - la1 / 2);
    x0 = rho1 * std::sin(delta);
    y0 = -rho1 * std::cos(delta);
  } else {
    const double rho1 = m * std::tan(kPi / 4 + la1 / 2);
    x0 = rho1 * std::sin(delta);
    y0 = rho1 * std::cos(delta);
  }
  const double si = i_sign(g), sj = j_sign(g);
  for (std::size_t j = 0; j < ny; ++j) {
    const double Y = sj * static_cast<double>(j) * g.dy + y0;
    for (std::size_t i = 0; i < nx; ++i) {
      const double X = si * static_cast<double>(i) * g.dx + x0;
      const double rho = std::sqrt(X * X + Y * Y);
      double lat, lon;
      if (!south) {
        lat = rho < kPoleEps ? 90.0 : (kPi / 2 - 2 * std::atan(rho / m)) * kRadToDeg;
        lon = (std::atan2(X, -Y) + lambda0) * kRadToDeg;
      } else {
        lat = rho < kPoleEps ? -90.0 : (2 * std::atan(rho / m) - kPi / 2) * kRadToDeg;
        lon = (std::atan2(X, Y) + lambda0) * kRadToDeg;
      }
      ll.lat.push_back(lat);
      ll.lon.push_back(single_wrap(lon));
    }
  }
  return ll;
}

LatLon lambert(const GridDefinition& g) {
  const std::size_t nx = g.nx, ny = g.ny;
  LatLon ll;
  ll.lat.resize(nx * ny);
  ll.lon.resize(nx * ny);
  const double phi1 = g.latin1 * kDegToRad, phi2 = g.latin2 * kDegToRad;
  double n;
  if (std::fabs(g.latin1 - g.latin2) < 1e-6)
    n = std::sin(phi1);
  else
    n = (std::log(std::cos(phi1)) - std::log(std::cos(phi2))) /
        (std::log(std::tan(kPi / 4 + phi2 / 2)) - std::log(std::tan(kPi / 4 + phi1 / 2)));
  const double F = std::pow(std::tan(kPi / 4 + phi1 / 2), n);
  const double rhoF = kEarthRadiusM * std::cos(phi1) * F / n;
  const double rho1 = rhoF / std::pow(std::tan(kPi / 4 + g.la1 * kDegToRad / 2), n);
  // The first point's longitude relative to the orientation, taken the short way round
  // (lo1 350 with LoV 10 is 20 degrees west, not 340 east).
  double dlon = std::fmod(g.lo1 - g.lov, 360.0);
  if (dlon >= 180.0) dlon -= 360.0;
  if (dlon < -180.0) dlon += 360.0;
  const double theta1 = n * dlon * kDegToRad;
  const double x0 = rho1 * std::sin(theta1), y0 = rho1 * std::cos(theta1);
  const double si = i_sign(g), sj = j_sign(g);
  // A cone about the South Pole (n < 0) has negative radii (rhoF and rho1 carry the sign of
  // n): the radius and the angle of a point are taken with that sign too, so that rhoF / rho
  // stays positive.
  const double cone = n < 0 ? -1.0 : 1.0;
  // Rows in parallel: every point is computed on its own, so any split gives the same values.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, ny), [&](const tbb::blocked_range<std::size_t>& rows) {
    for (std::size_t j = rows.begin(); j != rows.end(); ++j) {
      const double Y = y0 - sj * static_cast<double>(j) * g.dy;
      for (std::size_t i = 0; i < nx; ++i) {
        const double X = si * static_cast<double>(i) * g.dx + x0;
        const double rho = cone * std::sqrt(X * X + Y * Y);
        const double theta = std::atan2(cone * X, cone * Y);
        double lat;
        if (std::fabs(rho) < kPoleEps)
          lat = n > 0 ? 90.0 : -90.0;
        else
          lat = (2 * std::atan(std::pow(rhoF / rho, 1 / n)) - kPi / 2) * kRadToDeg;
        ll.lat[j * nx + i] = lat;
        ll.lon[j * nx + i] = single_wrap(theta / n * kRadToDeg + g.lov);
      }
    }
  });
  return ll;
}

// Space view: the camera at Rs = Nr * R from the centre sees the Earth's disc under the angle
// 2 asin(R / Rs), which spans dx grid lengths across (dy down). A point's view angles x, y
// (radians from the sub-satellite point, y growing southward with the rows) give the line of
// sight; its nearer intersection with the sphere is the point.
LatLon space_view(const GridDefinition& g) {
  const std::size_t nx = g.nx, ny = g.ny;
  LatLon ll;
  ll.lat.reserve(nx * ny);
  ll.lon.reserve(nx * ny);
  const double R = kEarthRadiusM;
  const double Rs = g.camera_altitude + R;
  const double ax = g.dx > 0 ? g.dx : 1, ay = g.dy > 0 ? g.dy : 1;
  const double Q = Rs * Rs - R * R;
  const double disc = Rs > R ? 2 * std::asin(R / Rs) : std::numeric_limits<double>::quiet_NaN();
  const double rx = disc / ax, ry = disc / ay;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t j = 0; j < ny; ++j) {
    const double y = (static_cast<double>(j) - g.yp) * ry;
    const double cy = std::cos(y), sy = std::sin(y);
    for (std::size_t i = 0; i < nx; ++i) {
      const double x = (static_cast<double>(i) - g.xp) * rx;
      const double cx = std::cos(x), sx = std::sin(x);
      const double t = Rs * cx * cy;
      const double d = t * t - Q;
      if (!(d >= 0)) {
        ll.lat.push_back(nan);
        ll.lon.push_back(nan);
        continue;
      }
      const double sn = t - std::sqrt(d);
      const double s1 = Rs - sn * cx * cy, s2 = sn * sx * cy, s3 = -sn * sy;
      ll.lat.push_back(std::atan(s3 / std::sqrt(s1 * s1 + s2 * s2)) * kRadToDeg);
      ll.lon.push_back(single_wrap(std::atan(s2 / s1) * kRadToDeg + g.sub_satellite_lon));
    }
  }
  return ll;
}

LatLon reduced_gaussian(const GridDefinition& g) {
  LatLon ll;
  const auto& rows = *g.points_per_row;
  const std::size_t ny = g.ny;
  for (std::size_t j = 0; j < ny && j < rows.size(); ++j) {
    const double lat = ny == 1 ? g.la1 : g.la1 + static_cast<double>(j) * (g.la2 - g.la1) / (ny - 1.0);
    const std::size_t m = rows[j];
    for (std::size_t k = 0; k < m; ++k) {
      ll.lat.push_back(lat);
      ll.lon.push_back(m == 1 ? g.lo1 : g.lo1 + static_cast<double>(k) * (g.lo2 - g.lo1) / (m - 1.0));
    }
  }
  return ll;
}

}  // namespace

LatLon latlon_grid(const GridDefinition& g, std::size_t nx, std::size_t ny, std::size_t n) {
  LatLon ll;
  ll.lat.reserve(n);
  ll.lon.reserve(n);
  const double dlat = ny >= 2 ? (g.la2 - g.la1) / (ny - 1.0) : 0.0;
  // The i axis runs from the first point toward the last in the scan direction, across
  // the 0/360 seam if it has to.
  double dlon = 0.0;
  if (nx >= 2) {
    if (g.scanning_mode & kScanINegative) {
      const double lo2 = g.lo2 > g.lo1 ? g.lo2 - 360.0 : g.lo2;
      dlon = -(g.lo1 - lo2) / (nx - 1.0);
    } else {
      const double lo2 = g.lo2 < g.lo1 ? g.lo2 + 360.0 : g.lo2;
      dlon = (lo2 - g.lo1) / (nx - 1.0);
    }
  }
  std::vector<double> lons(nx);
  for (std::size_t i = 0; i < nx; ++i) lons[i] = full_wrap(g.lo1 + static_cast<double>(i) * dlon);
  for (std::size_t j = 0; j < ny; ++j) {
    const double lat = g.la1 + static_cast<double>(j) * dlat;
    for (std::size_t i = 0; i < nx; ++i) {
      ll.lat.push_back(lat);
      ll.lon.push_back(lons[i]);
    }
  }
  return ll;
}

LatLon grid_latlon(const GridDefinition& g) {
  if (g.is_reduced) {
    if (!g.points_per_row) return {};
    // Beyond the unpacker's sanity limit there is no real grid (and a corrupt row list
    // could ask for terabytes).
    std::uint64_t total = 0;
    for (std::size_t j = 0; j < g.ny && j < g.points_per_row->size(); ++j) total += (*g.points_per_row)[j];
    if (total > kMaxGridPoints) return {};
    return reduced_gaussian(g);
  }
  const std::size_t nx = g.nx, ny = g.ny;
  const std::uint64_t n64 = static_cast<std::uint64_t>(g.nx) * g.ny;
  if (n64 > kMaxGridPoints) return {};  // beyond the unpacker's sanity limit: no real grid
  LatLon ll;
  switch (g.template_number) {
    case 0:
    case 40: ll = latlon_grid(g, nx, ny, nx * ny); break;
    case 1: ll = rotated(g); break;
    case 10: ll = mercator(g); break;
    case 20: ll = polar_stereographic(g); break;
    case 30: ll = lambert(g); break;
    case 90: return space_view(g);
    default: return {};
  }
  to_storage_order(ll, g, nx, ny);
  return ll;
}

}  // namespace kelvor
