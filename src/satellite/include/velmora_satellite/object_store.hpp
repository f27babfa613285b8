#pragma once
// The GOES object store: list-objects-v2 listings of a product's hour folders and GETs of
// objects into the download cache {cache_dir}/satellite/{bucket}/{object key}.
//
// Addresses: VELMORA_GOES_BUCKET_BASE_URL set gives path-style {base}/{bucket}/..., unset the
// public https://{bucket}.s3.amazonaws.com/... (velmora_models::bucket_base_url). Every request
// is one exchange through the download client (its time limit applies, nothing is retried); a
// status of 400 or above fails with the client's text, and only a 2xx answer is a success (a
// redirect is not followed and fails too).
//
// Listing: GET {bucket base}/?list-type=2&prefix={prefix}&max-keys=1000, the prefix and any
// continuation token percent-encoded (url_query_encode), page after page until a page carries no
// NextContinuationToken. A token that was already sent for the prefix (the first page counts as
// having sent the empty token) ends the listing with an error naming it. Bodies are read as text
// of at most 10 MiB; Key, Size and LastModified are taken from each <Contents> element.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "trevan_core/download_client.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_satellite/error.hpp"

namespace velmora_satellite {

struct S3Object {
  std::string key;
  std::string last_modified;  // the LastModified text; empty when absent
  std::uint64_t size = 0;     // 0 when absent or not a number
  bool operator==(const S3Object&) const = default;
};

struct DownloadedObject {
  S3Object object;
  std::filesystem::path path;
  bool cache_hit = false;  // an existing file of the listed size was reused; nothing was sent
  // When the cache could not keep the download (a read-only or full cache): its bytes, read from
  // memory under `path` while this is held (abi::hold_file_in_memory), and why it was not kept.
  std::shared_ptr<const std::vector<std::uint8_t>> held = nullptr;
  std::optional<std::string> not_kept = std::nullopt;
  bool operator==(const DownloadedObject&) const = default;
};

// How listing texts are read: the batch keeps Key and LastModified verbatim (an entity such as
// &amp; stays as written) and reads the body as strict UTF-8; the native sequence decodes the five
// XML entities and replaces invalid UTF-8 with U+FFFD. Continuation tokens are always decoded.
enum class ListingDialect : std::uint8_t { Batch, Native };

// Read limit of a listing body (10 MiB) and the body limit of an object of `listed_size` bytes:
// the larger of listed size + 16 MiB (saturating) and 32 MiB.
inline constexpr std::uint64_t kListingBodyLimit = 10485760;
std::uint64_t object_body_limit(std::uint64_t listed_size) noexcept;

// "{product folder}/{YYYY}/{DDD}/{HH}/": the product trimmed, a last "M1" or "M2" (any case)
// losing its digit so both mesoscale sectors share ABI-L2-CMIPM.
std::string goes_hour_prefix(std::string_view product, velmora_core::UtcTime time);

// The text between the first <tag> and the next </tag>, unchanged; none when either is missing.
std::optional<std::string> extract_xml_tag(std::string_view text, std::string_view tag);
// The same with the five predefined XML entities decoded in one pass (&amp;lt; gives &lt;).
std::optional<std::string> extract_xml_tag_decoded(std::string_view text, std::string_view tag);
std::string decode_xml_entities(std::string_view text);
// Every byte except ASCII letters, digits and "-._~" as %XX (upper-case hexadecimal).
std::string url_query_encode(std::string_view text);

// One listing page: its entries in body order and its NextContinuationToken (decoded).
struct ListingPage {
  std::vector<S3Object> objects;
  std::optional<std::string> next_token;
};
ListingPage parse_listing_page(std::string_view body, ListingDialect dialect);

// {bucket base} and {bucket base}/{key} (the key verbatim).
tl::expected<std::string, SatelliteError> bucket_url(std::string_view bucket);
tl::expected<std::string, SatelliteError> object_url(std::string_view bucket, std::string_view key);

// Every entry under the prefix, page after page, in listing order.
tl::expected<std::vector<S3Object>, SatelliteError> list_objects(const trevan_core::DownloadClient& client,
                                                                 std::string_view bucket, std::string_view prefix,
                                                                 ListingDialect dialect);
// The batch's listing (ListingDialect::Batch).
tl::expected<std::vector<S3Object>, SatelliteError> list_s3_objects(const trevan_core::DownloadClient& client,
                                                                    std::string_view bucket, std::string_view prefix);

// {cache_dir}/satellite/{bucket}/{key}; a key that is empty, absolute, holds a NUL or a ".."
// segment is refused with an error naming it, before anything is joined.
tl::expected<std::filesystem::path, SatelliteError> cache_path_for_key(const std::filesystem::path& cache_dir,
                                                                       std::string_view bucket, std::string_view key);

// With reuse on, a file at `path` whose length equals the listed size is returned as a cache hit
// without a request (a listed size of 0 matches an empty file). Otherwise the object is fetched
// whole (body limit above), its length checked against a non-zero listed size ("downloaded byte
// count mismatch for {}: expected {}, got {}") and written by the atomic write, so a failed
// download leaves no file at the path. A download that the cache cannot keep (the path's folder
// or the file cannot be written: a read-only or full cache) is no failure: it comes back held in
// memory (`held`, read under the path from then on) with the file system's text as `not_kept`.
tl::expected<DownloadedObject, SatelliteError> download_object_to_path(const trevan_core::DownloadClient& client,
                                                                       std::string_view bucket, const S3Object& object,
                                                                       const std::filesystem::path& path, bool reuse);

// The object fetched and checked as above but never written, for a cache that cannot keep it:
// held in memory under `path` (read under the path from then on) with `not_kept` as why.
tl::expected<DownloadedObject, SatelliteError> download_object_to_memory(const trevan_core::DownloadClient& client,
                                                                         std::string_view bucket,
                                                                         const S3Object& object,
                                                                         const std::filesystem::path& path,
                                                                         std::string not_kept);

// The standard-error note of a download held in memory (nothing for one the cache kept):
// "  satellite cache could not keep {path}; the downloaded file is used from memory: {why}".
void note_held_download(const DownloadedObject& downloaded);

// The required channels of one scan, in the list's order, into the cache: a channel the scan
// lacks fails with "missing ABI C{:02} in discovered scan"; the first failure ends the call. A
// channel the cache could not keep is used from memory, with its note (note_held_download).
tl::expected<std::map<std::uint8_t, DownloadedObject>, SatelliteError> download_abi_channels(
    const trevan_core::DownloadClient& client, std::string_view bucket, const std::filesystem::path& cache_dir,
    const std::map<std::uint8_t, S3Object>& channels, const std::vector<std::uint8_t>& required, bool reuse);

// "[1, 2, 3]".
std::string channel_list_text(const std::vector<std::uint8_t>& channels);
// "missing ABI C07 in discovered scan".
SatelliteError missing_channel_error(std::uint8_t channel);

}  // namespace velmora_satellite
