#pragma once

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace tessary {

// What one start of Brantide did, for scripts: written as one JSON document
// at the end of the start (doc/summary.md describes its keys).

struct TUploadedFile {
  std::string Path;  // below the remote directory
  std::int64_t Bytes = 0;
  double Seconds = 0;
  bool TimeSet = false;
};

struct TSkippedFile {
  std::string Path;
  std::string Reason;  // a fixed keyword: "up-to-date", "exists", ...
  std::string Text;    // the reason as the console shows it
};

struct TFailedFile {
  std::string Path;
  std::string Error;  // a fixed keyword: "upload", "undecided", ...
  std::string Message;
  std::uint32_t Code = 0;  // the error word of a failed upload, else 0
};

struct TExcludedFile {
  std::string Path;
  std::string Mask;
};

struct TTaskSummary {
  std::string Name;  // as the command line gave it
  // "done", "not-found", "failed" (the run ended before or while copying),
  // "cancelled".
  std::string Result = "done";
  std::string Error;   // why the run failed; empty otherwise
  std::string Server;  // the connection as the console shows it, never a password
  std::string RemoteDirectory;
  std::string Mode;  // "always", "newer", "never"
  int Connections = 0;  // the run's, with /parallel; 0 before the task was found
  bool DryRun = false;
  // "Only newer" in a dry run: false when the server's clock was not known.
  bool ClockChecked = true;
  std::vector<std::string> CreatedDirectories;  // a dry run's folders to be made
  std::vector<TUploadedFile> Uploaded;          // a dry run's: would be uploaded
  std::vector<TSkippedFile> Skipped;
  std::vector<TFailedFile> Failed;
  std::vector<TExcludedFile> Excluded;
};

struct TRunSummary {
  std::string Version;
  std::time_t Started = 0;
  std::time_t Ended = 0;
  int ExitCode = 0;
  bool DryRun = false;
  std::string SettingsFile;
  std::vector<TTaskSummary> Tasks;
};

// UTC in ISO 8601: "2026-12-16T21:30:05Z".
std::string IsoUtc(std::time_t time);
// The document, indented, ending in a line break.
std::string SummaryJson(const TRunSummary& summary);
// Writes the document to fileName, replacing it at once (never half
// written), or to `out` when fileName is "-". Returns "" or why it failed.
std::string WriteSummary(const TRunSummary& summary, const std::string& fileName,
                         std::ostream& out);

}  // namespace tessary
