// TExtFtp: listings, sizes, time stamps, deleting and renaming files.

#include <cmath>
#include <vector>

#include "environment/StrUtils.h"
#include "ftp/ExtFtp.h"
#include "ftp/ExtFtpTime.h"
#include "transfer/FileUtils.h"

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

}  // namespace

int TFtpInfoList::IndexOf(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? -1 : it->second;
}

int TFtpInfoList::IndexOfListedName(const std::string& listedName) const {
  auto it = byListedName_.find(listedName);
  return it == byListedName_.end() ? -1 : it->second;
}

void TFtpInfoList::Add(std::string name, std::unique_ptr<TFtpFileInfo> info) {
  int index = static_cast<int>(items_.size());
  // try_emplace keeps an earlier entry of the same name: the first one wins.
  byName_.try_emplace(name, index);
  if (info != nullptr) byListedName_.try_emplace(info->FFileName, index);
  items_.emplace_back(std::move(name), std::move(info));
}

void TFtpInfoList::Clear() {
  items_.clear();
  byName_.clear();
  byListedName_.clear();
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
  TOutcome outcome = Recovering(
      [this] {
        if (!Connected()) throw FtpNotConnected("FTP connection lost!");
        List();
      },
      kListingRecoverable, false);
  fValidDirectoryListing = outcome.Ok();
  return fValidDirectoryListing;
}

bool TExtFtp::GetFileList(TFileList* FileList) {
  if (FileList == nullptr || !EnsureListing()) return false;
  FileList->Clear();
  for (const FtpListItem& item : DirectoryListing()) {
    if (item.ItemType == FtpItemType::Directory) continue;
    FileList->Add(RetrieveName(item.FileName),
                  std::make_unique<TFtpFileInfo>(item.FileName, item.Size, item.ModifiedDate,
                                                 item.ModifiedDateGMT));
  }
  return true;
}

bool TExtFtp::FtpFileExists(const std::string& FName) {
  if (!GetFileList()) return false;
  return FindName(FList.get(), FName) >= 0;
}

std::int64_t TExtFtp::GetSize(const TFileList* FileList, const std::string& FName) const {
  int i = FindName(FileList, FName);
  return i < 0 ? 0 : FileList->Objects(i)->FSize;
}

bool TExtFtp::CheckSize(const std::string& FName, std::int64_t ASize) const {
  return GetSize(FName) != ASize;
}

double TExtFtp::GetModTime(const std::string& AFileName, bool AsGMT) {
  SendCmd("MDTM " + AFileName);
  if (LastResponseCode() != 213) return 0;
  std::optional<FtpTime> parsed = ParseFtpTime(Trim(LastCmdResult().FirstLine()));
  if (!parsed) return 0;
  double t = FtpTimeToDateTime(*parsed);
  if (AsGMT) return t;
  if (IsExtSupported("MFMT")) return UtcToLocalDateTime(t);
  for (const std::string& line : Capabilities()) {
    std::string feature = TrimLeft(line);
    if (SameText(feature, "MDTM YYYYMMDDHHMMSS[+-TZ];filename") ||
        SameText(feature, "MDTM YYYYMMDDHHMMSS[+-TZ] filename")) {
      return UtcToLocalDateTime(t);
    }
  }
  if (BeginsWith(ServerDesc(), "Serv-U ")) return UtcToLocalDateTime(t);
  if (BeginsWith(ServerDesc(), "BPFTP Server ")) return UtcToLocalDateTime(t);
  if (TZInfo()) return t - *TZInfo() / 1440.0;
  // MDTM answers in UTC (RFC 3659), whatever else the server offers.
  return UtcToLocalDateTime(t);
}

double TExtFtp::GetTimeStamp(const TFileList* FileList, const std::string& FName, bool AsGMT) {
  int i = FindName(FileList, FName);
  if (i < 0) return 0;
  const TFtpFileInfo* info = FileList->Objects(i);
  double t = AsGMT ? info->FModifiedDateGMT : info->FModifiedDate;
  // LIST times are coarse and in the server's zone: ask MDTM instead.
  if (Capabilities().empty() || !CanUseMLS() || t < 1.0) {
    const std::string name = MakeQuotedPath(ModifyName(FName));
    // A connection lost here is rebuilt like for any other command; when it
    // stays lost the file has no usable time, so the caller uploads it
    // instead of the whole run ending on the exception.
    double remote = 0;
    if (!Recovering([&] { remote = GetModTime(name, AsGMT); }, kLost, false).Ok()) return 0;
    return remote;
  }
  return t;
}

int TExtFtp::CheckTimeStamp(const std::string& FName, double tm, int Delta, double& fdt,
                            bool AsGMT) {
  fdt = GetTimeStamp(FName, AsGMT);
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
  double shifted = ATime + fTimeOffset / 1440.0;
  try {
    // A UTC time is written as UTC whatever the listing format; the offset
    // only corrects local times.
    const double utc = UseGMT ? ATime : LocalToUtcDateTime(shifted);
    if (WaitForReply) {
      SetModTimeGMT(name, utc);
    } else {
      SendCmdAhead(ModTimeCommand(name, utc), [this](const FtpReply& reply) {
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
  double t = XlFileAge(ASourceFile, 0);
  if (CheckTime) {
    double now = Now();
    if (t > now + 1.0) t = now;
  }
  return SetTimeStamp(FName, t, false, WaitForReply);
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
