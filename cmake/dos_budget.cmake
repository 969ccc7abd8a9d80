# Reports KARVO.COM's size and fails the build when it breaks the budget:
# the file at most KARVO_FILE_BUDGET bytes, and the PSP, the image, the
# zeroed data, the heap room the budget reserves and the stack's room within
# the one 64 KiB segment. That the heap room holds what the program can
# hold at once is checked where those sizes are known, in the start-up.
# cmake -DELF=... -DCOM=... -DNM=... -DFILE_BUDGET=... -DHEAP_ROOM=...
#       -DSTACK_ROOM=... -P dos_budget.cmake
execute_process(COMMAND "${NM}" "${ELF}" OUTPUT_VARIABLE symbols
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${ELF}")
endif()
string(REGEX MATCH "([0-9a-f]+) [A-Za-z] karvo_data_end" found "${symbols}")
math(EXPR data_end "0x${CMAKE_MATCH_1}")
file(SIZE "${COM}" file_size)
math(EXPR zeroed "${data_end} - 256 - ${file_size}")
math(EXPR segment_used "${data_end} + ${HEAP_ROOM} + ${STACK_ROOM}")
math(EXPR segment_free "65536 - ${segment_used}")
message(STATUS "KARVO.COM: ${file_size} bytes (budget ${FILE_BUDGET}), "
  "zeroed data ${zeroed}, heap room ${HEAP_ROOM}, stack room ${STACK_ROOM}; "
  "${segment_free} of the 64 KiB segment to spare")
if(file_size GREATER FILE_BUDGET)
  message(FATAL_ERROR "KARVO.COM is ${file_size} bytes, over its budget of "
    "${FILE_BUDGET}")
endif()
if(segment_free LESS 0)
  message(FATAL_ERROR "KARVO.COM no longer fits its segment: PSP, image, "
    "zeroed data, heap room and stack room take ${segment_used} bytes")
endif()
