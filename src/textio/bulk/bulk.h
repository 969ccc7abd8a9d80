// The bulk module: what the text streams do only for speed, in one place.
//
// Its contract: for any input, piece, standard output and piece size,
// copy_chunks gives the same results, the same bytes in every file and on
// the console, the same indicators and the same DOS calls in the same order
// as this loop of the plain operations:
//
//   for (chunk = 1; chunk <= piece_size; ++chunk) {
//     if (read_line(line_buffer, kChunkCount, input, length) == nullptr)
//       -> kInputEnded
//     if (write_text(line_buffer, length, piece) < 0) -> kWriteFailed
//     if (standard output is not the null device)
//       print(progress_format, piece_name, chunk)
//   }
//   -> kPieceFull
//
// Only the line buffer of kChunkCount bytes may be left otherwise. The null
// device shows nobody anything, so no progress line is formatted for it.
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

#include "textio/runtime.h"

namespace karvo::textio::bulk {

enum class CopyEnd { kPieceFull, kInputEnded, kWriteFailed };

// The step kernels: the portable one, and the widest the processor has.
enum class Steps { kPortable, kWidest };

struct ChunkCopy {
  Stream& input;
  Stream& piece;
  // kChunkCount bytes.
  char* line_buffer;
  // The most chunks to copy.
  int32_t piece_size;
  // A format with the directives "%s" and "%d", for the piece name and the
  // chunk number; the name must stay as it is until the call returns.
  const char* progress_format;
  const char* piece_name;
  Steps kernel = Steps::kWidest;
};

CopyEnd copy_chunks(Runtime& runtime, const ChunkCopy& copy);

}  // namespace karvo::textio::bulk
