// Files as the host holds them, for the tests that look at what reached a
// file, and a fresh directory for each test's files.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

namespace karvo::testing {

// A file's bytes, or none where it cannot be opened.
inline std::optional<std::string> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  char buffer[65536];
  do {
    in.read(buffer, sizeof buffer);
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
  } while (in);
  return content;
}

inline std::string read_file(const std::string& path) {
  return file_bytes(path).value_or("<cannot open " + path + ">");
}

inline bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// A new directory under the temporary one, named from a prefix and a
// random suffix; empty when none could be made.
inline std::filesystem::path make_scratch_directory(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate =
        fs::temp_directory_path() / (prefix + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate;
  }
  return {};
}

// A fresh directory under the temporary one for a test's files, removed
// with all it holds; its path is empty when none could be made.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix)
      : path_(make_scratch_directory(prefix)) {}
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::string path(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace karvo::testing
