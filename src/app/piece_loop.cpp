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
// - two piece names that are one disk file (a hard or a symbolic link from
//   one to the other) would have the later pass cut what the earlier one
//   wrote, so that the pieces joined are no longer the input: refused in the
//   same pass, before any piece is made, naming the first such pair. Two
//   piece names on one device are let be, as a device is shared by nature;
// - what a name reaches can change after that check: a pass makes the file
//   that a link left waiting reaches, or another process links a piece's
//   name to the input. So each piece is held once more, on the handle that
//   will write it and before anything cuts it, against the input, standard
//   output and the pieces this run has made; a match stops the run there
//   with the same status, naming both files, and leaves that file as it is;
// - a piece that cannot be created would be tried again for ever; a failed
//   write or close of a piece, or a failed read of the input, would be
//   reported as success or repeated for ever: each stops the run at once,
//   keeping what is already written, with a message and a status of its own;
// - a 257th piece would cut OUT0 again: OUT0 is never cut twice, and the run
//   ends normally if the input turns out to have no more chunks;
// - a chunk is written whole, zero bytes included;
// - no progress line is made for a standard output on the null device,
//   which shows nobody anything.
// Where several refusals apply, standard output's comes first (the others'
// messages would go into it), then the input's, then the piece names'.
// Every way a run ends is one outcome of one table: its status, its message
// and the names that fill it. The input is closed on every path once it is
// open. A pass that fails in a write or a read still ends with its line
// break; one whose piece cannot be created never began, and goes straight
// to its message.
#include "app/piece_loop.h"

#include <array>
#include <cstring>
#include <span>

#include "app/messages.h"
#include "textio/bulk/bulk.h"
#include "textio/console.h"
#include "textio/format.h"

