// Data unpacking: point counts, the simple templates, complex packing with missing-value
// management, guards, bitmaps and exact error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <openjpeg.h>

#include "kelvor/unpack.hpp"

using namespace kelvor;

namespace {

class BitWriter {
 public:
  void put(std::uint64_t v, unsigned bits) {
    for (unsigned b = 0; b < bits; ++b) {
      if (pos_ % 8 == 0) bytes_.push_back(0);
      if ((v >> (bits - 1 - b)) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (pos_ % 8));
      ++pos_;
    }
  }
  void align() { pos_ = (pos_ + 7) / 8 * 8; }
  std::vector<std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

Grib2Message grid_message(std::uint32_t nx, std::uint32_t ny, std::uint16_t drt) {
  Grib2Message m;
  m.grid.nx = nx;
  m.grid.ny = ny;
  m.grid.num_data_points = nx * ny;
  m.data_rep.template_number = drt;
  return m;
}

// Complex packing groups: (reference, width, length, members).
struct Group {
  std::uint64_t ref;
  unsigned width;
  std::vector<std::uint64_t> members;  // empty for width 0
  std::uint32_t length;
};

std::vector<std::uint8_t> pack_groups(const std::vector<Group>& groups, DataRepresentation& dr,
                                      const std::vector<std::uint8_t>& prefix = {}) {
  BitWriter w;
  for (auto b : prefix) w.put(b, 8);
  dr.num_groups = static_cast<std::uint32_t>(groups.size());
  dr.group_width_ref = 0;
  dr.group_width_bits = 6;
  dr.group_length_ref = 0;
  dr.group_length_increment = 1;
  dr.group_length_bits = 8;
  dr.last_group_length = groups.back().length;
  for (const auto& g : groups) w.put(g.ref, dr.bits_per_value);
  w.align();
  for (const auto& g : groups) w.put(g.width, 6);
  w.align();
  for (const auto& g : groups) w.put(g.length, 8);
  w.align();
  for (const auto& g : groups)
    for (auto x : g.members) w.put(x, g.width);
  return w.bytes();
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_values(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << i;
    else
      EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
  }
}

// One PNG chunk: length, type, body and the CRC-32 of type and body.
void append_png_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
  auto put32 = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<std::uint32_t>(body.size()));
  std::vector<std::uint8_t> crc_input(type, type + 4);
  crc_input.insert(crc_input.end(), body.begin(), body.end());
  out.insert(out.end(), crc_input.begin(), crc_input.end());
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : crc_input) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put32(crc ^ 0xFFFFFFFFu);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(GribUnpack, PointCounts) {
  GridDefinition g;
  g.nx = 10;
  g.ny = 10;
  EXPECT_EQ(*message_point_count(g), 100u);
  g.is_reduced = true;
  EXPECT_EQ(to_string(message_point_count(g).error()), "Unpack error: grid has 0 data points");
  GridDefinition big;
  big.nx = 20000;
  big.ny = 5000;
  EXPECT_EQ(*message_point_count(big), 100000000u);
  big.num_data_points = 100000000;
  EXPECT_EQ(*message_point_count(big), 100000000u);
  big.ny = 5001;
  EXPECT_EQ(to_string(message_point_count(big).error()),
            "Unpack error: grid has 100020000 points which exceeds the 100M sanity limit (nx=20000, "
            "ny=5001, is_reduced=false)");
}

TEST(GribUnpack, ConstantSimpleField) {
  for (bool with_data : {true, false}) {
    auto m = grid_message(2, 2, 0);
    m.data_rep.reference_value = 273.15f;
    if (with_data) m.data = {1, 2};
    auto v = unpack_message(m);
    ASSERT_TRUE(v);
    expect_values(*v, std::vector<double>(4, static_cast<double>(273.15f)));
  }
}

