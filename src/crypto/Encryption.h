#pragma once

// Password-based encrypted stream container in the WinZip AES layout:
//   salt (S bytes) | password verifier (2) | ciphertext (N) | HMAC-SHA1 code (10)
// Keys come from PBKDF2-HMAC-SHA1 (1000 iterations); the cipher is AES in
// counter mode with a little-endian 64-bit counter starting at 1. Neither the
// key mode nor the length is stored: the reader must know both.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/SaltGenerator.h"
#include "environment/FileProgress.h"

namespace tessary {

enum class TOpResult : std::uint8_t { orOk = 0, orError = 1, orUserBreak = 2 };
using enum TOpResult;

// Manual-reset event: Reset() holds a worker before its next block, Set()
// releases it. Starts set (not holding).
class TPauseEvent {
 public:
  explicit TPauseEvent(bool initiallySet = true) : FSet(initiallySet) {}
  void Set();
  void Reset();
  bool IsSet() const;
  // Blocks until the event is set.
  void WaitFor();

 private:
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  bool FSet;
};

// Cipher and authentication state of one container.
struct TFCryptContext;

class TCrypt {
 public:
  static constexpr std::size_t kMaxPasswordLength = 128;
  static constexpr int kTrailerSize = 10;

  // Keeps the first 128 bytes of the password. A mode of 1, 2 or 3 (AES-128,
  // -192, -256) is used as given; any other value picks it from the password
  // length. A buffer size of 0 is taken as 1 so that the stream loops advance.
  TCrypt(const std::string& password, int mode, std::uint32_t bufSize);
  virtual ~TCrypt();
  TCrypt(const TCrypt&) = delete;
  TCrypt& operator=(const TCrypt&) = delete;

  int KeyMode() const { return FMode; }
  void SetKeyMode(int mode);
  // False exactly when the mode was chosen from the password length.
  bool FixedKey() const { return FFixedKey; }

  int GetHeaderSize() const { return SaltLength() + 2; }
  int GetTrailerSize() const { return kTrailerSize; }

  // Applies the keystream in place, then feeds the ciphertext into the code.
  void EncryptBlock(std::uint8_t* buffer, std::uint32_t length);
  // Feeds the ciphertext into the code, then applies the keystream in place.
  void DecryptBlock(std::uint8_t* buffer, std::uint32_t length);

  // Reads the salt, derives the keys and checks the password verifier.
  // False on a read error, a short source or a wrong verifier.
  bool ReadHeader(std::istream& source);
  // Finishes the authentication code and writes its first 10 bytes.
  bool WriteTrailer(std::ostream& dest);
  // Finishes the authentication code and compares it with the next 10 bytes.
  bool ReadTrailer(std::istream& source);

 protected:
  int SaltLength() const { return 4 * FMode + 4; }
  int KeyLength() const { return 8 * FMode + 8; }
  // Derives the AES key, HMAC key and verifier from the password and salt and
  // restarts the counter and the authentication code.
  void KeySetup(const std::uint8_t* salt);
  const std::uint8_t* Verifier() const;
  bool FinishCode(std::uint8_t code[kTrailerSize]);
  void ApplyKeystream(std::uint8_t* buffer, std::uint32_t length);

  int FMode = 1;
  bool FFixedKey = true;
  std::unique_ptr<TFCryptContext> FCryptCtx;  // wipes itself when freed
  std::string FPwd;
  std::uint32_t CBufSize;
  std::vector<std::uint8_t> CBuffer;
  TPauseEvent* FEvent = nullptr;  // not owned
};

class TEncryption : public TCrypt {
 public:
  TEncryption(const std::string& password, int mode, std::uint32_t bufSize);
  ~TEncryption() override;

  // Optional pause event, not owned; waited on before every block.
  void SetEvent(TPauseEvent* event) { FEvent = event; }
  const TFileProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TFileProgressEvent handler) { FOnProgress = std::move(handler); }

  // Draws a fresh salt, derives the keys, writes salt and verifier.
  bool WriteHeader(std::ostream& dest);

  // Encrypts from the current position of source to its end into dest.
  TOpResult EncryptStreamEx(std::istream& source, std::ostream& dest, bool speedLimit,
                            const TStatusEvent& cancelEncryption);
  bool EncryptStream(std::istream& source, std::ostream& dest, bool speedLimit);

  // Decrypts a container of sourceLength bytes (header, data and trailer)
  // from the current position of source. Without dest only password and data
  // are verified. Output reaches dest before the code is compared: discard it
  // unless the result is orOk.
  TOpResult DecryptStreamEx(std::istream& source, std::ostream* dest, std::int64_t sourceLength,
                            bool speedLimit, const TStatusEvent& cancelDecryption);
  bool DecryptStream(std::istream& source, std::ostream* dest, std::int64_t sourceLength,
                     bool speedLimit);

 private:
  void WaitIfPaused();

  TPrngContext FPrngCtx;
  TFileProgressEvent FOnProgress;
};

}  // namespace tessary
