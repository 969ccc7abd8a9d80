// Models written apart from the program, for the fuzz targets and the fault
// tests to compare it with: how the input falls into line chunks, what a whole
// split without faults gives, and the rule that judges a run over the fake
// DOS in which DOS calls failed.
//
// The judge reads the fake's call record. The first failed call that matters
// decides the outcome:
// - the open of the input: the not-found message, status 18, or 255 when a
//   console write fails while it prints;
// - the open, create or 0-byte cut of a piece: "cannot create", status 3;
// - a write of a piece that fails or takes nothing, or its close: "write
//   error", status 3;
// - a read of the input: "read error", status 4;
// - the close of the input: status 255.
// Console writes, moves of the file position, device queries and same-file
// questions change nothing. Before any call, two piece names that are one
// file decide: the first name that is the file of an earlier one, and that
// one, are named, status 6, and no file changes. Whatever failed, every
// finished piece is exact, the failing piece is a prefix of what it should be,
// later names are as they were before the run, the input is unchanged and no
// piece name is opened for writing twice; with no failure that matters the run
// equals the clean one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "fake_dos.h"
#include "textio/stream.h"

namespace karvo::model {

inline constexpr int kPieceNames = 256;
// The count the program reads its chunks with.
inline constexpr int32_t kChunkCount = textio::kChunkCount;

inline std::string piece_name(int number) {
  return "OUT" + std::to_string(number);
}

// A line feed reaches a file or the console as CR LF.
inline std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Fills the %s and %d of a message in order.
inline std::string fill(const char* format,
                        const std::vector<std::string>& values = {}) {
  std::string out;
  std::size_t next = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next < values.size()) {
      out += values[next++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The read side as a byte source: DOS reads of min(buffer size, read limit,
// bytes left), one of which may fail (once or from then on); a CR is dropped
// and the byte after it taken untested; 0x1A ends the input and is taken.
class ReadModel {
 public:
  struct Setup {
    std::uint32_t buffer_size = 4096;
    std::uint32_t read_limit = 0;  // 0: none
    std::size_t failing_read = 0;  // 1-based; 0: none
    bool fails_from_then_on = false;
  };

  explicit ReadModel(std::string input) : input_(std::move(input)) {}
  ReadModel(std::string input, Setup setup)
      : input_(std::move(input)), setup_(setup) {}

  std::optional<std::string> read_line(int32_t count) {
    error_now_ = false;
    std::string chunk;
    bool ended = false;
    while (static_cast<int32_t>(chunk.size()) < count - 1) {
      const int c = read_character();
      if (c < 0) {
        ended = true;
        break;
      }
      chunk += static_cast<char>(c);
      if (c == '\n') break;
    }
    if (ended && (chunk.empty() || error_now_)) return std::nullopt;
    return chunk;
  }

  bool end_of_input() const { return end_of_input_; }
  bool error() const { return error_; }
  bool exhausted() const { return next_ == input_.size(); }
  std::size_t reads() const { return reads_; }

 private:
  int take_byte() {
    if (fill_ == 0) {
      ++reads_;
      if (setup_.failing_read != 0 &&
          (reads_ == setup_.failing_read ||
           (setup_.fails_from_then_on && reads_ > setup_.failing_read))) {
        error_ = error_now_ = true;
        return -1;
      }
      std::size_t size = input_.size() - next_;
      size = std::min<std::size_t>(size, setup_.buffer_size);
      if (setup_.read_limit != 0) {
        size = std::min<std::size_t>(size, setup_.read_limit);
      }
      fill_ = size;
      if (fill_ == 0) {
        end_of_input_ = true;
        return -1;
      }
    }
    --fill_;
    return static_cast<std::uint8_t>(input_[next_++]);
  }

  int read_character() {
    int byte = take_byte();
    if (byte == '\r') byte = take_byte();
    if (byte < 0) return -1;
    if (byte == 0x1A) {
      end_of_input_ = true;
      return -1;
    }
    return byte;
  }

  std::string input_;
  Setup setup_;
  std::size_t next_ = 0;
  std::size_t fill_ = 0;
  std::size_t reads_ = 0;
  bool end_of_input_ = false;
  bool error_ = false;
  bool error_now_ = false;
};

// What `karvo name piece_size` gives without a fault: status, the pieces as
// they lie on disk, and the console text.
struct Split {
  int status = 0;
  std::vector<std::string> pieces;
  // Where each chunk of each piece ends, in the piece's bytes.
  std::vector<std::vector<std::size_t>> chunk_ends;
  std::string console;
};

inline Split split_model(const std::string& name, const std::string& input,
                         int32_t piece_size) {
  Split split;
  std::string console =
      std::string(app::kBanner) +
      fill(app::kAnnouncement, {name, std::to_string(piece_size)});
  if (piece_size < 1) {
    split.status = app::kStatusBadArgument;
    split.console = with_crlf(console + app::kSizeTooSmall);
    return split;
  }
  ReadModel reader(input);
  while (!reader.end_of_input()) {
    if (static_cast<int>(split.pieces.size()) == kPieceNames) {
      if (reader.read_line(kChunkCount)) {
        split.status = app::kStatusTooManyPieces;
        console += fill(app::kTooManyPieces, {std::to_string(kPieceNames)});
      }
      break;
    }
    const std::string piece = piece_name(static_cast<int>(split.pieces.size()));
    std::string content;
    std::vector<std::size_t> ends;
    std::size_t end = 0;
    for (int32_t chunk_number = 1;; ++chunk_number) {
      const auto chunk = reader.read_line(kChunkCount);
      if (!chunk) break;
      content += *chunk;
      end += chunk->size() + static_cast<std::size_t>(std::count(
                                 chunk->begin(), chunk->end(), '\n'));
      ends.push_back(end);
      console += fill(app::kProgress, {piece, std::to_string(chunk_number)});
      if (chunk_number == piece_size) break;
    }
    split.pieces.push_back(with_crlf(content));
    split.chunk_ends.push_back(std::move(ends));
    console += app::kPassEnd;
  }
  split.console = with_crlf(console);
  return split;
}

// A run to judge: the input, and the files the directory held before it
// (other than the input), by name, with the names that were further names of
// one of those files.
struct Run {
  std::string input_name;
  std::string input;
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> links;  // a name, and the file's first
  int status = -1;
};

// The first piece name that is the file of an earlier piece name, and the
// first piece name of that file.
inline std::optional<std::pair<int, int>> pieces_of_one_file(const Run& run) {
  std::map<std::string, int> first_of_file;
  for (int number = 0; number < kPieceNames; ++number) {
    const auto link = run.links.find(piece_name(number));
    const std::string file =
        link == run.links.end() ? piece_name(number) : link->second;
    if (!run.before.contains(file)) continue;
    const auto [first, fresh] = first_of_file.emplace(file, number);
    if (!fresh) return std::pair{first->second, number};
  }
  return std::nullopt;
}

enum class Outcome {
  kClean,
  kPiecesOfOneFile,
  kNotFound,
  kCannotCreate,
  kWriteError,
  kReadError,
  kInputClose,
};

inline const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::kClean:
      return "clean";
    case Outcome::kPiecesOfOneFile:
      return "two piece names of one file";
    case Outcome::kNotFound:
      return "not found";
    case Outcome::kCannotCreate:
      return "cannot create";
    case Outcome::kWriteError:
      return "write error";
    case Outcome::kReadError:
      return "read error";
    case Outcome::kInputClose:
      return "failing close of the input";
  }
  return "?";
}

struct Verdict {
  Outcome outcome = Outcome::kClean;
  int piece = -1;  // the piece open (or being made) at the failure
  bool console_failed = false;
  // A write of that piece failed after the failure that decided.
  bool piece_failed_after = false;
  std::vector<std::string> violations;
};

namespace detail {

inline bool failed(const testing::Call& call) {
  return !call.answer.ok() || (call.function == testing::Function::kWrite &&
                               call.count > 0 && call.answer.value == 0);
}

// The number of a piece name, or -1 for a name that is none.
inline int piece_number(const std::string& name) {
  if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "OUT") != 0 ||
      (name[3] == '0' && name.size() > 4)) {
    return -1;
  }
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number < kPieceNames ? number : -1;
}

inline std::size_t occurrences(const std::string& text,
                               const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The text of a failure message before its first directive or line end.
inline std::string lead_of(const char* message) {
  const std::string text = message;
  return text.substr(0, text.find_first_of("%\n"));
}

// The text of a message after its last directive, up to its line end.
inline std::string end_of(const char* message) {
  const std::string text = message;
  const std::size_t from = text.rfind('%') + 2;
  return text.substr(from, text.find('\n', from) - from);
}

}  // namespace detail

namespace detail {

// Follows the fake's call record: which handles are the input and the piece,
// which piece is being made, and what the first failed call that matters
// decides. Each DOS function has its rule of "this call failed, so the run
// ends so".
class CallRecord {
 public:
  explicit CallRecord(const Run& run) : run_(run) {}

