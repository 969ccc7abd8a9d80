// The inputs the table of runs names in its INPUT column, and those its
// rows name themselves, made in a directory for the launchers ($in).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace karvo::rows {

// The input that no launcher makes: a name that does not exist.
inline constexpr char kMissingInput[] = "none";

// Whether the table may name INPUT.
bool is_input(std::string_view input);

// Every input made in DIRECTORY, the sample copied from SAMPLE; false with
// the reason in FAULT where one cannot be written.
bool make_inputs(const std::filesystem::path& directory,
                 const std::filesystem::path& sample, std::string& fault);

}  // namespace karvo::rows
