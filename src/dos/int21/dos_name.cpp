/*
 * Brings names to one comparable spelling inside their own fixed buffer. Normalizing has to come
 * before the last part is replaced, because that step looks for backslashes and colons but not for
 * forward slashes. Each function relies on the terminating zero byte to stop.
 */
#include "dos/int21/dos_name.h"

#include <cstring>

namespace karvo::dos {
namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionLength = 3;

bool is_separator(char c) { return c == '\\' || c == '/'; }

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Where a field ends once the blanks that close it, and in an extension
// the dots, are dropped, as DOS's open drops them; an extension left empty
// takes its dot with it.
char* end_of_field(char* out, const char* field, bool extension) {
  while (out > field && (out[-1] == ' ' || (extension && out[-1] == '.'))) {
    --out;
  }
  // An extension's field starts just after its dot, so stepping back one lets the next separator
  // or the zero overwrite that dot: D14.\OUT3 becomes D14\OUT3.
  return extension && out == field ? out - 1 : out;
}

}  // namespace

void to_normal_form(CanonicalName& name) {
  char* out = name.data();
  char* field = out;
  std::size_t room = kNameLength;
  bool extension = false;
  bool dots_part = *out == '.';
  // Each character read writes at most one, so out never passes in and unread text is never
  // overwritten.
  for (const char* in = name.data();; ++in) {
    const char c = *in;
    if (dots_part && c != '\0' && !is_separator(c)) {
      *out++ = c;
      continue;
    }
    // Only a part's first dot ends a field; later ones count towards the extension's three
    // characters, so A.B.CD gives A.B.C.
    if (c != '\0' && !is_separator(c) && (c != '.' || extension)) {
      if (room != 0) {
        *out++ = upper(c);
        --room;
      }
      continue;
    }
    out = end_of_field(out, field, extension);
    if (c == '\0') break;
    *out++ = c == '.' ? '.' : '\\';
    field = out;
    extension = c == '.';
    room = extension ? kExtensionLength : kNameLength;
    dots_part = !extension && in[1] == '.';
  }
  *out = '\0';
}

bool replace_last_part(CanonicalName& name, const char* entry) {
  char* part = name.data();
  for (char* at = part; *at != '\0'; ++at) {
    if (*at == '\\' || *at == ':') part = at + 1;
  }
  const std::size_t length = std::strlen(entry);
  // Equality is refused too, since the zero byte needs a place: 127 characters fit, 128 do not.
  if (static_cast<std::size_t>(part - name.data()) + length >= name.size()) {
    return false;
  }
  std::memcpy(part, entry, length + 1);
  return true;
}

bool has_wildcard(const CanonicalName& name) {
  for (const char* at = name.data(); *at != '\0'; ++at) {
    if (*at == '?' || *at == '*') return true;
  }
  return false;
}

}  // namespace karvo::dos