  void follow(const testing::FakeDos& dos) {
    for (const testing::Call& call : dos.calls()) take(call);
  }

  Verdict verdict() const {
    Verdict verdict;
    verdict.outcome = outcome_;
    verdict.piece = piece_;
    verdict.console_failed = console_failed_;
    verdict.piece_failed_after = piece_failed_after_;
    return verdict;
  }
  bool console_failed_after_outcome() const { return console_failed_after_; }
  bool console_is_device() const { return console_device_.value_or(false); }
  const std::map<std::string, int>& opened_for_writing() const {
    return opened_for_writing_;
  }

 private:
  static constexpr int kNone = -1;
  using Call = testing::Call;
  using Function = testing::Function;

  void take(const Call& call) {
    const bool fails = failed(call);
    if (call.function == Function::kWrite &&
        call.handle == dos::kStandardOutput) {
      if (fails) {
        console_failed_ = true;
        if (outcome_ != Outcome::kClean) console_failed_after_ = true;
      }
      return;
    }
    if (call.function == Function::kDeviceInformation &&
        call.handle == dos::kStandardOutput && !console_device_) {
      console_device_ = call.answer.ok() &&
                        (call.answer.value & dos::kCharacterDeviceBit) != 0;
    }
    if (fails && outcome_ != Outcome::kClean &&
        call.function == Function::kWrite && call.handle == piece_handle_) {
      piece_failed_after_ = true;
    }
    const Outcome outcome = outcome_of(call, fails);
    if (outcome != Outcome::kClean && outcome_ == Outcome::kClean) {
      outcome_ = outcome;
      piece_ = open_piece_;
    }
  }

