// The sequence GIF: frame choice and order, the stored delay, the file read back with giflib
// (GIF89a, the loop extension, one colour table and size per frame), and the failures that must
// leave an earlier GIF as it was (a frame that does not decode, a write the system refuses).
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_satellite/sequence_gif.hpp"

namespace velmora_satellite {
namespace {

namespace fs = std::filesystem;
using velmora_core::UtcTime;

// The folder name carries the process id, and anything left under that name is removed before the
// folder is created afresh, so each test starts empty.
fs::path temp_folder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("velmora_gif_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A PNG of one colour with a dark square whose corner is `mark` pixels in.
fs::path write_png(const fs::path& path, std::uint32_t w, std::uint32_t h, velmora_render::Rgba color,
                   std::uint32_t mark = 0) {
  velmora_render::Canvas canvas(w, h, color);
  // The dark square is 4x4 pixels from (mark, mark), clipped by std::min at the canvas edges; with
  // the default mark of 0 it covers pixel (0,0).
  for (std::uint32_t y = mark; y < std::min(h, mark + 4); ++y)
    for (std::uint32_t x = mark; x < std::min(w, mark + 4); ++x) canvas.set_pixel(x, y, {10, 20, 30, 255});
  auto png = velmora_render::encode_rgba_png_profile_with_options(canvas, {});
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions returning
  // void.
  EXPECT_TRUE(png);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->bytes.data()), static_cast<std::streamsize>(png->bytes.size()));
  return path;
}

GoesSatelliteArtifact artifact(const std::string& product, int minute, const fs::path& png) {
  GoesSatelliteArtifact a;
  a.product = product;
  // Every artifact is on one fixed day at 18:MM:00, so frames order by the minute argument alone.
  a.scan_time_utc = *UtcTime::from_civil(2024, 5, 1, 18, static_cast<unsigned>(minute), 0);
  a.png_path = png;
  return a;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Summary of a GIF read back: logical screen size, each frame's size, delay in centiseconds, local
// colour table size, two sampled colours, and whether the NETSCAPE2.0 extension asks for endless
// looping.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::pair<int, int>> sizes;
  std::vector<int> delays;
  std::vector<int> table_sizes;
  std::vector<std::vector<GifColorType>> first_pixels;  // frame's pixel (0,0) and (mark) colours
  bool loops_forever = false;
};

Decoded decode(const fs::path& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  EXPECT_NE(gif, nullptr);
  Decoded d;
  if (gif == nullptr) return d;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  d.width = gif->SWidth;
  d.height = gif->SHeight;
  // No global colour table is expected; every frame must carry its own local table, checked below.
  EXPECT_EQ(gif->SColorMap, nullptr);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    d.sizes.emplace_back(image.ImageDesc.Width, image.ImageDesc.Height);
    // Every frame is placed at the screen origin, whatever its size.
    EXPECT_EQ(image.ImageDesc.Left, 0);
    EXPECT_EQ(image.ImageDesc.Top, 0);
    EXPECT_NE(image.ImageDesc.ColorMap, nullptr);
    d.table_sizes.push_back(image.ImageDesc.ColorMap->ColorCount);
    GraphicsControlBlock gcb{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
    d.delays.push_back(gcb.DelayTime);
    const GifColorType* colors = image.ImageDesc.ColorMap->Colors;
    // RasterBits holds one colour index per pixel row by row, so index Width*6+6 is pixel (6,6),
    // the corner of the square write_png draws with mark 6.
    d.first_pixels.push_back({colors[image.RasterBits[0]], colors[image.RasterBits[image.ImageDesc.Width * 6 + 6]]});
    for (int e = 0; e < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      // A NETSCAPE2.0 application block is followed by a three-byte sub-block: 1, then the loop
      // count as a little-endian 16-bit number, where 0 means loop forever.
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(block.Bytes), 11) == "NETSCAPE2.0") {
        const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
        d.loops_forever = sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0;
      }
    }
  }
  DGifCloseFile(gif, &error);
  return d;
}

