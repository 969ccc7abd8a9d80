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
// The copy is a loop of four steps, each of which copies a chunk or more
// and says which step comes next:
//
// - chunks in steps: nearly every chunk ends with a line feed, or is full,
//   within the bytes the input buffer holds; such a chunk goes from the
//   input buffer to the piece's buffer in one pass of steps that copy 64
//   bytes and tell where their first line end is;
// - runs of full chunks: after a full chunk, as many whole chunks as the
//   bytes waiting hold go in one pass of the run kernel, until one that is
//   not full;
// - a chunk across a refill: one that runs past the bytes waiting is
//   gathered in one run per refill; one that meets 0x1A, or a carriage
//   return that is not followed by a line feed among the bytes waiting, is
//   finished by read_line;
// - a plain chunk: read_line and write_text, for the first chunk (which
//   makes the buffers) and for streams the others cannot serve (a line
//   buffered piece, a buffer refused for want of memory).
//
// The runs stay because callgrind counts 0.97 instructions per input byte
// without them on lines of 10,000 characters, against 0.54 with them; a
// chunk across a refill is gathered in runs alone, which took 0.537 there
// against 0.547 with steps after the first refill, and 1.376 against 1.369
// on lines of 56 characters on average. The
// progress line is kept from chunk to chunk with its digits moved on in
// place, and goes to standard output's buffer in one store. A differential
// fuzz target holds the module to its contract.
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
