// The formatting engine: walks a format text and hands what it produces to a
// sink. "%s" inserts a text (a null text is empty) and "%d" a signed 32-bit
// number in decimal. A "%" before any other character, or before a value of
// the other kind or no value at all, is produced as it stands together with
// that character; a "%" that ends the format is produced alone. A text
// inserted through "%s" is never read as a format.
//
// A format is read either as it is handed over, or once ahead of time: a
// Format made from a literal holds the literal runs and directives of its
// text, found by the same reading at compile time, so the program's own
// messages are not read again at every print.
//
// The engine allocates nothing: the sign and digits of a number are built in
// a work area of its own.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace karvo::textio {

// A text may say that the bytes after it may be read too, up to this many
// from its start: a sink can then copy it as one block.
inline constexpr std::size_t kBlockRun = 16;

// A number, or a text: zero-terminated, or of a length known beforehand,
// which then holds no zero byte.
class Value {
 public:
  Value(const char* text) : text_(text == nullptr ? "" : text) {}
  Value(std::nullptr_t) : text_("") {}
  Value(std::string_view text)
      : text_(text.data()), length_(text.size()), has_length_(true) {}
  Value(int32_t number) : number_(number), is_number_(true) {}
  // A text of known length that holds neither a zero byte nor a line feed,
  // as a program's own names do: a print need not look for one. readable:
  // how many bytes from its start may be read, when more than its length.
  static Value plain_text(std::string_view text, std::size_t readable = 0) {
    Value value(text);
    value.plain_ = true;
    value.readable_ = readable;
    return value;
  }

  bool is_number() const { return is_number_; }
  bool is_plain() const { return plain_; }
  const char* text() const { return text_; }
  bool has_length() const { return has_length_; }
  std::size_t length() const { return length_; }
  int32_t number() const { return number_; }
  // A text of known length that may be read as a block of kBlockRun bytes.
  bool readable_as_block() const {
    return has_length_ && length_ <= kBlockRun && readable_ >= kBlockRun;
  }

 private:
  const char* text_ = nullptr;
  std::size_t length_ = 0;
  std::size_t readable_ = 0;
  int32_t number_ = 0;
  bool has_length_ = false;
  bool plain_ = false;
  bool is_number_ = false;
};

// What a caller may hand over as the value of a directive.
template <typename T>
concept FormatValue = std::is_constructible_v<Value, const T&>;

inline constexpr std::size_t kNumberWorkArea = 40;
// The most characters a number can take: a sign and ten digits.
inline constexpr std::size_t kLongestNumber = 11;

// The digits of magnitude, stored two at a time so that they end at end;
// returns where they start.
inline char* digits_ending_at(char* end, std::uint32_t magnitude) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233"
      "34353637383940414243444546474849505152535455565758596061626364656667"
      "6869707172737475767778798081828384858687888990919293949596979899";
  char* p = end;
  while (magnitude >= 100) {
    const std::uint32_t rest = magnitude / 100;
    const std::uint32_t pair = magnitude - rest * 100;
    magnitude = rest;
    p -= 2;
    std::memcpy(p, kPairs + 2 * pair, 2);
  }
  if (magnitude >= 10) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * magnitude, 2);
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  return p;
}

inline std::uint32_t magnitude_of(int32_t number) {
  const auto magnitude = static_cast<std::uint32_t>(number);
  return number < 0 ? 0U - magnitude : magnitude;
}

// How many characters number takes in decimal, its sign included: the bit
// length gives the count of digits or one more than it.
inline std::size_t decimal_length(int32_t number) {
  static constexpr std::uint32_t kPowersOfTen[] = {
      1,      10,      100,      1000,      10000,
      100000, 1000000, 10000000, 100000000, 1000000000};
  // Setting the lowest bit changes neither the bit length nor any
  // comparison with a power of ten, and gives 0 a digit.
  const std::uint32_t magnitude = magnitude_of(number) | 1U;
  const auto bits = static_cast<std::uint32_t>(32 - __builtin_clz(magnitude));
  const std::uint32_t estimate = (bits * 1233) >> 12;  // log10(2) * 4096
  const std::size_t digits =
      estimate + 1 - (magnitude < kPowersOfTen[estimate] ? 1 : 0);
  return number < 0 ? digits + 1 : digits;
}

// Sign and digits of number, built from the end of the work area; returns
// where they start.
inline char* decimal_digits(int32_t number,
                            std::array<char, kNumberWorkArea>& area) {
  char* p = digits_ending_at(area.data() + area.size(), magnitude_of(number));
  if (number < 0) *--p = '-';
  return p;
}

// One step of reading a format: a literal run, or a directive.
struct Segment {
  std::size_t offset = 0;  // where the run or the "%" stands
  std::size_t length = 0;  // of a literal run; 0 for a directive
  char conversion = 0;     // of a directive
  bool line_feed = false;  // a literal run that holds a line feed
};

