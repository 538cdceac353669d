#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessary {

// Where Brantide looks for its files.
struct TBrantideEnvironment {
  // Folder of the default settings file and of the user's "certfiles.cfg";
  // may be empty.
  std::string ConfigFolder;
  // Folder of the program, with a trailing "/": "certfiles.cfg" is looked
  // for there when the configuration folder has none.
  std::string ProgramFolder;
};

// The banner printed at every start (two lines).
void PrintBanner(std::ostream& out);
// The usage text; with `noTask` it begins with the complaint that no task was given.
void PrintUsage(std::ostream& out, bool noTask);

// The whole console program: reads the arguments (without the program
// name), looks up and runs the named tasks, prints every message on `out`
// and returns the exit code: 1 when tasks were looked up and no file was
// uploaded, 0 otherwise. An error that reaches this level is printed as
// "<type>: <message>" and gives kExitError.
inline constexpr int kExitError = 2;
int RunBrantide(const std::vector<std::string>& args, const TBrantideEnvironment& env,
                std::ostream& out);
// The same with a stream for the lines when the summary goes to standard
// output ("--summary -"): the JSON document alone goes to `out` then, every
// line to `err`. A summary that cannot be written gives kExitError unless
// the start already ended with an error or a signal.
int RunBrantide(const std::vector<std::string>& args, const TBrantideEnvironment& env,
                std::ostream& out, std::ostream& err);

}  // namespace tessary
