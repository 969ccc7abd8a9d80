// Read line over the fake DOS against the model of the chunking rules, with
// the line buffer's count, the stream's buffer (a file's, a device's, or
// none for want of memory), the bytes per DOS read and a failing DOS read
// all taken from the input.
//
// Input: count - 2; kind, from-then-on bit and failing read; read limit;
// then the bytes of the file.
#include <cstring>
#include <string>
#include <vector>

#include "fake_dos.h"
#include "program_model.h"
#include "targets.h"
#include "textio/runtime.h"

namespace karvo::fuzz {

void read_line(Input input) {
  Reader reader(input);
  const int32_t count = 2 + reader.byte();
  const std::uint8_t setup = reader.byte();
  const std::uint8_t read_limit = reader.byte();
  const Input rest = reader.rest();
  const std::string content(rest.begin(), rest.end());

  enum Kind { kFile, kDevice, kNoMemory };
  const int kind = (setup & 0x03) % 3;
  model::ReadModel::Setup model_setup;
  model_setup.buffer_size = kind == kFile ? 4096U : kind == kDevice ? 134U : 1U;
  model_setup.read_limit = read_limit;
  model_setup.failing_read = setup >> 3;
  model_setup.fails_from_then_on = (setup & 0x04) != 0;
  model::ReadModel expected(content, model_setup);

  testing::FakeDos dos;
  testing::FakeAllocator allocator;
  if (kind == kDevice) {
    dos.add_device("in", content);
  } else {
    dos.add_file("in", content);
  }
  if (kind == kNoMemory) allocator.refuse(textio::Purpose::kBuffer);
  if (read_limit != 0) dos.limit_read(read_limit);
  if (model_setup.failing_read != 0) {
    dos.fail_function(testing::Function::kRead, model_setup.failing_read,
                      dos::kReadFault, model_setup.fails_from_then_on);
  }

  textio::Runtime runtime(dos, allocator);
  textio::Stream* stream = runtime.open_for_reading("in", "r");
  check(stream != nullptr, "the input does not open");
  // Exactly count bytes, so that a byte stored past them is caught.
  std::vector<char> line(static_cast<std::size_t>(count));
  const std::size_t most_calls = content.size() + 40;
  for (std::size_t call = 0; call < most_calls; ++call) {
    int32_t length = -1;
    const char* got = runtime.read_line(line.data(), count, *stream, length);
    const auto chunk = expected.read_line(count);
    check((got != nullptr) == chunk.has_value(),
          "read line returns a chunk where the model has none, or none "
          "where it has one");
    if (chunk) {
      check(got == line.data(), "read line returns another buffer");
      check(length == static_cast<int32_t>(chunk->size()) &&
                std::memcmp(line.data(), chunk->data(), chunk->size()) == 0,
            "read line returns another chunk");
      check(line[chunk->size()] == '\0', "the chunk is not terminated");
    }
    check(textio::end_of_input(*stream) == expected.end_of_input(),
          "the end-of-input indicator differs from the model");
    check(textio::has_error(*stream) == expected.error(),
          "the error indicator differs from the model");
    if (!chunk && expected.exhausted()) break;
  }
  for (const testing::Call& call : dos.calls_of(testing::Function::kRead)) {
    check(call.count == model_setup.buffer_size,
          "a DOS read asks for other than the buffer size");
  }
  check(dos.calls_of(testing::Function::kRead).size() == expected.reads(),
        "the DOS reads are not those of the model");
  check(runtime.close(stream) == 0, "closing the input fails");
}

}  // namespace karvo::fuzz
