#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// A remote file, named as a task reaches it: server, port, login name and
// the file's path on the server (absolute, "/"-separated).
struct TRemnantKey {
  std::string Host;
  int Port = 21;
  std::string User;
  std::string Path;
};

// A cut-off copy that a cancelled or failed upload left on the server
// because the server refused to delete it.
struct TRemnantEntry {
  TRemnantKey Key;
  // Bytes the server held after the upload broke off; -1 when the server
  // could not be asked.
  std::int64_t Size = -1;
  // When it was left: seconds since 1970, UTC.
  std::int64_t LeftAt = 0;
};

// Whether two keys name the same remote file: host names ignore case.
bool SameRemnantKey(const TRemnantKey& a, const TRemnantKey& b);

// The record file as text: a comment line, then one tab-separated line per
// entry (host, port, user, path, size, time in ISO 8601 UTC); tabs, line
// breaks and backslashes in the names are escaped with a backslash.
std::string RemnantRecordText(const std::vector<TRemnantEntry>& entries);
// Entries of a record text; lines that cannot be read are left out.
std::vector<TRemnantEntry> ParseRemnantRecord(std::string_view text);

// The record of cut-off copies that could not be deleted, shared by every
// program of the user: while an entry stays, an upload that may never
// overwrite reports the file as failed instead of taking the cut-off copy
// for the file. It holds no password. Every change is written at once to a
// temporary file renamed over the record, under a lock beside it, so that
// two programs writing at the same time lose nothing.
class TRemnantRecord {
 public:
  // $XDG_STATE_HOME/tessary/remnants, else ~/.local/state/tessary/remnants;
  // empty when neither folder is known.
  static std::string DefaultFileName();

  // The record in fileName; an empty name records nothing.
  explicit TRemnantRecord(std::string fileName);

  const std::string& FileName() const { return fileName_; }
  // The entry of the remote file. The file is read again whenever another
  // program changed it since it was last read.
  std::optional<TRemnantEntry> Find(const TRemnantKey& key);
  // Adds the entry, replacing one of the same key. "" on success, else why
  // the record could not be written.
  std::string Put(const TRemnantEntry& entry);
  // Removes the entry of the key; writes nothing when there is none.
  std::string Remove(const TRemnantKey& key);

 private:
  // Reads the file when it changed since it was last read.
  void Refresh();
  std::string Write();

  std::string fileName_;
  std::vector<TRemnantEntry> entries_;
  // What identified the file when it was last read (all 0: no file).
  struct TStamp {
    dev_t Dev = 0;
    ino_t Ino = 0;
    std::int64_t Size = 0;
    std::int64_t ModNs = 0;
    bool operator==(const TStamp&) const = default;
  };
  std::optional<TStamp> read_;
};

}  // namespace tessary
