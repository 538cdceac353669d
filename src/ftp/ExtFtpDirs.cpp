// TExtFtp: remote names and directories.

#include "environment/StrUtils.h"
#include "environment/Utf8.h"
#include "ftp/ExtFtp.h"
#include "ftp/FtpLog.h"

namespace tessary {

// Moves an FTP session through the server's folders, creates and removes them, and walks trees to
// count or delete. Local names are encoded and case-converted before they are sent, and listed
// names are decoded on the way back. A change drops the cached listing before the command goes
// out, and fCurrentDir then follows from the reply, an absolute name or a PWD. The walks are
// recursive and use relative names, so each level steps back up before its parent goes on.
// ForceDirUp relies on the DCount left by the last ForceDir.
std::size_t PathPrefixNoCase(const std::string& path, const std::string& dir) {
  std::u32string t = DecodeUtf8(path);
  std::u32string p = DecodeUtf8(dir);
  // Sizes are in code points, so the comparison goes character by character even where two cases
  // of a letter take different numbers of bytes.
  if (p.size() > t.size()) return std::string::npos;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (UpperChar(t[i]) != UpperChar(p[i])) return std::string::npos;
  }
  // "/home/ftp" is a part of "/home/ftp/x", not of "/home/ftpdata/x".
  const bool boundary =
      p.size() == t.size() || t[p.size()] == U'/' || (!p.empty() && p.back() == U'/');
  if (!boundary) return std::string::npos;
  // The result is a byte length within path, not dir's own, because callers cut path with substr.
  return EncodeUtf8(std::u32string_view(t).substr(0, p.size())).size();
}

namespace {

// Cuts the text before the first "/" off `path` (with the "/").
std::string CutSegment(std::string& path) {
  // "a/b" gives "a" and leaves "b"; "/a" gives an empty segment and leaves "a", which is how
  // ForceDir recognises an absolute path.
  std::size_t pos = path.find('/');
  std::string segment = path.substr(0, pos);
  path = pos == std::string::npos ? std::string() : path.substr(pos + 1);
  return segment;
}

// Directory levels of a path: its non-empty segments, so that a leading,
// trailing or doubled "/" adds none.
int CountLevels(const std::string& path) {
  // "/a//b/" counts 2: only the first character after a slash, or at the start, opens a level.
  int levels = 0;
  bool inSegment = false;
  for (char c : path) {
    if (c == '/') {
      inSegment = false;
    } else if (!inSegment) {
      inSegment = true;
      ++levels;
    }
  }
  return levels;
}

bool IsDotEntry(std::string_view name) {
  return name == "." || name == "..";
}

}  // namespace

// The directory a CWD reply names: a quoted path, or the text from the first
// "/" on; empty when the line names none.
std::string DirFromChangeReply(const std::string& line) {
  std::string dir;
  std::size_t quote = line.find('"');
  if (quote != std::string::npos) {
    std::string rest = line.substr(quote);
    dir = ReadNextQuotedItem(rest, U' ', U'"');
  } else {
    // Without quotes, everything from the slash to the end of the line is taken, so "now in /pub"
    // gives "/pub".
    std::size_t slash = line.find('/');
    if (slash != std::string::npos) dir = line.substr(slash);
  }
  return Trim(dir);
}

// The path a MKD reply names: the line up to its last double quote, with the
// quotes removed when it begins with one; empty when it has no quote.
std::string PathFromMakeDirReply(const std::string& line) {
  std::size_t last = line.rfind('"');
  if (last == std::string::npos) return std::string();
  std::string quoted = line.substr(0, last + 1);
  // Text that does not open with a quote is returned as it stands, up to and including the last
  // quote.
  if (quoted.empty() || quoted.front() != '"') return quoted;
  std::string path;
  for (std::size_t i = 1; i < quoted.size(); ++i) {
    if (quoted[i] == '"') {
      // A doubled quote stands for one inside the name: "a""b" in the reply yields a"b. A single
      // one ends the path.
      if (i + 1 < quoted.size() && quoted[i + 1] == '"') {
        path += '"';
        ++i;
      } else {
        break;
      }
    } else {
      path += quoted[i];
    }
  }
  return path;
}

std::string TExtFtp::ModifyName(const std::string& FName) const {
  // Encoding comes first, so the case conversion also runs over the escapes it produced.
  return ChangeCase(PercentEncodeChars(FName, fRepl), CMode);
}

std::string TExtFtp::RetrieveName(const std::string& FName) const {
  // With no characters set to be replaced, a "%" in a listed name is ordinary text and must not be
  // decoded. The case conversion is not undone here.
  if (fRepl.empty()) return FName;
  return PercentDecode(FName);
}

