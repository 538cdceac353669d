// TExtFtp: listings, sizes, time stamps, deleting and renaming files.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "environment/FileUtils.h"
#include "environment/StrUtils.h"
#include "ftp/ExtFtp.h"

namespace tessary {

namespace {

constexpr unsigned kLost = FtpFailureBit(FtpFailure::Lost);
// A listing is read over a data connection: what mends a transfer mends it.
constexpr unsigned kListingRecoverable = kLost | FtpFailureBit(FtpFailure::TimedOut) |
                                         FtpFailureBit(FtpFailure::TransferBroken) |
                                         FtpFailureBit(FtpFailure::DataRefused);

bool BeginsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The time an MDTM reply gives, in the server's MDTM clock; 0 for a refusal
// or a reply without one.
double TimeFromMdtmReply(const FtpReply& reply) {
  if (reply.code != 213) return 0;
  std::optional<FtpTime> parsed = ParseFtpTime(Trim(reply.FirstLine()));
  return parsed ? FtpTimeToDateTime(*parsed) : 0;
}

// The empty file that shows the server's clock; deleted at once.
constexpr const char* kClockProbeName = ".tessary-clock-probe";

// "UTC", "UTC+05:30", "UTC-05:00".
std::string OffsetText(int minutes) {
  if (minutes == 0) return "UTC";
  const int m = std::abs(minutes);
  std::string text = minutes > 0 ? "UTC+" : "UTC-";
  text += ZeroPad(m / 60, 2) + ":" + ZeroPad(m % 60, 2);
  return text;
}

}  // namespace

double TExtFtp::UtcFromMdtmReply(const FtpReply& reply) const {
  const double t = TimeFromMdtmReply(reply);
  return t == 0 ? 0 : t - TimeOffset() / 1440.0;
}

int TExtFtp::TimeOffset() const {
  if (fFixedTimeOffset) return *fFixedTimeOffset;
  return fLearntTimeOffset.value_or(0);
}

bool TExtFtp::NeedsTimeOffset() const {
  if (fFixedTimeOffset || fLearntTimeOffset) return false;
  // MFMT and the time-zone form of MDTM are defined in UTC.
  if (IsExtSupported("MFMT")) return false;
  for (const std::string& line : Capabilities()) {
    if (PosNoCase("MDTM YYYYMMDDHHMMSS[+-TZ]", TrimLeft(line)) == 1) return false;
  }
  return true;
}

bool TExtFtp::LearnTimeOffset(const std::string& FName) {
  if (!NeedsTimeOffset() || fStoredAtUtc <= 0) return false;
  const std::string name = MakeQuotedPath(ModifyName(FName));
  double serverTime = 0;
  try {
    SendCmd("MDTM " + name);
    serverTime = TimeFromMdtmReply(LastCmdResult());
  } catch (const std::exception& e) {
    LogError("Server clock not checked: " + std::string(e.what()));
    return false;
  }
  if (serverTime <= 0) {
    LogStatus("Server clock not checked: MDTM gives no time (" + LastReplyLine() + ")");
    return false;
  }
  // The file's time is when the store ended; the clocks of both sides may
  // differ by a few minutes, zones by whole quarter hours.
  const double minutes = (serverTime - fStoredAtUtc) * 1440.0;
  const long offset = std::lround(minutes / 15.0) * 15;
  if (std::labs(offset) > 14 * 60) {
    LogStatus("Server clock not used: MDTM time of a new file is " +
              std::to_string(std::lround(minutes)) + " minutes off");
    return false;
  }
  fLearntTimeOffset = static_cast<int>(offset);
  LogStatus("Server clock (MDTM): " + OffsetText(*fLearntTimeOffset) +
            (offset == 0 ? "" : ", used for reading and setting file times"));
  if (offset != 0) {
    // What was read before took the clock for UTC.
    for (auto& [key, answer] : fAskedTimes) {
      if (answer.Utc > 0) answer.Utc -= offset / 1440.0;
    }
    fListClock.reset();
    fListClockSample.reset();
  }
  return true;
}

bool TExtFtp::ProbeTimeOffset() {
  if (!NeedsTimeOffset() || !Connected()) return false;
  const std::string name = MakeQuotedPath(ModifyName(kClockProbeName));
  try {
    std::istringstream empty;
    Put(empty, name);
    fStoredAtUtc = NowUtc();
  } catch (const std::exception& e) {
    LogError("Server clock not checked: " + std::string(e.what()));
    return false;
  }
  const bool learnt = LearnTimeOffset(kClockProbeName);
  try {
    Delete(name);
  } catch (const std::exception& e) {
    LogError("Could not delete " + name + ": " + e.what());
  }
  return learnt;
}

std::string_view TFtpInfoList::MappedName(std::size_t index) const {
  auto it = std::lower_bound(mapped_.begin(), mapped_.end(), index,
                             [](const auto& m, std::size_t i) { return m.first < i; });
  if (it != mapped_.end() && it->first == index) return it->second;
  return ListedName(index);
}

std::string TFtpInfoList::Strings(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("TFtpInfoList index");
  return std::string(MappedName(static_cast<std::size_t>(index)));
}

TFtpFileInfo TFtpInfoList::Objects(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("TFtpInfoList index");
  FtpListItem item = (*listing_)[rows_[static_cast<std::size_t>(index)]];
  TFtpFileInfo info(std::move(item.FileName), item.Size, item.ModifiedDate, item.ModifiedDateGMT);
  if (item.ItemType == FtpItemType::File) {
    info.FListedTime = item.ListedTime;
    info.FTimePrecision = item.TimePrecision;
  }
  return info;
}

int TFtpInfoList::IndexOf(const std::string& name) const {
  if (mapped_.empty()) return IndexOfListedName(name);
  return byName_.Find(name, [this](std::size_t i) { return MappedName(i); });
}

int TFtpInfoList::IndexOfListedName(const std::string& listedName) const {
  return byListedName_.Find(listedName, [this](std::size_t i) { return ListedName(i); });
}

void TFtpInfoList::Assign(std::shared_ptr<const FtpListing> listing,
                          const std::function<bool(std::size_t)>& keep, const TMapName& mapName) {
  Clear();
  if (listing == nullptr) return;
  if (listing->size() > std::numeric_limits<std::int32_t>::max()) {
    throw std::length_error("Listing too large");
  }
  listing_ = std::move(listing);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < listing_->size(); ++i) kept += keep(i) ? 1 : 0;
  rows_.reserve(kept);
  for (std::size_t i = 0; i < listing_->size(); ++i) {
    if (!keep(i)) continue;
    const std::string listed(listing_->Name(i));
    std::string name = mapName ? mapName(listed) : listed;
    if (name != listed) {
      mapped_.emplace_back(static_cast<std::uint32_t>(rows_.size()), std::move(name));
    }
    rows_.push_back(static_cast<std::uint32_t>(i));
  }
  byListedName_.Build(rows_.size(), [this](std::size_t i) { return ListedName(i); });
  if (!mapped_.empty()) {
    byName_.Build(rows_.size(), [this](std::size_t i) { return MappedName(i); });
  }
}

