#pragma once

// Pool generator for container salts. Salts need to differ between
// containers, not to be secret; the pool is stirred with the SHA-1
// compression function and refilled from a high-resolution clock.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessary {

// Delivers at most `count` entropy bytes into `buffer`; returns how many.
using TEntropySource = std::size_t (*)(std::uint8_t* buffer, std::size_t count);

struct TPrngContext {
  static constexpr std::size_t kPoolSize = 260;
  std::array<std::uint8_t, kPoolSize> Pool{};
  std::array<std::uint8_t, kPoolSize> Output{};
  TEntropySource Source = nullptr;
  std::size_t Position = 0;
};

// One application of the SHA-1 compression function to `state` (FIPS 180).
void Sha1Compress(std::uint32_t state[5], const std::uint8_t block[64]);

// The default source: the nanosecond monotonic clock, falling back to a
// millisecond tick; up to 8 bytes, least significant first.
std::size_t ClockEntropy(std::uint8_t* buffer, std::size_t count);

// Stirs a pool-sized buffer in place.
void PrngMix(std::uint8_t* buffer);
void PrngRefill(TPrngContext& ctx);
void PrngInit(TPrngContext& ctx, TEntropySource source = ClockEntropy);
void PrngDraw(TPrngContext& ctx, std::uint8_t* out, std::size_t count);
// Overwrites the whole state with zeros.
void PrngWipe(TPrngContext& ctx);

}  // namespace tessary
