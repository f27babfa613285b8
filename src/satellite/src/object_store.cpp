/*
 * Talks to a GOES object bucket over HTTP: it builds bucket and object URLs, lists keys under a
 * prefix page by page, and downloads objects into a local cache tree. Listing runs list_objects,
 * then get_body, then parse_listing_page, which pulls each Contents entry out of the XML with
 * plain tag searches. Downloads run cache_path_for_key, then download_object_to_path, then
 * object_body, and each body read is capped by object_body_limit of the listed size. An object
 * that cannot be written to the cache is held in memory under its intended path and announced on
 * stderr. download_abi_channels applies this to a scan's required channels one after another.
 */
#include "velmora_satellite/object_store.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <system_error>

#include "messages.hpp"
#include "trevan_core/redirects.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_models/endpoints.hpp"
#include "velmora_satellite/abi_read.hpp"

namespace fs = std::filesystem;

namespace velmora_satellite {
namespace {

using detail::message_error;
using detail::message_text;
using detail::SatelliteMessage;
namespace text = velmora_core::text;
namespace http_problem = trevan_core::http_problem;

SatelliteError io_error(const std::error_code& ec) { return SatelliteError::io(velmora_io::os_error_text(ec)); }

// Invalid UTF-8 sequences as U+FFFD, one per maximal invalid run start.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // decode_utf8 moves i past a valid sequence. On failure one replacement is written and only one
  // byte is skipped, so decoding restarts at the next byte; for example, a, 0xFF, b becomes a,
  // U+FFFD, b.
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t at = i;
    if (text::decode_utf8(bytes, i)) {
      out.append(bytes.substr(at, i - at));
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// One GET: only a 2xx answer with its whole body is a success.
tl::expected<trevan_core::Bytes, SatelliteError> get_body(const trevan_core::DownloadClient& client,
                                                          const std::string& url, std::uint64_t limit) {
  // The limit caps the body read. Three failures are possible: the request itself fails, the
  // status falls outside 200-299 (a 404, for example, is reported with its status text and URL),
  // or the body read breaks.
  auto answer = trevan_core::perform_get(client, url, std::nullopt, limit);
  if (!answer) {
    return tl::unexpected(
        SatelliteError::http(trevan_core::CalvaneError::http(http_problem::RequestFailed{url, answer.error().fault})));
  }
  if (answer->status < 200 || answer->status > 299) {
    return message_error<SatelliteMessage::NotSuccess>(answer->status_text, url);
  }
  if (answer->body_error) {
    return tl::unexpected(
        SatelliteError::http(trevan_core::CalvaneError::http(http_problem::ReadFailed{url, *answer->body_error})));
  }
  return std::move(answer->body);
}

std::uint64_t size_of(const std::optional<std::string>& text) {
  // A missing or unparseable size reads as 0, which object_body treats as no listed size.
  if (!text) return 0;
  const auto v = text::parse_u64(*text);
  return v ? *v : 0;
}

}  // namespace

std::uint64_t object_body_limit(std::uint64_t listed_size) noexcept {
  // Adds 16 MiB to the listed size, saturating instead of wrapping, and never returns less than 32
  // MiB. Listed 0 gives 33554432, and listed 104857600 gives 121634816.
  constexpr std::uint64_t kExtra = 16777216, kFloor = 33554432;
  const std::uint64_t sum = velmora_core::numeric::saturating_add(listed_size, kExtra);
  return std::max(sum, kFloor);
}

std::string goes_hour_prefix(std::string_view product, velmora_core::UtcTime time) {
  std::string folder(text::trim(product));
  const std::string upper = text::ascii_upper(folder);
  // A trailing M1 or M2, in any letter case, loses its digit, so both of those products share one
  // folder; for example, ABI-L1b-RadM1 becomes ABI-L1b-RadM.
  if (upper.size() >= 2 && (upper.ends_with("M1") || upper.ends_with("M2"))) folder.pop_back();
  const auto c = time.civil();
  // Year is padded to four digits, day of year to three and hour to two, so day 7 at hour 3 ends
  // in /007/03/.
  return folder + "/" + text::zero_pad(c.year, 4) + "/" + text::zero_pad(c.day_of_year, 3) + "/" +
         text::zero_pad(c.hour, 2) + "/";
}

std::optional<std::string> extract_xml_tag(std::string_view body, std::string_view tag) {
  // Only the first bare opening tag counts, and an opening tag with attributes is not matched; the
  // text is returned raw up to the next closing tag.
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t start = body.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  const std::size_t end = body.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(body.substr(from, end - from));
}

std::string decode_xml_entities(std::string_view s) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  out.reserve(s.size());
  // Works in a single pass, so &amp;lt; becomes &lt; rather than <; numeric references and unknown
  // names stay as written.
  for (std::size_t i = 0; i < s.size();) {
    bool matched = false;
    if (s[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (s.substr(i, entity.size()) == entity) {
          out.push_back(c);
          i += entity.size();
          matched = true;
          break;
        }
      }
    }
    if (!matched) out.push_back(s[i++]);
  }
  return out;
}

std::optional<std::string> extract_xml_tag_decoded(std::string_view body, std::string_view tag) {
  auto raw = extract_xml_tag(body, tag);
  if (!raw) return std::nullopt;
  return decode_xml_entities(*raw);
}

std::string url_query_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Keeps only RFC 3986 unreserved bytes. Every other byte, including each byte of a multi-byte
  // UTF-8 character, becomes %XX in upper-case hex; for example, a space becomes %20 and a slash
  // %2F.
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

ListingPage parse_listing_page(std::string_view body, ListingDialect dialect) {
  // Native listings have entities decoded in every field, while Batch listings keep the field text
  // raw.
  const auto tag = [&](std::string_view piece, std::string_view name) {
    return dialect == ListingDialect::Native ? extract_xml_tag_decoded(piece, name) : extract_xml_tag(piece, name);
  };
  ListingPage page;
  constexpr std::string_view kOpen = "<Contents>";
  std::size_t at = body.find(kOpen);
  // Each piece runs from one <Contents> to the next and is cut at its first </Contents>, so an
  // unclosed entry ends where the next one begins.
  while (at != std::string_view::npos) {
    const std::size_t from = at + kOpen.size();
    const std::size_t next = body.find(kOpen, from);
    std::string_view piece = body.substr(from, next == std::string_view::npos ? std::string_view::npos : next - from);
    if (const std::size_t close = piece.find("</Contents>"); close != std::string_view::npos) {
      piece = piece.substr(0, close);
    }
    auto key = tag(piece, "Key");
    // Entries with no Key, or an empty one, are skipped; a missing LastModified becomes empty, and
    // a missing Size becomes 0.
    if (key && !key->empty()) {
      page.objects.push_back(
          S3Object{std::move(*key), tag(piece, "LastModified").value_or(""), size_of(tag(piece, "Size"))});
    }
    at = next;
  }
  // The token is searched for in the whole body and is always entity-decoded, whatever the
  // dialect.
  page.next_token = extract_xml_tag_decoded(body, "NextContinuationToken");
  return page;
}

tl::expected<std::string, SatelliteError> bucket_url(std::string_view bucket) {
  auto base = velmora_models::bucket_base_url(velmora_models::EndpointRole::GoesBucket, bucket);
  if (!base) return message_error<SatelliteMessage::Endpoint>(velmora_models::to_string(base.error()));
  return std::move(*base);
}

tl::expected<std::string, SatelliteError> object_url(std::string_view bucket, std::string_view key) {
  auto base = bucket_url(bucket);
  if (!base) return base;
  // The key is joined unencoded after a single slash.
  return *base + "/" + std::string(key);
}

tl::expected<std::vector<S3Object>, SatelliteError> list_objects(const trevan_core::DownloadClient& client,
                                                                 std::string_view bucket, std::string_view prefix,
                                                                 ListingDialect dialect) {
  auto base = bucket_url(bucket);
  if (!base) return tl::unexpected(base.error());
  // The prefix is query-encoded, and at most 1000 keys are requested per page.
  const std::string query = *base + "/?list-type=2&prefix=" + url_query_encode(prefix) + "&max-keys=1000";
  std::vector<S3Object> out;
  std::set<std::string> sent = {""};  // the first page asks without a token
  std::optional<std::string> token;
  for (;;) {
    const std::string url = token ? query + "&continuation-token=" + url_query_encode(*token) : query;
    auto body = get_body(client, url, kListingBodyLimit);
    if (!body) return tl::unexpected(body.error());
    const std::string_view raw(reinterpret_cast<const char*>(body->data()), body->size());
    std::string text_body;
    // Native listings replace invalid UTF-8 byte by byte, while Batch listings reject the whole
    // page.
    if (dialect == ListingDialect::Native) {
      text_body = lossy_utf8(raw);
    } else {
      if (!text::is_valid_utf8(raw)) return message_error<SatelliteMessage::ListingNotUtf8>(url);
      text_body.assign(raw);
    }
    ListingPage page = parse_listing_page(text_body, dialect);
    for (S3Object& o : page.objects) out.push_back(std::move(o));
    if (!page.next_token) return out;
    // Because sent is seeded with the empty string, an empty token or any token seen before is an
    // error rather than an endless loop.
    if (!sent.insert(*page.next_token).second) {
      return message_error<SatelliteMessage::ListingRepeatedToken>(bucket, prefix, *page.next_token);
    }
    token = std::move(page.next_token);
  }
}

tl::expected<std::vector<S3Object>, SatelliteError> list_s3_objects(const trevan_core::DownloadClient& client,
                                                                    std::string_view bucket, std::string_view prefix) {
  return list_objects(client, bucket, prefix, ListingDialect::Batch);
}

tl::expected<fs::path, SatelliteError> cache_path_for_key(const fs::path& cache_dir, std::string_view bucket,
                                                          std::string_view key) {
  const fs::path root = cache_dir / "satellite" / std::string(bucket);
  // A key is rejected if it is empty, starts with a slash, contains a NUL byte, or has any
  // slash-separated segment exactly equal to two dots. So a/../b fails, while a/..b and a//b pass.
  bool unsafe = key.empty() || key.front() == '/' || key.find('\0') != std::string_view::npos;
  for (std::size_t pos = 0; !unsafe;) {
    const std::size_t slash = key.find('/', pos);
    if (key.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos) == "..") unsafe = true;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (unsafe) return message_error<SatelliteMessage::UnsafeKey>(key, root.native());
  return root / std::string(key);
}

namespace {

// The object's bytes, fetched whole (body limit above) and checked against a non-zero listed size.
tl::expected<trevan_core::Bytes, SatelliteError> object_body(const trevan_core::DownloadClient& client,
                                                             std::string_view bucket, const S3Object& object) {
  auto url = object_url(bucket, object.key);
  if (!url) return tl::unexpected(url.error());
  auto body = get_body(client, *url, object_body_limit(object.size));
  if (!body) return tl::unexpected(body.error());
  // A listed size of 0 skips the length check, so the body of an object whose size was missing is
  // taken as read.
  if (object.size != 0 && object.size != body->size()) {
    return message_error<SatelliteMessage::ByteCountMismatch>(object.key, object.size, body->size());
  }
  return std::move(*body);
}

// A download held in memory under `path`, with why the cache did not keep it.
DownloadedObject held_download(const S3Object& object, const fs::path& path, trevan_core::Bytes body,
                               std::string not_kept) {
  // The bytes are shared, read-only, between the returned object and the in-memory file registered
  // under path.
  auto held = std::make_shared<const trevan_core::Bytes>(std::move(body));
  abi::hold_file_in_memory(path, held);
  return DownloadedObject{object, path, false, std::move(held), std::move(not_kept)};
}

}  // namespace

// Fetches the object and holds it in memory only, without writing it to disk; not_kept is carried
// along as the reason.
tl::expected<DownloadedObject, SatelliteError> download_object_to_memory(const trevan_core::DownloadClient& client,
                                                                         std::string_view bucket,
                                                                         const S3Object& object, const fs::path& path,
                                                                         std::string not_kept) {
  auto body = object_body(client, bucket, object);
  if (!body) return tl::unexpected(body.error());
  return held_download(object, path, std::move(*body), std::move(not_kept));
}

tl::expected<DownloadedObject, SatelliteError> download_object_to_path(const trevan_core::DownloadClient& client,
                                                                       std::string_view bucket, const S3Object& object,
                                                                       const fs::path& path, bool reuse) {
  std::error_code ec;
  // Reuse is considered only when the path exists; an error from the existence check falls through
  // to a fresh download.
  if (reuse && fs::exists(path, ec)) {
    // The kept object's status, which never waits: a regular file of the object's size is
    // reused; anything else there (a folder, a FIFO, a socket) is set aside and downloaded again.
    const auto status = fs::status(path, ec);
    if (!ec && fs::is_regular_file(status)) {
      const auto length = fs::file_size(path, ec);
      // Failing to read the file size ends the call instead of downloading again.
      if (ec) return tl::unexpected(io_error(ec));
      // The file is reused only when its length equals the listed size; a file of any other length
      // is downloaded again and overwritten.
      if (length == object.size) return DownloadedObject{object, path, true};
    } else {
      velmora_io::quarantine_cache_paths({path}, "satellite_object_not_a_file");
    }
    ec.clear();
  }
  // A folder that cannot be made (a read-only or full cache) keeps nothing: the download is held.
  std::optional<std::string> not_kept;
  // The download still happens when the folder cannot be made; only the disk write is skipped.
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) not_kept = velmora_io::os_error_text(ec);
  }
  auto body = object_body(client, bucket, object);
  if (!body) return tl::unexpected(body.error());
  if (!not_kept) {
    auto written = velmora_io::atomic_write_bytes(path, std::span<const std::uint8_t>(body->data(), body->size()));
    if (written) return DownloadedObject{object, path, false};
    const std::string* text = written.error().message();
    // When the atomic write fails, the bytes are kept in memory, and the reason is the error's own
    // message when it has one.
    not_kept = text ? *text : velmora_io::to_string(written.error());
  }
  return held_download(object, path, std::move(*body), std::move(*not_kept));
}

