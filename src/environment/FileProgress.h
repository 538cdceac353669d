#pragma once

// Progress and cancel callbacks shared by the upload threads, the FTP stream
// transfers and the encrypted stream container.

#include <cstdint>
#include <functional>

namespace tessary {

// What a progress event is about; the ordinals are part of the callback's contract.
enum class TFileAction : std::uint8_t {
  acNone = 0,
  acCopy = 1,
  acCompress = 2,
  acUnCompress = 3,
  acEncrypt = 4,
  acDecrypt = 5,
  acVerify = 6,
  acZipVerify = 7,
  acAddVerify = 8,
  acFtpWrite = 9,
  acFtpRead = 10,
  acScan = 11,
  acZipCopy = 12,
  acSegmentCopy = 13,
  acPrepare = 14,
};
using enum TFileAction;

// A negative count announces a new stream of -count bytes; zero or more is the
// number of bytes done so far in that stream.
using TFileProgressEvent =
    std::function<void(TFileAction action, std::int64_t count, bool speedLimit)>;

// Asked between blocks of work; answering true stops the operation.
using TStatusEvent = std::function<bool()>;

}  // namespace tessary
