/*
 * Writes the four windowed decode payloads for the decode cache and reads them back. The APCP, UH
 * and 10 m wind payloads share one layout: a u64 record count, then for each record a u16 window
 * in hours and an f64 list. The surface snapshot writes three optional f64 lists in the fixed
 * order temperature, RH, dewpoint, and reads them in that same order. Each encoded_size must equal
 * the bytes that its encode_record writes.
 */
#include "velmora_products/windowed/payloads.hpp"

namespace velmora_products::windowed {
namespace {

using velmora_volumes::RecordReader;
using velmora_volumes::RecordWriter;

std::size_t records_size(const std::vector<WindowedFieldRecord>& records) {
  // The 8 is for the u64 count, and each record adds 2 bytes for its window plus its list's
  // encoded size. For example, with two records the total is 8 + (2 + size of list 1) + (2 + size
  // of list 2).
  std::size_t n = 8;
  for (const WindowedFieldRecord& r : records) n += 2 + velmora_volumes::encoded_f64_list_size(r.grid_values.size());
  return n;
}

void write_records(RecordWriter& w, const std::vector<WindowedFieldRecord>& records) {
  w.u64(records.size());
  for (const WindowedFieldRecord& r : records) {
    w.u16(r.window_hours);
    w.f64_list(r.grid_values);
  }
}

bool read_records(RecordReader& r, std::vector<WindowedFieldRecord>& records) {
  std::uint64_t count = 0;
  if (!r.u64(count)) return false;
  // Each record takes at least 10 bytes: a count beyond the input cannot be real.
  if (count > r.remaining() / 10) return false;
  // Records are cleared only once the count is accepted, and the reserve is kept within what the
  // remaining input could hold.
  records.clear();
  records.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    WindowedFieldRecord record;
    // A truncated record returns false, and the records read before it stay in the vector, so a
    // caller must discard the payload when this returns false.
    if (!r.u16(record.window_hours) || !r.f64_list(record.grid_values)) return false;
    records.push_back(std::move(record));
  }
  return true;
}

}  // namespace

std::size_t encoded_size(const HrrrApcpDecode& p) { return records_size(p.window_records); }
std::size_t encoded_size(const HrrrUhDecode& p) { return records_size(p.window_records); }
std::size_t encoded_size(const HrrrWind10mMaxDecode& p) { return records_size(p.window_records); }
std::size_t encoded_size(const HrrrSurfaceSnapshotDecode& p) {
  return velmora_volumes::encoded_optional_f64_list_size(p.temperature_2m) +
         velmora_volumes::encoded_optional_f64_list_size(p.relative_humidity_2m) +
         velmora_volumes::encoded_optional_f64_list_size(p.dewpoint_2m);
}

void encode_record(RecordWriter& w, const HrrrApcpDecode& p) { write_records(w, p.window_records); }
void encode_record(RecordWriter& w, const HrrrUhDecode& p) { write_records(w, p.window_records); }
void encode_record(RecordWriter& w, const HrrrWind10mMaxDecode& p) { write_records(w, p.window_records); }
void encode_record(RecordWriter& w, const HrrrSurfaceSnapshotDecode& p) {
  w.optional_f64_list(p.temperature_2m);
  w.optional_f64_list(p.relative_humidity_2m);
  w.optional_f64_list(p.dewpoint_2m);
}

bool decode_record(RecordReader& r, HrrrApcpDecode& p) { return read_records(r, p.window_records); }
bool decode_record(RecordReader& r, HrrrUhDecode& p) { return read_records(r, p.window_records); }
bool decode_record(RecordReader& r, HrrrWind10mMaxDecode& p) { return read_records(r, p.window_records); }
bool decode_record(RecordReader& r, HrrrSurfaceSnapshotDecode& p) {
  // Any list that fails to read rejects the whole record.
  if (!r.optional_f64_list(p.temperature_2m) || !r.optional_f64_list(p.relative_humidity_2m) ||
      !r.optional_f64_list(p.dewpoint_2m))
    return false;
  // A snapshot always holds at least one grid.
  return p.temperature_2m || p.relative_humidity_2m || p.dewpoint_2m;
}

}  // namespace velmora_products::windowed
