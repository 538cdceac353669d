/*
 * Builds a readable line from an exception's type and message, using the C++ ABI functions to turn
 * mangled type names into source names.
 */
#include "console/TopLevelError.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tessary {
namespace {

std::string Demangle(const char* name) {
  int status = 0;
  // The ABI function allocates its result with malloc, hence std::free.
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

}  // namespace

std::string DescribeException(const std::exception& e) {
  // typeid on a reference yields the thrown object's dynamic class.
  return Demangle(typeid(e).name()) + ": " + e.what();
}

std::string DescribeCurrentException() {
  try {
    // Rethrows to recover the type; with no active exception this would terminate the program.
    throw;
  } catch (const std::exception& e) {
    return DescribeException(e);
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return (type != nullptr ? Demangle(type->name()) : std::string("unknown error")) + ": ";
  }
}

}  // namespace tessary