TEST(GribUnpack, SimplePackingCountFollowsDataLength) {
  auto m = grid_message(5, 2, 0);
  m.data_rep.bits_per_value = 12;
  m.data = {0x00, 0x10, 0x02};  // 1 and 2
  m.data_rep.reference_value = 10.0f;
  m.data_rep.binary_scale = 1;   // x2
  m.data_rep.decimal_scale = 1;  // /10
  auto v = unpack_message(m);
  ASSERT_TRUE(v);
  expect_values(*v, {(1 * 2 + 10) / 10.0, (2 * 2 + 10) / 10.0});
}

TEST(GribUnpack, IeeeFloats) {
  auto m = grid_message(2, 1, 4);
  m.data_rep.bits_per_value = 64;
  m.data.resize(17, 0);
  const double a = 1.5, b = -2.25;
  std::uint64_t ba, bb;
  std::memcpy(&ba, &a, 8);
  std::memcpy(&bb, &b, 8);
  for (int i = 0; i < 8; ++i) {
    m.data[i] = static_cast<std::uint8_t>(ba >> (56 - 8 * i));
    m.data[8 + i] = static_cast<std::uint8_t>(bb >> (56 - 8 * i));
  }
  expect_values(*unpack_message(m), {1.5, -2.25});
  m.data_rep.bits_per_value = 16;
  EXPECT_EQ(to_string(unpack_message(m).error()),
            "Unpack error: IEEE float packing: unsupported bits_per_value=16 (expected 32 or 64)");
}

TEST(GribUnpack, UnsupportedTemplates) {
  for (std::uint16_t t : {7, 200, 65535}) {
    auto m = grid_message(2, 2, t);
    m.data = {7, 0, 9, 2};
    auto v = unpack_message(m);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind, GribError::Kind::UnsupportedTemplate);
    EXPECT_EQ(to_string(v.error()), "Unsupported data representation template: " + std::to_string(t));
    EXPECT_EQ(debug_string(v.error()),
              "UnsupportedTemplate { template: " + std::to_string(t) + ", detail: \"data representation\" }");
  }
}

TEST(GribUnpack, BitmapSpreadsValues) {
  auto m = grid_message(2, 2, 0);
  m.data_rep.bits_per_value = 8;
  m.data = {5, 6};
  m.bitmap = std::vector<bool>{true, false, true, true};
  expect_values(*unpack_message(m), {5, kNaN, 6, kNaN});
  auto six = grid_message(3, 2, 0);
  six.data_rep.bits_per_value = 8;
  six.data = {1, 2, 3, 4, 5, 6};
  six.bitmap = std::vector<bool>(8, true);
  EXPECT_EQ(unpack_message(six)->size(), 6u);
}

TEST(GribUnpack, FlipRows) {
  std::vector<double> v = {1, 2, 3, 4, 5, 6};
  flip_rows(v, 2, 3);
  EXPECT_EQ(v, (std::vector<double>{5, 6, 3, 4, 1, 2}));
  std::vector<double> odd = {1, 2, 3};
  flip_rows(odd, 2, 3);
  EXPECT_EQ(odd, (std::vector<double>{1, 2, 3}));
}

TEST(GribUnpack, LogPreprocessingInverts) {
  // Z = ln(Y + B) packed simply; Y = exp(Z) - B.
  auto m = grid_message(3, 1, 61);
  m.data_rep.bits_per_value = 8;
  m.data_rep.decimal_scale = 1;
  m.data_rep.log_preprocessing_b = 2.0f;
  m.data = {0, 10, 25};  // Z = 0, 1, 2.5
  expect_values(*unpack_message(m), {std::exp(0.0) - 2.0, std::exp(1.0) - 2.0, std::exp(2.5) - 2.0});
}

TEST(GribUnpack, ComplexGroups) {
  auto m = grid_message(10, 1, 2);
  m.data_rep.bits_per_value = 4;
  // A group of width 0 (reference 7, length 4), then a group of width 3 whose length
  // field says 5 while the true last length is 3.
  m.data = pack_groups({{7, 0, {}, 4}, {1, 3, {0, 2, 5}, 3}}, m.data_rep);
  expect_values(*unpack_message(m), {7, 7, 7, 7, 1, 3, 6});
  m.data_rep.num_groups = 0;
  EXPECT_TRUE(unpack_message(m)->empty());
}

