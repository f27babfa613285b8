// Test and benchmark tool of the GRIB2 decoder.
//
//   kelvor_dump FILE OUTDIR [values]
//                                  one JSON line of metadata per message on stdout, and per
//                                  message i the files OUTDIR/i.values, i.lat, i.lon (storage
//                                  order) and i.nu_values, i.nu_lat, i.nu_lon (north up), all
//                                  little-endian 64-bit floats; with "values" only i.values
//   kelvor_dump --bench N FILE...  decodes every message of the files N times on this thread
//                                  and prints {"messages": m, "values": v, "seconds": s}
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvor/geometry.hpp"
#include "kelvor/message.hpp"
#include "kelvor/rows.hpp"
#include "kelvor/unpack.hpp"

namespace {

// Reads the whole file into a byte vector in binary mode, so no newline translation alters the
// data.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the doubles' raw memory with no header or count, so a reader recovers the number of
// values as the file size divided by 8.
void write_f64(const std::string& path, const std::vector<double>& v) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
}

// Turns an empty optional into JSON null so absent product fields still appear as keys in every
// line.
template <class T>
nlohmann::json opt(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// Prints one JSON line per message and writes its arrays under outdir named by message index; a
// file that fails to parse gives a single error line and still exits 0, so callers must look for
// the "error" key.
int dump(const std::string& file, const std::string& outdir, bool values_only) {
  const auto bytes = read_file(file);
  auto parsed = kelvor::Grib2File::from_bytes(bytes);
  if (!parsed) {
    std::cout << nlohmann::json{{"error", kelvor::to_string(parsed.error())}}.dump() << "\n";
    return 0;
  }
  // index counts every message, failed unpacks included, so file names and the "index" key stay in
  // message order.
  std::size_t index = 0;
  for (const auto& m : parsed->messages) {
    const auto& g = m.grid;
    const auto& p = m.product;
    const auto& d = m.data_rep;
    nlohmann::json j;
    j["index"] = index;
    j["discipline"] = m.discipline;
    j["reference_time"] = {m.reference_time.year, m.reference_time.month,  m.reference_time.day,
                           m.reference_time.hour, m.reference_time.minute, m.reference_time.second};
    j["grid"] = {{"template", g.template_number},
                 {"num_data_points", g.num_data_points},
                 {"nx", g.nx},
                 {"ny", g.ny},
                 {"la1", g.la1},
                 {"lo1", g.lo1},
                 {"la2", g.la2},
                 {"lo2", g.lo2},
                 {"dx", g.dx},
                 {"dy", g.dy},
                 {"latin1", g.latin1},
                 {"latin2", g.latin2},
                 {"lov", g.lov},
                 {"lad", g.lad},
                 {"gaussian_n", g.gaussian_n},
                 {"scanning_mode", g.scanning_mode},
                 {"projection_centre", g.projection_centre},
                 {"shape_of_earth", g.shape_of_earth},
                 {"south_pole_lat", g.south_pole_lat},
                 {"south_pole_lon", g.south_pole_lon},
                 {"is_reduced", g.is_reduced}};
    j["product"] = {{"template", p.template_number},
                    {"category", p.parameter_category},
                    {"number", p.parameter_number},
                    {"generating_process", p.generating_process},
                    {"time_unit", p.time_unit},
                    {"forecast_time", p.forecast_time},
                    {"level_type", p.level_type},
                    {"level_value", p.level_value},
                    {"derived_forecast", opt(p.derived_forecast)},
                    {"perturbation_number", opt(p.perturbation_number)},
                    {"percentile", opt(p.percentile)},
                    {"probability_type", opt(p.probability_type)},
                    {"lower_limit", opt(p.lower_limit)},
                    {"upper_limit", opt(p.upper_limit)},
                    {"statistical_process", opt(p.statistical_process)},
                    {"statistical_time_length", opt(p.statistical_time_length)}};
    j["data_rep"] = {{"template", d.template_number},        {"bits_per_value", d.bits_per_value},
                     {"reference_value", d.reference_value}, {"binary_scale", d.binary_scale},
                     {"decimal_scale", d.decimal_scale},     {"num_packed_values", d.num_packed_values}};
    j["has_bitmap"] = m.bitmap.has_value();
    auto values = kelvor::unpack_message(m);
    // A message that fails to unpack records the error and gets no .values file, but in full mode
    // its lat and lon files are still written.
    if (!values) {
      j["unpack_error"] = kelvor::to_string(values.error());
    } else {
      j["count"] = values->size();
      write_f64(outdir + "/" + std::to_string(index) + ".values", *values);
    }
    // In values mode the geometry and north-up steps are skipped entirely.
    if (values_only) {
      std::cout << j.dump() << "\n";
      ++index;
      continue;
    }
    const auto ll = kelvor::grid_latlon(g);
    write_f64(outdir + "/" + std::to_string(index) + ".lat", ll.lat);
    write_f64(outdir + "/" + std::to_string(index) + ".lon", ll.lon);
    const auto nu = kelvor::north_up_grid(g);
    j["north_up"] = nu.status == kelvor::NorthUpResult::Status::Ok;
    // North-up files are written only when the reordering succeeded and has one point per decoded
    // value; apply works on a copy, leaving the storage-order values as decoded.
    if (j["north_up"] && values && values->size() == nu.grid.lat.size()) {
      std::vector<double> v = *values;
      nu.grid.apply(v);
      write_f64(outdir + "/" + std::to_string(index) + ".nu_values", v);
      write_f64(outdir + "/" + std::to_string(index) + ".nu_lat", nu.grid.lat);
      write_f64(outdir + "/" + std::to_string(index) + ".nu_lon", nu.grid.lon);
      // shift appears only in lines that also got north-up files.
      j["shift"] = nu.grid.shift;
    }
    std::cout << j.dump() << "\n";
    ++index;
  }
  return 0;
}

// Reads every file before starting the clock so disk reading is not timed; the measured span
// covers parsing and unpacking over all repeats.
int bench(int repeat, const std::vector<std::string>& files) {
  std::vector<std::vector<std::uint8_t>> contents;
  for (const auto& f : files) contents.push_back(read_file(f));
  std::size_t messages = 0, values = 0;
  const auto start = std::chrono::steady_clock::now();
  // Files that fail to parse and messages that fail to unpack are skipped uncounted, so messages
  // and values total only successful decodes over all N passes.
  for (int r = 0; r < repeat; ++r)
    for (const auto& bytes : contents) {
      auto parsed = kelvor::Grib2File::from_bytes(bytes);
      if (!parsed) continue;
      for (const auto& m : parsed->messages) {
        auto v = kelvor::unpack_message(m);
        if (!v) continue;
        ++messages;
        values += v->size();
      }
    }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << nlohmann::json{{"messages", messages}, {"values", values}, {"seconds", seconds}}.dump() << "\n";
  return 0;
}

}  // namespace

// Dispatches on argument count: --bench needs N and at least one file, two arguments dump
// everything, and a third argument must be exactly "values"; anything else prints usage and
// returns 2.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "--bench") {
    // std::stoi throws on an N that is not a number, ending the program instead of printing usage.
    return bench(std::stoi(args[1]), std::vector<std::string>(args.begin() + 2, args.end()));
  }
  if (args.size() == 2) return dump(args[0], args[1], false);
  if (args.size() == 3 && args[2] == "values") return dump(args[0], args[1], true);
  std::cerr << "usage: kelvor_dump FILE OUTDIR | kelvor_dump --bench N FILE...\n";
  return 2;
}
