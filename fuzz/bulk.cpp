// The bulk chunk copy against the plain operations it stands for: two runs
// over two fake DOSes set up alike, one through copy_chunks, the other
// through read_line, write_text and print in turn, must give the same
// results, indicators, files, console bytes and DOS calls. The bulk run's
// DOS leaves the bytes it reads in memory of its own and lends room of its
// own for the bytes written (services.h); the plain run's DOS reads into
// the streams' buffers and writes from them. Both cut the
// input into pieces, with a few calls for each, until it ends, as the piece
// loop would.
//
// Input: chunks per call; the input's kind; the piece's kind; standard
// output's kind and the steps; the bytes per DOS read; the
// failing read; the bytes per DOS write; the failing write; the free disk;
// the buffers refused; the bytes already in the piece's buffer and in
// standard output's (none: the buffer is not made yet); calls per piece; how
// often the text repeats; the progress format and the length of its text;
// then the text. The top bit of the input's and the piece's kind is not read,
// so that a seed with it set keeps the kinds it has; a failing call's top bit
// makes it fail from then on.
#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "fake_dos.h"
#include "targets.h"
#include "textio/bulk/bulk.h"
#include "textio/console.h"
#include "textio/runtime.h"

namespace karvo::fuzz {
namespace {

using textio::bulk::CopyEnd;
using textio::bulk::Steps;

// The program's progress format, and formats whose lines are not kept: with
// a line feed, without the number, longer than a kept line.
constexpr std::array<const char*, 4> kProgress = {
    "%s -> %d  \r", "%s %d\n", "%s  \r", "%s: chunk %d, and on it goes  \r"};
constexpr int kMostPieces = 16;

struct Plan {
  int32_t most = 1;
  std::uint8_t input_kind = 0;
  std::uint8_t piece_kind = 0;
  std::uint8_t output_kind = 0;
  Steps steps = Steps::kWidest;
  std::uint8_t read_limit = 0;
  std::uint8_t failing_read = 0;
  std::uint8_t write_limit = 0;
  std::uint8_t failing_write = 0;
  std::uint32_t free_disk = 0;
  std::uint8_t refused_buffer = 0;
  std::uint32_t piece_fill = 0;
  std::uint32_t output_fill = 0;
  int calls = 1;
  const char* progress = kProgress[0];
  std::size_t name_length = 0;
  std::string text;
};

int32_t most_of(std::uint8_t byte) {
  constexpr std::array<int32_t, 4> kUnusual = {0, -1, 100000, INT32_MAX};
  if (byte >= 256 - kUnusual.size()) return kUnusual[byte % kUnusual.size()];
  // Pieces of a few chunks, and pieces that fill a file's buffer many times.
  return byte < 200 ? byte % 50 + 1 : (byte - 199) * 50;
}

std::string letters(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += static_cast<char>('a' + i % 26);
  }
  return text;
}

// What one copy left that the next one, or the caller, can see.
std::string state_of(CopyEnd end, const textio::Stream& input,
                     const textio::Stream& piece, const textio::Stream& out) {
  return std::to_string(static_cast<int>(end)) + " " +
         std::to_string(input.flags) + " " + std::to_string(piece.flags) + " " +
         std::to_string(out.flags) + " " + std::to_string(input.fill_count) +
         " " + std::to_string(piece.fill_count) + " " +
         std::to_string(out.fill_count) + ";";
}

// The reference: the plain operations in turn.
CopyEnd copy_plainly(textio::Runtime& runtime, textio::Stream& input,
                     textio::Stream& piece, int32_t most, const char* progress,
                     const char* name) {
  std::array<char, textio::kChunkCount> line{};
  for (int32_t chunk = 1; chunk <= most; ++chunk) {
    int32_t length = 0;
    if (runtime.read_line(line.data(), textio::kChunkCount, input, length) ==
        nullptr) {
      return CopyEnd::kInputEnded;
    }
    if (runtime.write_text(line.data(), static_cast<std::size_t>(length),
                           piece) < 0) {
      return CopyEnd::kWriteFailed;
    }
    if ((runtime.standard_output().flags & textio::kNullDevice) == 0) {
      textio::print(runtime, progress, name, chunk);
    }
    if (chunk == INT32_MAX) break;
  }
  return CopyEnd::kPieceFull;
}

// What one run leaves besides the DOS calls: the state after each copy, the
// files and the console.
struct Trace {
  std::string states;
  std::string files;
};

bool same_calls(const std::vector<testing::Call>& one,
                const std::vector<testing::Call>& other) {
  return std::equal(one.begin(), one.end(), other.begin(), other.end(),
                    [](const testing::Call& a, const testing::Call& b) {
                      return a.function == b.function && a.handle == b.handle &&
                             a.name == b.name && a.mode == b.mode &&
                             a.count == b.count && a.data == b.data &&
                             a.distance == b.distance && a.origin == b.origin &&
                             a.answer.value == b.answer.value &&
                             a.answer.error == b.answer.error;
                    });
}

Trace run(const Plan& plan, bool in_bulk, testing::FakeDos& dos) {
  testing::FakeAllocator allocator;
  const int input_kind = (plan.input_kind & 0x7F) % 3;
  const bool device = input_kind == 1;
  const std::string content =
      input_kind == 2 ? plan.text + '\x1A' + plan.text : plan.text;
  if (device) {
    dos.add_device("in", content);
  } else {
    dos.add_file("in", content);
  }
  const int piece_kind = (plan.piece_kind & 0x7F) % 5;
  for (int number = 0; number < kMostPieces; ++number) {
    if (piece_kind == 1 || piece_kind == 2) {
      dos.add_device("OUT" + std::to_string(number));
    }
  }
  switch (plan.output_kind % 4) {
    case 1:
      dos.standard_output_is_file();
      break;
    case 2:
      dos.set_device_information(
          dos::kStandardOutput, dos::kCharacterDeviceBit | dos::kNullDeviceBit);
      break;
    default:
      break;
  }
  if (plan.read_limit != 0) dos.limit_read(plan.read_limit);
  const auto fail = [&dos](testing::Function function, std::uint8_t call,
                           dos::ErrorCode error) {
    if (call == 0) return;
    dos.fail_function(function, std::max<std::size_t>(call & 0x7FU, 1), error,
                      (call & 0x80) != 0);
  };
  fail(testing::Function::kRead, plan.failing_read, dos::kReadFault);
  if (plan.write_limit != 0) dos.limit_write(plan.write_limit);
  fail(testing::Function::kWrite, plan.failing_write, dos::kWriteFault);
  if (plan.free_disk != 0) {
    dos.set_disk_capacity((device ? 0 : content.size()) + plan.free_disk);
  }
  if (plan.refused_buffer != 0) {
    allocator.refuse(textio::Purpose::kBuffer, plan.refused_buffer % 8);
  }

  Trace trace;
  std::string& seen = trace.states;
  {
    textio::Runtime runtime(dos, allocator);
    textio::Stream& out = runtime.standard_output();
    if (plan.output_kind % 4 == 3) {
      // A one-byte buffer that then buffers fully.
      textio::set_buffering(out, textio::kNoBuffering);
      runtime.set_up_buffer(out);
      textio::set_buffering(out, 0);
    }
    if (plan.output_fill > 0) {
      textio::print(runtime, "%s", letters(plan.output_fill).c_str());
    }
    textio::Stream* input = runtime.open_for_reading("in", "r");
    check(input != nullptr, "the input does not open");
    for (int number = 0; number < kMostPieces; ++number) {
      const std::string name = "OUT" + std::to_string(number);
      const std::string shown = name + letters(plan.name_length);
      textio::Stream* piece = runtime.open_for_writing(name.c_str(), "w");
      check(piece != nullptr, "a piece does not open");
      if (piece_kind == 2) textio::set_buffering(*piece, 0);
      if (piece_kind == 3 || piece_kind == 4) {
        textio::set_buffering(*piece, textio::kNoBuffering);
        runtime.set_up_buffer(*piece);
        if (piece_kind == 3) textio::set_buffering(*piece, 0);
      }
      if (plan.piece_fill > 0) {
        const std::string filled = letters(plan.piece_fill);
        runtime.write_text(filled.data(), filled.size(), *piece);
      }
      CopyEnd end = CopyEnd::kPieceFull;
      for (int call = 0; call < plan.calls; ++call) {
        std::array<char, textio::kChunkCount> line{};
        end = in_bulk ? textio::bulk::copy_chunks(
                            runtime, {.input = *input,
                                      .piece = *piece,
                                      .line_buffer = line.data(),
                                      .piece_size = plan.most,
                                      .progress_format = plan.progress,
                                      .piece_name = shown.c_str(),
                                      .kernel = plan.steps})
                      : copy_plainly(runtime, *input, *piece, plan.most,
                                     plan.progress, shown.c_str());
        seen += state_of(end, *input, *piece, out);
        if (end != CopyEnd::kPieceFull) break;
      }
      seen += std::to_string(runtime.close(piece)) + ";";
      textio::print(runtime, "\n");
      if (end == CopyEnd::kInputEnded && textio::end_of_input(*input)) break;
    }
    seen += std::to_string(runtime.close(input)) + ";";
    runtime.close_all_at_exit();
  }
  for (int number = 0; number < kMostPieces; ++number) {
    const std::string name = "OUT" + std::to_string(number);
    if (dos.exists(name)) trace.files += name + "=" + dos.content(name) + ";";
  }
  trace.files += "console=" + dos.console_output();
  return trace;
}

}  // namespace

