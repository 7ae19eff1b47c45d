/*
 * Counts load times in fixed log-scale buckets and reads nearest-rank percentiles from them. It
 * also writes and reads the counts as (gap, count) varint pairs for storage. Exact percentiles of
 * sorted values use the same rank rule.
 */
#include "history/load_histogram.h"

#include <algorithm>
#include <cmath>

namespace qova {
namespace {

// Low seven bits first, with the high bit set on every byte but the last: 300 becomes 0xAC 0x02.
void PutVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

bool GetVarint(std::string_view& in, std::uint64_t& value) {
    value = 0;
    // At most ten bytes are read, and a longer run of continuation bytes fails.
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty()) {
            return false;
        }
        auto byte = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

// The rank of percentile p among n values: ceil(p/100 * n), at least 1.
std::uint64_t RankOf(double p, std::uint64_t n) {
    // For p 95 over 20 values the rank is 19; for p 50 over one value, ceil(0.5) gives 1.
    auto rank = static_cast<std::uint64_t>(std::ceil(p / 100.0 * static_cast<double>(n)));
    return std::clamp<std::uint64_t>(rank, 1, n);
}

} // namespace

int LoadHistogram::BucketOf(double loadMs) {
    // Negatives and NaN fail this test and land in bucket 0 with loads under 1 ms.
    if (!(loadMs >= 1.0)) {
        return 0;
    }
    // 100 ms gives log2 6.64, times 16 is 106.3, floor 106, plus 1 is bucket 107, which spans
    // about 98.7 to 102.9 ms.
    int bucket = 1 + static_cast<int>(std::floor(std::log2(loadMs) * kStepsPerDoubling));
    return std::min(bucket, kBuckets - 1);
}

double LoadHistogram::BucketLow(int bucket) {
    return bucket <= 0 ? 0.0 : std::exp2(static_cast<double>(bucket - 1) / kStepsPerDoubling);
}

double LoadHistogram::BucketHigh(int bucket) {
    return std::exp2(static_cast<double>(bucket) / kStepsPerDoubling);
}

void LoadHistogram::Add(double loadMs, std::uint64_t count) {
    counts_[static_cast<size_t>(BucketOf(loadMs))] += count;
    total_ += count;
}

void LoadHistogram::Merge(const LoadHistogram& other) {
    for (size_t i = 0; i < counts_.size(); ++i) {
        counts_[i] += other.counts_[i];
    }
    total_ += other.total_;
}

std::optional<double> LoadHistogram::Percentile(double p, double minMs, double maxMs) const {
    if (total_ == 0) {
        return std::nullopt;
    }
    std::uint64_t rank = RankOf(p, total_);
    std::uint64_t seen = 0;
    int bucket = 0;
    for (; bucket < kBuckets; ++bucket) {
        seen += counts_[static_cast<size_t>(bucket)];
        if (seen >= rank) {
            break;
        }
    }
    // If the counts never reach the rank, the loop ends at kBuckets, and this keeps the index in
    // range.
    bucket = std::min(bucket, kBuckets - 1);
    double low = BucketLow(bucket);
    double high = BucketHigh(bucket);
    // The geometric middle suits the log scale; bucket 0 has no positive low edge, so half of 1 ms
    // is used.
    double middle = bucket == 0 ? high / 2 : std::sqrt(low * high);
    // Taking the larger bound keeps the clamp's range ordered even if maxMs is below minMs.
    return std::clamp(middle, minMs, std::max(minMs, maxMs));
}

std::string LoadHistogram::Encode() const {
    std::string out;
    // Gaps count from the last filled bucket, starting at -1, so every gap is at least 1: buckets
    // 0 and 5 are written as gap 1 and gap 5.
    int previous = -1;
    for (int i = 0; i < kBuckets; ++i) {
        if (std::uint64_t n = counts_[static_cast<size_t>(i)]; n > 0) {
            PutVarint(out, static_cast<std::uint64_t>(i - previous));
            PutVarint(out, n);
            previous = i;
        }
    }
    return out;
}

std::optional<LoadHistogram> LoadHistogram::Decode(std::string_view bytes) {
    LoadHistogram histogram;
    if (!histogram.AddEncoded(bytes)) {
        return std::nullopt;
    }
    return histogram;
}

bool LoadHistogram::AddEncoded(std::string_view bytes) {
    // Read twice: checked in full first, so a damaged row adds nothing.
    for (bool apply : {false, true}) {
        std::string_view in = bytes;
        std::int64_t bucket = -1;
        while (!in.empty()) {
            std::uint64_t gap = 0;
            std::uint64_t count = 0;
            // Zero gaps or counts are refused because Encode never writes them.
            if (!GetVarint(in, gap) || !GetVarint(in, count) || gap == 0 || count == 0 ||
                gap > static_cast<std::uint64_t>(kBuckets)) {
                return false;
            }
            bucket += static_cast<std::int64_t>(gap);
            if (bucket >= kBuckets) {
                return false;
            }
            if (apply) {
                counts_[static_cast<size_t>(bucket)] += count;
                total_ += count;
            }
        }
    }
    return true;
}

std::optional<double> ExactPercentile(const double* sorted, size_t count, double p) {
    if (count == 0) {
        return std::nullopt;
    }
    // The rank is at least 1, so the index is never below 0.
    return sorted[RankOf(p, count) - 1];
}

} // namespace qova