std::string TExtFtp::MakeQuotedPath(const std::string& s) const {
  // Only a space calls for quotes; a name without one is sent unchanged even if it contains a
  // quote character.
  if (!fQuotes || s.find(' ') == std::string::npos) return s;
  std::string quoted = "\"";
  for (char c : s) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void TExtFtp::FtpChangeDir(const std::string& DName) {
  // Cleared before the command, so that a change that throws cannot leave the old listing marked
  // as valid.
  fValidDirectoryListing = false;
  std::string name = ModifyName(DName);
  // The case conversion must never alter the login directory's own spelling.
  if (!fDir.empty()) {
    std::size_t len = PathPrefixNoCase(name, fDir);
    // With fDir "/Home/Joe", the name "/home/joe/docs" is sent as "/Home/Joe/docs".
    if (len != std::string::npos) name = fDir + name.substr(len);
  }
  ChangeDir(MakeQuotedPath(name));
}

bool TExtFtp::ChangeOneDirUp() {
  fValidDirectoryListing = false;
  bool result;
  try {
    ChangeDirUp();
    result = true;
  } catch (const std::exception&) {
    result = false;
  }
  // Taken before GetCurrentDir, whose own command would replace the last reply.
  FChangeDirResponse = LastReplyLine();
  // Asked after a failed change too, so that fCurrentDir follows the server and not the expected
  // result.
  fCurrentDir = GetCurrentDir();
  return result;
}

std::string TExtFtp::DirNamedByChange() const {
  const int code = LastResponseCode();
  // Meaningful only straight after a change, while its reply is still the last one.
  if (code != 250 && code != 200) return {};
  return DirFromChangeReply(LastCmdResult().FirstLine());
}

bool TExtFtp::ChangeToDir(const std::string& DName) {
  if (DName.empty()) return true;
  // A relative name counts from where a lost connection was: the recovery
  // returns there before the change is tried again.
  bool result =
      Recovering([&] { FtpChangeDir(DName); }, FtpFailureBit(FtpFailure::Lost), false).Ok();

  // Tells ForceDir whether fCurrentDir was settled by this change; while false, ForceDir asks the
  // server itself.
  fDirFromChange = false;
  if (result) {
    int code = LastResponseCode();
    if (code == 250 || code == 200) {
      std::string dir = DirNamedByChange();
      if (!dir.empty()) {
        fCurrentDir = dir;
      } else if (DName.front() == '/') {
        fCurrentDir = DName;
      } else {
        // A relative name with no folder in the reply leaves only PWD to tell the place; if that
        // fails, the whole change counts as failed.
        result = ReadCurrentDir(fCurrentDir);
      }
      fDirFromChange = result;
    } else {
      LogReportedError();
    }
  }
  FChangeDirResponse = LastReplyLine();
  return result;
}

// Returns 0 when the folder could be entered at once or the name is empty, 1 when it was entered
// after the MKD attempt, and -1 when it could not be entered. fMadeDir tells separately whether
// the server accepted the MKD.
int TExtFtp::ChangeToNewDir(const std::string& DName) {
  fMadeDir = false;
  if (DName.empty()) return 0;
  if (ChangeToDir(DName)) return 0;
  try {
    MakeDir(MakeQuotedPath(ModifyName(DName)));
  } catch (const std::exception&) {
    // A failed MKD shows in the change that follows.
  }
  int result = 1;
  fIdError.clear();
  FChangeDirResponse = LastReplyLine();

  std::string target = DName;
  int code = LastResponseCode();
  if (code != 257 && code != 250 && code != 200) {
    // Keeps the refusal of the MKD, since the change below replaces the last reply.
    fIdError = LastReplyLine();
  } else {
    fMadeDir = true;
    std::string line = LastCmdResult().FirstLine();
    if (line.find('"') != std::string::npos) {
      std::string path = PathFromMakeDirReply(line);
      bool damaged = path.find("\xEF\xBF\xBD") != std::string::npos;  // U+FFFD
      // The server's spelling is used only if it lies under the current folder: "/pub/new" is
      // accepted while in "/pub". A path with replacement characters has lost bytes and could not
      // be sent back, so DName stays the target.
      if (!damaged && PathPrefixNoCase(path, fCurrentDir) != std::string::npos) target = path;
    }
  }
  if (!ChangeToDir(target)) {
    result = -1;
    fMadeDir = false;
  }
  return result;
}

// Tries the whole path in one change first, and only if that fails goes level by level, creating
// what is missing.
bool TExtFtp::ForceDir(const std::string& DName) {
  DCount = 0;
  bool result = true;
  // Whether the folder entered last is known without asking the server.
  bool known = false;
  fMadeDir = false;
  if (!DName.empty()) {
    std::string name = ModifyName(DName);
    bool entered = false;
    try {
      FtpChangeDir(name);
      entered = true;
    } catch (const FtpError&) {
    }
    if (entered) {
      DCount = CountLevels(name);
      // A server that names the folder in its reply is not asked again.
      if (std::string dir = DirNamedByChange(); !dir.empty()) {
        fCurrentDir = std::move(dir);
        known = true;
      }
    } else {
      std::string rest = name;
      bool absolute = false;
      // An empty or "/" login directory gives no useful start. Otherwise the walk begins there:
      // with "/home/joe", the name "/home/joe/a/b" leaves "a/b", and the levels above are neither
      // entered nor created singly.
      std::size_t len = fDir.size() >= 2 ? PathPrefixNoCase(name, fDir) : std::string::npos;
      if (len != std::string::npos) {
        try {
          ChangeDir(MakeQuotedPath(fDir));
          rest = name.substr(len);
          if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
          absolute = true;
        } catch (const FtpError& e) {
          SetIndyError(e.what());
          result = false;
          rest.clear();
        }
      } else {
        std::string segment = CutSegment(rest);
        if (segment.empty()) {
          absolute = true;
          // For "/a/b" the first cut is empty, so the second supplies "/a" and leaves "b" for the
          // loop.
          segment = "/" + CutSegment(rest);
        }
        if (ChangeToNewDir(segment) >= 0) {
          ++DCount;
          known = fDirFromChange;
        } else {
          result = false;
        }
      }
      // Every pass shortens rest, so the loop ends; a level that fails stops it, with the session
      // still in the last folder entered.
      while (result && !rest.empty()) {
        std::string segment = CutSegment(rest);
        if (segment.empty()) continue;  // "a//b" holds no level between the slashes
        if (ChangeToNewDir(segment) >= 0) {
          ++DCount;
          known = fDirFromChange;
        } else {
          result = false;
        }
      }
      // After a walk from an absolute start, ForceDirUp has no levels to climb.
      if (absolute) DCount = 0;
    }
  }
  // A change that learnt its folder (from the reply, an absolute name or a
  // PWD of its own) needs no further PWD.
  if (!result || !known) fCurrentDir = GetCurrentDir();
  return result;
}

bool TExtFtp::ForceDirUp() {
  fValidDirectoryListing = false;
  for (int i = 0; i < DCount; ++i) {
    try {
      ChangeDirUp();
    } catch (const FtpError& e) {
      SetIndyError(e.what());
      return false;
    }
  }
  // Cleared so that a second call does not climb again.
  DCount = 0;
  fCurrentDir = GetCurrentDir();
  return true;
}

bool TExtFtp::SetRemoteDir(const std::string& Dir) {
  bool result = ForceDir(Dir);
  // An empty Dir changes no folder, but the next use must still read a fresh listing.
  fValidDirectoryListing = false;
  return result;
}

bool TExtFtp::ReadCurrentDir(std::string& Dir) {
  // Dir is assigned only once the name has been retrieved, so a failed read leaves the caller's
  // value alone.
  return Recovering([&] { Dir = RetrieveName(RetrieveCurrentDir()); },
                    FtpFailureBit(FtpFailure::Lost), false)
      .Ok();
}

std::string TExtFtp::GetCurrentDir() {
  std::string dir;
  // Rereads the file list after a reconnect: callers go on working here.
  const bool read =
      Recovering([&] { dir = RetrieveName(RetrieveCurrentDir()); },
                 FtpFailureBit(FtpFailure::Lost) | FtpFailureBit(FtpFailure::TimedOut), true)
          .Ok();
  return read ? dir : std::string();
}

bool TExtFtp::DeleteDir(const std::string& DName) {
  fValidDirectoryListing = false;
  try {
    // A relative name is resolved in the current folder, so the walks go up to the parent before
    // calling this.
    RemoveDir(MakeQuotedPath(ModifyName(DName)));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TExtFtp::EnterWalkDir(const std::string& DName) {
  // Read first in every case: it also rebuilds a lost connection.
  const std::string start = GetCurrentDir();
  if (DName.empty()) return true;
  try {
    FtpChangeDir(DName);
    return true;
  } catch (const FtpError& e) {
    SetIndyError(e.what());
    try {
      // Returns to the starting folder so that the caller's relative names still hold; the error
      // already recorded is the one reported.
      FtpChangeDir(start);
    } catch (const FtpError&) {
    }
    return false;
  }
}

bool TExtFtp::DeleteEmptyDirs(const std::string& DName, bool DelRoot, int& RemovedCount,
                              const TStatusEvent& WasCanceled) {
  fValidDirectoryListing = false;
  if (!EnterWalkDir(DName)) return false;

  bool result = true;
  std::vector<std::string> subDirs;
  try {
    List();
    for (const FtpListItem& item : DirectoryListing()) {
      if (item.ItemType == FtpItemType::Directory && !IsDotEntry(item.FileName)) {
        // Names are copied out because the recursion replaces the listing, and decoded because
        // FtpChangeDir encodes them again.
        subDirs.push_back(RetrieveName(item.FileName));
      }
    }
  } catch (const FtpError& e) {
    SetIndyError(e.what());
    result = false;
  }
  ProcessEvents();

  for (std::size_t i = 0; result && i < subDirs.size(); ++i) {
    // Children go first, so a folder that held only empty folders is itself empty by the time it
    // is counted below.
    result = DeleteEmptyDirs(subDirs[i], true, RemovedCount, WasCanceled);
  }
  // A cancel stops the walk; it never turns a failure below into success.
  if (WasCanceled && WasCanceled()) result = false;
  ProcessEvents();

  if (!DName.empty()) {
    int entries = 0;
    if (result) {
      try {
        // Listed again, since the first listing still shows the subfolders just removed.
        List();
        for (const FtpListItem& item : DirectoryListing()) {
          if (!IsDotEntry(item.FileName)) ++entries;
        }
      } catch (const FtpError& e) {
        SetIndyError(e.what());
        result = false;
      }
    }
    fValidDirectoryListing = false;
    try {
      // Done after a failure or cancel as well, because the calling level expects to be back in
      // its own folder.
      ChangeDirUp();
    } catch (const FtpError& e) {
      SetIndyError(e.what());
      result = false;
    }
    // A folder that still has entries is kept without being a failure; result stays true.
    if (result && entries == 0 && DelRoot) {
      result = DeleteDir(DName);
      if (result) ++RemovedCount;
    }
  }
  fValidDirectoryListing = false;
  GetFileList();
  return result;
}

bool TExtFtp::DeleteTree(const std::string& DName, bool DelRoot, int& FCount) {
  fValidDirectoryListing = false;
  if (!EnterWalkDir(DName)) return false;

  bool result = true;
  std::vector<std::string> subDirs;
  try {
    List();
    // Holding a share keeps the entries alive through the loop, even if the session's listing is
    // replaced during a delete or event handling.
    const std::shared_ptr<const FtpListing> entries = SharedListing();
    for (const FtpListItem& item : *entries) {
      if (item.ItemType == FtpItemType::Directory) {
        if (!IsDotEntry(item.FileName)) subDirs.push_back(RetrieveName(item.FileName));
        continue;
      }
      try {
        // The listed name is already the server's spelling, so it is quoted but not encoded again.
        Delete(MakeQuotedPath(item.FileName));
        ++FCount;
      } catch (const FtpError& e) {
        // One file that cannot be deleted does not stop the others.
        SetIndyError(e.what());
      }
      ProcessEvents();
    }
  } catch (const FtpError& e) {
    SetIndyError(e.what());
    result = false;
  }

  for (std::size_t i = 0; result && i < subDirs.size(); ++i) {
    result = DeleteTree(subDirs[i], true, FCount);
  }

  if (!DName.empty()) {
    fValidDirectoryListing = false;
    try {
      ChangeDirUp();
    } catch (const FtpError& e) {
      SetIndyError(e.what());
      result = false;
    }
    if (result && DelRoot) result = DeleteDir(DName);
  }
  return result;
}

int TExtFtp::DirFiles(const std::string& DName) {
  if (!DName.empty()) {
    try {
      FtpChangeDir(DName);
    } catch (const FtpError& e) {
      SetIndyError(e.what());
      return 0;
    }
  }
  if (!EnsureListing()) return 0;
  int count = 0;
  for (const FtpListItem& item : DirectoryListing()) {
    if (item.ItemType != FtpItemType::Directory) ++count;
  }
  TDirectoryList dirs;
  // Uses the listing just counted, and dirs keeps its own share of it, so the recursion cannot
  // change the names being walked.
  GetDirList(&dirs);
  for (int i = 0; i < dirs.Count(); ++i) count += DirFiles(dirs.Strings(i));
  if (!DName.empty()) ChangeOneDirUp();
  return count;
}

bool TExtFtp::GetDirList(TDirectoryList* DirList) {
  if (DirList == nullptr || !EnsureListing()) return false;
  const FtpListing& listing = DirectoryListing();
  DirList->Assign(
      SharedListing(),
      [&listing](std::size_t i) {
        // Assign calls this twice per kept row, first to count and then to store, so it must
        // answer the same both times.
        return listing.Type(i) == FtpItemType::Directory && !IsDotEntry(listing.Name(i));
      },
      [this](const std::string& name) { return RetrieveName(name); });
  return true;
}

bool TExtFtp::FtpDirExists(const std::string& DName) {
  TDirectoryList dirs;
  if (!GetDirList(&dirs)) return false;
  // Looks only among the current folder's direct subfolders; a listing that cannot be read also
  // gives false.
  return FindName(&dirs, DName) >= 0;
}

}  // namespace tessary
