#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qova {

// Load times counted in fixed buckets on a log scale: sixteen buckets per
// doubling, so a bucket is about 4.4 % wide and a percentile read from the
// counts is that close to the exact one, however many polls went in. Being
// fixed, histograms of different hours add up bucket by bucket.
class LoadHistogram {
  public:
    static constexpr int kStepsPerDoubling = 16;
    // Bucket 0 holds [0, 1) ms; the last holds everything from 2^24 ms on.
    static constexpr int kBuckets = 1 + kStepsPerDoubling * 24;

    static int BucketOf(double loadMs);
    static double BucketLow(int bucket);
    static double BucketHigh(int bucket);

    void Add(double loadMs, std::uint64_t count = 1);
    void Merge(const LoadHistogram& other);
    std::uint64_t Total() const { return total_; }
    std::uint64_t Count(int bucket) const { return counts_[static_cast<size_t>(bucket)]; }

    // The nearest-rank percentile `p` (0 < p <= 100), read as the middle of its
    // bucket and kept within [minMs, maxMs], the exact extremes; none when empty.
    std::optional<double> Percentile(double p, double minMs, double maxMs) const;

    // A compact form for the store: (bucket gap, count) pairs of the filled
    // buckets as variable-length integers.
    std::string Encode() const;
    // None when `bytes` is not what Encode writes.
    static std::optional<LoadHistogram> Decode(std::string_view bytes);
    // Adds the counts of an encoded histogram; false, adding nothing, when damaged.
    bool AddEncoded(std::string_view bytes);

  private:
    std::array<std::uint64_t, kBuckets> counts_{};
    std::uint64_t total_ = 0;
};

// The nearest-rank percentile of exact values, sorted ascending; none when empty.
std::optional<double> ExactPercentile(const double* sorted, size_t count, double p);

} // namespace qova
