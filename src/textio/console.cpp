// The indicators of standard output are set aside for each print, so that a
// print returns -1 only for a write-out that failed during it; one set during
// the print stays set afterwards. Every character counts, whatever write
// character makes of it: a failed write-out stops nothing. A standard output
// without buffering stays so for the print: with its one-byte buffer, full
// buffering would write out the same bytes in the same calls (stream.h).
#include "textio/console.h"

namespace karvo::textio {
namespace {

class ConsoleSink {
 public:
  ConsoleSink(Runtime& runtime, Stream& stream)
      : runtime_(runtime), stream_(stream) {}

  void put(char c) {
    runtime_.write_character(static_cast<std::uint8_t>(c), stream_);
  }

 private:
  Runtime& runtime_;
  Stream& stream_;
};

}  // namespace

int32_t print(Runtime& runtime, const char* format,
              std::span<const Value> values) {
  Stream& out = runtime.standard_output();
  if (out.buffer == nullptr) runtime.set_up_buffer(out);
  const std::uint16_t set_aside = set_aside_indicators(out);
  ConsoleSink sink(runtime, out);
  const int32_t count = run_format(sink, format, values);
  const int32_t result = has_error(out) ? -1 : count;
  restore_indicators(out, set_aside);
  return result;
}

}  // namespace karvo::textio