TEST(GribUnpack, SpatialDifferencing) {
  struct Case {
    unsigned order;
    std::vector<std::uint8_t> descriptors;  // o = 1: initial values then minimum
    std::vector<Group> groups;
    std::vector<double> expected;
  };
  const Case cases[] = {
      // Order 2, initial 10 and 12, minimum -1 (0x81), group values 0, 0, 1, 1.
      {2, {10, 12, 0x81}, {{0, 1, {0, 0, 1, 1}, 4}}, {10, 12, 14, 16}},
      // Order 1, initial 5, minimum 2, group values 9, 0, 1.
      {1, {5, 2}, {{0, 4, {9, 0, 1}, 3}}, {5, 7, 10}},
  };
  for (const auto& c : cases) {
    auto m = grid_message(static_cast<std::uint32_t>(c.expected.size()), 1, 3);
    m.data_rep.bits_per_value = 4;
    m.data_rep.spatial_diff_order = static_cast<std::uint8_t>(c.order);
    m.data_rep.extra_descriptor_octets = 1;
    m.data = pack_groups(c.groups, m.data_rep, c.descriptors);
    expect_values(*unpack_message(m), c.expected);
  }
  // A data section shorter than its descriptors is refused.
  auto m = grid_message(4, 1, 3);
  m.data_rep.spatial_diff_order = 2;
  m.data_rep.extra_descriptor_octets = 2;
  m.data = {1, 2, 3};
  EXPECT_EQ(to_string(unpack_message(m).error()),
            "Unpack error: spatial differencing: data section of 3 octets is shorter than its 6 descriptor octets");
}

TEST(GribUnpack, MissingValueManagement) {
  // bits_per_value 4: a width-0 group with reference 15 is missing (primary), 14 too with
  // secondary management; a 3-bit member of 7 is missing (primary), 6 with secondary.
  for (unsigned mvm : {0u, 1u, 2u}) {
    auto m = grid_message(9, 1, 2);
    m.data_rep.bits_per_value = 4;
    m.data_rep.missing_value_management = static_cast<std::uint8_t>(mvm);
    m.data = pack_groups({{15, 0, {}, 2}, {14, 0, {}, 2}, {1, 3, {0, 7, 6, 2}, 4}, {3, 0, {}, 1}}, m.data_rep);
    auto v = unpack_message(m);
    ASSERT_TRUE(v);
    if (mvm == 0) expect_values(*v, {15, 15, 14, 14, 1, 8, 7, 3, 3});
    if (mvm == 1) expect_values(*v, {kNaN, kNaN, 14, 14, 1, kNaN, 7, 3, 3});
    if (mvm == 2) expect_values(*v, {kNaN, kNaN, kNaN, kNaN, 1, kNaN, kNaN, 3, 3});
  }
}

TEST(GribUnpack, SpatialDifferencingSkipsMissingPoints) {
  // Order 1, initial value 5, minimum 0; the second point is missing (3-bit all ones):
  // integration runs over 5, _, 2, 1 as 5, 7, 8.
  auto m = grid_message(4, 1, 3);
  m.data_rep.bits_per_value = 4;
  m.data_rep.spatial_diff_order = 1;
  m.data_rep.extra_descriptor_octets = 1;
  m.data_rep.missing_value_management = 1;
  m.data = pack_groups({{0, 3, {0, 7, 2, 1}, 4}}, m.data_rep, {5, 0});
  expect_values(*unpack_message(m), {5, kNaN, 7, 8});
}

TEST(GribUnpack, GroupLengthsBeyondThePointCountAreRefused) {
  auto m = grid_message(4, 1, 2);
  m.data_rep.bits_per_value = 4;
  m.data = pack_groups({{1, 0, {}, 3}, {1, 0, {}, 200}}, m.data_rep);
  auto v = unpack_message(m);
  ASSERT_FALSE(v);
  EXPECT_EQ(to_string(v.error()), "Unpack error: complex packing: group lengths sum to more than the 4 grid points");
}

