/*
 * Encrypts and decrypts streams block by block while computing an authentication code over the
 * ciphertext. A container begins with WriteHeader or ReadHeader, which run KeySetup; that resets
 * the cipher, counter and code held in TFCryptContext. The data then passes through EncryptBlock
 * or DecryptBlock in order, and WriteTrailer or ReadTrailer closes the code. The stream functions
 * of TEncryption drive this sequence with pause, progress and cancel hooks, and turn exceptions
 * into orError. An object handles one container at a time, since the context and the buffer are
 * shared by both directions.
 */
#include "crypto/Encryption.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ios>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace tessary {

namespace {

constexpr int kIterations = 1000;
constexpr std::size_t kBlock = 16;
// Keystream is produced this many counter blocks at a time (one cipher call).
constexpr std::size_t kBatchBlocks = 16;
// Room for the largest mode: two 32-byte keys plus the 2-byte verifier, 66 bytes.
constexpr int kMaxDerived = 2 * 32 + 2;

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(what);
}

// Reads up to `count` bytes; fewer only at the end of the source. A stream
// that reports the end through an exception is treated like one that does
// not; a read error throws.
std::size_t ReadBytes(std::istream& source, std::uint8_t* buffer, std::size_t count) {
  // Returns before touching the stream, because even an empty read on a stream already at its end
  // would set its fail bit.
  if (count == 0) return 0;
  try {
    source.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
  } catch (const std::ios_base::failure&) {
    // Reaching the end sets the end and fail bits but not the bad bit, so a short read falls
    // through and gcount still tells how many bytes arrived.
    if (source.bad()) throw;
  }
  if (source.bad()) Fail("stream read error");
  return static_cast<std::size_t>(source.gcount());
}

void WriteBytes(std::ostream& dest, const std::uint8_t* buffer, std::size_t count) {
  if (count == 0) return;
  dest.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(count));
  if (!dest) Fail("stream write error");
}

// ECB serves only as the raw block function that turns counter blocks into keystream; the data
// itself never goes through it. SetKeyMode keeps the mode within 1 to 3, so the default case means
// 3.
const EVP_CIPHER* AesEcb(int mode) {
  switch (mode) {
    case 1:
      return EVP_aes_128_ecb();
    case 2:
      return EVP_aes_192_ecb();
    default:
      return EVP_aes_256_ecb();
  }
}

}  // namespace

// Keyed guards use of the cipher, and CodeOpen guards use of the code. The keystream is exhausted
// when Position equals Available, which is also the state right after key setup.
struct TFCryptContext {
  EVP_CIPHER_CTX* Cipher = nullptr;
  EVP_MAC_CTX* Mac = nullptr;
  std::array<std::uint8_t, kBlock> Counter{};
  std::array<std::uint8_t, kBlock * kBatchBlocks> Keystream{};
  std::size_t Position = 0;   // next unused keystream byte
  std::size_t Available = 0;  // keystream bytes produced
  std::array<std::uint8_t, 2> Verifier{};
  bool Keyed = false;
  bool CodeOpen = false;  // the authentication code still accepts data

  // Both free functions accept null, so a context that never got its keys can be destroyed too.
  ~TFCryptContext() {
    EVP_CIPHER_CTX_free(Cipher);
    EVP_MAC_CTX_free(Mac);
    OPENSSL_cleanse(Counter.data(), Counter.size());
    OPENSSL_cleanse(Keystream.data(), Keystream.size());
    OPENSSL_cleanse(Verifier.data(), Verifier.size());
  }
};

// --- TPauseEvent -------------------------------------------------------------

void TPauseEvent::Set() {
  {
    std::lock_guard lock(FMutex);
    FSet = true;
  }
  // Notified after the lock is released, so a woken waiter does not immediately block on the
  // mutex.
  FCond.notify_all();
}

void TPauseEvent::Reset() {
  std::lock_guard lock(FMutex);
  FSet = false;
}

bool TPauseEvent::IsSet() const {
  std::lock_guard lock(FMutex);
  return FSet;
}

void TPauseEvent::WaitFor() {
  std::unique_lock lock(FMutex);
  // The predicate absorbs spurious wake-ups and lets a caller through at once when the event is
  // set. Waiting does not clear the flag.
  FCond.wait(lock, [this] { return FSet; });
}

// --- TCrypt ------------------------------------------------------------------

TCrypt::TCrypt(const std::string& password, int mode, std::uint32_t bufSize)
    : FCryptCtx(std::make_unique<TFCryptContext>()),
      CBufSize(bufSize == 0 ? 1 : bufSize),
      CBuffer(CBufSize) {
  // Reserved up front so that the password never moves to memory that is
  // released without being wiped.
  FPwd.reserve(kMaxPasswordLength);
  // At most 128 bytes are copied, which fits the reserved capacity, so no reallocation takes
  // place.
  FPwd.assign(password, 0, std::min(password.size(), kMaxPasswordLength));
  FFixedKey = true;
  SetKeyMode(mode);
}

