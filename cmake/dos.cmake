# KARVO.COM for DOS: a 386 real-mode tiny-model program, compiled by clang
# in 16-bit mode (32-bit instructions with operand-size prefixes), linked by
# GNU ld at origin 100h and made a flat image by objcopy. No DOS extender or
# DPMI host can be relied on, so the program is not protected-mode.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(KARVO_HOST dos CACHE STRING "The host: KARVO.COM for DOS" FORCE)

set(CMAKE_CXX_COMPILER clang++-14)
# The compiler's tests cannot link a program without the project's own
# start-up and run-time.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Without -march=i386 the compiler emits cmov and SSE. In 16-bit mode clang
# does not search the multiarch include folder, where the 32-bit C headers
# that libstdc++'s 32-bit headers rest on are found.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -nostdlib -fno-exceptions -fno-rtti \
-fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-pic \
-fno-stack-protector -ffunction-sections -fdata-sections \
-idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os -DNDEBUG")

# GNU ld: ld.lld's binary output was seen to drop bytes.
set(KARVO_DOS_LINKER ld CACHE FILEPATH "GNU ld")
set(KARVO_DOS_OBJCOPY objcopy CACHE FILEPATH "GNU objcopy")
set(CMAKE_CXX_LINK_EXECUTABLE
    "${KARVO_DOS_LINKER} -m elf_i386 --gc-sections --no-warn-rwx-segments -T ${CMAKE_CURRENT_LIST_DIR}/../src/start/dos.ld -o <TARGET> <OBJECTS> --start-group <LINK_LIBRARIES> --end-group")
