// Format into a field: the formatting engine over a memory field.
#include "textio/format.h"

namespace karvo::textio {
namespace {

// Keeps the last byte of the field for the zero byte; what does not fit
// is counted, not stored.
class FieldSink {
 public:
  explicit FieldSink(std::span<char> field) : field_(field) {}

  void put(char c) {
    if (stored_ + 1 < field_.size()) field_[stored_++] = c;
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
