// Complex packing (5.2) and complex packing with spatial differencing (5.3).
//
// The data holds NG group references (bits_per_value wide), then from the next byte the
// group widths, then the group lengths, then the group members; each part starts on a byte
// boundary. With missing-value management (octet 23, WMO code table 5.5) a group of width 0
// is missing when its reference is all ones (primary) or all ones less one (secondary, only
// with management 2); a member of width w is missing when it is 2^w - 1 or 2^w - 2 likewise.
// Missing points decode to NaN; spatial differencing runs over the other points only.
#include <cmath>
#include <limits>

#include "bit_reader.hpp"
#include "kelvor/unpack.hpp"

namespace kelvor {
namespace {

struct Groups {
    std::vector<std::int64_t> values;
    std::vector<std::uint8_t> missing;  // empty without missing-value management
};

std::uint64_t all_ones(unsigned bits) {
    return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

tl::expected<Groups, GribError> decode_groups(std::span<const std::uint8_t> data,
                                              const DataRepresentation& dr, std::size_t max_values) {
    Groups out;
    const std::size_t ng = dr.num_groups;
    if (ng == 0) return out;
    // Every group holds at least its length field; NG beyond the data's bits is corrupt.
    if (ng > max_values)
        return tl::unexpected(GribError::unpack("complex packing: " + std::to_string(ng) +
                                                " groups exceed the " + std::to_string(max_values) +
                                                " grid points"));
    detail::BitReader br(data);
    std::vector<std::uint64_t> refs(ng);
    std::vector<std::uint8_t> widths(ng);
    std::vector<std::uint64_t> lengths(ng);
    for (std::size_t g = 0; g < ng; ++g) refs[g] = br.read(dr.bits_per_value);
    br.align();
    for (std::size_t g = 0; g < ng; ++g)
        widths[g] = static_cast<std::uint8_t>(br.read(dr.group_width_bits) + dr.group_width_ref);
    br.align();
    std::uint64_t total = 0;
    for (std::size_t g = 0; g < ng; ++g) {
        std::uint64_t len = br.read(dr.group_length_bits) * dr.group_length_increment + dr.group_length_ref;
        if (g + 1 == ng) len = dr.last_group_length;
        lengths[g] = len;
        total += len;
        if (total > max_values)
            return tl::unexpected(GribError::unpack(
                "complex packing: group lengths sum to more than the " + std::to_string(max_values) +
                " grid points"));
    }
    br.align();

    const unsigned mvm = dr.missing_value_management;
    out.values.resize(total);
    if (mvm == 1 || mvm == 2) out.missing.assign(total, 0);
    std::int64_t* v = out.values.data();
    std::size_t k = 0;
    for (std::size_t g = 0; g < ng; ++g) {
        const std::uint64_t len = lengths[g];
        const unsigned w = widths[g];
        const std::uint64_t ref = refs[g];
        if (w == 0) {
            bool missing = false;
            if (!out.missing.empty() && dr.bits_per_value > 0) {
                const std::uint64_t primary = all_ones(dr.bits_per_value);
                missing = ref == primary || (mvm == 2 && ref == primary - 1);
            }
            for (std::uint64_t i = 0; i < len; ++i) v[k + i] = static_cast<std::int64_t>(ref);
            if (missing)
                for (std::uint64_t i = 0; i < len; ++i) out.missing[k + i] = 1;
            k += len;
            continue;
        }
        if (out.missing.empty()) {
            for (std::uint64_t i = 0; i < len; ++i) v[k + i] = static_cast<std::int64_t>(ref + br.read(w));
        } else {
            const std::uint64_t primary = all_ones(w);
            const std::uint64_t secondary = mvm == 2 ? primary - 1 : primary;
            for (std::uint64_t i = 0; i < len; ++i) {
                const std::uint64_t x = br.read(w);
                if (x == primary || x == secondary) out.missing[k + i] = 1;
                v[k + i] = static_cast<std::int64_t>(ref + x);
            }
        }
        k += len;
    }
    return out;
}

std::vector<double> scale_groups(const Groups& g, const DataRepresentation& dr) {
    std::vector<double> out = apply_scaling(g.values, dr);
    for (std::size_t i = 0; i < g.missing.size(); ++i)
        if (g.missing[i]) out[i] = std::numeric_limits<double>::quiet_NaN();
    return out;
}

}  // namespace

tl::expected<std::vector<double>, GribError> unpack_complex(std::span<const std::uint8_t> data,
                                                            const DataRepresentation& dr,
                                                            std::size_t max_values) {
    auto groups = decode_groups(data, dr, max_values);
    if (!groups) return tl::unexpected(groups.error());
    return scale_groups(*groups, dr);
}

tl::expected<std::vector<double>, GribError> unpack_complex_spatial(std::span<const std::uint8_t> data,
                                                                    const DataRepresentation& dr,
                                                                    std::size_t max_values) {
    const unsigned m = dr.spatial_diff_order;
    const unsigned o = dr.extra_descriptor_octets;
    if (m == 0 || o == 0) return unpack_complex(data, dr, max_values);
    const std::size_t descriptor_octets = static_cast<std::size_t>(m + 1) * o;
    if (data.size() < descriptor_octets)
        return tl::unexpected(GribError::unpack(
            "spatial differencing: data section of " + std::to_string(data.size()) +
            " octets is shorter than its " + std::to_string(descriptor_octets) + " descriptor octets"));

    detail::BitReader br(data);
    std::vector<std::int64_t> initial(m);
    for (unsigned i = 0; i < m; ++i) initial[i] = static_cast<std::int64_t>(br.read(8 * o));
    const std::uint64_t raw_min = br.read(8 * o);
    const std::uint64_t sign_bit = std::uint64_t{1} << (8 * o - 1);
    const auto magnitude = static_cast<std::int64_t>(raw_min & (sign_bit - 1));
    const std::int64_t minimum = (raw_min & sign_bit) ? -magnitude : magnitude;

    auto groups = decode_groups(data.subspan(descriptor_octets), dr, max_values);
    if (!groups) return tl::unexpected(groups.error());
    std::vector<std::int64_t>& v = groups->values;
    const auto& missing = groups->missing;

    // The differencing covers the points that are not missing, in order.
    std::vector<std::size_t> present;
    const bool compact = !missing.empty();
    if (compact) {
        present.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            if (!missing[i]) present.push_back(i);
    }
    const std::size_t count = compact ? present.size() : v.size();
    auto at = [&](std::size_t i) -> std::int64_t& { return compact ? v[present[i]] : v[i]; };

    for (std::size_t i = 0; i < count; ++i)
        at(i) = static_cast<std::int64_t>(static_cast<std::uint64_t>(at(i)) + static_cast<std::uint64_t>(minimum));
    for (std::size_t i = 0; i < std::min<std::size_t>(m, count); ++i) at(i) = initial[i];
    // Integration in wrapping 64-bit arithmetic: corrupt data gives wrong numbers, never UB.
    auto u = [](std::int64_t x) { return static_cast<std::uint64_t>(x); };
    if (m == 1 && count >= 2) {
        if (compact) {
            for (std::size_t i = 1; i < count; ++i) at(i) = static_cast<std::int64_t>(u(at(i)) + u(at(i - 1)));
        } else {
            std::int64_t* p = v.data();
            for (std::size_t i = 1; i < count; ++i) p[i] = static_cast<std::int64_t>(u(p[i]) + u(p[i - 1]));
        }
    } else if (m == 2 && count >= 3) {
        if (compact) {
            for (std::size_t i = 2; i < count; ++i)
                at(i) = static_cast<std::int64_t>(u(at(i)) + 2 * u(at(i - 1)) - u(at(i - 2)));
        } else {
            std::int64_t* p = v.data();
            for (std::size_t i = 2; i < count; ++i)
                p[i] = static_cast<std::int64_t>(u(p[i]) + 2 * u(p[i - 1]) - u(p[i - 2]));
        }
    }
    return scale_groups(*groups, dr);
}

}  // namespace kelvor
