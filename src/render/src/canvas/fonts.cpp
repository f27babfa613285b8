// Loading the process-wide faces: environment settings, then the embedded faces, then
// well-known font files on the machine.

#include "velmora_render/canvas/fonts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "canvas/font_face.hpp"
#include "velmora_core/settings.hpp"

namespace velmora_render::text {

FontFace::Impl::~Impl() {
  if (face != nullptr) FT_Done_Face(face);
  if (library != nullptr) FT_Done_FreeType(library);
}

FontFace::FontFace(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

std::int32_t FontFace::ascender() const noexcept { return impl_->ascender; }
std::int32_t FontFace::descender() const noexcept { return impl_->descender; }
std::int32_t FontFace::line_gap() const noexcept { return impl_->line_gap; }
std::uint32_t FontFace::units_per_em() const noexcept { return impl_->units_per_em; }
const char* FontFace::family_name() const noexcept {
  return impl_->face->family_name != nullptr ? impl_->face->family_name : "";
}
const char* FontFace::style_name() const noexcept {
  return impl_->face->style_name != nullptr ? impl_->face->style_name : "";
}
bool FontFace::is_embedded() const noexcept { return impl_->embedded; }

std::optional<FontFace> parse_face(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t> owned,
                                   bool embedded) {
  auto impl = std::make_unique<FontFace::Impl>();
  impl->owned = std::move(owned);  // moving keeps the buffer (and `bytes`) where it is
  impl->embedded = embedded;
  if (bytes.empty() || FT_Init_FreeType(&impl->library) != 0) return std::nullopt;
  if (FT_New_Memory_Face(impl->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &impl->face) != 0)
    return std::nullopt;
  FT_Face face = impl->face;
  // Only scalable TrueType/OpenType faces: text is laid out from their outlines and metrics.
  if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face) || face->units_per_EM == 0) return std::nullopt;
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (hhea == nullptr) return std::nullopt;
  constexpr FT_UShort kUseTypoMetrics = 1u << 7;
  if (os2 != nullptr && os2->version != 0xFFFFu && (os2->fsSelection & kUseTypoMetrics) != 0) {
    impl->ascender = os2->sTypoAscender;
    impl->descender = os2->sTypoDescender;
    impl->line_gap = os2->sTypoLineGap;
  } else {
    impl->ascender = hhea->Ascender;
    impl->descender = hhea->Descender;
    impl->line_gap = hhea->Line_Gap;
  }
  impl->units_per_em = face->units_per_EM;
  // Text is scaled so that ascender - descender spans the pixel size: a face without that
  // span cannot be scaled.
  if (impl->ascender - impl->descender <= 0) return std::nullopt;
  return FontFace(std::move(impl));
}

