// The whole program over the fake DOS: the input bytes, the piece size and a
// fault plan come from the input, and the judge of program_model.h decides
// whether the run did what it must.
//
// Input: piece size; the plan's switches (failing writes, short writes, a
// full disk, failing reads, a failing close, short reads, the console on a
// file, pieces there before the run); the write that fails; the bytes per
// write; the free disk (two bytes); the read that fails; the close that
// fails; the bytes per read and a read-only OUT2; a piece number that is
// another name of OUT0's file (none when 0); then the input file.
// A fault number's top bit makes it fail from then on.
#include <array>
#include <climits>
#include <string>

#include "app/entry.h"
#include "fake_dos.h"
#include "program_model.h"
#include "targets.h"
#include "textio/runtime.h"

namespace karvo::fuzz {
namespace {

constexpr const char* kInputName = "in.txt";

int32_t piece_size_of(std::uint8_t byte) {
  constexpr std::array<int32_t, 8> kUnusual = {0,         -1,  -100, INT32_MAX,
                                               INT32_MIN, 256, 1000, 100000};
  if (byte >= 256 - kUnusual.size()) return kUnusual[byte % kUnusual.size()];
  return byte % 50 + 1;
}

// The input as the pieces hold it when nothing ends it early.
std::string converted(const std::string& input) {
  std::string text;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r' && ++i == input.size()) break;
    text += input[i];
  }
  return model::with_crlf(text);
}

void fail(testing::FakeDos& dos, testing::Function function, std::uint8_t plan,
          dos::ErrorCode error) {
  dos.fail_function(function, (plan & 0x7F) + 1U, error, (plan & 0x80) != 0);
}

}  // namespace

void program(Input input) {
  Reader reader(input);
  const int32_t piece_size = piece_size_of(reader.byte());
  const std::uint8_t switches = reader.byte();
  const std::uint8_t failing_write = reader.byte();
  const std::uint32_t write_limit = reader.byte() + 1U;
  const std::uint32_t free_low = reader.byte();
  const std::uint32_t free_disk = free_low | std::uint32_t{reader.byte()} << 8;
  const std::uint8_t failing_read = reader.byte();
  const std::uint8_t failing_close = reader.byte();
  const std::uint8_t read_setup = reader.byte();
  const std::uint8_t linked = reader.byte();
  const Input rest = reader.rest();

  model::Run run;
  run.input_name = kInputName;
  run.input.assign(rest.begin(), rest.end());
  testing::FakeDos dos;
  // Its reads and writes lend memory as the disk cache's do, which the
  // model does not know of: what it judges must come out the same.
  dos.lend_in_place();
  dos.add_file(kInputName, run.input);
  if ((switches & 0x80) != 0) {
    run.before = {{"OUT0", "old\r\nOUT0\r\n"}, {"OUT9", "left alone"}};
  }
  if ((read_setup & 0x80) != 0) run.before["OUT2"] = "read-only";
  const std::string link = model::piece_name(linked);
  if (linked != 0) {
    run.before.try_emplace("OUT0", "old OUT0\r\n");
    run.before.erase(link);
    run.links[link] = "OUT0";
  }
  std::size_t used = run.input.size();
  for (const auto& [name, content] : run.before) {
    dos.add_file(name, content, name == "OUT2");
    used += content.size();
  }
  if (linked != 0) dos.link(link, "OUT0");
  const bool faults =
      (switches & 0x1D) != 0 || (read_setup & 0x80) != 0 || linked != 0;
  if ((switches & 0x01) != 0) {
    fail(dos, testing::Function::kWrite, failing_write, dos::kWriteFault);
  }
  if ((switches & 0x02) != 0) dos.limit_write(write_limit);
  if ((switches & 0x04) != 0) dos.set_disk_capacity(used + free_disk);
  if ((switches & 0x08) != 0) {
    fail(dos, testing::Function::kRead, failing_read, dos::kReadFault);
  }
  if ((switches & 0x10) != 0) {
    fail(dos, testing::Function::kClose, failing_close, dos::kGeneralFailure);
  }
  if ((switches & 0x20) != 0) dos.limit_read((read_setup & 0x7F) + 1U);
  if ((switches & 0x40) != 0) dos.standard_output_is_file();

  const std::string size_text = std::to_string(piece_size);
  const char* const arguments[] = {"karvo", kInputName, size_text.c_str(),
                                   nullptr};
  {
    textio::Runtime runtime(dos);
    const int32_t value = app::program_entry(runtime, "a host", 3, arguments);
    app::exit_sequence(runtime, dos, value);
  }
  check(dos.exit_status().has_value(), "the process did not end");
  run.status = *dos.exit_status();

  const model::Split clean =
      model::split_model(kInputName, run.input, piece_size);
  const model::Verdict verdict = model::judge(dos, run, clean);
  std::string violations;
  for (const std::string& violation : verdict.violations) {
    violations += violation + "; ";
  }
  check(verdict.violations.empty(), violations.c_str());
  check(faults || verdict.outcome == model::Outcome::kClean,
        "a failure without a fault");

  if (verdict.outcome == model::Outcome::kClean && run.status == 0 &&
      run.input.find('\x1A') == std::string::npos) {
    std::string joined;
    for (int number = 0; dos.exists(model::piece_name(number)); ++number) {
      if (run.before.count(model::piece_name(number)) != 0 &&
          number >= static_cast<int>(clean.pieces.size())) {
        break;
      }
      joined += dos.content(model::piece_name(number));
    }
    check(joined == converted(run.input),
          "the pieces joined differ from the converted input");
  }
}

}  // namespace karvo::fuzz
