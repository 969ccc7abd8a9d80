// An in-memory DOS for tests: files, directories and character devices by
// name, the standard handles on devices whose output is kept, a record of
// every call with its arguments, and faults a test switches on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/services.h"
#include "textio/allocator.h"

namespace karvo::testing {

enum class Function {
  kOpen,
  kCreate,
  kClose,
  kRead,
  kWrite,
  kMoveFilePosition,
  kDeviceInformation,
  kSameFile,
  kSameFileOf,
  kEndProcess,
};

struct Call {
  Function function = Function::kOpen;
  dos::Handle handle = 0;
  std::string name;                       // open, create, same file
  std::uint8_t mode = 0;                  // open: mode byte; create: attribute
  std::uint32_t count = 0;                // read, write: bytes asked for
  dos::NameNumber number = dos::kNoName;  // same file: the name's number
  std::string data;                       // write: the bytes handed over
  std::int64_t distance = 0;
  dos::Origin origin = dos::Origin::kStart;
  dos::Answer answer;
};

struct FakeFile {
  std::string content;
  bool read_only = false;
  bool directory = false;
  bool device = false;
  bool null_device = false;
  // What a device delivers to reads; a file reads its content.
  std::string device_input;
};

class FakeDos final : public dos::Services {
 public:
  FakeDos();

  // The file system. Names are flat; "dir/name" needs the directory "dir".
  void add_file(const std::string& name, const std::string& content,
                bool read_only = false);
  void add_directory(const std::string& name);
  void add_device(const std::string& name, const std::string& input = "");
  void add_null_device(const std::string& name);
  // A second name for the same file.
  void link(const std::string& new_name, const std::string& existing);
  // The same, made just before the name is first opened or created: after
  // every check at the start of a run, as another process could make it.
  void link_before_open(const std::string& new_name,
                        const std::string& existing);
  bool exists(const std::string& name) const;
  const std::string& content(const std::string& name) const;
  FakeFile& file(const std::string& name);

  // Handle 1 is a console device by default; as a file it is not a device.
  void standard_output_is_file() { console_->device = false; }
  void close_standard_handle(dos::Handle handle);
  // A standard handle open on the named file, as a redirection leaves it;
  // for standard output the console output is then that file's content.
  void standard_handle_on(dos::Handle handle, const std::string& name);
  const std::string& console_output() const { return console_->content; }
  void set_console_input(const std::string& input) {
    console_->device_input = input;
  }
  // The device information word answered for a handle, whatever it is.
  void set_device_information(dos::Handle handle, std::uint16_t word);

  // Faults.
  // Call n (1-based, over all calls, or over the calls of one function)
  // answers the error, once or from then on.
  void fail_call(std::size_t n, dos::ErrorCode error,
                 bool from_then_on = false);
  void fail_function(Function function, std::size_t n, dos::ErrorCode error,
                     bool from_then_on = false);
  // Writes take at most this many bytes; reads deliver at most so many.
  void limit_write(std::uint32_t bytes) { write_limit_ = bytes; }
  void limit_read(std::uint32_t bytes) { read_limit_ = bytes; }
  // Files hold at most this many bytes in all; past it a write takes what
  // fits, then 0 bytes.
  void set_disk_capacity(std::size_t bytes) { disk_capacity_ = bytes; }
  // A read of a file in place leaves its bytes in memory of the fake's own
  // rather than in the caller's buffer, and a write to a file that takes
  // every byte lends room of the fake's own (services.h): each followed by
  // its reach filled with bytes that stop a line, and all of it filled so
  // at the next call on the handle, so that a borrower that takes a byte it
  // may not take, or keeps what is lent too long, shows.
  void lend_in_place() { lends_ = true; }
  // No more than this many handles can be open at once beyond 0-4.
  void limit_handles(int handles) { handle_limit_ = handles; }
  // The next open or create that gets a handle gets this number, as a DOS
  // with a larger handle table would give; once.
  void give_next_handle(dos::Handle handle) { next_handle_ = handle; }

  // The record.
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> calls_of(Function function) const;
  std::vector<std::uint32_t> write_sizes(dos::Handle handle) const;
  void clear_calls() { calls_.clear(); }
  std::optional<std::uint8_t> exit_status() const { return exit_status_; }
  int open_handle_count() const;