void TFtpInfoList::Clear() {
  listing_.reset();
  rows_.clear();
  rows_.shrink_to_fit();
  mapped_.clear();
  byListedName_.Clear();
  byName_.Clear();
}

int TExtFtp::FindEntry(const TFtpInfoList& list, const std::string& remoteName) {
  return list.IndexOfListedName(remoteName);
}

// Lookups compare the name as it would be sent with the name as the server
// listed it, so names with replaced characters are found as well.
int TExtFtp::FindName(const TFtpInfoList* list, const std::string& FName) const {
  if (list == nullptr) return -1;
  return FindEntry(*list, ModifyName(FName));
}

bool TExtFtp::EnsureListing() {
  if (fValidDirectoryListing) return true;
  // A new listing replaces the one FList was built from.
  fListBuilt = false;
  TOutcome outcome = Recovering(
      [this] {
        if (!Connected()) throw FtpNotConnected("FTP connection lost!");
        List();
      },
      kListingRecoverable, false);
  fValidDirectoryListing = outcome.Ok();
  return fValidDirectoryListing;
}

void TExtFtp::AssumeEmptyListing() {
  ClearListing();
  fListBuilt = false;
  fValidDirectoryListing = true;
}

std::string TExtFtp::ListPlace() const {
  return Host + ':' + std::to_string(Port) + fCurrentDir;
}