TEST(SequenceGif, DelayTable) {
  struct Case {
    std::uint32_t ms;
    std::uint16_t cs;
  };
  // Pinned cases: delays truncate to centiseconds (180 ms gives 18, 25 ms gives 2, not 3),
  // anything below 20 ms is raised to 2, and the result stops at 65535 so 655360 ms and the
  // largest 32-bit value do not wrap the 16-bit field.
  for (const Case c : {Case{180, 18}, Case{5, 2}, Case{20, 2}, Case{25, 2}, Case{0, 2}, Case{655349, 65534},
                       Case{655359, 65535}, Case{655360, 65535}, Case{4294967295u, 65535}})
    EXPECT_EQ(gif_frame_delay_cs(c.ms), c.cs) << c.ms;
}

TEST(SequenceGif, FramesOfTheFirstProductInTimeOrder) {
  const fs::path p("x.png");
  // Two products over three scans, rendered scan by scan: only the first artifact's product.
  std::vector<GoesSatelliteArtifact> list = {artifact("goes_geocolor", 10, p), artifact("goes_abi_band_13", 10, p),
                                             artifact("goes_geocolor", 5, p),  artifact("goes_abi_band_13", 5, p),
                                             artifact("goes_geocolor", 0, p),  artifact("goes_abi_band_13", 0, p)};
  // The result holds pointers into list, so list must outlive frames; the product comes from
  // list[0], and its three scans are sorted by ascending time (minutes 0, 5, 10 are indexes 4, 2,
  // 0).
  auto frames = sequence_gif_frames(list);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 3u);
  EXPECT_EQ((*frames)[0], &list[4]);
  EXPECT_EQ((*frames)[1], &list[2]);
  EXPECT_EQ((*frames)[2], &list[0]);
  // Equal times keep their order.
  std::vector<GoesSatelliteArtifact> same = {artifact("a", 3, "1.png"), artifact("a", 3, "2.png"),
                                             artifact("a", 1, "0.png")};
  // Two artifacts share minute 3 and keep their input order (1.png before 2.png) after 0.png, so
  // the ordering is stable.
  frames = sequence_gif_frames(same);
  ASSERT_TRUE(frames);
  EXPECT_EQ((*frames)[0]->png_path, "0.png");
  EXPECT_EQ((*frames)[1]->png_path, "1.png");
  EXPECT_EQ((*frames)[2]->png_path, "2.png");
}

TEST(SequenceGif, TooFewFrames) {
  // An empty list fails before any product can be chosen.
  EXPECT_EQ(to_string(sequence_gif_frames({}).error()), "cannot build GOES sequence GIF without artifacts");
  std::vector<GoesSatelliteArtifact> list = {artifact("a", 0, "a.png"), artifact("b", 1, "b.png"),
                                             artifact("b", 2, "b2.png")};
  // Product b has two frames, but only the first artifact's product a counts, and it has one.
  EXPECT_EQ(to_string(sequence_gif_frames(list).error()),
            "GOES sequence GIF requires at least two frames for one product");
}

TEST(SequenceGif, FileReadBack) {
  const fs::path folder = temp_folder("read_back");
  // Frames of different sizes: the screen takes the first frame's.
  std::vector<GoesSatelliteArtifact> list = {
      artifact("p", 2, write_png(folder / "b.png", 40, 30, {255, 255, 255, 255}, 6)),
      artifact("p", 1, write_png(folder / "a.png", 50, 20, {200, 40, 40, 255}, 6)),
  };
  // Both parent folders are missing; write_sequence_gif creates them and returns the path it
  // wrote.
  const fs::path gif = folder / "nested" / "missing" / kSequenceGifName;
  // 180 ms becomes 18 cs in each frame's control block, as in the delay table above.
  auto written = write_sequence_gif(list, gif, 180);
  ASSERT_TRUE(written) << to_string(written.error());
  EXPECT_EQ(*written, gif);
  const Decoded d = decode(gif);
  EXPECT_EQ(read_all(gif).substr(0, 6), "GIF89a");
  // Frames go in time order, so a.png (minute 1, 50x20) comes first and sets the screen size
  // although listed second; the 40x30 frame keeps its own size.
  EXPECT_EQ(d.width, 50);
  EXPECT_EQ(d.height, 20);
  EXPECT_TRUE(d.loops_forever);
  ASSERT_EQ(d.sizes.size(), 2u);
  EXPECT_EQ(d.sizes[0], std::make_pair(50, 20));
  EXPECT_EQ(d.sizes[1], std::make_pair(40, 30));
  EXPECT_EQ(d.delays, (std::vector<int>{18, 18}));
  // Colours come back exactly for flat frames (white stays 255, not the quantiser's 248).
  EXPECT_EQ(d.first_pixels[0][0].Red, 200);
  EXPECT_EQ(d.first_pixels[0][0].Green, 40);
  EXPECT_EQ(d.first_pixels[1][0].Red, 255);
  EXPECT_EQ(d.first_pixels[1][0].Blue, 255);
  // Pixel (6,6) of the white frame is inside the dark square {10, 20, 30}, so both the flat colour
  // and the mark come back exactly.
  EXPECT_EQ(d.first_pixels[1][1].Red, 10);
  EXPECT_EQ(d.first_pixels[1][1].Blue, 30);
  // Each local table stays within the 256 entries an 8-bit GIF index can address.
  for (int size : d.table_sizes) EXPECT_LE(size, 256);
  fs::remove_all(folder);
}

