/*
 * Produces salt bytes from a 260-byte pool that is stirred with SHA-1 compression. PrngInit must
 * come first: it sets the entropy source and fills both buffers. PrngDraw then hands out Output
 * piece by piece and calls PrngRefill when it is used up, which turns the old pool into the next
 * output and blends fresh source bytes into the pool. The context is changed without locking, so
 * threads must not share one unguarded.
 */
#include "crypto/SaltGenerator.h"

#include <openssl/crypto.h>
#include <time.h>

#include <cstring>

namespace tessary {

namespace {

// n must lie between 1 and 31; a shift by 32 would be undefined.
constexpr std::uint32_t Rotl(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

// OpenSSL 3 offers no public, non-deprecated access to the bare compression
// function, and the pool needs it with its own chaining values.
void Sha1Compress(std::uint32_t state[5], const std::uint8_t block[64]) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* p = block + 4 * i;
    // SHA-1 reads its message words with the highest byte first, unlike the little-endian chaining
    // values that PrngMix loads.
    w[i] = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
  }
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  // Adding the input state back is part of the compression function; without it the rounds could
  // be run backwards.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  OPENSSL_cleanse(w, sizeof w);
}

std::size_t ClockEntropy(std::uint8_t* buffer, std::size_t count) {
  std::uint64_t value;
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) == 0) {
    value = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
            static_cast<std::uint64_t>(ts.tv_nsec);
  } else {
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The millisecond tick is cut to 32 bits, so it wraps after about 49.7 days and the upper four
    // of the eight bytes are zero.
    value = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                       static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
  }
  const std::size_t n = count < 8 ? count : 8;
  for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return n;
}

void PrngMix(std::uint8_t* buffer) {
  constexpr std::size_t size = TPrngContext::kPoolSize;
  // The pool is 13 sections of 20 bytes, the size of a SHA-1 state. Each section is replaced by
  // compressing the 64 bytes that start at it, with the section before it as chaining value, so a
  // change travels forward through the pool. The first section chains from the last one, bytes 240
  // to 259.
  for (std::size_t i = 0; i < size; i += 20) {
    const std::uint8_t* prev = buffer + (i == 0 ? size - 20 : i - 20);
    std::uint32_t state[5];
    for (int j = 0; j < 5; ++j) state[j] = LoadLe32(prev + 4 * j);
    std::uint8_t block[64];
    // The block wraps at the end of the pool: for i = 240 it takes bytes 240 to 259 and then 0 to
    // 43, which this pass has already replaced.
    for (std::size_t j = 0; j < 64; ++j) block[j] = buffer[(i + j) % size];
    Sha1Compress(state, block);
    for (int j = 0; j < 5; ++j) StoreLe32(buffer + i + 4 * j, state[j]);
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(state, sizeof state);
  }
}

void PrngRefill(TPrngContext& ctx) {
  constexpr std::size_t size = TPrngContext::kPoolSize;
  // The old pool is saved before the source overwrites it; it serves as the next output and as the
  // mask for the new bytes.
  ctx.Output = ctx.Pool;
  std::size_t filled = 0;
  while (filled < size) {
    // A source may deliver less than asked. ClockEntropy gives 8 bytes at a time, so a full pool
    // takes 33 calls, the last for 4 bytes.
    const std::size_t got = ctx.Source(ctx.Pool.data() + filled, size - filled);
    // A source that delivers nothing would stall the refill; the pool keeps
    // its stirred state for the rest.
    if (got == 0) break;
    filled += got;
  }
  for (std::size_t i = 0; i < size; ++i) ctx.Pool[i] ^= static_cast<std::uint8_t>(~ctx.Output[i]);
  PrngMix(ctx.Pool.data());
  PrngMix(ctx.Output.data());
}

void PrngInit(TPrngContext& ctx, TEntropySource source) {
  PrngWipe(ctx);
  // Set after PrngWipe, which clears Source, and before the refill, which calls it.
  ctx.Source = source ? source : ClockEntropy;
  PrngRefill(ctx);
  for (int i = 0; i < 20; ++i) PrngMix(ctx.Pool.data());
  // The first refill made Output from the wiped, all-zero pool, so it is the same in every run.
  // This second one replaces it with output from the stirred pool.
  PrngRefill(ctx);
  ctx.Position = 0;
}

void PrngDraw(TPrngContext& ctx, std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    // Drawing 300 bytes from a fresh context copies 260, refills, and copies the other 40.
    if (ctx.Position >= TPrngContext::kPoolSize) {
      PrngRefill(ctx);
      ctx.Position = 0;
    }
    std::size_t n = TPrngContext::kPoolSize - ctx.Position;
    if (n > count) n = count;
    std::memcpy(out, ctx.Output.data() + ctx.Position, n);
    ctx.Position += n;
    out += n;
    count -= n;
  }
}

void PrngWipe(TPrngContext& ctx) {
  OPENSSL_cleanse(ctx.Pool.data(), ctx.Pool.size());
  OPENSSL_cleanse(ctx.Output.data(), ctx.Output.size());
  ctx.Source = nullptr;
  ctx.Position = 0;
}

}  // namespace tessary
