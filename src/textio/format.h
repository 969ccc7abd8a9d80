// The formatting engine: walks a format text and hands what it produces, one
// character at a time, to a sink. "%s" inserts a text (a null text is empty)
// and "%d" a signed 32-bit number in decimal. A "%" before any other
// character, or before a value of the other kind or no value at all, is
// produced as it stands together with that character; a "%" that ends the
// format is produced alone. A text inserted through "%s" is never read as a
// format.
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

// The value of a directive: a zero-terminated text, or a number.
class Value {
 public:
  Value(const char* text) : text_(text == nullptr ? "" : text) {}
  Value(std::nullptr_t) : text_("") {}
  Value(int32_t number) : number_(number), is_number_(true) {}

  bool is_number() const { return is_number_; }
  const char* text() const { return text_; }
  int32_t number() const { return number_; }

 private:
  const char* text_ = "";
  int32_t number_ = 0;
  bool is_number_ = false;
};

// What a caller may hand over as the value of a directive.
template <typename T>
concept FormatValue = std::is_constructible_v<Value, const T&>;

// Where the engine's characters go.
template <typename S>
concept Sink = requires(S& sink, char c) {
  sink.put(c);
};

inline constexpr std::size_t kNumberWorkArea = 40;

// The count of characters produced.
template <Sink S>
int32_t run_format(S& sink, const char* format, std::span<const Value> values) {
  int32_t count = 0;
  std::size_t next_value = 0;
  const auto put = [&sink, &count](char c) {
    sink.put(c);
    ++count;
  };
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%' || at[1] == '\0') {
      put(*at);
      continue;
    }
    const char conversion = *++at;
    const Value* value =
        next_value < values.size() ? &values[next_value] : nullptr;
    if (conversion == 's' && value != nullptr && !value->is_number()) {
      ++next_value;
      for (const char* text = value->text(); *text != '\0'; ++text) {
        put(*text);
      }
    } else if (conversion == 'd' && value != nullptr && value->is_number()) {
      ++next_value;
      const int32_t number = value->number();
      const auto bits = static_cast<std::uint32_t>(number);
      std::uint32_t magnitude = number < 0 ? 0U - bits : bits;
      std::array<char, kNumberWorkArea> area;
      char* const end = area.data() + area.size();
      char* digits = end;
      do {
        *--digits = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (number < 0) *--digits = '-';
      for (; digits != end; ++digits) put(*digits);
    } else {
      put('%');
      put(conversion);
    }
  }
  return count;
}

// Stores what the format produces, untranslated, and a zero byte after it,
// never past the end of the field; the result is the count produced.
int32_t format_into_field(std::span<char> field, const char* format,
                          std::span<const Value> values);

template <FormatValue... Args>
int32_t format_into_field(std::span<char> field, const char* format,
                          const Args&... values) {
  const std::array<Value, sizeof...(Args)> list{Value(values)...};
  return format_into_field(field, format, std::span<const Value>(list));
}

}  // namespace karvo::textio
