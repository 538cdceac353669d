/*
 * Turns the record of one start into a JSON document and delivers it to a file or a stream.
 * WriteSummary asks SummaryJson for the whole text before it touches the destination; SummaryJson
 * builds each task through TaskJson and adds the totals of all tasks. The ordered JSON type keeps
 * keys in insertion order, so the order of the initializers below is the order in the output.
 */
#include "console/RunSummary.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "settings/UnicodeIniFile.h"

namespace tessary {

std::string IsoUtc(std::time_t time) {
  // gmtime_r fills this local struct, so no static buffer is shared between threads.
  std::tm tm{};
  gmtime_r(&time, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

namespace {

nlohmann::ordered_json TaskJson(const TTaskSummary& task) {
  using json = nlohmann::ordered_json;
  // Created as an array explicitly: a default JSON value is null, and a task without uploads would
  // then print null instead of [].
  json uploaded = json::array();
  std::int64_t bytes = 0;
  for (const TUploadedFile& f : task.Uploaded) {
    // A braced list whose items are all pairs starting with a string becomes a JSON object, so
    // each push adds one object to the array.
    uploaded.push_back(
        {{"path", f.Path}, {"bytes", f.Bytes}, {"seconds", f.Seconds}, {"time_set", f.TimeSet}});
    bytes += f.Bytes;
  }
  json skipped = json::array();
  for (const TSkippedFile& f : task.Skipped)
    skipped.push_back({{"path", f.Path}, {"reason", f.Reason}, {"text", f.Text}});
  json failed = json::array();
  for (const TFailedFile& f : task.Failed)
    failed.push_back(
        {{"path", f.Path}, {"error", f.Error}, {"code", f.Code}, {"message", f.Message}});
  json excluded = json::array();
  for (const TExcludedFile& f : task.Excluded)
    excluded.push_back({{"path", f.Path}, {"mask", f.Mask}});

  json out = {{"name", task.Name},
              {"result", task.Result},
              {"error", task.Error},
              {"server", task.Server},
              {"remote_directory", task.RemoteDirectory},
              {"mode", task.Mode},
              {"connections", task.Connections},
              {"dry_run", task.DryRun},
              {"clock_checked", task.ClockChecked},
              {"created_directories", task.CreatedDirectories},
              {"uploaded", uploaded},
              {"skipped", skipped},
              {"failed", failed},
              {"excluded", excluded}};
  // Counts come from the same lists that are printed above, so the totals cannot disagree with the
  // entries.
  out["totals"] = {{"uploaded", task.Uploaded.size()},
                   {"bytes", bytes},
                   {"skipped", task.Skipped.size()},
                   {"failed", task.Failed.size()},
                   {"excluded", task.Excluded.size()}};
  return out;
}

}  // namespace

std::string SummaryJson(const TRunSummary& summary) {
  using json = nlohmann::ordered_json;
  json tasks = json::array();
  std::size_t uploaded = 0, skipped = 0, failed = 0, excluded = 0;
  std::int64_t bytes = 0;
  for (const TTaskSummary& task : summary.Tasks) {
    json t = TaskJson(task);
    uploaded += task.Uploaded.size();
    skipped += task.Skipped.size();
    failed += task.Failed.size();
    excluded += task.Excluded.size();
    // Takes the byte sum TaskJson has already computed, so tasks of 100 and 250 bytes give 350. It
    // must be read before t is moved into the array.
    bytes += t["totals"]["bytes"].get<std::int64_t>();
    tasks.push_back(std::move(t));
  }
  json doc = {{"program", "Brantide"},
              {"version", summary.Version},
              {"started", IsoUtc(summary.Started)},
              {"ended", IsoUtc(summary.Ended)},
              {"exit_code", summary.ExitCode},
              {"dry_run", summary.DryRun},
              {"settings_file", summary.SettingsFile},
              {"tasks", tasks}};
  doc["totals"] = {{"uploaded", uploaded},
                   {"bytes", bytes},
                   {"skipped", skipped},
                   {"failed", failed},
                   {"excluded", excluded}};
  // Names come from file systems and servers: bytes that are not UTF-8 are
  // replaced rather than ending the program.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string WriteSummary(const TRunSummary& summary, const std::string& fileName,
                         std::ostream& out) {
  const std::string text = SummaryJson(summary);
  if (fileName == "-") {
    out << text;
    out.flush();
    // The flush above pushes buffered text out first, so that a failed write shows in the stream
    // state tested here.
    return out ? std::string() : std::string("standard output cannot be written");
  }
  // Only TIniFileError becomes a returned message; another exception type passes on to the caller.
  try {
    // The summary holds no secret: readable like any report.
    ReplaceFileContents(fileName, text, 0644);
  } catch (const TIniFileError& e) {
    // The system's text is appended only when an error number was recorded.
    return std::string(e.what()) +
           (e.Errno() != 0 ? ": " + std::string(std::strerror(e.Errno())) : "");
  }
  return {};
}

}  // namespace tessary