TEST(GribUnpack, CcsdsGuards) {
  auto m = grid_message(4, 1, 42);
  m.data = {1, 2, 3};
  m.data_rep.bits_per_value = 33;
  m.data_rep.ccsds_block_size = 16;
  m.data_rep.ccsds_rsi = 4;
  EXPECT_EQ(to_string(unpack_message(m).error()), "Unpack error: AEC: bits_per_sample 33 exceeds maximum of 32");
  m.data_rep.bits_per_value = 8;
  m.data_rep.num_packed_values = 5;
  EXPECT_EQ(to_string(unpack_message(m).error()), "Unpack error: AEC: 5 packed values exceed the 4 grid points");
  m.data_rep.num_packed_values = 0;
  m.data_rep.ccsds_block_size = 0;
  EXPECT_EQ(unpack_message(m).error().kind, GribError::Kind::Unpack);
}

TEST(GribUnpack, ImageDataErrors) {
  auto j = grid_message(2, 2, 40);
  j.data = {1, 2, 3};
  EXPECT_EQ(to_string(unpack_message(j).error()),
            "Unpack error: JPEG2000 format detection failed: Can't detect image format from bytes");
  j.data = {0xFF, 0x4F, 0xFF, 0x51, 0, 0};
  EXPECT_EQ(to_string(unpack_message(j).error()), "Unpack error: Failed to read JPEG2000 header");
  auto p = grid_message(2, 2, 41);
  p.data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto e = unpack_message(p);
  ASSERT_FALSE(e);
  EXPECT_EQ(to_string(e.error()).rfind("Unpack error: PNG decode error: ", 0), 0u);
  // Empty image data: constant R.
  j.data.clear();
  j.data_rep.reference_value = 3.0f;
  expect_values(*unpack_message(j), {3, 3, 3, 3});
}

TEST(GribErrors, EveryKindHasItsText) {
  EXPECT_EQ(to_string(GribError::io("disk")), "I/O error: disk");
  EXPECT_EQ(to_string(GribError::parse("x")), "Parse error: x");
  EXPECT_EQ(to_string(GribError::unpack("y")), "Unpack error: y");
  EXPECT_EQ(debug_string(GribError::parse("x")), "Parse(\"x\")");
  for (auto kind : kGribErrorKinds) {
    GribError e{kind, "t", 1, "d"};
    EXPECT_FALSE(to_string(e).empty());
    EXPECT_FALSE(debug_string(e).empty());
  }
}

TEST(GribUnpack, CcsdsDerivedSampleCountStopsAtThePointCount) {
  // No packed-value count: the derived count (a whole RSI, 16 samples) is cut to the grid's
  // 4 points before decoding. Option 111 then 16 raw 8-bit samples 1..16.
  BitWriter w;
  w.put(0b111, 3);
  for (int i = 1; i <= 16; ++i) w.put(static_cast<std::uint64_t>(i), 8);
  auto m = grid_message(4, 1, 42);
  m.data = w.bytes();
  m.data_rep.bits_per_value = 8;
  m.data_rep.ccsds_block_size = 16;
  m.data_rep.ccsds_rsi = 1;
  expect_values(*unpack_message(m), {1, 2, 3, 4});
}

TEST(GribUnpack, GroupLengthThatWrapsTheSumIsRefused) {
  // Three width-0 groups whose 64-bit length fields are 5 and 2^64 - 3: added as they are,
  // the sum wraps to 2 and would pass a check made after the addition.
  auto m = grid_message(8, 1, 2);
  auto& dr = m.data_rep;
  dr.bits_per_value = 4;
  dr.num_groups = 3;
  dr.group_width_bits = 0;
  dr.group_length_bits = 64;
  dr.group_length_increment = 1;
  dr.last_group_length = 1;
  BitWriter w;
  for (int g = 0; g < 3; ++g) w.put(1, 4);
  w.align();
  w.put(5, 64);
  w.put(~std::uint64_t{0} - 2, 64);
  w.put(0, 64);
  m.data = w.bytes();
  auto v = unpack_message(m);
  ASSERT_FALSE(v);
  EXPECT_EQ(to_string(v.error()), "Unpack error: complex packing: group lengths sum to more than the 8 grid points");
}

