// The bulk module: what the text streams do only for speed, in one place.
//
// Its contract: for any input, piece, standard output, count and number of
// chunks, copy_chunks gives the same results, the same bytes in every file
// and on the console, the same indicators and the same DOS calls in the same
// order as this loop of the plain operations:
//
//   for (chunk = 1; chunk <= most; ++chunk) {
//     if (read_line(line, count, input, length) == nullptr) -> kInputEnded
//     if (write_text(line, length, piece) < 0) -> kWriteFailed
//     if (standard output is not the null device)
//       print(progress, text, chunk)
//   }
//   -> kPieceFull
//
// Only the line buffer of count bytes may be left otherwise. The null device
// shows nobody anything, so no progress line is formatted for it.
//
// Nearly every chunk ends with a line feed, or is full, within the bytes the
// input buffer holds: such a chunk goes from the input buffer to the piece's
// buffer in one pass of steps that copy 64 bytes and tell where their first
// line end is. A chunk that runs past those bytes is gathered in steps across
// refills; one that meets 0x1A, or a carriage return that is not followed by
// a line feed among the bytes waiting, is finished by read_line. The progress
// line is kept from chunk to chunk with its digits moved on in place, and
// goes to standard output's buffer in one store. A differential fuzz target
// holds the module to its contract.
#pragma once

#include <cstdint>

#include "textio/bulk/buffer.h"
#include "textio/runtime.h"

namespace karvo::textio::bulk {

enum class CopyEnd { kPieceFull, kInputEnded, kWriteFailed };

// The step kernels: the portable one, and the widest the processor has.
enum class Steps { kPortable, kWidest };

// progress is a format with the directives "%s" and "%d", for text and the
// chunk number; text must stay as it is until the call returns.
CopyEnd copy_chunks(Runtime& runtime, Stream& input, Stream& piece, char* line,
                    int32_t count, int32_t most, const char* progress,
                    const char* text, Steps steps = Steps::kWidest);

}  // namespace karvo::textio::bulk
