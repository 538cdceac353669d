#pragma once

#include <exception>
#include <string>

namespace tessary {

// The line printed for an error that ends the program: the exception's
// demangled class name, ": " and its message.
std::string DescribeException(const std::exception& e);

// The same for the exception being handled (call it inside a catch block);
// an object that is no std::exception is described by its type if known.
std::string DescribeCurrentException();

}  // namespace tessary