// Reads the next segment of the format from offset on; false at its end.
constexpr bool read_segment(const char* format, std::size_t offset,
                            Segment& segment) {
  if (format[offset] == '\0') return false;
  segment = Segment{};
  segment.offset = offset;
  if (format[offset] == '%' &&
      (format[offset + 1] == 's' || format[offset + 1] == 'd')) {
    segment.conversion = format[offset + 1];
    return true;
  }
  // A "%" before any other character, with that character, or a "%" that
  // ends the format, is literal text.
  std::size_t end = offset;
  while (format[end] != '\0') {
    if (format[end] == '%') {
      const char next = format[end + 1];
      if (next == 's' || next == 'd') break;
      if (next == '\0') {
        ++end;
        break;
      }
      if (next == '\n') segment.line_feed = true;
      end += 2;
      continue;
    }
    if (format[end] == '\n') segment.line_feed = true;
    ++end;
  }
  segment.length = end - offset;
  return true;
}

constexpr std::size_t segment_end(const Segment& segment) {
  return segment.offset + (segment.length != 0 ? segment.length : 2);
}

// A format read ahead of time. A text with more segments than it holds is
// read again at each use instead.
class Format {
 public:
  static constexpr std::size_t kMostSegments = 8;

  template <std::size_t N>
  consteval Format(const char (&text)[N]) : text_(text) {
    std::size_t offset = 0;
    Segment segment;
    while (read_segment(text, offset, segment)) {
      if (count_ == kMostSegments) {
        count_ = 0;
        read_ahead_ = false;
        return;
      }
      segments_[count_++] = segment;
      offset = segment_end(segment);
    }
    read_ahead_ = true;
  }

  constexpr const char* text() const { return text_; }
  constexpr bool read_ahead() const { return read_ahead_; }
  constexpr std::span<const Segment> segments() const {
    return {segments_.data(), count_};
  }

 private:
  const char* text_;
  std::array<Segment, kMostSegments> segments_{};
  std::size_t count_ = 0;
  bool read_ahead_ = false;
};

// A sink has put_run(text, length, line_feed), told whether the run may
// hold a line feed (a literal run is told exactly), and put_text(text) for
// a zero-terminated text, which returns its length; the engine counts. A
// sink may also take a number itself, through put_number(number), which
// returns the length of its decimal form, and a plain run that may be read
// as a block, through put_block_run(text, length).
// A text of known length: as one block when it is plain and may be read as
// one and the sink takes blocks, else as a run, which may hold a line feed
// unless it is plain.
template <typename Sink>
[[gnu::always_inline]] inline int32_t put_known_length(Sink& sink,
                                                       const Value& text) {
  if constexpr (requires { sink.put_block_run(text.text(), 0); }) {
    if (text.is_plain() && text.readable_as_block()) {
      sink.put_block_run(text.text(), text.length());
      return static_cast<int32_t>(text.length());
    }
  }
  sink.put_run(text.text(), text.length(), !text.is_plain());
  return static_cast<int32_t>(text.length());
}

// Always inlined: it is the body of both loops below, and a call per segment
// costs more than the segment's work.
template <typename Sink>
[[gnu::always_inline]] inline int32_t produce(Sink& sink, const char* format,
                                              const Segment& segment,
                                              std::span<const Value> values,
                                              std::size_t& next_value) {
  if (segment.length != 0) {
    sink.put_run(format + segment.offset, segment.length, segment.line_feed);
    return static_cast<int32_t>(segment.length);
  }
  const Value* value =
      next_value < values.size() ? &values[next_value] : nullptr;
  if (segment.conversion == 's' && value != nullptr && !value->is_number()) {
    ++next_value;
    if (value->has_length()) {
      return put_known_length(sink, *value);
    }
    return static_cast<int32_t>(sink.put_text(value->text()));
  }
  if (segment.conversion == 'd' && value != nullptr && value->is_number()) {
    ++next_value;
    if constexpr (requires { sink.put_number(value->number()); }) {
      return static_cast<int32_t>(sink.put_number(value->number()));
    }
    std::array<char, kNumberWorkArea> area;
    const char* digits = decimal_digits(value->number(), area);
    const auto length =
        static_cast<std::size_t>(area.data() + area.size() - digits);
    sink.put_run(digits, length, false);
    return static_cast<int32_t>(length);
  }
  sink.put_run(format + segment.offset, 2, false);
  return 2;
}

template <typename Sink>
int32_t run_format(Sink& sink, const char* format,
                   std::span<const Value> values) {
  int32_t count = 0;
  std::size_t next_value = 0;
  std::size_t offset = 0;
  Segment segment;
  while (read_segment(format, offset, segment)) {
    count += produce(sink, format, segment, values, next_value);
    offset = segment_end(segment);
  }
  return count;
}

template <typename Sink>
int32_t run_format(Sink& sink, const Format& format,
                   std::span<const Value> values) {
  if (!format.read_ahead()) return run_format(sink, format.text(), values);
  int32_t count = 0;
  std::size_t next_value = 0;
  for (const Segment& segment : format.segments()) {
    count += produce(sink, format.text(), segment, values, next_value);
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
