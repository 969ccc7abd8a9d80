// Writes a deterministic benchmark input of exactly SIZE bytes:
//   make_input mixed SIZE FILE     lines of 0..110 characters with LF ends,
//                                  56 bytes a line on average
//   make_input crlf SIZE FILE      the same lines with CR LF ends
//   make_input long SIZE FILE      lines of 10,000 characters with LF ends
//   make_input oneline SIZE FILE   one line without a line feed
// The characters are lower-case letters and blanks from a fixed xorshift
// sequence, so a run with the same arguments writes the same bytes and a
// smaller input is a prefix of a larger one up to its last line. The last
// line is stretched or shortened so that the input ends with a whole line
// end, and a CR LF input holds no lone CR or LF.
//
// It then prints what karvo must make of the input, in one line:
//   bytes=B line_feeds=L chunks=C output_bytes=O ends_with_line_feed=E
// chunks counts line chunks of at most 254 characters, the line feed
// included (a CR is dropped on reading and not counted); output_bytes is the
// size of all pieces together, every line feed written as CR LF.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint64_t kChunkCharacters = 254;
constexpr std::uint64_t kLongLine = 10000;
constexpr std::uint64_t kMixedLongest = 110;
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz     ";

struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

struct Tally {
  std::uint64_t line_feeds = 0;
  std::uint64_t chunks = 0;
  std::uint64_t characters = 0;
  bool ends_with_line_feed = false;

  void line(std::uint64_t length) {
    chunks += length / kChunkCharacters + 1;
    characters += length;
    ++line_feeds;
    ends_with_line_feed = true;
  }
  void unterminated(std::uint64_t length) {
    chunks += (length + kChunkCharacters - 1) / kChunkCharacters;
    characters += length;
    ends_with_line_feed = length == 0 && ends_with_line_feed;
  }
};

class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) { block_.reserve(kBlock); }

  void letters(Random& random, std::uint64_t count) {
    while (count > 0) {
      std::uint64_t bits = random.next();
      for (int i = 0; i < 8 && count > 0; ++i, --count, bits >>= 8) {
        block_.push_back(kLetters[(bits & 0xFF) % kLetters.size()]);
      }
      if (block_.size() >= kBlock) write_out();
    }
  }
  void text(std::string_view bytes) {
    block_.insert(block_.end(), bytes.begin(), bytes.end());
  }
  bool finish() {
    write_out();
    return ok_ && std::fclose(file_) == 0;
  }

 private:
  void write_out() {
    if (!block_.empty() &&
        std::fwrite(block_.data(), 1, block_.size(), file_) != block_.size()) {
      ok_ = false;
    }
    block_.clear();
  }

  std::FILE* file_;
  std::vector<char> block_;
  bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[1] : "";
  if (kind != "mixed" && kind != "crlf" && kind != "long" &&
      kind != "oneline") {
    std::fprintf(stderr,
                 "usage: make_input mixed|crlf|long|oneline SIZE FILE\n");
    return 2;
  }
  char* end = nullptr;
  const std::uint64_t size = std::strtoull(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0') {
    std::fprintf(stderr, "make_input: bad size %s\n", argv[2]);
    return 2;
  }
  std::FILE* file = std::fopen(argv[3], "wb");
  if (file == nullptr) {
    std::perror(argv[3]);
    return 1;
  }

  Random random;
  Output output(file);
  Tally tally;
  const std::string_view ending = kind == "crlf" ? "\r\n" : "\n";
  std::uint64_t left = size;
  if (kind == "oneline") {
    output.letters(random, left);
    tally.unterminated(left);
    left = 0;
  }
  while (left > 0) {
    if (left < ending.size()) {
      output.letters(random, left);
      tally.unterminated(left);
      break;
    }
    std::uint64_t length =
        kind == "long" ? kLongLine : random.next() % (kMixedLongest + 1);
    // The last line takes what is left: shorter, or longer when a whole
    // line end would not fit after it.
    const std::uint64_t line = length + ending.size();
    if (left != line && left < line + ending.size()) {
      length = left - ending.size();
    }
    output.letters(random, length);
    output.text(ending);
    tally.line(length);
    left -= length + ending.size();
  }
  if (!output.finish()) {
    std::perror(argv[3]);
    return 1;
  }
  std::printf(
      "bytes=%llu line_feeds=%llu chunks=%llu output_bytes=%llu "
      "ends_with_line_feed=%d\n",
      static_cast<unsigned long long>(size),
      static_cast<unsigned long long>(tally.line_feeds),
      static_cast<unsigned long long>(tally.chunks),
      static_cast<unsigned long long>(tally.characters + 2 * tally.line_feeds),
      tally.ends_with_line_feed ? 1 : 0);
  return 0;
}
