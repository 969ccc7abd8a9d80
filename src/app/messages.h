// Every text the program shows, and its exit statuses. Each message is a
// format: none holds a "%" other than its directives.
#pragma once

#include <cstdint>

#include "version.h"

namespace karvo::app {

inline constexpr char kBanner[] =
    "KARVO v" KARVO_VERSION_SHORT
    " - cuts a text file into pieces of a fixed number of lines\n";

// %s: the host the program was built for, as its start-up names it.
inline constexpr char kBuildNote[] =
    ".build " KARVO_VERSION " for %s, with its own text streams\n\n";
inline constexpr char kStatusLine[] =
    ".free to use, copy and change; comes without any warranty\n";
inline constexpr char kPurpose[] = ".purpose: splitting large ascii-files.\n\n";
inline constexpr char kUsage[] = ".usage: KARVO filename [splitsize]\n";

inline constexpr char kAnnouncement[] = "..splitting %s (%d lines each)\n";
inline constexpr char kNotFound[] = "..file not found!\n";
inline constexpr char kProgress[] = "%s -> %d  \r";
inline constexpr char kPassEnd[] = "\n";

inline constexpr char kNameTooLong[] = "..file name too long!\n";
inline constexpr char kSizeTooSmall[] = "..split size must be at least 1!\n";
inline constexpr char kInputIsAPiece[] =
    "..%s is one of the pieces, rename it first!\n";
inline constexpr char kOutputIsAPiece[] =
    "..standard output is %s, redirect it elsewhere!\n";
inline constexpr char kCannotCreate[] = "..cannot create %s!\n";
inline constexpr char kWriteError[] = "..write error on %s!\n";
inline constexpr char kReadError[] = "..read error on %s!\n";
inline constexpr char kTooManyPieces[] =
    "..more than 256 pieces needed, use a larger split size!\n";

// Exit statuses. The not-found status is the value that printing the
// not-found message returns, its length.
inline constexpr int32_t kStatusDone = 0;
inline constexpr int32_t kStatusBadArgument = 2;
inline constexpr int32_t kStatusWriteFailed = 3;
inline constexpr int32_t kStatusReadFailed = 4;
inline constexpr int32_t kStatusTooManyPieces = 5;
inline constexpr int32_t kStatusInputIsAPiece = 6;
inline constexpr int32_t kStatusOutputIsAPiece = 6;
inline constexpr int32_t kUsageValue = -1;

}  // namespace karvo::app
