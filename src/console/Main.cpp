/*
 * Sets up the process, then takes one of two paths: it prints the stored form of one password, or
 * it hands the arguments and both folders to RunBrantide. Either result becomes the exit code.
 */
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "console/Brantide.h"
#include "console/ConsoleFrontEnd.h"
#include "console/ConsolePwd.h"
#include "console/EncryptPasswordCommand.h"
#include "environment/DateTime.h"
#include "environment/ProgramPaths.h"

int main(int argc, char** argv) {
  // Task names are compared without regard to case in the user's locale.
  std::setlocale(LC_CTYPE, "");
  tessary::PinLocalTimeZone();
  // Skips the program name; with argc 0 both ends are argv and the list is empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() == 1 && args[0] == tessary::kEncryptPasswordOption) {
    return tessary::RunEncryptPassword(
        std::cout, [](const std::string& prompt) { return tessary::ReadConsolePassword(prompt); });
  }
  tessary::InstallStopSignals();
  tessary::TBrantideEnvironment env;
  env.ConfigFolder = tessary::GetConfigFolder();
  env.ProgramFolder = tessary::GetProgramFolder();
  return tessary::RunBrantide(args, env, std::cout, std::cerr);
}
