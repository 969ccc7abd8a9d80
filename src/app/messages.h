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
inline constexpr char kPiecesAreOneFile[] =
    "..%s and %s are one file, remove one of them!\n";
inline constexpr char kCannotCreate[] = "..cannot create %s!\n";
inline constexpr char kWriteError[] = "..write error on %s!\n";
inline constexpr char kReadError[] = "..read error on %s!\n";
// %d: the number of piece names.
inline constexpr char kTooManyPieces[] =
    "..more than %d pieces needed, use a larger split size!\n";

// Exit statuses; the exit sequence takes the low 8 bits, so -1 ends with 255.
inline constexpr int32_t kStatusDone = 0;
inline constexpr int32_t kStatusBadArgument = 2;
inline constexpr int32_t kStatusWriteFailed = 3;
inline constexpr int32_t kStatusReadFailed = 4;
inline constexpr int32_t kStatusTooManyPieces = 5;
// One of the run's own files is another of them by some name: the input a
// piece, standard output a piece or the input, or two piece names one file.
inline constexpr int32_t kStatusOwnFile = 6;
// An input that cannot be opened: 18, or 255 when the console failed while
// the not-found message was shown.
inline constexpr int32_t kStatusNotFound = 18;
inline constexpr int32_t kStatusNotFoundUnshown = -1;
inline constexpr int32_t kUsageValue = -1;

}  // namespace karvo::app
