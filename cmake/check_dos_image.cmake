# Checks a DOS program file written from its ELF image: it must be a program
# DOS loads as a tiny-model image (not starting with MZ), and the file must
# fit its segment behind the 256-byte prefix. dos.ld has checked that the
# variables and the stack fit too.
#   cmake -DIMAGE=BYTELOG.EXE -DELF=BYTELOG.elf -P check_dos_image.cmake
file(SIZE ${IMAGE} size)
math(EXPR limit "65536 - 256")
if(size GREATER_EQUAL limit)
  message(FATAL_ERROR "${IMAGE} is ${size} bytes; a DOS program of one segment holds at most ${limit}")
endif()
file(READ ${IMAGE} start LIMIT 2 HEX)
if(start STREQUAL "4d5a")
  message(FATAL_ERROR "${IMAGE} starts with MZ, which DOS would take for a relocatable program")
endif()
get_filename_component(name ${IMAGE} NAME)
message("${name}: ${size} bytes")
