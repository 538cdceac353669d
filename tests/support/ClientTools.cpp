/*
 * Builds the command lines of two external FTP clients and returns what RunProcess reports,
 * without judging the outcome.
 */
#include "support/ClientTools.h"

namespace tessary::test {

ProcessResult Curl(std::vector<std::string> args) {
  ProcessOptions o;
  o.args = {"-sS", "-v", "--max-time", "20"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  // Twice curl's own --max-time, so curl normally ends by itself and explains the timeout before
  // this outer limit applies.
  o.timeout = std::chrono::seconds(40);
  return RunProcess("curl", o);
}

ProcessResult Lftp(int port, const std::string& user, const std::string& password,
                   const std::string& script) {
  ProcessOptions o;
  // No user settings: a test must not depend on ~/.lftprc.
  o.env["HOME"] = "/nonexistent";
  o.args = {
      "-d",
      "-u",
      user + "," + password,
      "-e",
      "set net:max-retries 1; set net:timeout 10; set cmd:fail-exit true; " + script + "; bye",
      "ftp://127.0.0.1:" + std::to_string(port)};
  o.timeout = std::chrono::seconds(40);
  return RunProcess("lftp", o);
}

}  // namespace tessary::test