bool TExtFtp::GetFileList(TFileList* FileList) {
  if (FileList == nullptr) return false;
  const bool own = FileList == FList.get();
  if (!EnsureListing()) {
    // What FList holds is not this directory's listing: no name may be
    // decided by it.
    if (own) fListUsable = false;
    return false;
  }
  if (own && fListBuilt && fListUsable && fListPlace == ListPlace()) return true;
  const FtpListing& listing = DirectoryListing();
  FileList->Assign(
      SharedListing(),
      [&listing](std::size_t i) { return listing.Type(i) != FtpItemType::Directory; },
      [this](const std::string& name) { return RetrieveName(name); });
  if (own) {
    fListBuilt = true;
    fListUsable = true;
    fListComplete = !ListingCut();
    fListPlace = ListPlace();
    fWrittenNames.clear();
    fAskedTimes.clear();
    if (!fListComplete) {
      LogStatus("The server cut the listing short: names missing from it are asked one by one");
    }
  }
  return true;
}

bool TExtFtp::FtpFileExists(const std::string& FName) {
  if (!GetFileList()) return false;
  return FindName(FList.get(), FName) >= 0;
}

std::optional<TFtpFileInfo> TExtFtp::ListedEntry(const std::string& FName) const {
  if (!fListUsable || !FList || fListPlace != ListPlace()) return std::nullopt;
  const std::string remote = ModifyName(FName);
  if (fWrittenNames.count(remote) != 0) return std::nullopt;
  const int i = FindEntry(*FList, remote);
  if (i < 0) return std::nullopt;
  return FList->Objects(i);
}

TRemotePresence TExtFtp::RemotePresence(const std::string& FName) {
  if (ListedEntry(FName)) return TRemotePresence::rpPresent;
  return AskRemote(FName).Presence;
}

bool TExtFtp::StoredUnderName(const std::string& FName) {
  ForgetRemoteName(FName);
  if (UseMLIS && CanUseMLS()) {
    fValidDirectoryListing = false;
    if (GetFileList() && fListComplete) return ListedEntry(FName).has_value();
  }
  return RemotePresence(FName) == TRemotePresence::rpPresent;
}

void TExtFtp::ForgetRemoteName(const std::string& FName) {
  const std::string remote = ModifyName(FName);
  fWrittenNames.insert(remote);
  fAskedTimes.erase(AskedTimeKey(MakeQuotedPath(remote)));
}

std::string TExtFtp::PresenceCommand(const std::string& quotedName) const {
  // Without MDTM in a feature list that names features, SIZE tells at least
  // whether the file is there.
  const bool noMdtm = fNoMdtm || (!Capabilities().empty() && !IsExtSupported("MDTM"));
  return (noMdtm ? "SIZE " : "MDTM ") + quotedName;
}

TExtFtp::TRemoteAnswer TExtFtp::AnswerOf(const std::string& command, const FtpReply& reply) {
  TRemoteAnswer answer;
  const bool mdtm = command.rfind("MDTM ", 0) == 0;
  if (reply.code == 213) {
    answer.Presence = TRemotePresence::rpPresent;
    if (mdtm) answer.Utc = UtcFromMdtmReply(reply);
  } else if (reply.code == 550) {
    answer.Presence = TRemotePresence::rpAbsent;
  } else if (mdtm && (reply.code == 500 || reply.code == 502 || reply.code == 504)) {
    // Not an answer about the file: the server does not know MDTM.
    fNoMdtm = true;
  }
  return answer;
}

TExtFtp::TRemoteAnswer TExtFtp::AskRemote(const std::string& FName) {
  const std::string name = MakeQuotedPath(ModifyName(FName));
  auto asked = fAskedTimes.find(AskedTimeKey(name));
  if (asked != fAskedTimes.end()) {
    const TRemoteAnswer answer = asked->second;
    fAskedTimes.erase(asked);
    return answer;
  }
  TRemoteAnswer answer;
  // A connection that stays lost leaves the answer unknown.
  Recovering(
      [&] {
        std::string command = PresenceCommand(name);
        if (command.rfind("SIZE ", 0) == 0) EnsureType();
        SendCmd(command);
        answer = AnswerOf(command, LastCmdResult());
        if (fNoMdtm && command.rfind("MDTM ", 0) == 0) {
          command = PresenceCommand(name);
          EnsureType();
          SendCmd(command);
          answer = AnswerOf(command, LastCmdResult());
        }
      },
      kLost, false);
  return answer;
}

