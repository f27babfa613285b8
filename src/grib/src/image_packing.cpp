// JPEG 2000 (5.40, through OpenJPEG's in-memory stream interface) and PNG (5.41, libpng)
// data sections. Both give packed integers that are scaled as (X * 2^E + R) * 10^-D.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <openjpeg.h>
#include <png.h>

#include "kelvor/unpack.hpp"
#include "messages.hpp"
#include "scale.hpp"

namespace kelvor {
namespace {

using detail::unpack_error;
using detail::UnpackMessage;

// Reader state of one JPEG 2000 decode; owned by the OpenJPEG stream once attached.
struct J2kReader {
  // Offset of the next byte to hand to OpenJPEG; read, skip and seek each keep it within [0,
  // length].
  std::uint64_t position = 0;
  std::uint64_t length = 0;
  const std::uint8_t* data = nullptr;
};

}  // namespace

extern "C" {
// Copies at most size bytes from position and advances it: with length 100, position 90 and size
// 64 it copies 10. At the end of data, or for a null or empty request, it returns (OPJ_SIZE_T)-1,
// which OpenJPEG reads as end of stream.
static OPJ_SIZE_T j2k_read(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* st = static_cast<J2kReader*>(user);
  if (buffer == nullptr || size == 0 || st->position == st->length) return static_cast<OPJ_SIZE_T>(-1);
  const std::uint64_t k = std::min<std::uint64_t>(size, st->length - st->position);
  std::memcpy(buffer, st->data + st->position, k);
  st->position += k;
  return static_cast<OPJ_SIZE_T>(k);
}

// Moves position by count, clamped to [0, length]: position 10 with count -50 lands on 0. It
// reports count as skipped even when clamped.
static OPJ_OFF_T j2k_skip(OPJ_OFF_T count, void* user) {
  auto* st = static_cast<J2kReader*>(user);
  const std::int64_t target = static_cast<std::int64_t>(st->position) + count;
  if (target <= 0)
    st->position = 0;
  else
    st->position = std::min<std::uint64_t>(static_cast<std::uint64_t>(target), st->length);
  return count;
}

// Absolute seek; an offset equal to length is accepted and leaves the next read at end of stream.
static OPJ_BOOL j2k_seek(OPJ_OFF_T offset, void* user) {
  auto* st = static_cast<J2kReader*>(user);
  if (offset < 0 || static_cast<std::uint64_t>(offset) > st->length) return OPJ_FALSE;
  st->position = static_cast<std::uint64_t>(offset);
  return OPJ_TRUE;
}

static void j2k_free(void* user) { delete static_cast<J2kReader*>(user); }

// Drops OpenJPEG's messages; failures are detected from the return values of each call instead.
static void kelvor_j2k_quiet(const char*, void*) {}
}

// Picks the codec from the leading bytes, decodes the whole codestream in memory and scales only
// the first component's samples; empty input returns an empty vector rather than an error, and
// every failure path releases what was created so far in reverse order.
tl::expected<std::vector<double>, GribError> unpack_jpeg2000(std::span<const std::uint8_t> data,
                                                             const DataRepresentation& dr) {
  if (data.empty()) return std::vector<double>{};
  static constexpr std::uint8_t kJp2Box[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  static constexpr std::uint8_t kJp2Magic[4] = {0x0D, 0x0A, 0x87, 0x0A};
  static constexpr std::uint8_t kJ2kMagic[4] = {0xFF, 0x4F, 0xFF, 0x51};
  OPJ_CODEC_FORMAT format;
  // A match on kJp2Box, or on kJp2Magic alone, selects the JP2 container, and a match on kJ2kMagic
  // selects a raw codestream; no other input allocates anything.
  if (data.size() >= 12 && std::memcmp(data.data(), kJp2Box, 12) == 0)
    format = OPJ_CODEC_JP2;
  else if (data.size() >= 4 && std::memcmp(data.data(), kJp2Magic, 4) == 0)
    format = OPJ_CODEC_JP2;
  else if (data.size() >= 4 && std::memcmp(data.data(), kJ2kMagic, 4) == 0)
    format = OPJ_CODEC_J2K;
  else
    return unpack_error<UnpackMessage::Jpeg2000UnknownFormat>();

  // Heap-allocated because the stream frees it through j2k_free; only the failed stream creation
  // below deletes it by hand.
  auto* reader = new J2kReader{0, data.size(), data.data()};
  // A 1 MiB internal buffer, and OPJ_TRUE makes this an input stream.
  opj_stream_t* stream = opj_stream_create(1 << 20, OPJ_TRUE);
  if (stream == nullptr) {
    delete reader;
    return unpack_error<UnpackMessage::Jpeg2000Stream>();
  }
  opj_stream_set_read_function(stream, j2k_read);
  opj_stream_set_skip_function(stream, j2k_skip);
  opj_stream_set_seek_function(stream, j2k_seek);
  opj_stream_set_user_data_length(stream, data.size());
  opj_stream_set_user_data(stream, reader, j2k_free);

  opj_codec_t* codec = opj_create_decompress(format);
  if (codec == nullptr) {
    opj_stream_destroy(stream);
    return unpack_error<UnpackMessage::Jpeg2000Decoder>();
  }
  opj_set_info_handler(codec, kelvor_j2k_quiet, nullptr);
  opj_set_warning_handler(codec, kelvor_j2k_quiet, nullptr);
  opj_set_error_handler(codec, kelvor_j2k_quiet, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(codec, &params)) {
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return unpack_error<UnpackMessage::Jpeg2000Setup>();
  }
  opj_image_t* image = nullptr;
  // A failed header read may still have set image, so it is destroyed here if present.
  if (!opj_read_header(stream, codec, &image)) {
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    if (image) opj_image_destroy(image);
    return unpack_error<UnpackMessage::Jpeg2000Header>();
  }
  // Used only after the header read succeeded, when image is non-null.
  auto destroy_all = [&]() {
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    opj_image_destroy(image);
  };
  if (!opj_decode(codec, stream, image)) {
    destroy_all();
    return unpack_error<UnpackMessage::Jpeg2000Decode>();
  }
  opj_end_decompress(codec, stream);
  if (image->numcomps == 0 || image->comps == nullptr) {
    destroy_all();
    return unpack_error<UnpackMessage::Jpeg2000NoComponents>();
  }
  // Only the first component becomes the field; any further components are ignored.
  const opj_image_comp_t& comp = image->comps[0];
  if (comp.data == nullptr) {
    destroy_all();
    return unpack_error<UnpackMessage::Jpeg2000NoData>();
  }
  // Values come out row after row of the component: a 10 by 20 component gives 200 values.
  const std::size_t count = static_cast<std::size_t>(comp.w) * comp.h;
  // Scaled straight from the component's samples: (X * 2^E + R) * 10^-D.
  std::vector<double> out(count);
  const detail::Scale scale(dr);
  const OPJ_INT32* samples = comp.data;
  for (std::size_t i = 0; i < count; ++i) out[i] = scale(static_cast<double>(samples[i]));
  destroy_all();
  return out;
}

namespace {

// The error text is kept here, outside libpng, so it survives the longjmp and can be returned to
// the caller.
struct PngInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  char message[256];
};

// A request past the end raises png_error, which longjmps back to the setjmp in png_decode_c; pos
// never exceeds size, so size - pos cannot wrap.
extern "C" void kelvor_png_read(png_structp png, png_bytep out, png_size_t len) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (len > in->size - in->pos) png_error(png, detail::kPngReadPastEnd);
  std::memcpy(out, in->data + in->pos, len);
  in->pos += len;
}

// Never returns to libpng: it records the text and jumps to the active setjmp.
extern "C" void kelvor_png_error(png_structp png, png_const_charp text) {
  auto* in = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(in->message, sizeof in->message, "%s", text ? text : "unknown error");
  png_longjmp(png, 1);
}

extern "C" void kelvor_png_warning(png_structp, png_const_charp) {}

// Stage 1 reads the header and chunks, stage 2 the image rows. Returns 0 on success, or
// the failing stage. Only plain C data lives across setjmp here.
int png_decode_c(PngInput* in, png_structp png, png_infop info, std::vector<std::uint8_t>* frame,
                 std::vector<png_bytep>* rows) {
  // volatile so the value set before png_read_image is still correct after a longjmp: a jump
  // during the header gives 1, during the rows 2.
  volatile int stage = 1;
  if (setjmp(png_jmpbuf(png))) return stage;
  png_set_read_fn(png, in, kelvor_png_read);
  // GRIB writers store a field as one row of all its points; lift libpng's default
  // 1,000,000-pixel row limit (the point count is checked by the caller).
  png_set_user_limits(png, 0x7fffffffu, 0x7fffffffu);
  png_read_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const std::size_t rowbytes = png_get_rowbytes(png, info);
  // No field has more than kMaxGridPoints points of at most 8 bytes: a larger frame is a
  // corrupt header (and its size could wrap or fail to allocate).
  if (rowbytes == 0 || height > kMaxGridPoints * 8 / rowbytes) {
    // An oversized header is reported as a stage-1 failure with its own message.
    std::snprintf(in->message, sizeof in->message, detail::kPngOversizeFormat,
                  static_cast<unsigned>(png_get_image_width(png, info)), static_cast<unsigned>(height));
    return 1;
  }
  frame->resize(rowbytes * height);
  rows->resize(height);
  // Every row pointer points into one contiguous frame, so frame holds the image rows back to back
  // with no gaps.
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = frame->data() + y * rowbytes;
  stage = 2;
  png_read_image(png, rows->data());
  return 0;
}

}  // namespace

