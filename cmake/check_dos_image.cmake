# Checks a DOS program file written from its ELF image: it must be a program
# DOS loads as a tiny-model image (not starting with MZ), and the file must
# fit its segment behind the 256-byte prefix. dos.ld has checked that the
# variables and the stack fit too.
#   cmake -DIMAGE=BYTELOG.EXE -DELF=BYTELOG.elf -DNM=nm -P check_dos_image.cmake
file(SIZE ${IMAGE} size)
math(EXPR limit "65536 - 256")
if(size GREATER_EQUAL limit)
  message(FATAL_ERROR "${IMAGE} is ${size} bytes; a DOS program of one segment holds at most ${limit}")
endif()
file(READ ${IMAGE} start LIMIT 2 HEX)
if(start STREQUAL "4d5a")
  message(FATAL_ERROR "${IMAGE} starts with MZ, which DOS would take for a relocatable program")
endif()
# What DOS must give the program: its segment up to the top of the stack,
# the 256-byte prefix included.
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
string(REGEX MATCH "([0-9a-f]+) [A-Za-z] __stack_top" top "${symbols}")
if(NOT result EQUAL 0 OR NOT top)
  message(FATAL_ERROR "${ELF}: no __stack_top")
endif()
math(EXPR memory "0x${CMAKE_MATCH_1}")
get_filename_component(name ${IMAGE} NAME)
message("${name}: ${size} bytes, ${memory} bytes of memory")
