#include "console/EncryptPasswordCommand.h"

#include "settings/TaskSection.h"

namespace tessary {

int RunEncryptPassword(std::ostream& out, const TPasswordReader& read) {
  out.flush();
  std::string password = read("Password: ");
  if (password.empty()) {
    out << "No password entered!\n";
    return 1;
  }
  out << EncodeStoredPassword(password) << '\n';
  // Do not leave the clear text lying in freed memory.
  volatile char* p = password.data();
  for (size_t i = 0; i < password.size(); ++i) p[i] = 0;
  out.flush();
  return 0;
}

}  // namespace tessary