tl::expected<std::vector<double>, GribError> unpack_png(std::span<const std::uint8_t> data,
                                                        const DataRepresentation& dr) {
  if (data.empty()) return std::vector<double>{};
  PngInput in{data.data(), data.size(), 0, {0}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, kelvor_png_error, kelvor_png_warning);
  if (png == nullptr) return unpack_error<UnpackMessage::PngReader>();
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return unpack_error<UnpackMessage::PngReader>();
  }
  std::vector<std::uint8_t> frame;
  std::vector<png_bytep> rows;
  const int failed = png_decode_c(&in, png, info, &frame, &rows);
  // The read structs are released on every path before the result is examined.
  png_destroy_read_struct(&png, &info, nullptr);
  if (failed == 1) return unpack_error<UnpackMessage::PngDecode>(in.message);
  if (failed == 2) return unpack_error<UnpackMessage::PngFrame>(in.message);

  // Packed integers are cut by the value width: whole bytes per value, big-endian.
  const unsigned bits = dr.bits_per_value;
  // Bytes per value: 0 bits gives 1, 12 bits gives (12 + 7) / 8 = 2, 32 bits gives 4, and more
  // than 32 falls back to 1.
  const std::size_t width = bits == 0 ? 1 : (bits + 7) / 8 > 4 ? 1 : (bits + 7) / 8;
  // Trailing bytes that do not fill a whole value are dropped: a 7-byte frame with width 2 gives 3
  // values.
  const std::size_t count = frame.size() / width;
  std::vector<double> out(count);
  const detail::Scale scale(dr);
  const std::uint8_t* f = frame.data();
  for (std::size_t i = 0; i < count; ++i, f += width) {
    std::uint64_t x = 0;
    // Big-endian assembly: bytes 0x01 0x02 give 258.
    for (std::size_t b = 0; b < width; ++b) x = (x << 8) | f[b];
    out[i] = scale(static_cast<double>(static_cast<std::int64_t>(x)));
  }
  return out;
}

}  // namespace kelvor