TEST(SequenceGif, UndecodableFrameLeavesTheEarlierGif) {
  const fs::path folder = temp_folder("undecodable");
  const fs::path gif = folder / kSequenceGifName;
  // This text stands for a GIF from an earlier run; every failed write below must leave it
  // unchanged.
  std::ofstream(gif) << "earlier GIF";
  std::ofstream(folder / "broken.png") << "not a PNG";
  std::vector<GoesSatelliteArtifact> list = {
      artifact("p", 0, write_png(folder / "a.png", 8, 8, {1, 2, 3, 255})),
      artifact("p", 1, folder / "broken.png"),
  };
  auto written = write_sequence_gif(list, gif, 100);
  ASSERT_FALSE(written);
  // rfind from position 0 matches only at the start, so this checks the error begins with the
  // prefix naming the path, while the decoder's reason after ": " may vary.
  EXPECT_EQ(to_string(written.error()).rfind("cannot decode PNG frame " + (folder / "broken.png").string() + ": ", 0),
            0u)
      << to_string(written.error());
  // A frame file that does not exist also fails the whole write instead of being skipped.
  list[1].png_path = folder / "missing.png";
  EXPECT_FALSE(write_sequence_gif(list, gif, 100));
  EXPECT_EQ(read_all(gif), "earlier GIF");
  fs::remove_all(folder);
}

TEST(SequenceGif, RefusedWriteLeavesTheEarlierGif) {
  const fs::path folder = temp_folder("refused");
  const fs::path gif = folder / kSequenceGifName;
  std::ofstream(gif) << "earlier GIF";
  std::vector<GoesSatelliteArtifact> list = {
      artifact("p", 0, write_png(folder / "a.png", 300, 200, {1, 2, 3, 255}, 50)),
      artifact("p", 1, write_png(folder / "b.png", 300, 200, {9, 200, 3, 255}, 80)),
  };
  // A child whose files may not grow past 64 bytes: the GIF's write fails there (the system
  // refuses it even for root).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without ignoring SIGXFSZ the kernel kills a process whose write crosses the size limit;
    // ignored, the write fails with an error the library has to report.
    signal(SIGXFSZ, SIG_IGN);
    // 64 bytes is far below what two 300x200 frames take, so the GIF cannot be written whole.
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto written = write_sequence_gif(list, gif, 100);
    // _exit skips the test framework's exit handlers in the forked copy; 3 marks a reported
    // failure, 0 an unexpected success, and a crash fails WIFEXITED.
    _exit(written ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read_all(gif), "earlier GIF");
  // The refused write leaves no file with ".tmp" in its name behind in the folder.
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  fs::remove_all(folder);
}

TEST(SequenceGif, OversizedFrameIsRefusedBeforeDecoding) {
  const fs::path folder = temp_folder("oversized");
  // A PNG header claiming 70000 x 1 pixels is refused from its header alone.
  velmora_render::Canvas wide(70000, 1, {0, 0, 0, 255});
  auto png = velmora_render::encode_rgba_png_profile_with_options(wide, {});
  ASSERT_TRUE(png);
  std::ofstream(folder / "wide.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->bytes.data()), static_cast<std::streamsize>(png->bytes.size()));
  // read_png_rgba refuses from the dimensions alone, and the message names the path, both
  // dimensions and the limit.
  auto image = read_png_rgba(folder / "wide.png");
  ASSERT_FALSE(image);
  EXPECT_EQ(to_string(image.error()), "GIF frame " + (folder / "wide.png").string() +
                                          " is 70000x1 pixels; a GIF frame is at most 65535 pixels "
                                          "on a side");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velmora_satellite
