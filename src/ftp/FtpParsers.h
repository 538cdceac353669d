#pragma once
// Pure parsers of what an FTP server sends: control-connection lines and
// replies, FEAT lists, PWD and passive-mode replies, MDTM times and directory
// listings (MLSD facts, Unix and DOS/IIS style LIST lines). No I/O here.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "environment/DateTime.h"

namespace tessary {

// Bounds that keep a hostile or broken server from making us buffer without end.
inline constexpr std::size_t kMaxReplyLineLength = 8192;  // bytes, without CR LF
inline constexpr std::size_t kMaxReplyLines = 1024;       // lines of one reply

// A reply that breaks the protocol or one of the bounds above.
class FtpProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Takes one line off the front of `buffer` into `line`, without its line end.
// CR LF ends a line, and so does a lone LF. Returns false when no whole line
// is buffered yet. Throws FtpProtocolError when the buffered part of a line
// exceeds `maxLength`.
bool TakeLine(std::string& buffer, std::string& line, std::size_t maxLength = kMaxReplyLineLength);

// The lines of a whole listing, in one pass: CR LF or a lone LF ends a line,
// a last line without one counts too, empty lines are left out. Throws
// FtpProtocolError for a line longer than maxLength.
std::vector<std::string> SplitListing(std::string_view text,
                                      std::size_t maxLength = kMaxReplyLineLength);

// SplitListing's rules for a listing that arrives in pieces: Feed hands each
// line its bytes complete to onLine (a std::string_view, valid during the
// call), Finish the last line when the text ends without a line end. Only a
// line not yet complete is buffered. Both throw FtpProtocolError for a line
// longer than maxLength.
class ListingLineSplitter {
 public:
  explicit ListingLineSplitter(std::size_t maxLength = kMaxReplyLineLength) : max_(maxLength) {}
  template <class OnLine>
  void Feed(std::string_view bytes, OnLine&& onLine);
  template <class OnLine>
  void Finish(OnLine&& onLine);

 private:
  // The line without its CR; throws when it is too long.
  std::string_view Checked(std::string_view line) const;

  std::size_t max_;
  std::string pending_;
};

template <class OnLine>
void ListingLineSplitter::Feed(std::string_view bytes, OnLine&& onLine) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view part = bytes.substr(0, lf);
    // A CR may still follow the longest line allowed.
    if (pending_.size() + part.size() > max_ + 1) throw FtpProtocolError("Listing line too long");
    if (lf == std::string_view::npos) {
      pending_.append(part);
      return;
    }
    bytes.remove_prefix(lf + 1);
    std::string_view line = part;
    if (!pending_.empty()) line = pending_.append(part);
    line = Checked(line);
    if (!line.empty()) onLine(line);
    pending_.clear();
  }
}

template <class OnLine>
void ListingLineSplitter::Finish(OnLine&& onLine) {
  const std::string_view line = Checked(pending_);
  if (!line.empty()) onLine(line);
  pending_.clear();
}

struct FtpReply {
  int code = 0;                    // 100..599
  std::vector<std::string> lines;  // text lines; the "ddd-"/"ddd " prefix removed where present

  std::string CodeText() const { return std::to_string(code); }
  // The first text line, or "" when the reply has none.
  std::string FirstLine() const { return lines.empty() ? std::string() : lines.front(); }
  // All lines joined with LF.
  std::string Text() const;
};

// Collects the lines of one reply: "220 text" alone, or "220-" up to a line
// that begins with the same code and a blank. Lines in between are kept as
// they are.
class ReplyAssembler {
 public:
  // Adds a line; returns true when it completed the reply. Throws
  // FtpProtocolError when the first line carries no reply code or the reply
  // grows beyond kMaxReplyLines.
  bool AddLine(const std::string& line);
  // The completed reply; the assembler is ready for the next one afterwards.
  FtpReply Take();
  bool Empty() const { return !started_; }

 private:
  bool started_ = false;
  bool complete_ = false;
  FtpReply reply_;
};

// Feature lines of a FEAT reply, each without leading blanks ("MDTM",
// "MLST type*;size*;modify*;", "UTF8"). Empty for a single-line reply.
std::vector<std::string> ParseFeatReply(const FtpReply& reply);

// The text between the first two double quotes of a PWD or MKD reply line.
std::optional<std::string> ParseQuotedPath(std::string_view text);

// The port of an EPSV reply such as "Entering Extended Passive Mode (|||6446|)".
std::optional<std::uint16_t> ParseEpsvReply(std::string_view text);

// Host and port of a PASV reply "Entering Passive Mode (h1,h2,h3,h4,p1,p2)".
// Callers connect to the control connection's peer and ignore `host`.
struct PasvAddress {
  std::string host;
  std::uint16_t port = 0;
};
std::optional<PasvAddress> ParsePasvReply(std::string_view text);

// A calendar time as a listing or MDTM reply gives it. Whether it is UTC or
// the server's local time depends on where it came from (see ListEntry).
struct FtpTime {
  int year = 0, month = 0, day = 0;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  bool operator==(const FtpTime&) const = default;
};

// "YYYYMMDDHHMMSS" with an optional ".f..." fraction, as MDTM, MFMT and the
// MLSD "modify" fact use it. Fields are range-checked.
std::optional<FtpTime> ParseFtpTime(std::string_view text);
// The inverse: "YYYYMMDDHHMMSS".
std::string FormatFtpTime(const FtpTime& time);
// A calendar time as a date-time value; 0 when it cannot be represented.
TDateTime FtpTimeToDateTime(const FtpTime& time);
// The inverse; none for a value outside the valid span.
std::optional<FtpTime> FtpTimeFromDateTime(TDateTime value);

enum class ListEntryType { File, Directory, Link, Other };

struct ListEntry {
  std::string name;
  std::string linkTarget;  // for a Unix symbolic link "name -> target"
  ListEntryType type = ListEntryType::File;
  std::int64_t size = -1;  // -1 when unknown
  std::optional<FtpTime> time;
  bool timeIsUtc = false;     // true for MLSD, false for LIST (server's local time)
  bool hasSeconds = false;    // LIST lines give minutes at best
  bool hasTimeOfDay = false;  // false for a LIST date with a year and no time
};

// One line of an MLSD listing ("type=file;size=12;modify=20240101120000; name").
// Returns nothing for the listed directory itself and its parent (cdir, pdir),
// for "." and "..", for malformed lines and for names that contain "/".
std::optional<ListEntry> ParseMlsdLine(std::string_view line);

// One line of a LIST listing in Unix or DOS/IIS style. `now` (server-local
// calendar time) places Unix dates given without a year: such a date lies in
// the current year unless that puts it more than a day in the future, then in
// the year before. Returns nothing for "total" lines, ".", "..", unknown
// formats and names that contain "/".
std::optional<ListEntry> ParseListLine(std::string_view line, const std::tm& now);

}  // namespace tessary