namespace karvo::app {
namespace {

using textio::Runtime;
using textio::Stream;
using textio::Value;

using textio::kChunkCount;
constexpr char kPiecePrefix[] = "OUT";
constexpr int kPieceNames = 256;

using LineBuffer = std::array<char, kLineBufferSize>;
// "OUT255" and its zero byte.
using PieceName = std::array<char, 8>;
static_assert(sizeof kPiecePrefix + 3 <= std::tuple_size_v<PieceName> &&
                  kPieceNames <= 1000,
              "every piece name fits");

void piece_name(PieceName& field, int number) {
  textio::format_into_field(field, "%s%d", kPiecePrefix,
                            static_cast<int32_t>(number));
}

enum class Outcome : std::uint8_t {
  kComplete,
  kSizeTooSmall,
  kNotFound,
  kOutputIsTheInput,
  kOutputIsAPiece,
  kInputIsAPiece,
  kPiecesAreOneFile,
  kPieceIsTheInput,
  kCannotCreate,
  kWriteError,
  kReadError,
  kTooManyPieces,
};

// What fills an outcome's message.
enum class Names : std::uint8_t {
  kNone,
  kInput,
  kPieceInHand,
  kOutputPiece,
  kTwoPieces,
  kInputAndPiece,
  kPieceCount,
};

// Where an outcome's message goes: to the console, or, when standard output
// must not take another byte, to standard error in its place.
enum class Shown : std::uint8_t { kOnConsole, kInsteadOfOutput };

struct Report {
  Outcome outcome;
  int32_t status;
  // The status when the console could not show the message.
  int32_t status_unshown;
  const char* message;
  Names names;
  Shown shown;
};

constexpr Report report_of(Outcome outcome, int32_t status, const char* message,
                           Names names = Names::kNone,
                           Shown shown = Shown::kOnConsole) {
  return {outcome, status, status, message, names, shown};
}

// A complete run's status is the result of closing the input.
constexpr Report kReports[] = {
    report_of(Outcome::kComplete, kStatusDone, nullptr),
    report_of(Outcome::kSizeTooSmall, kStatusBadArgument, kSizeTooSmall),
    {Outcome::kNotFound, kStatusNotFound, kStatusNotFoundUnshown, kNotFound,
     Names::kNone, Shown::kOnConsole},
    report_of(Outcome::kOutputIsTheInput, kStatusOwnFile, kOutputIsAPiece,
              Names::kInput, Shown::kInsteadOfOutput),
    report_of(Outcome::kOutputIsAPiece, kStatusOwnFile, kOutputIsAPiece,
              Names::kOutputPiece, Shown::kInsteadOfOutput),
    report_of(Outcome::kInputIsAPiece, kStatusOwnFile, kInputIsAPiece,
              Names::kInput),
    report_of(Outcome::kPiecesAreOneFile, kStatusOwnFile, kPiecesAreOneFile,
              Names::kTwoPieces),
    report_of(Outcome::kPieceIsTheInput, kStatusOwnFile, kPiecesAreOneFile,
              Names::kInputAndPiece),
    report_of(Outcome::kCannotCreate, kStatusWriteFailed, kCannotCreate,
              Names::kPieceInHand),
    report_of(Outcome::kWriteError, kStatusWriteFailed, kWriteError,
              Names::kPieceInHand),
    report_of(Outcome::kReadError, kStatusReadFailed, kReadError,
              Names::kInput),
    report_of(Outcome::kTooManyPieces, kStatusTooManyPieces, kTooManyPieces,
              Names::kPieceCount),
};

// Each outcome has its report, at its own place: a table the program reads
// by index, checked whole when it is compiled.
constexpr bool every_outcome_at_its_place() {
  std::size_t place = 0;
  for (const Report& report : kReports) {
    if (static_cast<std::size_t>(report.outcome) != place++) return false;
  }
  return place == static_cast<std::size_t>(Outcome::kTooManyPieces) + 1;
}
static_assert(every_outcome_at_its_place(), "one report for each outcome");

// What the piece check finds, one identity check per name: the first piece
// that is the input, the first piece that is standard output, whether
// standard output is the input itself, the first piece name that is the
// file of an earlier one, and every handle on the input or on a piece.
struct Collisions {
  int input_piece = -1;
  int output_piece = -1;
  bool output_is_input = false;
  int earlier_piece = -1;
  int later_piece = -1;
  dos::HandleSet on_own_files = 0;
};

struct Run {
  Runtime& runtime;
  const char* file_name;
  int32_t piece_size;
  Stream* input = nullptr;
  // The piece in hand, zero-terminated.
  PieceName name{};
  LineBuffer line{};
  Collisions found{};
};

// Standard output's handle, as one of the run's own files: none on a
// device, which is shared by nature.
dos::HandleSet output_file(Runtime& runtime) {
  const Stream& out = runtime.standard_output();
  return textio::is_device(out) ? 0 : dos::handle_bit(out.handle);
}

// Each piece name is numbered by its piece: the first earlier piece of its
// file is told by its number. The input's name is held against no piece
// name: a piece that is the input is told by the input's handle.
Collisions find_collisions(Runtime& runtime, const Stream& input,
                           const char* file_name) {
  const dos::HandleSet output = output_file(runtime);
  Collisions found;
  found.on_own_files = runtime.same_file(file_name, dos::kNoName).handles;
  found.output_is_input = (found.on_own_files & output) != 0;
  PieceName name{};
  for (int number = 0; number < kPieceNames; ++number) {
    piece_name(name, number);
    const dos::SameFile same = runtime.same_file(name.data(), number);
    found.on_own_files |= same.handles;
    if (found.input_piece < 0 &&
        (same.handles & dos::handle_bit(input.handle)) != 0) {
      found.input_piece = number;
    }
    if (found.output_piece < 0 && (same.handles & output) != 0) {
      found.output_piece = number;
    }
    if (found.later_piece < 0 && same.earlier_name != dos::kNoName) {
      found.earlier_piece = same.earlier_name;
      found.later_piece = number;
    }
  }
  return found;
}

Outcome refusal_of(const Collisions& found) {
  if (found.output_is_input) return Outcome::kOutputIsTheInput;
  if (found.output_piece >= 0) return Outcome::kOutputIsAPiece;
  if (found.input_piece >= 0) return Outcome::kInputIsAPiece;
  if (found.later_piece >= 0) return Outcome::kPiecesAreOneFile;
  return Outcome::kComplete;
}

// The message's names, the piece names formatted into the fields given.
std::array<Value, 2> names_of(const Run& run, Names names, PieceName& first,
                              PieceName& second) {
  switch (names) {
    case Names::kNone:
      break;
    case Names::kInput:
      return {run.file_name, nullptr};
    case Names::kPieceInHand:
      return {run.name.data(), nullptr};
    case Names::kOutputPiece:
      piece_name(first, run.found.output_piece);
      return {first.data(), nullptr};
    case Names::kTwoPieces:
      piece_name(first, run.found.earlier_piece);
      piece_name(second, run.found.later_piece);
      return {first.data(), second.data()};
    case Names::kInputAndPiece:
      return {run.file_name, run.name.data()};
    case Names::kPieceCount:
      return {int32_t{kPieceNames}, nullptr};
  }
  return {nullptr, nullptr};
}

// Standard output must not take another byte: what it holds is dropped, and
// the message goes to standard error unless that too is the input or a
// piece; the status tells either way.
void show_instead_of_output(Run& run, const char* message,
                            std::span<const Value> values) {
  Runtime& runtime = run.runtime;
  runtime.discard_output(runtime.standard_output());
  Stream& errors = runtime.standard_error();
  if ((run.found.on_own_files & dos::handle_bit(errors.handle)) != 0) return;
  std::array<char, 2 * kFileNameFieldSize> text{};
  textio::format_into_field(text, message, values);
  runtime.write_text(text.data(), std::strlen(text.data()), errors);
  runtime.flush(errors);
}

// Shows the outcome's message, closes the input once it is open, and gives
// the exit value.
int32_t report(Run& run, Outcome outcome) {
  const Report& report = kReports[static_cast<std::size_t>(outcome)];
  bool shown = true;
  if (report.message != nullptr) {
    PieceName first{};
    PieceName second{};
    const std::array<Value, 2> values =
        names_of(run, report.names, first, second);
    if (report.shown == Shown::kOnConsole) {
      shown = textio::print(run.runtime, report.message, values) >= 0;
    } else {
      show_instead_of_output(run, report.message, values);
    }
  }
  const int32_t closed =
      run.input == nullptr ? 0 : run.runtime.close(run.input);
  if (outcome == Outcome::kComplete) return closed;
  return shown ? report.status : report.status_unshown;
}

// Copies up to piece_size chunks into the piece, each followed by its
// progress line.
Outcome fill_piece(Run& run, Stream& piece) {
  switch (
      textio::bulk::copy_chunks(run.runtime, {.input = *run.input,
                                              .piece = piece,
                                              .line_buffer = run.line.data(),
                                              .piece_size = run.piece_size,
                                              .progress_format = kProgress,
                                              .piece_name = run.name.data()})) {
    case textio::bulk::CopyEnd::kWriteFailed:
      return Outcome::kWriteError;
    case textio::bulk::CopyEnd::kInputEnded:
      return textio::has_error(*run.input) ? Outcome::kReadError
                                           : Outcome::kComplete;
    case textio::bulk::CopyEnd::kPieceFull:
      break;
  }
  return Outcome::kComplete;
}

// The files a piece must not turn out to be: the input, a standard output
// that is no device, and the pieces made before it.
textio::OwnFiles own_files_of(Run& run, int number) {
  return {
      .guarded = dos::handle_bit(run.input->handle) | output_file(run.runtime),
      .number = number};
}

// A piece whose file, once open, is one of the run's own files.
Outcome piece_held(Run& run, int number, const dos::SameFile& found) {
  if ((found.handles & output_file(run.runtime)) != 0) {
    run.found.output_piece = number;
    return Outcome::kOutputIsAPiece;
  }
  if ((found.handles & dos::handle_bit(run.input->handle)) != 0) {
    return Outcome::kPieceIsTheInput;
  }
  run.found.earlier_piece = found.earlier_name;
  run.found.later_piece = number;
  return Outcome::kPiecesAreOneFile;
}

// One pass: the piece created, filled and closed, then its line break.
Outcome make_piece(Run& run, int number) {
  textio::OwnFiles own = own_files_of(run, number);
  Stream* piece = run.runtime.open_for_writing(run.name.data(), "w", &own);
  // Standard error may be a piece, as it takes nothing, unless standard
  // output's message goes there.
  run.found.on_own_files |= own.found.handles;
  if (piece == nullptr) {
    return own.hold_it() ? piece_held(run, number, own.found)
                         : Outcome::kCannotCreate;
  }
  Outcome outcome = fill_piece(run, *piece);
  if (run.runtime.close(piece) != 0 && outcome == Outcome::kComplete) {
    outcome = Outcome::kWriteError;
  }
  textio::print(run.runtime, kPassEnd);
  return outcome;
}

// OUT255 is full: the run is complete only when the input has no more
// chunks.
Outcome after_last_piece(Run& run) {
  int32_t length = 0;
  if (run.runtime.read_line(run.line.data(), kChunkCount, *run.input, length) !=
      nullptr) {
    return Outcome::kTooManyPieces;
  }
  return textio::has_error(*run.input) ? Outcome::kReadError
                                       : Outcome::kComplete;
}

Outcome cut_pieces(Run& run) {
  for (int number = 0; !textio::end_of_input(*run.input); ++number) {
    if (number == kPieceNames) return after_last_piece(run);
    piece_name(run.name, number);
    const Outcome pass = make_piece(run, number);
    if (pass != Outcome::kComplete) return pass;
  }
  return Outcome::kComplete;
}

}  // namespace

int32_t piece_loop(Runtime& runtime, const char* file_name,
                   int32_t piece_size) {
  Run run{runtime, file_name, piece_size};
  if (piece_size < 1) return report(run, Outcome::kSizeTooSmall);
  run.input = runtime.open_for_reading(file_name, "r");
  if (run.input == nullptr) return report(run, Outcome::kNotFound);
  run.found = find_collisions(runtime, *run.input, file_name);
  const Outcome refusal = refusal_of(run.found);
  if (refusal != Outcome::kComplete) return report(run, refusal);
  return report(run, cut_pieces(run));
}

}  // namespace karvo::app