TCrypt::~TCrypt() {
  OPENSSL_cleanse(FPwd.data(), FPwd.size());
  OPENSSL_cleanse(CBuffer.data(), CBuffer.size());
}

void TCrypt::SetKeyMode(int mode) {
  if (mode >= 1 && mode <= 3) {
    FMode = mode;
    FFixedKey = true;
    return;
  }
  FFixedKey = false;
  const std::size_t length = FPwd.size();
  // Uses the length after the cut to 128 bytes: 31 bytes give mode 1, 32 give mode 2 and 48 give
  // mode 3.
  FMode = length < 32 ? 1 : length < 48 ? 2 : 3;
}

void TCrypt::KeySetup(const std::uint8_t* salt) {
  TFCryptContext& ctx = *FCryptCtx;
  // Cleared first, so that a failure further down leaves the context refusing data instead of
  // working with half-replaced keys.
  ctx.Keyed = false;
  ctx.CodeOpen = false;
  const int keyLength = KeyLength();
  const std::size_t derivedLength = static_cast<std::size_t>(2 * keyLength + 2);
  // Laid out as AES key, HMAC key, verifier. Mode 1 uses 16 + 16 + 2 = 34 bytes. Each exit after
  // the derivation has to wipe this array.
  std::uint8_t derived[kMaxDerived];

  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_PBKDF2, nullptr);
  EVP_KDF_CTX* kctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  // The context holds its own reference to the algorithm, so this one can be dropped at once, even
  // when creating the context failed.
  EVP_KDF_free(kdf);
  if (!kctx) Fail("PBKDF2 not available");
  unsigned int iterations = kIterations;
  // The container's 8-byte salts are below the SP 800-132 minimum that the
  // strict mode enforces; the format fixes them, so use the PKCS #5 rules.
  int pkcs5 = 1;
  char digest[] = "SHA1";
  OSSL_PARAM kdfParams[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, FPwd.data(), FPwd.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt),
                                        static_cast<std::size_t>(SaltLength())),
      OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
      OSSL_PARAM_construct_end()};
  const int derivedOk = EVP_KDF_derive(kctx, derived, derivedLength, kdfParams);
  EVP_KDF_CTX_free(kctx);
  if (derivedOk != 1) {
    OPENSSL_cleanse(derived, sizeof derived);
    Fail("PBKDF2 failed");
  }

  // The cipher context is allocated once and given a new key for each container, whereas the MAC
  // context below is rebuilt every time.
  if (!ctx.Cipher) ctx.Cipher = EVP_CIPHER_CTX_new();
  if (!ctx.Cipher ||
      EVP_EncryptInit_ex2(ctx.Cipher, AesEcb(FMode), derived, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.Cipher, 0) != 1) {
    OPENSSL_cleanse(derived, sizeof derived);
    Fail("AES key setup failed");
  }

  EVP_MAC_CTX_free(ctx.Mac);
  ctx.Mac = nullptr;
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  ctx.Mac = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  EVP_MAC_free(mac);
  OSSL_PARAM macParams[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                            OSSL_PARAM_construct_end()};
  if (!ctx.Mac || EVP_MAC_init(ctx.Mac, derived + keyLength, static_cast<std::size_t>(keyLength),
                               macParams) != 1) {
    OPENSSL_cleanse(derived, sizeof derived);
    Fail("HMAC key setup failed");
  }

  ctx.Verifier[0] = derived[2 * keyLength];
  ctx.Verifier[1] = derived[2 * keyLength + 1];
  OPENSSL_cleanse(derived, sizeof derived);
  ctx.Counter.fill(0);
  // Equal positions force a new batch on the next use, so keystream left over from an earlier
  // container is never applied.
  ctx.Position = ctx.Available = 0;
  ctx.Keyed = true;
  ctx.CodeOpen = true;
}

const std::uint8_t* TCrypt::Verifier() const {
  return FCryptCtx->Verifier.data();
}

