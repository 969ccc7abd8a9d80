// Every input of the fuzz corpus and every past finding, replayed through its
// fuzz target in each build: a target that disagrees with its model aborts
// this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "targets.h"

namespace karvo::fuzz {
namespace {

struct Target {
  const char* name;
  void (*run)(Input);
};

// The list entry read_line, for example, becomes {"read_line", read_line}, so a target's function
// and its folder name cannot drift apart.
constexpr Target kTargets[] = {
#define KARVO_EACH_FUZZ_TARGET(name) {#name, name},
#include "fuzz_target_list.h"
#undef KARVO_EACH_FUZZ_TARGET
};

struct Replay {
  Target target;
  std::filesystem::path file;
};

// A file's parent folder is its target and the one above is corpus or regressions; case_name
// relies on this depth.
std::vector<Replay> replays() {
  std::vector<Replay> found;
  for (const Target& target : kTargets) {
    for (const char* folder : {"corpus", "regressions"}) {
      const auto directory =
          std::filesystem::path(KARVO_FUZZ_DIR) / folder / target.name;
      // Iterating a missing directory would throw, and a target may have no regressions folder.
      if (!std::filesystem::is_directory(directory)) continue;
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      // Directory order is unspecified; sorting keeps the order of the cases stable.
      std::sort(files.begin(), files.end());
      for (const auto& file : files) found.push_back({target, file});
    }
  }
  return found;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Replay's namespace.
void PrintTo(const Replay& replay, std::ostream* out) {
  *out << replay.file.string();
}

class FuzzInput : public ::testing::TestWithParam<Replay> {};

TEST_P(FuzzInput, AgreesWithTheModel) {
  std::ifstream in(GetParam().file, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().file;
  // Stream buffer iterators skip no white space, so every byte arrives; an empty file gives an
  // empty input.
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  GetParam().target.run(Input(bytes.data(), bytes.size()));
}

// GoogleTest wants unique names of letters, digits and underscores: files a-1 and a_1 in one
// folder would clash.
std::string case_name(const ::testing::TestParamInfo<Replay>& info) {
  std::string name =
      std::string(info.param.target.name) + "_" +
      info.param.file.parent_path().parent_path().filename().string() + "_" +
      info.param.file.filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Replays, FuzzInput, ::testing::ValuesIn(replays()),
                         case_name);

// A target without seeds would otherwise just add no corpus cases and go unnoticed.
TEST(FuzzCorpus, EveryTargetHasSeeds) {
  for (const Target& target : kTargets) {
    const auto directory =
        std::filesystem::path(KARVO_FUZZ_DIR) / "corpus" / target.name;
    // The directory test must come first, as is_empty throws on a missing path.
    EXPECT_TRUE(std::filesystem::is_directory(directory) &&
                !std::filesystem::is_empty(directory))
        << directory;
  }
}

}  // namespace
}  // namespace karvo::fuzz
