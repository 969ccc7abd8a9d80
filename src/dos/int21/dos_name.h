// Names as DOS reads them. Two spellings of one file give the same
// canonical name (60h) only in part: each DOS keeps some of the blanks and
// dots that its open then ignores (FreeDOS keeps "OUT3 " and "D14 \OUT3",
// DOSBox "OUT3." and "D14.\OUT3"), so the program compares canonical names
// in the 8.3 normal form, the one name every spelling of a part comes to.
// Plain functions, built for the tests' hosts too.
#pragma once

#include <array>
#include <cstddef>

namespace karvo::dos {

// The longest canonical name 60h gives, with its terminating zero byte.
inline constexpr std::size_t kCanonicalNameSize = 128;
using CanonicalName = std::array<char, kCanonicalNameSize>;

// Each part of the name, between backslashes (a slash counts as one and
// becomes one), in place, as DOS fills the blank-padded fields of a
// directory entry: letters in upper case, the name before the first dot
// cut to 8 characters and the extension after it to 3, then each without
// its trailing blanks (the extension without trailing dots too), and the
// dot left only before an extension. A part that begins with a dot ("."
// and "..") is kept as it is.
void to_normal_form(CanonicalName& name);

// The last part of a name in the normal form replaced by `entry`, the name
// of a directory entry as find first (4Eh) answers it; false, and the name
// unchanged, when the result would not fit.
bool replace_last_part(CanonicalName& name, const char* entry);

// Whether the name holds a wildcard, and so names no one file.
bool has_wildcard(const CanonicalName& name);

}  // namespace karvo::dos
