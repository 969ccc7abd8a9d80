// The whole of a file as the host holds it, for the tests that look at
// what reached a file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace karvo::testing {

inline std::string read_file(const std::string& path) {
  std::string content;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return "<cannot open " + path + ">";
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0) {
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return content;
}

}  // namespace karvo::testing