std::int64_t TExtFtp::GetSize(const TFileList* FileList, const std::string& FName) const {
  int i = FindName(FileList, FName);
  return i < 0 ? 0 : FileList->Objects(i).FSize;
}

bool TExtFtp::CheckSize(const std::string& FName, std::int64_t ASize) const {
  return GetSize(FName) != ASize;
}

double TExtFtp::GetModTime(const std::string& AFileName, bool AsGMT) {
  SendCmd("MDTM " + AFileName);
  const double utc = UtcFromMdtmReply(LastCmdResult());
  KeepModTime(AFileName, utc);
  return ModTimeFromUtc(utc, AsGMT);
}

double TExtFtp::ModTimeFromUtc(double t, bool AsGMT) const {
  if (t == 0 || AsGMT) return t;
  // Asked once per connection: a run converts thousands of times.
  if (!fMdtmZoneShift) fMdtmZoneShift = MdtmZoneShift();
  if (*fMdtmZoneShift) return t - *TZInfo() / 1440.0;
  return UtcToLocalDateTime(t);
}

// Whether MDTM times are turned into local ones with the server's zone from
// "SITE ZONE" rather than this machine's.
bool TExtFtp::MdtmZoneShift() const {
  if (IsExtSupported("MFMT")) return false;
  for (const std::string& line : Capabilities()) {
    std::string feature = TrimLeft(line);
    if (SameText(feature, "MDTM YYYYMMDDHHMMSS[+-TZ];filename") ||
        SameText(feature, "MDTM YYYYMMDDHHMMSS[+-TZ] filename")) {
      return false;
    }
  }
  if (BeginsWith(ServerDesc(), "Serv-U ")) return false;
  if (BeginsWith(ServerDesc(), "BPFTP Server ")) return false;
  // Else MDTM answers in UTC (RFC 3659), whatever else the server offers.
  return TZInfo().has_value();
}

// LIST times are coarse and in the server's zone: MDTM tells better. So
// does it for a listed time before 31 December 1899.
bool TExtFtp::ListedTimeNeedsMdtm(const TFtpFileInfo& info, bool AsGMT) const {
  const double t = AsGMT ? info.FModifiedDateGMT : info.FModifiedDate;
  return Capabilities().empty() || !CanUseMLS() || t < 1.0;
}

std::optional<TFtpFileInfo> TExtFtp::ListedEntryNeedingMdtm(const std::string& FName,
                                                            bool AsGMT) const {
  std::optional<TFtpFileInfo> info = ListedEntry(FName);
  if (info && !ListedTimeNeedsMdtm(*info, AsGMT)) info.reset();
  return info;
}

double TExtFtp::GetTimeStamp(const TFileList* FileList, const std::string& FName, bool AsGMT) {
  int i = FindName(FileList, FName);
  if (i < 0) return 0;
  const TFtpFileInfo info = FileList->Objects(i);
  if (ListedTimeNeedsMdtm(info, AsGMT)) {
    const std::string name = MakeQuotedPath(ModifyName(FName));
    if (FileList == FList.get()) {
      auto asked = fAskedTimes.find(AskedTimeKey(name));
      if (asked != fAskedTimes.end()) {
        const double utc = asked->second.Utc;
        fAskedTimes.erase(asked);
        return ModTimeFromUtc(utc, AsGMT);
      }
    }
    // A connection lost here is rebuilt like for any other command; when it
    // stays lost the file has no usable time, so the caller uploads it
    // instead of the whole run ending on the exception.
    double remote = 0;
    if (!Recovering([&] { remote = GetModTime(name, AsGMT); }, kLost, false).Ok()) return 0;
    return remote;
  }
  return AsGMT ? info.FModifiedDateGMT : info.FModifiedDate;
}