  Outcome outcome_of(const Call& call, bool fails) {
    switch (call.function) {
      case Function::kOpen:
        return open_outcome(call, fails);
      case Function::kCreate:
        return create_outcome(call, fails);
      case Function::kWrite:
        return write_outcome(call, fails);
      case Function::kRead:
        return fails && call.handle == input_handle_ ? Outcome::kReadError
                                                     : Outcome::kClean;
      case Function::kClose:
        return close_outcome(call, fails);
      default:
        // Moves of the file position, device queries and same-file
        // questions change nothing.
        return Outcome::kClean;
    }
  }

  // The input's open decides whether it is found; a piece's open that
  // fails for another reason than a missing file is a piece not made.
  Outcome open_outcome(const Call& call, bool fails) {
    if (call.mode == dos::kAccessReadOnly && call.name == run_.input_name) {
      if (fails) return Outcome::kNotFound;
      input_handle_ = static_cast<int>(call.answer.value);
    } else if (call.mode == dos::kAccessWriteOnly) {
      ++opened_for_writing_[call.name];
      open_piece_ = piece_number(call.name);
      if (!fails) {
        piece_handle_ = static_cast<int>(call.answer.value);
      } else if (call.answer.error != dos::kFileNotFound) {
        return Outcome::kCannotCreate;
      }
    }
    return Outcome::kClean;
  }

  Outcome create_outcome(const Call& call, bool fails) {
    open_piece_ = piece_number(call.name);
    if (fails) return Outcome::kCannotCreate;
    piece_handle_ = static_cast<int>(call.answer.value);
    return Outcome::kClean;
  }

  // The 0-byte write that cuts a piece is part of making it.
  Outcome write_outcome(const Call& call, bool fails) const {
    if (!fails || call.handle != piece_handle_) return Outcome::kClean;
    return call.count == 0 ? Outcome::kCannotCreate : Outcome::kWriteError;
  }

  Outcome close_outcome(const Call& call, bool fails) {
    if (call.handle == piece_handle_) {
      piece_handle_ = kNone;
      if (fails) return Outcome::kWriteError;
      if (outcome_ == Outcome::kClean) open_piece_ = -1;
    } else if (call.handle == input_handle_) {
      input_handle_ = kNone;
      if (fails) return Outcome::kInputClose;
    }
    return Outcome::kClean;
  }