void TCrypt::ApplyKeystream(std::uint8_t* buffer, std::uint32_t length) {
  TFCryptContext& ctx = *FCryptCtx;
  if (!ctx.Keyed) throw std::logic_error("container keys not set up: header operation missing");
  while (length > 0) {
    if (ctx.Position == ctx.Available) {
      // Little-endian counter over the first 8 bytes of the block, starting at 1.
      std::array<std::uint8_t, kBlock * kBatchBlocks> blocks;
      for (std::size_t b = 0; b < kBatchBlocks; ++b) {
        // Adds one with carry: the loop moves to the next byte only when the current one wraps to
        // zero, so FF 00 becomes 00 01. Incrementing before the copy makes the first block count
        // 1.
        for (std::size_t i = 0; i < 8 && ++ctx.Counter[i] == 0; ++i) {
        }
        std::memcpy(blocks.data() + b * kBlock, ctx.Counter.data(), kBlock);
      }
      int produced = 0;
      // With padding off and whole blocks as input, the output must be exactly as long as the
      // input, 256 bytes.
      if (EVP_EncryptUpdate(ctx.Cipher, ctx.Keystream.data(), &produced, blocks.data(),
                            static_cast<int>(blocks.size())) != 1 ||
          produced != static_cast<int>(blocks.size()))
        Fail("AES failed");
      ctx.Position = 0;
      ctx.Available = blocks.size();
    }
    // Keystream left over carries into the next call, so the ciphertext does not depend on how the
    // data is split. For 300 bytes on a new batch, 256 are used, then 44 of the next, and the
    // following call starts at position 44.
    const std::size_t n = std::min<std::size_t>(length, ctx.Available - ctx.Position);
    const std::uint8_t* ks = ctx.Keystream.data() + ctx.Position;
    for (std::size_t i = 0; i < n; ++i) buffer[i] ^= ks[i];
    ctx.Position += n;
    buffer += n;
    length -= static_cast<std::uint32_t>(n);
  }
}

void TCrypt::EncryptBlock(std::uint8_t* buffer, std::uint32_t length) {
  ApplyKeystream(buffer, length);
  if (!FCryptCtx->CodeOpen || EVP_MAC_update(FCryptCtx->Mac, buffer, length) != 1)
    Fail("HMAC update failed");
}

void TCrypt::DecryptBlock(std::uint8_t* buffer, std::uint32_t length) {
  if (!FCryptCtx->Keyed)
    throw std::logic_error("container keys not set up: header operation missing");
  // Must come before the keystream is applied, because decryption overwrites the ciphertext in the
  // same buffer.
  if (!FCryptCtx->CodeOpen || EVP_MAC_update(FCryptCtx->Mac, buffer, length) != 1)
    Fail("HMAC update failed");
  ApplyKeystream(buffer, length);
}

