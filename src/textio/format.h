// The formatting engine: walks a format text and hands each character it
// produces to a sink. "%s" inserts a text (a null text is empty) and "%d" a
// signed 32-bit number in decimal. A "%" before any other character, or
// before a value of the other kind or no value at all, is produced as it
// stands together with that character; a "%" that ends the format is
// produced alone. A text inserted through "%s" is never read as a format.
//
// The engine allocates nothing: the sign and digits of a number are built in
// a work area of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace karvo::textio {

class Value {
 public:
  Value(const char* text) : text_(text == nullptr ? "" : text) {}
  Value(std::nullptr_t) : text_("") {}
  Value(int32_t number) : number_(number), is_number_(true) {}

  bool is_number() const { return is_number_; }
  const char* text() const { return text_; }
  int32_t number() const { return number_; }

 private:
  const char* text_ = nullptr;
  int32_t number_ = 0;
  bool is_number_ = false;
};

inline constexpr std::size_t kNumberWorkArea = 40;

// Sign and digits of number, built from the end of the work area, two
// digits at a time; returns where they start.
inline char* decimal_digits(int32_t number,
                            std::array<char, kNumberWorkArea>& area) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233"
      "34353637383940414243444546474849505152535455565758596061626364656667"
      "6869707172737475767778798081828384858687888990919293949596979899";
  char* p = area.data() + area.size();
  auto magnitude = static_cast<std::uint32_t>(number);
  if (number < 0) magnitude = 0U - magnitude;
  while (magnitude >= 100) {
    const std::uint32_t pair = magnitude % 100;
    magnitude /= 100;
    p -= 2;
    p[0] = kPairs[2 * pair];
    p[1] = kPairs[2 * pair + 1];
  }
  if (magnitude >= 10) {
    p -= 2;
    p[0] = kPairs[2 * magnitude];
    p[1] = kPairs[2 * magnitude + 1];
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  if (number < 0) *--p = '-';
  return p;
}

// A sink has put(char) and put_run(const char*, size_t); the engine counts.
template <typename Sink>
int32_t run_format(Sink& sink, const char* format,
                   std::span<const Value> values) {
  int32_t count = 0;
  std::size_t next_value = 0;
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      const char* run = p;
      while (*p != '\0' && *p != '%') ++p;
      sink.put_run(run, static_cast<std::size_t>(p - run));
      count += static_cast<int32_t>(p - run);
      continue;
    }
    const char conversion = p[1];
    if (conversion == '\0') {
      sink.put('%');
      ++count;
      break;
    }
    const Value* value =
        next_value < values.size() ? &values[next_value] : nullptr;
    if (conversion == 's' && value != nullptr && !value->is_number()) {
      ++next_value;
      const char* text = value->text();
      const char* end = text;
      while (*end != '\0') ++end;
      sink.put_run(text, static_cast<std::size_t>(end - text));
      count += static_cast<int32_t>(end - text);
    } else if (conversion == 'd' && value != nullptr && value->is_number()) {
      ++next_value;
      std::array<char, kNumberWorkArea> area;
      const char* digits = decimal_digits(value->number(), area);
      const auto length =
          static_cast<std::size_t>(area.data() + area.size() - digits);
      sink.put_run(digits, length);
      count += static_cast<int32_t>(length);
    } else {
      sink.put('%');
      sink.put(conversion);
      count += 2;
    }
    p += 2;
  }
  return count;
}

// Stores what the format produces, untranslated, and a zero byte after it,
// never past the end of the field; the result is the count produced.
int32_t format_into_field(std::span<char> field, const char* format,
                          std::span<const Value> values);

template <typename... Args>
requires(std::is_constructible_v<Value, const Args&>&&...) int32_t
    format_into_field(std::span<char> field, const char* format,
                      const Args&... values) {
  const std::array<Value, sizeof...(Args)> list{Value(values)...};
  return format_into_field(field, format, std::span<const Value>(list));
}

}  // namespace karvo::textio