void note_held_download(const DownloadedObject& downloaded) {
  // Only held downloads are announced, one line each on stderr, with the reason they were not
  // kept.
  if (!downloaded.held) return;
  const std::string line =
      message_text<SatelliteMessage::DownloadNotKept>(downloaded.path.string(), downloaded.not_kept.value_or(""));
  std::fprintf(stderr, "%s\n", line.c_str());
}

SatelliteError missing_channel_error(std::uint8_t channel) {
  // The channel number is zero-padded to two digits, so 7 shows as 07.
  return SatelliteError::message(message_text<SatelliteMessage::MissingChannel>(text::zero_pad(channel, 2)));
}

tl::expected<std::map<std::uint8_t, DownloadedObject>, SatelliteError> download_abi_channels(
    const trevan_core::DownloadClient& client, std::string_view bucket, const fs::path& cache_dir,
    const std::map<std::uint8_t, S3Object>& channels, const std::vector<std::uint8_t>& required, bool reuse) {
  std::map<std::uint8_t, DownloadedObject> out;
  // Channels are fetched in the required order, one at a time; the first failure returns, and
  // files already downloaded stay in the cache.
  for (std::uint8_t channel : required) {
    const auto it = channels.find(channel);
    if (it == channels.end()) return tl::unexpected(missing_channel_error(channel));
    auto path = cache_path_for_key(cache_dir, bucket, it->second.key);
    if (!path) return tl::unexpected(path.error());
    auto downloaded = download_object_to_path(client, bucket, it->second, *path, reuse);
    if (!downloaded) return tl::unexpected(downloaded.error());
    note_held_download(*downloaded);
    out.insert_or_assign(channel, std::move(*downloaded));
  }
  return out;
}

std::string channel_list_text(const std::vector<std::uint8_t>& channels) {
  std::string out = "[";
  // std::to_string receives the byte promoted to int, so the list 2 and 13 prints as [2, 13], and
  // an empty list gives [].
  for (std::size_t i = 0; i < channels.size(); ++i) out += (i ? ", " : "") + std::to_string(channels[i]);
  return out + "]";
}

}  // namespace velmora_satellite
