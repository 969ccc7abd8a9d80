// The list of open streams and the life of a record: buffers are made at a
// stream's first read, write or print and released at its close; records are
// kept after a close and taken again, the most recently kept first, before a
// new one is made.
#include "textio/runtime.h"

#include <cstdlib>
#include <new>

namespace karvo::textio {
namespace {

// The purpose is ignored, so records and buffers come from the same heap. A null from malloc goes
// back to the caller: take_record then fails the open, and set_up_buffer falls back to a single
// byte.
class HostAllocator final : public Allocator {
 public:
  void* allocate(std::size_t size, Purpose) override {
    return std::malloc(size);
  }
  void release(void* memory, Purpose) override { std::free(memory); }
};

}  // namespace

Allocator& host_allocator() {
  static HostAllocator allocator;
  return allocator;
}

Runtime::Runtime(dos::Services& dos, Allocator& allocator)
    : dos_(dos), allocator_(allocator) {
  // Indexed by handle, 0 to 4, so the order of the entries matters. Handle 3 is the one that both
  // reads and writes.
  constexpr std::uint16_t kStandardFlags[] = {kReading, kWriting, kWriting,
                                              kReading | kWriting, kWriting};
  for (dos::Handle handle = 0; handle < standard_.size(); ++handle) {
    Stream& stream = standard_[handle];
    stream.handle = handle;
    stream.flags = kStandardFlags[handle];
    stream.standard = true;
    // Each record is pushed at the head, so the list starts out as handles 4, 3, 2, 1, 0.
    stream.next = open_;
    open_ = &stream;
  }
}

// Streams the program left open are let go without a write-out.
Runtime::~Runtime() {
  while (open_ != nullptr) {
    Stream* stream = open_;
    if (owns_buffer(*stream)) {
      allocator_.release(stream->buffer, Purpose::kBuffer);
    }
    if (!stream->standard && stream->handle > dos::kPrinter) {
      dos_.close(stream->handle);
    }
    // Unlinks the head, which is what lets the loop end; a record that is not standard moves to
    // the kept list and is freed below.
    keep_record(stream);
  }
  release_kept_records();
}

const char* Runtime::without_leading_blanks(const char* name) {
  while (*name == ' ') ++name;
  return name;
}

// The record is already in the open list when it is returned, before any handle is opened. A
// caller whose open fails must therefore hand it to keep_record.
Stream* Runtime::take_record() {
  Stream* stream = kept_;
  if (stream != nullptr) {
    // The link has to be followed before the record is reset, which clears it.
    kept_ = stream->next;
  } else {
    void* memory = allocator_.allocate(sizeof(Stream), Purpose::kRecord);
    if (memory == nullptr) return nullptr;
    stream = new (memory) Stream;
  }
  *stream = Stream{};
  stream->next = open_;
  open_ = stream;
  return stream;
}

// A standard record lives in the runtime itself and is never taken for
// another stream.
void Runtime::keep_record(Stream* stream) {
  // Walks the links rather than the records, so the head needs no case of its own. Unlinking comes
  // first because the same next field then serves the kept list.
  for (Stream** link = &open_; *link != nullptr; link = &(*link)->next) {
    if (*link == stream) {
      *link = stream->next;
      break;
    }
  }
  if (stream->standard) return;
  stream->next = kept_;
  kept_ = stream;
}

void Runtime::release_kept_records() {
  while (kept_ != nullptr) {
    Stream* stream = kept_;
    kept_ = stream->next;
    stream->~Stream();
    allocator_.release(stream, Purpose::kRecord);
  }
}

void Runtime::set_up_buffer(Stream& stream) {
  if (!is_device(stream)) {
    const std::uint16_t device = device_flags(stream.handle);
    stream.flags |= device;
    if (device != 0 && !has_buffering_mode(stream)) {
      stream.flags |= kLineBuffering;
    }
  }
  // A size already set is left alone; shut_down zeroes it so that the choice is made afresh.
  if (stream.buffer_size == 0) {
    if (is_line_buffered(stream)) {
      stream.buffer_size = kDeviceBufferSize;
    } else if (is_unbuffered(stream)) {
      stream.buffer_size = 1;
    } else {
      stream.buffer_size = kFileBufferSize;
    }
  }
  stream.buffer = allocate_buffer(allocator_, stream.buffer_size);
  if (stream.buffer != nullptr) {
    stream.flags |= kBufferOwned;
  } else {
    // Without memory the stream goes on with the byte inside its record. kBufferOwned stays clear,
    // so that byte is never handed to the allocator. A line feed then costs two DOS writes, one
    // for the CR and one for the LF.
    set_buffering(stream, kNoBuffering);
    stream.buffer = &stream.one_byte_area;
    stream.buffer_size = 1;
  }
  stream.fill_count = 0;
  stream.next_byte = stream.buffer;
}

// The DOS file position goes back to the first byte not yet taken, so that
// whatever reads the handle next goes on from there.
int32_t Runtime::shut_down(Stream& stream, bool close_handle) {
  // Must precede the position query, so that the position includes the bytes just written.
  const int32_t flushed = holds_pending_output(stream) ? flush(stream) : 0;
  const dos::Answer position =
      dos_.move_file_position(stream.handle, 0, dos::Origin::kCurrent);
  if (position.ok()) {
    // With 512 bytes read from the start of a file and 500 taken, DOS stands at 512 and 12 are
    // unread, so the position goes back to 500.
    const std::int64_t unread = reads(stream) ? stream.fill_count : 0;
    dos_.move_file_position(stream.handle, position.value - unread,
                            dos::Origin::kStart);
  }
  int32_t closed = 0;
  // A failed close is only remembered, and the buffer is released all the same.
  if (close_handle && !dos_.close(stream.handle).ok()) closed = -1;
  if (owns_buffer(stream)) {
    allocator_.release(stream.buffer, Purpose::kBuffer);
  }
  stream.buffer = nullptr;
  stream.next_byte = nullptr;
  stream.buffer_size = 0;
  stream.fill_count = 0;
  clear_flags(stream, kBufferOwned | kPendingOutput);
  return flushed == 0 && closed == 0 ? 0 : -1;
}

int32_t Runtime::close(Stream* stream) {
  bool open = false;
  // The pointer is only compared, not followed, until it is found in the list; null or a stream
  // already shut gives -1.
  for (const Stream* s = open_streams(); s != nullptr; s = s->next) {
    if (s == stream) open = true;
  }
  if (!open) return -1;
  const int32_t result = shut_down(*stream, true);
  keep_record(stream);
  return result;
}

void Runtime::close_all_at_exit() {
  while (open_ != nullptr) {
    Stream* stream = open_;
    shut_down(*stream, !stream->standard);
    keep_record(stream);
  }
  release_kept_records();
}

dos::SameFile Runtime::same_file(const char* name, dos::NameNumber number) {
  return dos_.same_file(without_leading_blanks(name), number);
}

std::uint16_t Runtime::device_flags(dos::Handle handle) {
  const dos::Answer information = dos_.device_information(handle);
  // A failed query counts as no device, so the stream is treated as a file.
  if (!information.ok() ||
      (information.value & dos::kCharacterDeviceBit) == 0) {
    return 0;
  }
  return (information.value & dos::kNullDeviceBit) != 0 ? kDevice | kNullDevice
                                                        : kDevice;
}

void Runtime::flush_pending_device_output() {
  for (Stream* stream = open_; stream != nullptr; stream = stream->next) {
    if (is_device(*stream) && holds_pending_output(*stream)) {
      // The result is dropped: a failed write shows in that stream's own error flag and does not
      // stop the read that led here.
      flush(*stream);
    }
  }
}

}  // namespace karvo::textio
