#pragma once

// Runs the FTP clients a user would pick instead of ours (curl, lftp), to
// prove what a test server does independently of this project's client.
//
//   ProcessResult r = Curl({"-T", file, srv.Url() + "name"});  // adds -sS -v
//   // r.err holds curl's dialogue: "> " lines sent, "< " lines received.
//   r = Lftp(srv.Port(), srv.User(), srv.Password(),
//            "set ftp:passive-mode off; put /path/a.bin -o a.bin");
//
// Both give up after 20 seconds.

#include <string>
#include <vector>

#include "support/Process.h"

namespace tessary::test {

ProcessResult Curl(std::vector<std::string> args);

// lftp on ftp://127.0.0.1:port with one retry at most; `script` is a ";"
// list of lftp commands, "bye" is added.
ProcessResult Lftp(int port, const std::string& user, const std::string& password,
                   const std::string& script);

}  // namespace tessary::test
