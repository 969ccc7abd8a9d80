// libFuzzer's entry for one target, chosen when the executable is built.

#include "targets.h"

#ifndef KARVO_FUZZ_TARGET
#error "KARVO_FUZZ_TARGET names the target this executable runs"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  karvo::fuzz::KARVO_FUZZ_TARGET(karvo::fuzz::Input(data, size));
  return 0;
}