namespace {

// Reads a whole regular file of at most kMaxFontFileBytes; none for anything else. The file is
// opened without blocking so that a FIFO or device named by a setting cannot stall the caller.
std::optional<std::vector<std::uint8_t>> read_font_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > kMaxFontFileBytes)
    return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  // The file may change while it is read: read to its end, but never past the limit.
  for (;;) {
    if (have == bytes.size()) {
      if (bytes.size() > kMaxFontFileBytes) return std::nullopt;
      bytes.resize(std::min<std::size_t>(bytes.size() + 65536, kMaxFontFileBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > kMaxFontFileBytes) return std::nullopt;
  bytes.resize(have);
  return bytes;
}

// File names of one weight of the well-known system faces.
struct CandidateNames {
  std::string_view dejavu;      // D
  std::string_view liberation;  // L
  std::string_view noto;        // N
  std::string_view arial;       // A
  std::string_view segoe;       // S
};
constexpr CandidateNames kRegularNames{"DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NotoSans-Regular.ttf",
                                       "arial.ttf", "segoeui.ttf"};
constexpr CandidateNames kBoldNames{"DejaVuSans-Bold.ttf", "LiberationSans-Bold.ttf", "NotoSans-Bold.ttf",
                                    "arialbd.ttf", "segoeuib.ttf"};

std::vector<std::filesystem::path> candidate_files(const CandidateNames& n) {
  using std::filesystem::path;
  namespace settings = velmora_core::settings;
  std::vector<path> out;
  if (auto xdg = settings::text_even_empty("XDG_DATA_HOME")) {
    const path fonts = path(*xdg) / "fonts";
    out.push_back(fonts / n.dejavu);
    out.push_back(fonts / n.liberation);
    out.push_back(fonts / n.noto);
  }
  if (auto home = settings::text_even_empty("HOME")) {
    const path local = path(*home) / ".local" / "share" / "fonts";
    out.push_back(local / n.dejavu);
    out.push_back(local / n.liberation);
    out.push_back(local / n.noto);
    const path dot = path(*home) / ".fonts";
    out.push_back(dot / n.dejavu);
    out.push_back(dot / n.liberation);
    out.push_back(dot / n.noto);
  }
  if (auto profile = settings::text_even_empty("USERPROFILE")) {
    out.push_back(path(*profile) / "AppData" / "Roaming" / "Python" / "Python313" / "site-packages" / "matplotlib" /
                  "mpl-data" / "fonts" / "ttf" / n.dejavu);
    out.push_back(path(*profile) / "AppData" / "Local" / "Microsoft" / "Windows" / "Fonts" / n.dejavu);
  }
  out.push_back(path("/usr/share/fonts/truetype/dejavu") / n.dejavu);
  out.push_back(path("/usr/share/fonts/dejavu") / n.dejavu);
  out.push_back(path("/usr/share/fonts/truetype/liberation2") / n.liberation);
  out.push_back(path("/usr/share/fonts/truetype/liberation") / n.liberation);
  out.push_back(path("/usr/share/fonts/truetype/noto") / n.noto);
  out.push_back(path("/usr/share/fonts/opentype/noto") / n.noto);
  out.push_back(path("/usr/local/share/fonts") / n.dejavu);
  out.push_back(path("/usr/local/share/fonts") / n.liberation);
  out.push_back(path("/mnt/c/Windows/Fonts") / n.arial);
  out.push_back(path("/mnt/c/Windows/Fonts") / n.segoe);
  out.push_back(path("C:\\Python313\\Lib\\site-packages\\matplotlib\\mpl-data\\fonts\\ttf") / n.dejavu);
  out.push_back(path("C:\\Windows\\Fonts") / n.segoe);
  out.push_back(path("C:\\Windows\\Fonts") / n.arial);
  return out;
}

}  // namespace

std::vector<std::filesystem::path> system_font_candidates(bool bold) {
  return candidate_files(bold ? kBoldNames : kRegularNames);
}

std::optional<FontFace> load_font_from_path(const std::filesystem::path& path) {
  auto bytes = read_font_file(path);
  if (!bytes) return std::nullopt;
  const std::span<const std::uint8_t> view(bytes->data(), bytes->size());
  return parse_face(view, std::move(*bytes), false);
}

std::optional<FontFace> load_font(bool bold) {
  namespace settings = velmora_core::settings;
  // 1-2. The face named by a setting: the second variable only when the first is not set.
  const std::string_view primary = bold ? "VELMORA_RENDER_FONT_BOLD" : "VELMORA_RENDER_FONT_REGULAR";
  const std::string_view secondary = bold ? "WRF_RENDER_FONT_BOLD" : "WRF_RENDER_FONT_REGULAR";
  std::optional<std::string> named = settings::text_even_empty(primary);
  if (!named) named = settings::text_even_empty(secondary);
  if (named) {
    if (auto face = load_font_from_path(*named)) return face;
  }
  // 3. The embedded face, parsed in place.
  if (auto face = parse_face(bold ? embedded_bold_font() : embedded_regular_font(), {}, true)) return face;
  // 4. Well-known font files.
  for (const auto& file : system_font_candidates(bold)) {
    if (auto face = load_font_from_path(file)) return face;
  }
  return std::nullopt;
}

const Fonts& fonts() {
  // Built on first use (concurrent first callers wait) and kept for the life of the process:
  // never destroyed, so nothing runs at exit.
  static const Fonts* const FONTS = [] {
    auto* loaded = new Fonts;
    loaded->regular = load_font(false);
    loaded->bold = load_font(true);
    return loaded;
  }();
  return *FONTS;
}

}  // namespace velmora_render::text