  const Run& run_;
  Outcome outcome_ = Outcome::kClean;
  int piece_ = -1;
  int input_handle_ = kNone;
  int piece_handle_ = kNone;
  int open_piece_ = -1;
  bool console_failed_ = false;
  bool console_failed_after_ = false;
  bool piece_failed_after_ = false;
  std::optional<bool> console_device_;
  std::map<std::string, int> opened_for_writing_;
};

// The status the outcome gives, and the text the console must end with.
struct Expected {
  int status;
  std::string tail;
};

inline Expected expected_of(
    const Verdict& verdict, const Run& run, const Split& clean,
    const CallRecord& record,
    const std::optional<std::pair<int, int>>& one_file) {
  const std::string failing_name =
      verdict.piece >= 0 ? piece_name(verdict.piece) : "";
  switch (verdict.outcome) {
    case Outcome::kClean:
      return {clean.status, ""};
    case Outcome::kPiecesOfOneFile:
      return {app::kStatusOwnFile,
              fill(app::kPiecesAreOneFile, {piece_name(one_file->first),
                                            piece_name(one_file->second)})};
    case Outcome::kNotFound:
      // Only a console that is written out at each line feed shows the
      // failure while the message prints.
      return {
          record.console_failed_after_outcome() && record.console_is_device()
              ? 255
              : 18,
          app::kNotFound};
    case Outcome::kCannotCreate:
      return {app::kStatusWriteFailed,
              fill(app::kCannotCreate, {failing_name})};
    case Outcome::kWriteError:
      return {
          app::kStatusWriteFailed,
          std::string(app::kPassEnd) + fill(app::kWriteError, {failing_name})};
    case Outcome::kReadError:
      return {app::kStatusReadFailed,
              (verdict.piece >= 0 ? std::string(app::kPassEnd) : "") +
                  fill(app::kReadError, {run.input_name})};
    case Outcome::kInputClose:
      return {255, ""};
  }
  return {clean.status, ""};
}

// How many pieces of the clean run must be there whole.
inline int finished_pieces(const Verdict& verdict, const Split& clean) {
  switch (verdict.outcome) {
    case Outcome::kClean:
    case Outcome::kInputClose:
      return static_cast<int>(clean.pieces.size());
    case Outcome::kNotFound:
    case Outcome::kPiecesOfOneFile:
      return 0;
    default:
      return verdict.piece >= 0 ? verdict.piece
                                : static_cast<int>(clean.pieces.size());
  }
}

// What a piece name must hold after the run, and the bytes it is held to:
// the piece a write failed in holds a prefix of its bytes, the one a read
// failed in its first chunks, whole, unless a write of it failed then too.
enum class PieceRule { kWhole, kPrefix, kWholeChunks, kAbsent, kAsBefore };

inline std::pair<PieceRule, std::string> piece_rule(int number,
                                                    const Verdict& verdict,
                                                    const Run& run,
                                                    const Split& clean) {
  const std::string name = piece_name(number);
  const int made = static_cast<int>(clean.pieces.size());
  const std::string whole =
      number < made ? clean.pieces[static_cast<std::size_t>(number)] : "";
  if (number < finished_pieces(verdict, clean) && number < made) {
    return {PieceRule::kWhole, whole};
  }
  if (number == verdict.piece && verdict.outcome == Outcome::kWriteError) {
    return {PieceRule::kPrefix, whole};
  }
  if (number == verdict.piece && verdict.outcome == Outcome::kReadError) {
    return {verdict.piece_failed_after ? PieceRule::kPrefix
                                       : PieceRule::kWholeChunks,
            whole};
  }
  const auto link = run.links.find(name);
  const auto earlier =
      run.before.find(link == run.links.end() ? name : link->second);
  if (earlier == run.before.end()) return {PieceRule::kAbsent, ""};
  return {PieceRule::kAsBefore, earlier->second};
}

// What is wrong with the piece name's file, or nothing.
inline std::string piece_violation(const testing::FakeDos& dos,
                                   const std::string& name, PieceRule rule,
                                   const std::string& bytes) {
  const bool there = dos.exists(name);
  switch (rule) {
    case PieceRule::kWhole:
      if (!there) return name + " missing";
      if (dos.content(name) != bytes)
        return name + " differs from the clean run";
      return "";
    case PieceRule::kPrefix:
    case PieceRule::kWholeChunks:
      if (!there) return name + " missing";
      if (bytes.compare(0, dos.content(name).size(), dos.content(name)) != 0) {
        return name + " is not a prefix of the clean piece";
      }
      return "";
    case PieceRule::kAbsent:
      return there ? name + " exists but should not" : "";
    case PieceRule::kAsBefore:
      if (!there || dos.content(name) != bytes) {
        return name + " changed but should not have";
      }
      return "";
  }
  return "";
}

// What is wrong with a piece that must hold its first chunks whole.
inline std::string chunk_violation(const testing::FakeDos& dos, int number,
                                   const Split& clean) {
  const std::string name = piece_name(number);
  const std::size_t size = dos.content(name).size();
  if (size == 0) return "";
  const auto& ends = clean.chunk_ends[static_cast<std::size_t>(number)];
  return std::binary_search(ends.begin(), ends.end(), size)
             ? ""
             : name + " ends inside a chunk";
}

// Finished pieces exact, the failing one a prefix, later names as they were,
// the input unchanged and no handle left open.
inline void check_files(const testing::FakeDos& dos, const Run& run,
                        const Split& clean, Verdict& verdict) {
  for (int number = 0; number < kPieceNames; ++number) {
    const auto [rule, bytes] = piece_rule(number, verdict, run, clean);
    std::string wrong = piece_violation(dos, piece_name(number), rule, bytes);
    if (wrong.empty() && rule == PieceRule::kWholeChunks) {
      wrong = chunk_violation(dos, number, clean);
    }
    if (!wrong.empty()) verdict.violations.push_back(std::move(wrong));
  }
  if (!dos.exists(run.input_name) || dos.content(run.input_name) != run.input) {
    verdict.violations.push_back("the input changed");
  }
  if (dos.open_handle_count() != 0) {
    verdict.violations.push_back("a handle was left open");
  }
}

// One failure message at the end, after a part of the clean run's text, as
// long as the console took every write.
inline void check_console(const testing::FakeDos& dos, const Split& clean,
                          const std::string& tail, Verdict& verdict) {
  const auto violation = [&](std::string what) {
    verdict.violations.push_back(std::move(what));
  };
  const std::string console = dos.console_output();
  std::size_t messages = 0;
  for (const char* message : {app::kNotFound, app::kCannotCreate,
                              app::kWriteError, app::kReadError}) {
    messages += occurrences(console, lead_of(message));
  }
  messages += occurrences(console, end_of(app::kPiecesAreOneFile));
  const std::size_t wanted = tail.empty() ? 0 : 1;
  if (verdict.console_failed) {
    if (messages > wanted) violation("more than one failure message");
    return;
  }
  if (messages != wanted) {
    violation(std::to_string(messages) + " failure messages, expected " +
              std::to_string(wanted));
  } else if (tail.empty()) {
    if (console != clean.console) violation("console differs from clean run");
  } else {
    const std::string ending = with_crlf(tail);
    const std::size_t before = console.size() - ending.size();
    if (console.size() < ending.size() ||
        console.compare(before, ending.size(), ending) != 0) {
      violation("console does not end with the failure message");
    } else if (clean.console.compare(0, before, console, 0, before) != 0) {
      violation("console before the message is not the clean run's start");
    }
  }
}

}  // namespace detail

inline Verdict judge(const testing::FakeDos& dos, const Run& run,
                     const Split& clean) {
  detail::CallRecord record(run);
  record.follow(dos);
  Verdict verdict = record.verdict();
  // Only a piece size below 1 and an input that cannot be opened come before
  // the piece check.
  const auto one_file = pieces_of_one_file(run);
  if (one_file && clean.status != app::kStatusBadArgument &&
      verdict.outcome != Outcome::kNotFound) {
    verdict.outcome = Outcome::kPiecesOfOneFile;
    verdict.piece = -1;
  }
  for (const auto& [name, count] : record.opened_for_writing()) {
    if (count > 1) {
      verdict.violations.push_back(name + " opened for writing " +
                                   std::to_string(count) + " times");
    }
  }
  const detail::Expected expected =
      detail::expected_of(verdict, run, clean, record, one_file);
  if (run.status != expected.status) {
    verdict.violations.push_back(std::string("status ") +
                                 std::to_string(run.status) + ", expected " +
                                 std::to_string(expected.status) + " (" +
                                 outcome_name(verdict.outcome) + ")");
  }
  detail::check_files(dos, run, clean, verdict);
  detail::check_console(dos, clean, expected.tail, verdict);
  return verdict;
}

}  // namespace karvo::model
