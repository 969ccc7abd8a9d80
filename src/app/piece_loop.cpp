// The piece loop, and what it does where a plain loop would go wrong:
// - a piece size below 1 would make empty pieces for ever: refused before the
//   input is opened;
// - an input that is itself one of OUT0..OUT255 (by any name or link) would
//   be cut by its own pass: refused before any piece is made;
// - a standard output that is one of the pieces, or the input, would mix
//   console text into it: refused in the same pass, before any piece is
//   made. Nothing more reaches that file: what standard output holds (the
//   banner, the announcement) is dropped, and the message goes to standard
//   error, unless that too is the input or a piece, when the status alone
//   tells.
//   A standard output on a character device (the console, the null device)
//   is shared by nature: a piece may be that device too;
// - a piece that cannot be created would be tried again for ever; a failed
//   write or close of a piece, or a failed read of the input, would be
//   reported as success or repeated for ever: each stops the run at once,
//   keeping what is already written, with a message and a status of its own;
// - a 257th piece would cut OUT0 again: OUT0 is never cut twice, and the run
//   ends normally if the input turns out to have no more chunks;
// - a chunk is written whole, zero bytes included;
// - no progress line is made for a standard output on the null device,
//   which shows nobody anything.
// The input is closed on every path once it is open. A pass that fails in a
// write or a read still ends with its line break; one whose piece cannot be
// created never began, and goes straight to its message.
#include "app/piece_loop.h"

#include <array>
#include <cstring>

#include "app/messages.h"
#include "textio/bulk/bulk.h"
#include "textio/console.h"
#include "textio/format.h"

namespace karvo::app {
namespace {

using textio::print;
using textio::Runtime;
using textio::Stream;

using textio::kChunkCount;
constexpr const char* kPiecePrefix = "OUT";
constexpr int kPieceNames = 256;

using Field = std::array<char, kFieldSize>;
static_assert(static_cast<std::size_t>(kChunkCount) <= kFieldSize,
              "a chunk fits the line buffer");

void piece_name(Field& field, std::uint8_t piece_number) {
  textio::format_into_field(field, "%s%d", kPiecePrefix,
                            static_cast<int32_t>(piece_number));
}

// What the piece check finds, one identity taken per name: the first piece
// that is the input, the first piece that is standard output, whether
// standard output is the input itself, and every handle on the input or on
// a piece.
struct Collisions {
  int input_piece = -1;
  int output_piece = -1;
  bool output_is_input = false;
  dos::HandleSet on_own_files = 0;
};

Collisions find_collisions(Runtime& runtime, const Stream& input,
                           const char* file_name) {
  const Stream& out = runtime.standard_output();
  const dos::HandleSet output =
      textio::is_device(out) ? 0 : dos::handle_bit(out.handle);
  Collisions found;
  found.on_own_files = runtime.handles_on_file(file_name);
  found.output_is_input = (found.on_own_files & output) != 0;
  Field name{};
  for (int number = 0; number < kPieceNames; ++number) {
    piece_name(name, static_cast<std::uint8_t>(number));
    const dos::HandleSet handles = runtime.handles_on_file(name.data());
    found.on_own_files |= handles;
    if (found.input_piece < 0 &&
        (handles & dos::handle_bit(input.handle)) != 0) {
      found.input_piece = number;
    }
    if (found.output_piece < 0 && (handles & output) != 0) {
      found.output_piece = number;
    }
  }
  return found;
}

// Standard output must not take another byte: what it holds is dropped, and
// the message goes to standard error unless that too is the input or a
// piece.
int32_t refuse_standard_output(Runtime& runtime, Stream* input,
                               const char* name, dos::HandleSet on_own_files) {
  runtime.discard_output(runtime.standard_output());
  Stream& errors = runtime.standard_error();
  if ((on_own_files & dos::handle_bit(errors.handle)) == 0) {
    std::array<char, 2 * kFieldSize> message{};
    textio::format_into_field(message, kOutputIsAPiece, name);
    runtime.write_text(message.data(), std::strlen(message.data()), errors);
    runtime.flush(errors);
  }
  runtime.close(input);
  return kStatusOutputIsAPiece;
}

int32_t stop(Runtime& runtime, Stream* input, int32_t status,
             const char* message, const char* name) {
  print(runtime, message, name);
  runtime.close(input);
  return status;
}

// Copies up to piece_size chunks into the piece, each followed by its
// progress line; the status the pass ends with so far.
int32_t fill_piece(Runtime& runtime, Stream& input, Stream& piece, Field& line,
                   const Field& name, int32_t piece_size) {
  switch (textio::bulk::copy_chunks(runtime, {.input = input,
                                              .piece = piece,
                                              .line_buffer = line.data(),
                                              .piece_size = piece_size,
                                              .progress_format = kProgress,
                                              .piece_name = name.data()})) {
    case textio::bulk::CopyEnd::kWriteFailed:
      return kStatusWriteFailed;
    case textio::bulk::CopyEnd::kInputEnded:
      return textio::has_error(input) ? kStatusReadFailed : kStatusDone;
    case textio::bulk::CopyEnd::kPieceFull:
      break;
  }
  return kStatusDone;
}

}  // namespace

int32_t piece_loop(Runtime& runtime, const char* file_name,
                   int32_t piece_size) {
  std::uint8_t piece_number = 0;
  // The name stays zero-terminated in its field.
  Field name{};
  piece_name(name, piece_number);
  if (piece_size < 1) {
    print(runtime, kSizeTooSmall);
    return kStatusBadArgument;
  }
  Stream* input = runtime.open_for_reading(file_name, "r");
  if (input == nullptr) return print(runtime, kNotFound);
  const Collisions found = find_collisions(runtime, *input, file_name);
  if (found.output_is_input) {
    return refuse_standard_output(runtime, input, file_name,
                                  found.on_own_files);
  }
  if (found.output_piece >= 0) {
    Field output{};
    piece_name(output, static_cast<std::uint8_t>(found.output_piece));
    return refuse_standard_output(runtime, input, output.data(),
                                  found.on_own_files);
  }
  if (found.input_piece >= 0) {
    return stop(runtime, input, kStatusInputIsAPiece, kInputIsAPiece,
                file_name);
  }

  Field line{};
  int pieces_made = 0;
  while (!textio::end_of_input(*input)) {
    if (pieces_made == kPieceNames) {
      int32_t length = 0;
      if (runtime.read_line(line.data(), kChunkCount, *input, length) !=
          nullptr) {
        return stop(runtime, input, kStatusTooManyPieces, kTooManyPieces,
                    nullptr);
      }
      if (textio::has_error(*input)) {
        return stop(runtime, input, kStatusReadFailed, kReadError, file_name);
      }
      break;
    }
    Stream* piece = runtime.open_for_writing(name.data(), "w");
    if (piece == nullptr) {
      return stop(runtime, input, kStatusWriteFailed, kCannotCreate,
                  name.data());
    }
    int32_t failure =
        fill_piece(runtime, *input, *piece, line, name, piece_size);
    if (runtime.close(piece) != 0 && failure == kStatusDone) {
      failure = kStatusWriteFailed;
    }
    print(runtime, kPassEnd);
    if (failure == kStatusWriteFailed) {
      return stop(runtime, input, failure, kWriteError, name.data());
    }
    if (failure == kStatusReadFailed) {
      return stop(runtime, input, failure, kReadError, file_name);
    }
    ++pieces_made;
    piece_name(name, ++piece_number);
  }
  return runtime.close(input);
}

}  // namespace karvo::app