bool TCrypt::FinishCode(std::uint8_t code[kTrailerSize]) {
  TFCryptContext& ctx = *FCryptCtx;
  if (!ctx.Keyed || !ctx.CodeOpen) return false;
  std::uint8_t full[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  // Closed before the final call, so the code can be taken only once per key setup, and later
  // blocks are refused until KeySetup runs again.
  ctx.CodeOpen = false;
  if (EVP_MAC_final(ctx.Mac, full, &length, sizeof full) != 1 || length < kTrailerSize)
    return false;
  // HMAC-SHA1 yields 20 bytes, of which the container stores the first 10.
  std::memcpy(code, full, kTrailerSize);
  OPENSSL_cleanse(full, sizeof full);
  return true;
}

bool TCrypt::ReadHeader(std::istream& source) {
  try {
    // Sized for mode 3, whose salt is 4 * 3 + 4 = 16 bytes; mode 1 fills only 8 + 2.
    std::uint8_t header[16 + 2];
    const std::size_t size = static_cast<std::size_t>(GetHeaderSize());
    if (ReadBytes(source, header, size) != size) return false;
    KeySetup(header);
    const std::uint8_t* verifier = header + SaltLength();
    // Two bytes can match by chance, so a match only rules out most wrong passwords; ReadTrailer
    // gives the final verdict.
    return verifier[0] == Verifier()[0] && verifier[1] == Verifier()[1];
  } catch (...) {
    return false;
  }
}

bool TCrypt::WriteTrailer(std::ostream& dest) {
  try {
    std::uint8_t code[kTrailerSize];
    if (!FinishCode(code)) return false;
    WriteBytes(dest, code, sizeof code);
    return true;
  } catch (...) {
    return false;
  }
}

bool TCrypt::ReadTrailer(std::istream& source) {
  try {
    std::uint8_t code[kTrailerSize];
    if (!FinishCode(code)) return false;
    std::uint8_t stored[kTrailerSize];
    if (ReadBytes(source, stored, sizeof stored) != sizeof stored) return false;
    // The comparison takes the same time wherever the first difference lies.
    return CRYPTO_memcmp(code, stored, kTrailerSize) == 0;
  } catch (...) {
    return false;
  }
}

// --- TEncryption ---------------------------------------------------------------

TEncryption::TEncryption(const std::string& password, int mode, std::uint32_t bufSize)
    : TCrypt(password, mode, bufSize) {
  PrngInit(FPrngCtx, ClockEntropy);
}

TEncryption::~TEncryption() {
  PrngWipe(FPrngCtx);
}

void TEncryption::WaitIfPaused() {
  // The cancel callback is polled after a block, so a worker held here notices a cancel only once
  // the event is set.
  if (FEvent) FEvent->WaitFor();
}

bool TEncryption::WriteHeader(std::ostream& dest) {
  try {
    std::uint8_t header[16 + 2];
    const int saltLength = SaltLength();
    // Every container needs a new salt: the counter restarts at 1, so the same password and salt
    // would repeat the same keystream.
    PrngDraw(FPrngCtx, header, static_cast<std::size_t>(saltLength));
    KeySetup(header);
    header[saltLength] = Verifier()[0];
    header[saltLength + 1] = Verifier()[1];
    WriteBytes(dest, header, static_cast<std::size_t>(saltLength + 2));
    return true;
  } catch (...) {
    return false;
  }
}

TOpResult TEncryption::EncryptStreamEx(std::istream& source, std::ostream& dest, bool speedLimit,
                                       const TStatusEvent& cancelEncryption) {
  if (!WriteHeader(dest)) return orError;
  // The progress and cancel callbacks run inside this block too, so an exception from them ends as
  // orError, like a stream failure.
  try {
    std::int64_t total = 0;
    std::size_t count;
    do {
      WaitIfPaused();
      // A full buffer means more may follow. With a 4096-byte buffer, 8192 bytes take three passes
      // of 4096, 4096 and 0, and an empty source takes one pass, giving a container of header and
      // trailer only.
      count = ReadBytes(source, CBuffer.data(), CBufSize);
      total += static_cast<std::int64_t>(count);
      if (FOnProgress) FOnProgress(acEncrypt, total, speedLimit);
      EncryptBlock(CBuffer.data(), static_cast<std::uint32_t>(count));
      WriteBytes(dest, CBuffer.data(), count);
      // Leaves without a trailer, so dest then holds an incomplete container. This is asked after
      // the last block as well.
      if (cancelEncryption && cancelEncryption()) return orUserBreak;
    } while (count >= CBufSize);
  } catch (...) {
    return orError;
  }
  return WriteTrailer(dest) ? orOk : orError;
}

bool TEncryption::EncryptStream(std::istream& source, std::ostream& dest, bool speedLimit) {
  return EncryptStreamEx(source, dest, speedLimit, nullptr) == orOk;
}

TOpResult TEncryption::DecryptStreamEx(std::istream& source, std::ostream* dest,
                                       std::int64_t sourceLength, bool speedLimit,
                                       const TStatusEvent& cancelDecryption) {
  // A wrong verifier stops here, before anything reaches dest.
  if (!ReadHeader(source)) return orError;
  try {
    // A length below header plus trailer leaves no data; checked first so that
    // the subtraction cannot overflow for the most negative lengths.
    const std::int64_t overhead = GetHeaderSize() + GetTrailerSize();
    // In mode 1 the overhead is 10 + 10 bytes, so a length of 120 leaves 100 bytes of data.
    std::int64_t remaining = sourceLength > overhead ? sourceLength - overhead : 0;
    std::int64_t total = 0;
    do {
      WaitIfPaused();
      // Never asks for more than the remaining data, so the stream stands at the trailer when the
      // loop ends. With a 64-byte buffer, 100 bytes are read as 64 and 36.
      const std::size_t wanted =
          remaining < static_cast<std::int64_t>(CBufSize)
              ? static_cast<std::size_t>(std::max<std::int64_t>(remaining, 0))
              : CBufSize;
      const std::size_t count = ReadBytes(source, CBuffer.data(), wanted);
      total += static_cast<std::int64_t>(count);
      if (FOnProgress) FOnProgress(acDecrypt, total, speedLimit);
      DecryptBlock(CBuffer.data(), static_cast<std::uint32_t>(count));
      if (count > 0) {
        // Without dest the block has still gone through the code, which is all that verification
        // needs.
        if (dest) WriteBytes(*dest, CBuffer.data(), count);
        remaining -= static_cast<std::int64_t>(count);
      }
      // The source ended before the announced length: nothing more will come.
      if (count < wanted) return orError;
      if (cancelDecryption && cancelDecryption()) return orUserBreak;
    } while (remaining > 0);
  } catch (...) {
    return orError;
  }
  return ReadTrailer(source) ? orOk : orError;
}

bool TEncryption::DecryptStream(std::istream& source, std::ostream* dest, std::int64_t sourceLength,
                                bool speedLimit) {
  return DecryptStreamEx(source, dest, sourceLength, speedLimit, nullptr) == orOk;
}

}  // namespace tessary