void bulk(Input input) {
  Reader reader(input);
  Plan plan;
  plan.most = most_of(reader.byte());
  plan.input_kind = reader.byte();
  plan.piece_kind = reader.byte();
  const std::uint8_t output = reader.byte();
  plan.output_kind = output & 0x7F;
  plan.steps = (output & 0x80) != 0 ? Steps::kPortable : Steps::kWidest;
  // A one-byte console buffer makes a DOS write of every character: such
  // runs are kept short.
  if (plan.output_kind % 4 == 3) {
    plan.most = std::min(plan.most, 50);
  }
  plan.read_limit = reader.byte();
  plan.failing_read = reader.byte();
  plan.write_limit = reader.byte();
  plan.failing_write = reader.byte();
  plan.free_disk = reader.byte() * 16U;
  plan.refused_buffer = reader.byte();
  // Small fills, and fills just short of a file's buffer.
  const std::uint8_t fill = reader.byte();
  plan.piece_fill = fill < 128 ? fill : 4096U - (256U - fill);
  plan.output_fill = reader.byte() % 160;
  plan.calls = reader.byte() % 3 + 1;
  const int repeats = reader.byte() % 4 + 1;
  const std::uint8_t progress = reader.byte();
  plan.progress = kProgress[progress % kProgress.size()];
  plan.name_length = progress / kProgress.size() % 32;
  const Input text = reader.rest();
  for (int i = 0; i < repeats; ++i) plan.text.append(text.begin(), text.end());

  testing::FakeDos plain_dos;
  testing::FakeDos bulk_dos;
  bulk_dos.lend_in_place();
  const Trace plain = run(plan, false, plain_dos);
  const Trace copied = run(plan, true, bulk_dos);
  check(copied.states == plain.states,
        "copy_chunks ends otherwise than the plain operations, or leaves the "
        "streams otherwise");
  check(copied.files == plain.files,
        "copy_chunks leaves other files or console bytes");
  check(same_calls(bulk_dos.calls(), plain_dos.calls()),
        "copy_chunks makes other DOS calls");
}

}  // namespace karvo::fuzz
