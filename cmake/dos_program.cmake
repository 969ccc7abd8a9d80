# KARVO.COM, for DOS (the toolchain file cmake/dos.cmake): the program and
# text streams every host builds, over the int 21h services, with the DOS
# start-up and the run-time routines of src/crt. No disk cache, no thread,
# no tests built here: scripts/dos_rows.sh runs the program in DOSBox.

# The budget: KARVO.COM at most this many bytes, and the segment must hold,
# beyond the image and its zeroed data, the heap room the budget reserves
# and the stack's room. The start-up fails to compile when the most heap the
# program can hold at once (the buffers of the input, a piece and standard
# output on a file, with their slack, the records and the argument vector)
# exceeds the heap room; the table of runs holds the measured peaks to
# both rooms.
set(KARVO_FILE_BUDGET 28672)
set(KARVO_BUDGET_HEAP_ROOM 14848 CACHE INTERNAL
    "The heap room the DOS build's budget reserves in the segment")
set(KARVO_STACK_ROOM 4096 CACHE INTERNAL "The DOS build's stack room")

# The compiler turns loops that copy or fill into calls of memcpy and
# memset: in the routines that are those calls it must not.
add_library(karvo_crt STATIC src/crt/memory.cpp src/crt/cxx.cpp)
target_compile_options(karvo_crt PRIVATE -fno-builtin)
target_include_directories(karvo_crt PUBLIC src)
target_link_libraries(karvo_crt PRIVATE karvo_warnings)

# A .COM file from an executable linked by src/start/dos.ld.
function(karvo_dos_image target file)
  target_compile_options(${target} PRIVATE -fno-builtin)
  target_link_libraries(${target} PRIVATE karvo_crt karvo_warnings)
  set_target_properties(${target} PROPERTIES SUFFIX .elf
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/start/dos.ld)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KARVO_DOS_OBJCOPY} -O binary $<TARGET_FILE:${target}>
            ${PROJECT_BINARY_DIR}/${file}
    VERBATIM)
endfunction()

# The program, and probes built from the same code for the tests: one that
# writes its heap and stack peaks to PEAKS.TXT at exit, and with
# KARVO_PROBE_HEAP_LIMIT, the bytes the probe's heap may take once the
# argument vector is made, one with room for the stream records but no
# buffer and one with room for nothing more; and one with too little room
# for the stack.
function(karvo_dos_program target file stack_room)
  add_executable(${target} src/start/dos_main.cpp src/crt/segment.cpp)
  target_compile_definitions(${target} PRIVATE
    KARVO_DOS_STACK_ROOM=${stack_room}
    KARVO_BUDGET_HEAP_ROOM=${KARVO_BUDGET_HEAP_ROOM} ${ARGN})
  target_link_libraries(${target} PRIVATE karvo_app karvo_textio karvo_dos)
  karvo_dos_image(${target} ${file})
endfunction()

karvo_dos_program(karvo KARVO.COM ${KARVO_STACK_ROOM})
add_custom_command(TARGET karvo POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DELF=$<TARGET_FILE:karvo>
          -DCOM=${PROJECT_BINARY_DIR}/KARVO.COM -DNM=nm
          -DFILE_BUDGET=${KARVO_FILE_BUDGET} -DHEAP_ROOM=${KARVO_BUDGET_HEAP_ROOM}
          -DSTACK_ROOM=${KARVO_STACK_ROOM}
          -P ${PROJECT_SOURCE_DIR}/cmake/dos_budget.cmake
  VERBATIM)
karvo_dos_program(karvo_peaks KPEAKS.COM ${KARVO_STACK_ROOM} KARVO_DOS_PEAKS)
karvo_dos_program(karvo_small_heap KSMALL.COM ${KARVO_STACK_ROOM}
  KARVO_PROBE_HEAP_LIMIT=1024)
karvo_dos_program(karvo_no_heap KNOHEAP.COM ${KARVO_STACK_ROOM}
  KARVO_PROBE_HEAP_LIMIT=0)
karvo_dos_program(karvo_small_stack KSTACK.COM 1024)

# The tests' own launcher of a program in a hole of free memory of a given
# size (tests/dos/hole.cpp); never packaged.
add_executable(karvo_hole tests/dos/hole.cpp)
target_include_directories(karvo_hole PRIVATE src)
karvo_dos_image(karvo_hole KHOLE.COM)
# And of a program with K free handles (tests/dos/khandle.s), a few
# instructions assembled as they stand; never packaged.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/KHANDLE.COM
  COMMAND as --32 -o khandle.o ${PROJECT_SOURCE_DIR}/tests/dos/khandle.s
  COMMAND ${KARVO_DOS_LINKER} -m elf_i386 -Ttext=0x100 --oformat=binary
          -o KHANDLE.COM khandle.o
  DEPENDS tests/dos/khandle.s
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  VERBATIM)
add_custom_target(karvo_handles ALL DEPENDS ${PROJECT_BINARY_DIR}/KHANDLE.COM)