TEST(GribUnpack, SpatialDescriptorsWiderThanEightOctets) {
  // o = 9: the initial value 5 and the minimum -2 (sign bit first, magnitude in the last
  // bits) of 72 bits each; group values 9, 0, 1 integrate to 5, 3, 2.
  std::vector<std::uint8_t> descriptors(18, 0);
  descriptors[8] = 5;
  descriptors[9] = 0x80;
  descriptors[17] = 2;
  auto m = grid_message(3, 1, 3);
  m.data_rep.bits_per_value = 4;
  m.data_rep.spatial_diff_order = 1;
  m.data_rep.extra_descriptor_octets = 9;
  m.data = pack_groups({{0, 4, {9, 0, 1}, 3}}, m.data_rep, descriptors);
  expect_values(*unpack_message(m), {5, 3, 2});
}

TEST(GribUnpack, PngHeaderLargerThanAnyFieldIsRefused) {
  // A PNG signature, an IHDR of 2^31-1 by 2^31-1 16-bit RGBA pixels and an empty IDAT: the
  // frame would need more bytes than size_t holds.
  for (std::uint32_t side : {0x7FFFFFFFu, 1000000u}) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> ihdr;
    for (int r = 0; r < 2; ++r)
      for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<std::uint8_t>(side >> (8 * i)));
    ihdr.insert(ihdr.end(), {16, 6, 0, 0, 0});
    append_png_chunk(png, "IHDR", ihdr);
    append_png_chunk(png, "IDAT", {});
    auto m = grid_message(4, 1, 41);
    m.data_rep.bits_per_value = 16;
    m.data = png;
    auto v = unpack_message(m);
    ASSERT_FALSE(v);
    EXPECT_EQ(to_string(v.error()), "Unpack error: PNG decode error: image of " + std::to_string(side) + " x " +
                                        std::to_string(side) + " pixels is larger than any GRIB2 field");
  }
}

TEST(GribUnpack, ImageDataFailingAfterTheHeader) {
  // A 2 x 2 grey PNG whose image data is not a zlib stream: the header reads, the frame fails.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  append_png_chunk(png, "IHDR", {0, 0, 0, 2, 0, 0, 0, 2, 8, 0, 0, 0, 0});
  append_png_chunk(png, "IDAT", {0x12, 0x34, 0x56, 0x78, 0x9A});
  append_png_chunk(png, "IEND", {});
  auto p = grid_message(2, 2, 41);
  p.data_rep.bits_per_value = 8;
  p.data = png;
  auto e = unpack_message(p);
  ASSERT_FALSE(e);
  EXPECT_EQ(to_string(e.error()).rfind("Unpack error: PNG frame error: ", 0), 0u) << to_string(e.error());
  // A real JPEG 2000 code stream cut just after its start-of-data marker: the header reads,
  // the decode fails.
  const auto file =
      read_file(std::string(VELMORA_SHARED_DATA) + "/grib2/nceplibs/gdaswave.t00z.wcoast.0p16.f000.grib2");
  auto parsed = Grib2File::from_bytes(file);
  ASSERT_TRUE(parsed);
  auto m = parsed->messages.at(0);
  ASSERT_EQ(m.data_rep.template_number, 40);
  ASSERT_TRUE(unpack_message(m));
  const std::uint8_t sod[] = {0xFF, 0x93};
  const auto at = std::search(m.data.begin(), m.data.end(), std::begin(sod), std::end(sod));
  ASSERT_NE(at, m.data.end());
  m.data.erase(at + 2, m.data.end());
  EXPECT_EQ(to_string(unpack_message(m).error()), "Unpack error: JPEG2000 decode failed");
}