  dos::Answer open(const char* name, std::uint8_t mode) override;
  dos::Answer create(const char* name, std::uint16_t attribute) override;
  dos::Answer close(dos::Handle handle) override;
  dos::Answer read(dos::Handle handle, void* buffer, std::uint32_t count,
                   std::uint8_t** in_place = nullptr) override;
  dos::Answer write(dos::Handle handle, const void* buffer, std::uint32_t count,
                    std::uint8_t** room = nullptr) override;
  dos::Answer move_file_position(dos::Handle handle, std::int64_t distance,
                                 dos::Origin origin) override;
  dos::Answer device_information(dos::Handle handle) override;
  // Numbers the names and the handles it is asked about, as the hosted
  // services do, each in a table of its own: a name or handle that reaches
  // a file (not a device or a directory) that an earlier one reached is told
  // the number of the first of them.
  dos::SameFile same_file(const char* name, dos::NameNumber number) override;
  dos::SameFile same_file_of(dos::Handle handle,
                             dos::NameNumber number) override;
  void end_process(std::uint8_t status) override;

 private:
  struct OpenFile {
    std::shared_ptr<FakeFile> file;
    std::int64_t position = 0;
    std::uint8_t access = 0;
    std::optional<std::uint16_t> information;
  };
  struct Fault {
    std::optional<Function> function;
    std::size_t n;
    dos::ErrorCode error;
    bool from_then_on;
  };

  using NumberedFiles =
      std::vector<std::pair<std::shared_ptr<FakeFile>, dos::NameNumber>>;
  static dos::NameNumber first_of(NumberedFiles& files,
                                  const std::shared_ptr<FakeFile>& file,
                                  dos::NameNumber number);
  dos::HandleSet handles_on(const std::shared_ptr<FakeFile>& file) const;
  void make_links_before_open(const std::string& name);

  dos::Answer record(Call call);
  template <typename Body>
  dos::Answer answer(Call call, Body body);
  template <typename Body>
  dos::Answer answer_on_handle(Call call, Body body);
  std::optional<dos::ErrorCode> injected(Function function);
  dos::ErrorCode path_error(const std::string& name) const;
  OpenFile* open_file(dos::Handle handle);
  dos::Answer take_handle(std::shared_ptr<FakeFile> file, std::uint8_t access);
  std::size_t disk_used() const;
  // Memory lent for each handle, until the next call on it.
  using Lent = std::map<dos::Handle, std::vector<std::uint8_t>>;
  // At each call on the handle: what was lent for it, filled with stops.
  void take_back_lent(dos::Handle handle);
  // count bytes and the reach, lent for the handle; none for a device.
  std::uint8_t* lend(Lent& lent, dos::Handle handle, std::uint32_t count);
  dos::Answer read_into(dos::Handle handle, void* buffer, std::uint32_t count);
  dos::Answer write_from(const Call& call);
  std::size_t room_for(const FakeFile& file, std::size_t position,
                       std::size_t wanted) const;

  std::map<std::string, std::shared_ptr<FakeFile>> files_;
  std::shared_ptr<FakeFile> console_;
  std::vector<std::optional<OpenFile>> handles_;
  std::vector<Call> calls_;
  std::map<Function, std::size_t> function_counts_;
  std::vector<Fault> faults_;
  std::optional<std::uint32_t> write_limit_;
  std::optional<std::uint32_t> read_limit_;
  bool lends_ = false;
  Lent read_bytes_;
  Lent write_room_;
  std::optional<std::size_t> disk_capacity_;
  std::optional<int> handle_limit_;
  std::optional<dos::Handle> next_handle_;
  std::optional<std::uint8_t> exit_status_;
  // Each disk file a numbered name reached, and that name's number; the
  // same of the numbered handles.
  NumberedFiles named_files_;
  NumberedFiles opened_files_;
  std::vector<std::pair<std::string, std::string>> links_before_open_;
};

// Memory that a test can refuse, for buffers or for records, from the nth
// request on; it counts what is still held.
class FakeAllocator final : public textio::Allocator {
 public:
  void refuse(textio::Purpose purpose, std::size_t from_nth = 1) {
    refuse_from_[static_cast<int>(purpose)] = from_nth;
  }
  void* allocate(std::size_t size, textio::Purpose purpose) override;
  void release(void* memory, textio::Purpose purpose) override;
  int held(textio::Purpose purpose) const {
    return held_[static_cast<int>(purpose)];
  }
  int requests(textio::Purpose purpose) const {
    return requests_[static_cast<int>(purpose)];
  }

 private:
  std::size_t refuse_from_[2] = {0, 0};
  int requests_[2] = {0, 0};
  int held_[2] = {0, 0};
};

}  // namespace karvo::testing
