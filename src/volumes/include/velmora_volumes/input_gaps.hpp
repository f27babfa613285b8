#pragma once
// What a decoded volume lacks of what its file should give at the requested run and hour.
//
// A surface volume decoded with MissingSurfaceField::Gap keeps a required field the file holds
// no message for (surface pressure, 2 m temperature, 2 m humidity, 10 m u or v wind) as NaN at
// every point, and names it here; with MissingSurfaceField::Fail (the default) the decode fails
// as it always did. A pressure volume leaves out of every volume each isobaric level at which one
// of its five fields has no message (the common levels); every such level is named here with the
// field it lacks. Where the file holds the message only at another run or hour, the gap says so.
//
// The lanes that read the volumes decide what each product reads: a product that reads a gap is
// blocked naming it, one that does not is drawn as from the whole file. A decode with gaps is
// never stored in the decode cache, so a cached volume has none.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_volumes {

struct FetchedModelFile;

// The required fields of the surface volume that a decode may keep as a gap.
enum class SurfaceInput : std::uint8_t { SurfacePressure, Temperature2m, Humidity2m, UWind10m, VWind10m };

// The message a surface input is read from, as inventories name it ("UGRD:10 m above ground");
// the 2 m humidity names its three candidates.
std::string_view surface_input_message(SurfaceInput input) noexcept;

struct InputGap {
  std::optional<SurfaceInput> surface;  // a surface gap: the field NaN at every point
  std::optional<double> level_hpa;      // a pressure gap: the level left out of every volume
  // What the file lacks, as inventories name it: "UGRD:10 m above ground", "HGT:500 mb".
  std::string message;
  // When the file holds that message only at another run or hour: the text saying so ("the file
  // holds run ..., not the requested run ..."), with where the file came from once the plan's
  // decode has named it.
  std::optional<std::string> held;
  friend bool operator==(const InputGap&, const InputGap&) = default;
};

// The gaps of a decode of `file` that the file holds at another run or hour say where the file
// came from (with_file_origin, checked_fetch.hpp).
void name_file_origin(std::vector<InputGap>& gaps, const FetchedModelFile& file);

// What a surface decode does with a required field the file holds no message for.
enum class MissingSurfaceField : std::uint8_t {
  Fail,  // the decode fails (the file's message error, or the text naming where it holds it)
  Gap,   // the field is NaN at every point and named in the decode's gaps
};

}  // namespace velmora_volumes
