// Every text the program shows, and its exit statuses. Each message is a
// format, read once when the program is built: none holds a "%" other than
// its directives.
#pragma once

#include <cstdint>

#include "textio/format.h"

namespace karvo::app {

inline constexpr textio::Format kBanner =
    "KARVO v0.1 - cuts a text file into pieces of a fixed number of lines\n";

inline constexpr textio::Format kBuildNote =
    ".build 0.1.0 for 64-bit hosts, with its own text streams\n\n";
inline constexpr textio::Format kStatusLine =
    ".free to use, copy and change; comes without any warranty\n";
inline constexpr textio::Format kPurpose =
    ".purpose: splitting large ascii-files.\n\n";
inline constexpr textio::Format kUsage = ".usage: KARVO filename [splitsize]\n";

inline constexpr textio::Format kAnnouncement =
    "..splitting %s (%d lines each)\n";
inline constexpr textio::Format kNotFound = "..file not found!\n";
inline constexpr textio::Format kProgress = "%s -> %d  \r";
inline constexpr textio::Format kPassEnd = "\n";

inline constexpr textio::Format kNameTooLong = "..file name too long!\n";
inline constexpr textio::Format kSizeTooSmall =
    "..split size must be at least 1!\n";
inline constexpr textio::Format kInputIsAPiece =
    "..%s is one of the pieces, rename it first!\n";
inline constexpr textio::Format kCannotCreate = "..cannot create %s!\n";
inline constexpr textio::Format kWriteError = "..write error on %s!\n";
inline constexpr textio::Format kReadError = "..read error on %s!\n";
inline constexpr textio::Format kTooManyPieces =
    "..more than 256 pieces needed, use a larger split size!\n";

// Exit statuses. The not-found status is the value that printing the
// not-found message returns, its length.
inline constexpr int32_t kStatusDone = 0;
inline constexpr int32_t kStatusBadArgument = 2;
inline constexpr int32_t kStatusWriteFailed = 3;
inline constexpr int32_t kStatusReadFailed = 4;
inline constexpr int32_t kStatusTooManyPieces = 5;
inline constexpr int32_t kStatusInputIsAPiece = 6;
inline constexpr int32_t kUsageValue = -1;

}  // namespace karvo::app