namespace {

// An in-memory OpenJPEG output stream (JP2 writing seeks back to fill in box lengths).
struct J2kSink {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
};
OPJ_SIZE_T sink_write(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<J2kSink*>(user);
  if (s->bytes.size() < s->pos + n) s->bytes.resize(s->pos + n);
  std::memcpy(s->bytes.data() + s->pos, buffer, n);
  s->pos += n;
  return n;
}
OPJ_OFF_T sink_skip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<J2kSink*>(user);
  s->pos += static_cast<std::size_t>(n);
  if (s->bytes.size() < s->pos) s->bytes.resize(s->pos);
  return n;
}
OPJ_BOOL sink_seek(OPJ_OFF_T to, void* user) {
  static_cast<J2kSink*>(user)->pos = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

// A lossless 4 x 3 image of three 8-bit components (component c holds 10 * c + i), written
// by OpenJPEG as a JP2 file or a raw code stream.
std::vector<std::uint8_t> encode_three_components(OPJ_CODEC_FORMAT format) {
  opj_image_cmptparm_t cmpt[3] = {};
  for (auto& c : cmpt) {
    c.dx = c.dy = 1;
    c.w = 4;
    c.h = 3;
    c.prec = 8;
    c.sgnd = 0;
  }
  opj_image_t* image = opj_image_create(3, cmpt, OPJ_CLRSPC_SRGB);
  image->x0 = image->y0 = 0;
  image->x1 = 4;
  image->y1 = 3;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 12; ++i) image->comps[c].data[i] = 10 * c + i;
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.numresolution = 1;
  params.tcp_numlayers = 1;
  params.tcp_rates[0] = 0;
  params.cp_disto_alloc = 1;
  opj_codec_t* codec = opj_create_compress(format);
  J2kSink sink;
  opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_write_function(stream, sink_write);
  opj_stream_set_skip_function(stream, sink_skip);
  opj_stream_set_seek_function(stream, sink_seek);
  opj_stream_set_user_data(stream, &sink, nullptr);
  const bool ok = opj_setup_encoder(codec, &params, image) && opj_start_compress(codec, image, stream) &&
                  opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(ok);
  return sink.bytes;
}

}  // namespace

TEST(GribUnpack, Jpeg2000FileAndCodeStreamGiveTheFirstComponent) {
  const std::vector<std::uint8_t> box = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  for (OPJ_CODEC_FORMAT format : {OPJ_CODEC_JP2, OPJ_CODEC_J2K}) {
    auto m = grid_message(4, 3, 40);
    m.data = encode_three_components(format);
    ASSERT_GE(m.data.size(), 12u);
    if (format == OPJ_CODEC_JP2)
      EXPECT_TRUE(std::equal(box.begin(), box.end(), m.data.begin()));
    else
      EXPECT_EQ(m.data[0], 0xFF);
    m.data_rep.bits_per_value = 8;
    m.data_rep.reference_value = 100.0f;
    m.data_rep.binary_scale = 1;  // (X * 2 + 100) * 10^-1
    m.data_rep.decimal_scale = 1;
    auto v = unpack_message(m);
    ASSERT_TRUE(v) << to_string(v.error());
    std::vector<double> want;
    for (int i = 0; i < 12; ++i) want.push_back((i * 2 + 100) * std::pow(10.0, -1.0));
    expect_values(*v, want);
  }
}

// The float road decodes complex packing straight into floats; every message must give what
// narrowing the double values gives, bit for bit (NaN where they are NaN), and the same error.
// Messages of every kind the direct decoders meet: complex groups, spatial differencing of
// each order with a missing point, missing-value management, and the messages that take the
// general path (a constant field, a bitmap, simple packing) or fail (lengths beyond the point
// count, short descriptors). `direct` marks those decoded straight into a caller's rows.
struct UnpackCase {
  const char* name;
  Grib2Message message;
  bool direct;
};

