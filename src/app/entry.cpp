// Choices made here:
// - an empty argument vector (a count of 0) takes the usage path, like a
//   command line without a file name;
// - a file name longer than 255 bytes does not fit the file name field and is
//   never cut short: the run ends after the banner with status 2, having
//   opened nothing.
#include "app/entry.h"

#include <array>
#include <cstring>

#include "app/command_line.h"
#include "app/messages.h"
#include "app/piece_loop.h"
#include "textio/console.h"

namespace karvo::app {
namespace {

constexpr int32_t kDefaultPieceSize = 100;

int32_t usage(textio::Runtime& runtime, const char* build_host) {
  textio::print(runtime, kBuildNote, build_host);
  textio::print(runtime, kStatusLine);
  textio::print(runtime, kPurpose);
  textio::print(runtime, kUsage);
  return kUsageValue;
}

}  // namespace

int32_t program_entry(textio::Runtime& runtime, const char* build_host,
                      int argument_count, const char* const* arguments) {
  textio::print(runtime, kBanner);
  if (argument_count < 2) return usage(runtime, build_host);
  const std::size_t name_length = std::strlen(arguments[1]);
  if (name_length >= kFileNameFieldSize) {
    textio::print(runtime, kNameTooLong);
    return kStatusBadArgument;
  }
  std::array<char, kFileNameFieldSize> file_name{};
  std::memcpy(file_name.data(), arguments[1], name_length + 1);
  const int32_t piece_size =
      argument_count > 2 ? read_decimal(arguments[2]) : kDefaultPieceSize;
  textio::print(runtime, kAnnouncement, file_name.data(), piece_size);
  return piece_loop(runtime, file_name.data(), piece_size);
}

void exit_sequence(textio::Runtime& runtime, dos::Services& dos,
                   int32_t value) {
  runtime.close_all_at_exit();
  dos.end_process(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value)));
}

}  // namespace karvo::app