void TExtFtp::KeepModTime(const std::string& quotedName, double utc) {
  if (utc <= 0 || !FList || !fListUsable || fListPlace != ListPlace()) return;
  // A file written since the listing has a new time and a stale entry.
  if (fWrittenNames.count(quotedName) != 0) return;
  // Without quotes the name sent is the name listed; a quoted one teaches nothing.
  const int i = FList->IndexOfListedName(quotedName);
  if (i < 0) return;
  const TFtpFileInfo info = FList->Objects(i);
  // One entry is one sample, however often its time is asked.
  if (!fListClockSampled.insert(quotedName + '\n' + std::to_string(info.FListedTime)).second) {
    return;
  }
  LearnListClock(info, utc);
}

std::string TExtFtp::AskedTimeKey(const std::string& quotedName) const {
  return Host + ':' + std::to_string(Port) + fCurrentDir + '\n' + quotedName;
}

// The LIST clock is the server's local time, as a rule, and nothing says in
// which zone. An MDTM answer (UTC) for a file listed to the minute fixes the
// difference: the listing cuts the seconds off, so listed minus real lies in
// (offset - 1 min, offset]. Two files must agree before listed times are
// trusted (one may have changed between the listing and the MDTM), and an
// answer that disagrees later ends the trust for the connection.
void TExtFtp::LearnListClock(const TFtpFileInfo& info, double utc) {
  if (info.FTimePrecision != 60 || fListClockUnreliable) return;
  const double minutes = (info.FListedTime - utc) * 1440.0;
  if (std::fabs(minutes) > 15 * 60 + 1) return;  // no zone is that far off
  const int offset = static_cast<int>(std::ceil(minutes - 1e-6));
  if (fListClock) {
    // A zone's summer time moves it by an hour; more means something else.
    if (std::abs(offset - *fListClock) > 60) {
      fListClockUnreliable = true;
      fListClock.reset();
    }
  } else if (fListClockSample && *fListClockSample == offset) {
    fListClock = offset;
  } else {
    fListClockSample = offset;
  }
}

std::optional<int> TExtFtp::DecideFromListing(const TFtpFileInfo& info, double tm, int Delta,
                                              bool AsGMT) const {
  if (!UseListedTimes || !fListClock || info.FTimePrecision < 60 || info.FListedTime < 1.0) {
    return std::nullopt;
  }
  // Real time (UTC) of the file: from the listed time, less the offset, to
  // one precision later; widened by an hour for a summer-time change between
  // the file's date and the one the offset was learnt on, and by another for
  // the hour this machine's clock repeats in autumn.
  constexpr double kMarginDays = 2.0 / 24.0;
  const double utc = info.FListedTime - *fListClock / 1440.0;
  const double earliest = utc - kMarginDays;
  const double latest = utc + info.FTimePrecision / 86400.0 + kMarginDays;
  // A listed time without a year is placed in a year by guessing; trust it
  // only inside the half year in which listings show times of day.
  if (info.FTimePrecision == 60 && (utc > NowUtc() + 2.0 || utc < NowUtc() - 190.0)) {
    return std::nullopt;
  }
  // One millisecond more than the tolerance: CheckTimeStamp counts a
  // difference of exactly Delta seconds as equal.
  const double tolerance = (Delta * 1000.0 + 1.0) / 86400000.0;
  if (ModTimeFromUtc(latest, AsGMT) < tm - tolerance) return 1;
  if (ModTimeFromUtc(earliest, AsGMT) > tm + tolerance) return 3;
  return std::nullopt;
}

