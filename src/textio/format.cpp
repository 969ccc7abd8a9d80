// Format into a field: the formatting engine over a memory field.
#include "textio/format.h"

namespace karvo::textio {
namespace {

class FieldSink {
 public:
  explicit FieldSink(std::span<char> field) : field_(field) {}

  std::size_t put_text(const char* text) {
    std::size_t length = 0;
    for (; text[length] != '\0'; ++length) {
      if (stored_ + 1 < field_.size()) field_[stored_++] = text[length];
    }
    return length;
  }

  void put_run(const char* text, std::size_t length, bool) {
    for (std::size_t i = 0; i < length; ++i) {
      if (stored_ + 1 < field_.size()) field_[stored_++] = text[i];
    }
  }
  void terminate() {
    if (!field_.empty()) field_[stored_] = '\0';
  }

 private:
  std::span<char> field_;
  std::size_t stored_ = 0;
};

}  // namespace

int32_t format_into_field(std::span<char> field, const char* format,
                          std::span<const Value> values) {
  FieldSink sink(field);
  const int32_t count = run_format(sink, format, values);
  sink.terminate();
  return count;
}

}  // namespace karvo::textio
