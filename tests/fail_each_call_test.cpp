// A small split run once over the fake DOS to count its DOS calls, then once
// for every call with that call failing, alone or with every later call
// failing too, and once for every read and write cut short. The judge of
// testing/program_model.h decides each run: a failure that matters gives its
// status and one message, finished pieces exact, the failing piece a prefix,
// no later piece, the input unchanged; one that does not matter, and a call
// cut short, give the clean run.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "app/entry.h"
#include "fake_dos.h"
#include "program_model.h"
#include "textio/runtime.h"

namespace karvo {
namespace {

using testing::Call;
using testing::FakeDos;
using testing::Function;

constexpr const char* kInputName = "in.txt";
constexpr int32_t kPieceSize = 25;

std::string input_text() {
  // Two DOS writes per full piece, CR LF and LF line ends, and one line
  // longer than a chunk.
  std::string text;
  for (int i = 0; i < 50; ++i) {
    text += "line " + std::to_string(i) + " " +
            std::string(190, static_cast<char>('a' + i % 26));
    text += i % 3 == 0 ? "\n" : "\r\n";
  }
  return text + std::string(300, 'z') + "\r\n";
}

const std::map<std::string, std::string> kBefore = {
    {"OUT1", "old OUT1\r\n"},  // cut when its pass begins
    {"OUT7", "never reached"},
};

// Passes every call on, and cuts reads and writes short from one call on:
// what DOS gives when a transfer stops part way.
class ShortTransfers final : public dos::Services {
 public:
  ShortTransfers(FakeDos& dos, std::size_t from_call, bool from_then_on)
      : dos_(dos), from_call_(from_call), from_then_on_(from_then_on) {}

  dos::Answer open(const char* name, std::uint8_t mode) override {
    ++calls_;
    return dos_.open(name, mode);
  }
  dos::Answer create(const char* name, std::uint16_t attribute) override {
    ++calls_;
    return dos_.create(name, attribute);
  }
  dos::Answer close(dos::Handle handle) override {
    ++calls_;
    return dos_.close(handle);
  }
  dos::Answer read(dos::Handle handle, void* buffer, std::uint32_t count,
                   std::uint8_t** in_place = nullptr) override {
    return dos_.read(handle, buffer, cut(count), in_place);
  }
  dos::Answer write(dos::Handle handle, const void* buffer, std::uint32_t count,
                    std::uint8_t** room = nullptr) override {
    return dos_.write(handle, buffer, cut(count), room);
  }
  dos::Answer move_file_position(dos::Handle handle, std::int64_t distance,
                                 dos::Origin origin) override {
    ++calls_;
    return dos_.move_file_position(handle, distance, origin);
  }
  dos::Answer device_information(dos::Handle handle) override {
    ++calls_;
    return dos_.device_information(handle);
  }
  dos::SameFile same_file(const char* name, dos::NameNumber number) override {
    ++calls_;
    return dos_.same_file(name, number);
  }
  dos::SameFile same_file_of(dos::Handle handle,
                             dos::NameNumber number) override {
    ++calls_;
    return dos_.same_file_of(handle, number);
  }
  void end_process(std::uint8_t status) override {
    ++calls_;
    dos_.end_process(status);
  }

 private:
  std::uint32_t cut(std::uint32_t count) {
    ++calls_;
    const bool short_call =
        calls_ == from_call_ || (from_then_on_ && calls_ > from_call_);
    return short_call && count > 1 ? count / 2 : count;
  }

  FakeDos& dos_;
  std::size_t from_call_;
  bool from_then_on_;
  std::size_t calls_ = 0;
};

class FailEachCall : public ::testing::Test {
 protected:
  static void prepare(FakeDos& dos) {
    dos.add_file(kInputName, input_text());
    for (const auto& [name, content] : kBefore) dos.add_file(name, content);
  }

  static model::Run run_split(dos::Services& services, FakeDos& dos) {
    {
      textio::Runtime runtime(services);
      const std::string size = std::to_string(kPieceSize);
      const char* const arguments[] = {"karvo", kInputName, size.c_str(),
                                       nullptr};
      const int32_t value = app::program_entry(runtime, "a host", 3, arguments);
      app::exit_sequence(runtime, services, value);
    }
    model::Run run;
    run.input_name = kInputName;
    run.input = input_text();
    run.before = kBefore;
    run.status = dos.exit_status().value_or(-1);
    return run;
  }

  static std::string describe(const Call& call) {
    constexpr const char* kNames[] = {"open", "create",    "close",
                                      "read", "write",     "move",
                                      "44h",  "same file", "end"};
    return std::string(kNames[static_cast<int>(call.function)]) + " " +
           (call.name.empty() ? "handle " + std::to_string(call.handle)
                              : call.name);
  }

