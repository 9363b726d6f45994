#pragma once
// A small seeded generator whose sequence is fixed by its own code (xoshiro256**, seeded through
// splitmix64), so one seed gives the same stress set with any compiler or standard library; the
// standard distributions may differ between library versions.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace velmora::stress {

class Random {
 public:
  // stream tells apart the generators of one seed, one per table, so a change to how one table is
  // filled leaves the rows of the others as they were.
  Random(std::uint64_t seed, std::uint64_t stream) {
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull ^ (stream + 0x632BE59BD9B4E019ull);
    for (auto& word : s_) word = splitmix(x);
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // A whole number from lo to hi, both included (lo <= hi).
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    const auto span = static_cast<unsigned __int128>(static_cast<std::uint64_t>(hi - lo) + 1);
    return lo + static_cast<std::int64_t>((span * next()) >> 64);
  }

  // A number in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  bool chance(double p) { return unit() < p; }

  // An index into weights, chosen in proportion to them.
  std::size_t weighted(std::initializer_list<int> weights) {
    int total = 0;
    for (int w : weights) total += w;
    int roll = static_cast<int>(between(0, total - 1));
    std::size_t index = 0;
    for (int w : weights) {
      if (roll < w) return index;
      roll -= w;
      ++index;
    }
    return weights.size() - 1;
  }

  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[between(0, static_cast<std::int64_t>(N) - 1)];
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  std::uint64_t s_[4];
};

}  // namespace velmora::stress