void TExtFtp::AskAhead(std::size_t Count, const std::function<std::string(std::size_t)>& NameAt) {
  // Commands per write; their replies are read before the next batch goes
  // out, so neither side's socket buffer can fill up and stall both.
  constexpr std::size_t kBatch = 100;
  std::size_t next = 0;
  auto ask = [&] {
    // Several local files may map to one remote name: it is asked once.
    std::unordered_set<std::string> queued;
    while (next < Count) {
      std::vector<std::string> batch;
      for (; next < Count && batch.size() < kBatch; ++next) {
        std::string name = NameAt(next);
        if (!name.empty() && fAskedTimes.count(AskedTimeKey(name)) == 0 &&
            queued.insert(name).second) {
          batch.push_back(std::move(name));
        }
      }
      if (!batch.empty() && PresenceCommand(batch.front()).rfind("SIZE ", 0) == 0) EnsureType();
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::string key = AskedTimeKey(batch[i]);
        const std::string command = PresenceCommand(batch[i]);
        SendCmdAhead(
            command,
            [this, key, command, name = batch[i]](const FtpReply& reply) {
              const TRemoteAnswer answer = AnswerOf(command, reply);
              // MDTM unknown to the server: asked again with SIZE below.
              if (command.rfind("MDTM ", 0) == 0 && fNoMdtm) return;
              fAskedTimes[key] = answer;
              KeepModTime(name, answer.Utc);
            },
            i + 1 < batch.size());
      }
      ReadAheadReplies();
    }
  };
  // Commands whose replies a lost connection took are sent again by the
  // reconnect; a round after it asks only what is still missing.
  Recovering(
      [&] {
        if (!Connected()) throw FtpNotConnected("FTP connection lost!");
        const bool hadMdtm = !fNoMdtm;
        next = 0;
        ask();
        if (hadMdtm && fNoMdtm) {
          next = 0;
          ask();
        }
      },
      kLost, false);
}

void TExtFtp::PrefetchTimeStamps(const std::vector<std::pair<std::string, double>>& Files,
                                 int Delta, bool AsGMT) {
  fAskedTimes.clear();
  AskAhead(Files.size(), [&](std::size_t i) -> std::string {
    const auto& [file, tm] = Files[i];
    if (ListedEntry(file)) {
      const std::optional<TFtpFileInfo> info = ListedEntryNeedingMdtm(file, AsGMT);
      if (!info || DecideFromListing(*info, tm, Delta, AsGMT)) return {};
    }
    return MakeQuotedPath(ModifyName(file));
  });
}

void TExtFtp::PrefetchPresence(const std::vector<std::string>& Names) {
  fAskedTimes.clear();
  AskAhead(Names.size(), [&](std::size_t i) -> std::string {
    if (ListedEntry(Names[i])) return {};
    return MakeQuotedPath(ModifyName(Names[i]));
  });
}

int TExtFtp::CheckTimeStamp(const std::string& FName, double tm, int Delta, double& fdt,
                            bool AsGMT) {
  fdt = 0;
  const std::optional<TFtpFileInfo> listed = ListedEntry(FName);
  if (!listed) {
    const TRemoteAnswer answer = AskRemote(FName);
    if (answer.Presence == TRemotePresence::rpAbsent) return 0;
    // A file that is there, or may be, is not overwritten on a guess.
    if (answer.Presence == TRemotePresence::rpUnknown || answer.Utc <= 0) {
      return kRemoteTimeUnknown;
    }
    fdt = ModTimeFromUtc(answer.Utc, AsGMT);
  } else if (ListedTimeNeedsMdtm(*listed, AsGMT)) {
    if (std::optional<int> decided = DecideFromListing(*listed, tm, Delta, AsGMT)) {
      fdt = ModTimeFromUtc(listed->FListedTime - *fListClock / 1440.0, AsGMT);
      return *decided;
    }
    fdt = GetTimeStamp(FList.get(), FName, AsGMT);
  } else {
    fdt = AsGMT ? listed->FModifiedDateGMT : listed->FModifiedDate;
  }
  if (fdt <= 1.0) return 0;
  // Compare in whole milliseconds, the resolution of date-time values, so
  // that a difference of exactly Delta seconds counts as equal.
  long long diffMs = std::llround((fdt - tm) * 86400000.0);
  long long deltaMs = static_cast<long long>(Delta) * 1000;
  if (diffMs < -deltaMs) return 1;
  if (diffMs > deltaMs) return 3;
  return 2;
}

int TExtFtp::CheckTimeStamp(const std::string& FName, double tm, int Delta, bool AsGMT) {
  double fdt = 0;
  return CheckTimeStamp(FName, tm, Delta, fdt, AsGMT);
}

std::int64_t TExtFtp::GetLocalFileTime(const TFileList* FileList, const std::string& FName) {
  return DateTimeToFileTime(GetTimeStamp(FileList, FName, false));
}

