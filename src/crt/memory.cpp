// The memory and string routines the compiler and the library call. Built
// with -fno-builtin, so that none of these loops is turned back into a call
// of itself.
#include <cstddef>

extern "C" {

// Copies in ascending order, which memmove relies on for overlapping fields.
void* memcpy(void* to, const void* from, std::size_t count) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  while (count-- != 0) *t++ = *f++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  // Going up, each byte is read before it is overwritten when the target lies lower. Otherwise the
  // copy runs down from the last byte: moving 3 bytes of "abcd" up by one gives "aabc", where
  // going up would give "aaaa".
  if (t <= f) return memcpy(to, from, count);
  while (count-- != 0) t[count] = f[count];
  return to;
}

void* memset(void* to, int value, std::size_t count) {
  auto* t = static_cast<unsigned char*>(to);
  while (count-- != 0) *t++ = static_cast<unsigned char>(value);
  return to;
}

void* memchr(const void* in, int value, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(in);
  for (; count != 0; ++p, --count) {
    // Only the low 8 bits of value count, so -1 finds a byte 0xFF.
    if (*p == static_cast<unsigned char>(value))
      return const_cast<unsigned char*>(p);
  }
  return nullptr;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (; count != 0; ++p, ++q, --count) {
    // Bytes compare unsigned: 0x80 ranks above 0x7F.
    if (*p != *q) return *p < *q ? -1 : 1;
  }
  return 0;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// If b ends first, its zero byte differs from *a and stops the loop. "ab" against "abc" gives 0 -
// 99 = -99.
int strcmp(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

}  // extern "C"