std::vector<UnpackCase> unpack_cases() {
  using Case = UnpackCase;
  std::vector<Case> cases;
  const auto scaled = [](Grib2Message m) {
    // 273.15 K reference, 2^-3 and 10^-2 scales: values that do not round-trip through float.
    m.data_rep.reference_value = 27315.5f;
    m.data_rep.binary_scale = -3;
    m.data_rep.decimal_scale = 2;
    return m;
  };
  {
    auto m = grid_message(7, 1, 2);
    m.data_rep.bits_per_value = 4;
    m.data = pack_groups({{7, 0, {}, 4}, {1, 3, {0, 2, 5}, 3}}, m.data_rep);
    cases.push_back({"complex groups", m, true});
    cases.push_back({"complex groups, scaled", scaled(m), true});
  }
  for (unsigned order : {1u, 2u, 3u}) {
    auto m = grid_message(6, 1, 3);
    m.data_rep.bits_per_value = 4;
    m.data_rep.spatial_diff_order = static_cast<std::uint8_t>(order);
    m.data_rep.extra_descriptor_octets = 1;
    m.data_rep.missing_value_management = 1;
    m.data = pack_groups({{0, 3, {0, 7, 2, 1, 3, 6}, 6}}, m.data_rep, {10, 12, 9, 0x81});
    cases.push_back({"spatial differencing with a missing point", scaled(m), true});
  }
  {
    auto m = grid_message(9, 1, 2);
    m.data_rep.bits_per_value = 4;
    m.data_rep.missing_value_management = 2;
    m.data = pack_groups({{15, 0, {}, 2}, {14, 0, {}, 2}, {1, 3, {0, 7, 6, 2}, 4}, {3, 0, {}, 1}}, m.data_rep);
    cases.push_back({"missing-value management", scaled(m), true});
  }
  {
    auto m = grid_message(4, 1, 2);
    m.data_rep.bits_per_value = 0;
    m.data_rep.reference_value = 3.25f;
    m.data = pack_groups({{0, 0, {}, 1}}, m.data_rep);
    cases.push_back({"constant field of one value", m, false});
  }
  {
    auto m = grid_message(2, 2, 2);
    m.data_rep.bits_per_value = 4;
    m.data = pack_groups({{1, 3, {0, 2, 5}, 3}}, m.data_rep);
    m.bitmap = std::vector<bool>{true, false, true, true};
    cases.push_back({"bitmap", scaled(m), false});
  }
  {
    auto m = grid_message(4, 1, 2);
    m.data_rep.bits_per_value = 4;
    m.data = pack_groups({{1, 0, {}, 3}, {1, 0, {}, 200}}, m.data_rep);
    cases.push_back({"group lengths beyond the point count", m, false});
  }
  {
    auto m = grid_message(4, 1, 3);
    m.data_rep.spatial_diff_order = 2;
    m.data_rep.extra_descriptor_octets = 2;
    m.data = {1, 2, 3};
    cases.push_back({"descriptors short", m, false});
  }
  {
    auto m = grid_message(4, 1, 0);
    m.data_rep.bits_per_value = 8;
    m.data = {1, 2, 3, 4};
    cases.push_back({"simple packing", scaled(m), true});
  }
  {
    // Three rows of two from five bytes: the sixth value is kept, the rest dropped, as
    // unpack_message keeps the grid's count.
    auto m = grid_message(2, 3, 0);
    m.data_rep.bits_per_value = 5;
    m.data = {0x8c, 0x41, 0xf2, 0x17, 0xa5};
    cases.push_back({"simple packing over three rows", scaled(m), true});
    auto shorter = m;
    shorter.data.resize(3);  // four values for six points
    cases.push_back({"simple packing with fewer values than points", shorter, false});
    auto constant = m;
    constant.data_rep.bits_per_value = 0;
    constant.data.clear();
    cases.push_back({"simple packing of a constant field", constant, false});
  }
  {
    // Four rows of three, order 2: reversing the rows must carry the differencing across rows.
    auto m = grid_message(3, 4, 3);
    m.data_rep.bits_per_value = 4;
    m.data_rep.spatial_diff_order = 2;
    m.data_rep.extra_descriptor_octets = 1;
    m.data = pack_groups({{0, 3, {0, 7, 2, 1, 3, 6, 5, 4, 0, 2}, 10}, {2, 0, {}, 2}}, m.data_rep, {10, 12, 0x82});
    cases.push_back({"spatial differencing over four rows", scaled(m), true});
  }
  {
    auto m = grid_message(3, 4, 3);
    m.data_rep.bits_per_value = 4;
    m.data = pack_groups({{0, 3, {0, 7, 2, 1, 3, 6, 5, 4, 0, 2}, 10}}, m.data_rep);
    cases.push_back({"fewer values than points", scaled(m), false});
  }
  return cases;
}