  static std::string joined(const std::vector<std::string>& violations) {
    std::string text;
    for (const std::string& violation : violations) text += violation + "; ";
    return text;
  }

  void SetUp() override {
    prepare(clean_dos_);
    const model::Run run = run_split(clean_dos_, clean_dos_);
    clean_calls_ = clean_dos_.calls();
    const model::Verdict verdict = model::judge(clean_dos_, run, clean_);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(verdict.outcome, model::Outcome::kClean);
    ASSERT_TRUE(verdict.violations.empty()) << joined(verdict.violations);
    ASSERT_EQ(clean_.pieces.size(), 3U);  // OUT2 holds the long line
  }

  const model::Split clean_ =
      model::split_model(kInputName, input_text(), kPieceSize);
  FakeDos clean_dos_;
  std::vector<Call> clean_calls_;
};

TEST_F(FailEachCall, EachFailingCallGivesItsOutcome) {
  std::map<model::Outcome, int> outcomes;
  // What the failing call was, and what its run ended with.
  std::set<std::pair<Function, model::Outcome>> met;
  std::set<std::pair<model::Outcome, int>> statuses;
  for (std::size_t k = 1; k <= clean_calls_.size(); ++k) {
    for (const bool from_then_on : {false, true}) {
      FakeDos dos;
      prepare(dos);
      dos.fail_call(k, dos::kGeneralFailure, from_then_on);
      const model::Run run = run_split(dos, dos);
      const model::Verdict verdict = model::judge(dos, run, clean_);
      EXPECT_TRUE(verdict.violations.empty())
          << "call " << k << " (" << describe(clean_calls_[k - 1]) << ") "
          << (from_then_on ? "failing from then on" : "failing once") << ", "
          << model::outcome_name(verdict.outcome) << ": "
          << joined(verdict.violations);
      if (!from_then_on) ++outcomes[verdict.outcome];
      met.emplace(clean_calls_[k - 1].function, verdict.outcome);
      statuses.emplace(verdict.outcome, run.status);
    }
  }
  // The run meets every rule of the judge, each through the call it is
  // about: the input's open, a piece's create, a write or close of a piece,
  // a read and the close of the input; and the not-found message on a
  // console that fails while it prints.
  for (const model::Outcome outcome :
       {model::Outcome::kClean, model::Outcome::kNotFound,
        model::Outcome::kCannotCreate, model::Outcome::kWriteError,
        model::Outcome::kReadError, model::Outcome::kInputClose}) {
    EXPECT_GT(outcomes[outcome], 0) << model::outcome_name(outcome);
  }
  const std::pair<Function, model::Outcome> kRules[] = {
      {Function::kOpen, model::Outcome::kNotFound},
      {Function::kCreate, model::Outcome::kCannotCreate},
      {Function::kWrite, model::Outcome::kWriteError},
      {Function::kClose, model::Outcome::kWriteError},
      {Function::kRead, model::Outcome::kReadError},
      {Function::kClose, model::Outcome::kInputClose},
  };
  for (const auto& rule : kRules) {
    EXPECT_TRUE(met.count(rule)) << model::outcome_name(rule.second);
  }
  EXPECT_TRUE(statuses.count({model::Outcome::kNotFound, 18}));
  EXPECT_TRUE(statuses.count({model::Outcome::kNotFound, 255}));
  std::string tally;
  for (const auto& [outcome, count] : outcomes) {
    tally += std::string(model::outcome_name(outcome)) + " " +
             std::to_string(count) + ", ";
  }
  std::printf(
      "%zu DOS calls failed in turn, once and from then on; failing "
      "once: %s\n",
      clean_calls_.size(), tally.c_str());
}

TEST_F(FailEachCall, ShortTransfersGiveTheCleanRun) {
  int runs = 0;
  for (std::size_t k = 1; k <= clean_calls_.size(); ++k) {
    const Call& call = clean_calls_[k - 1];
    if ((call.function != Function::kRead &&
         call.function != Function::kWrite) ||
        call.count < 2) {
      continue;
    }
    for (const bool from_then_on : {false, true}) {
      FakeDos dos;
      prepare(dos);
      ShortTransfers services(dos, k, from_then_on);
      const model::Run run = run_split(services, dos);
      const model::Verdict verdict = model::judge(dos, run, clean_);
      const std::string what = "call " + std::to_string(k) + " (" +
                               describe(call) + ") cut short" +
                               (from_then_on ? " from then on" : "");
      EXPECT_EQ(verdict.outcome, model::Outcome::kClean) << what;
      EXPECT_TRUE(verdict.violations.empty())
          << what << ": " << joined(verdict.violations);
      EXPECT_EQ(dos.console_output(), clean_dos_.console_output()) << what;
      ++runs;
    }
  }
  EXPECT_GT(runs, 0);
  std::printf("%d runs with a read or write cut short\n", runs);
}

}  // namespace
}  // namespace karvo