bool TExtFtp::SetTimeStamp(const std::string& FName, double ATime, bool UseGMT, bool WaitForReply) {
  std::string name = MakeQuotedPath(ModifyName(FName));
  try {
    const double utc = UseGMT ? ATime : LocalToUtcDateTime(ATime);
    // In the server's clock.
    const double sent = utc + TimeOffset() / 1440.0;
    if (WaitForReply) {
      SetModTimeGMT(name, sent);
    } else {
      SendCmdAhead(ModTimeCommand(name, sent), [this](const FtpReply& reply) {
        if (reply.code != 200 && reply.code != 213 && reply.code != 253) {
          SetIndyError(FtpCommandRefused(reply.code, reply.Text()).what());
        }
      });
    }
    return true;
  } catch (const std::exception& e) {
    SetIndyError(e.what());
    return false;
  }
}

bool TExtFtp::SetTimeStampFromFile(const std::string& ASourceFile, const std::string& FName,
                                   bool CheckTime, bool WaitForReply) {
  // In UTC: a local time in the hour the clock repeats in autumn names two
  // moments. Links are followed, as for the comparison that chose the file.
  return SetTimeStampOfLocal(GetFileUtcDateTime(ASourceFile, true), FName, CheckTime,
                             WaitForReply);
}

bool TExtFtp::SetTimeStampOfLocal(double LocalUtc, const std::string& FName, bool CheckTime,
                                  bool WaitForReply) {
  double t = LocalUtc;
  if (CheckTime) {
    const double now = NowUtc();
    if (t > now + 1.0) t = now;
  }
  return SetTimeStamp(FName, t, true, WaitForReply);
}

bool TExtFtp::SendCommandsAhead() {
  try {
    SendHeldCommands();
    return true;
  } catch (const std::exception& e) {
    SetIndyError(e.what());
    return false;
  }
}

bool TExtFtp::FinishCommandsAhead() {
  if (CommandsAhead() == 0 && !HasUnanswered()) return true;
  return Recovering(
             [this] {
               if (!Connected()) throw FtpNotConnected("FTP connection lost!");
               ReadAheadReplies();
             },
             kLost, false)
      .Ok();
}

bool TExtFtp::DeleteFile(const std::string& FName, bool InitListing) {
  if (InitListing) fValidDirectoryListing = false;
  std::string name = MakeQuotedPath(ModifyName(FName));
  return Recovering([&] { Delete(name); }, kLost, true).Ok();
}

int TExtFtp::DeleteExistingFile(const std::string& FName) {
  if (!FtpFileExists(FName)) return 0;
  return DeleteFile(FName, true) ? 1 : -1;
}

int TExtFtp::DeleteSubDirFile(const std::string& ADir, const std::string& FName) {
  int result = 0;
  try {
    FtpChangeDir(ADir);
    TFileList list;
    if (GetFileList(&list)) {
      if (FindName(&list, FName) < 0) {
        result = 2;
      } else {
        Delete(MakeQuotedPath(ModifyName(FName)));
        result = 1;
      }
    }
    ChangeOneDirUp();
  } catch (const std::exception& e) {
    SetIndyError(e.what());
  }
  return result;
}

int TExtFtp::DeleteMatchingFiles(const std::string& AMask) {
  std::vector<std::string> names;
  for (int i = 0; i < FList->Count(); ++i) {
    if (MatchesMask(FList->Strings(i), AMask)) names.push_back(FList->Strings(i));
  }
  for (const std::string& name : names) DeleteFile(name, true);
  return static_cast<int>(names.size());
}

bool TExtFtp::RenameFile(const std::string& OldName, const std::string& NewName, bool InitListing) {
  if (InitListing) fValidDirectoryListing = false;
  std::string from = MakeQuotedPath(ModifyName(OldName));
  std::string to = MakeQuotedPath(ModifyName(NewName));
  bool retry = false;
  return Recovering(
             [&] {
               // The rename may have gone through before the connection broke.
               if (retry && FtpFileExists(NewName)) return;
               retry = true;
               Rename(from, to);
             },
             kLost, true)
      .Ok();
}

}  // namespace tessary