std::uint64_t bits_of(double v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

TEST(GribUnpack, FloatValuesAreTheDoubleValuesNarrowed) {
  for (const UnpackCase& c : unpack_cases()) {
    SCOPED_TRACE(c.name);
    const auto wide = unpack_message(c.message);
    const auto narrow = unpack_message_f32(c.message);
    ASSERT_EQ(wide.has_value(), narrow.has_value());
    if (!wide) {
      EXPECT_EQ(to_string(narrow.error()), to_string(wide.error()));
      continue;
    }
    ASSERT_EQ(narrow->size(), wide->size());
    for (std::size_t i = 0; i < wide->size(); ++i) {
      const float want = static_cast<float>((*wide)[i]);
      std::uint32_t a = 0, b = 0;
      std::memcpy(&a, &want, sizeof a);
      std::memcpy(&b, &(*narrow)[i], sizeof b);
      EXPECT_EQ(a, b) << i;
    }
  }
}

TEST(GribUnpack, IntoRowsGivesTheDecodedValuesRowByRow) {
  for (const UnpackCase& c : unpack_cases()) {
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reverse ? ", rows reversed" : ""));
      const auto wide = unpack_message(c.message);
      const std::size_t nx = c.message.grid.nx, ny = c.message.grid.ny;
      std::vector<double> out(nx * ny, -1.0);
      const auto into = unpack_message_into(c.message, out, nx, reverse);
      // The list made by the decoder: the same answer, and nothing allocated when refused.
      std::vector<double> made;
      const auto rows = unpack_message_rows(c.message, made, reverse);
      ASSERT_EQ(rows.has_value(), into.has_value());
      if (!into) {
        ASSERT_FALSE(c.direct);
        ASSERT_FALSE(wide.has_value());
        EXPECT_EQ(to_string(into.error()), to_string(wide.error()));
        EXPECT_EQ(to_string(rows.error()), to_string(wide.error()));
        continue;
      }
      ASSERT_EQ(*into, c.direct);
      ASSERT_EQ(*rows, c.direct);
      if (!c.direct) {
        EXPECT_EQ(made.capacity(), 0u);
        continue;
      }
      ASSERT_EQ(made.size(), out.size());
      for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(bits_of(made[i]), bits_of(out[i])) << i;
      ASSERT_TRUE(wide.has_value());
      ASSERT_EQ(wide->size(), out.size());
      // Floats: each narrowed from the same double.
      std::vector<float> narrow(nx * ny, -1.0f);
      const auto into_f32 = unpack_message_into(c.message, narrow, nx, reverse);
      ASSERT_TRUE(into_f32.has_value());
      ASSERT_TRUE(*into_f32);
      for (std::size_t r = 0; r < ny; ++r)
        for (std::size_t i = 0; i < nx; ++i) {
          const std::size_t at = (reverse ? ny - 1 - r : r) * nx + i;
          const double want = (*wide)[r * nx + i];
          EXPECT_EQ(bits_of(out[at]), bits_of(want)) << r << "," << i;
          EXPECT_EQ(bits_of(static_cast<double>(narrow[at])), bits_of(static_cast<double>(static_cast<float>(want))))
              << r << "," << i;
        }
    }
  }
  // A destination of another length, or rows that do not divide it, is refused before writing.
  const auto c = unpack_cases().front();
  std::vector<double> longer(c.message.grid.nx * c.message.grid.ny + 1, -1.0);
  EXPECT_EQ(unpack_message_into(c.message, longer, c.message.grid.nx, false), false);
  std::vector<double> exact(c.message.grid.nx * c.message.grid.ny, -1.0);
  EXPECT_EQ(unpack_message_into(c.message, exact, 2, true), false);
  EXPECT_TRUE(std::all_of(exact.begin(), exact.end(), [](double v) { return v == -1.0; }));
}
