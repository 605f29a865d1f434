# Building the DOS programs (BYTELOG.EXE, TALLYMAN.EXE, SIZESRV.EXE) with the
# system's g++ (Debian packages g++ and g++-multilib):
#   cmake --workflow --preset dos
# The compiler writes 16-bit real-mode code for a 386 (-m16: 32-bit
# instructions with size prefixes, so a 386 is the least machine); ld links
# it as one tiny-model image at offset 0x100 of its segment (code, data and
# stack in one 64 KB segment, CS=DS=ES=SS), and objcopy writes that image as
# the program file. DOS starts such an image as it starts a .COM file; the
# name may end in .EXE, as DOS tells the two kinds apart by their first bytes.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(TRAFFIC_PLATFORM_DOS ON)

set(CMAKE_CXX_COMPILER g++)
find_program(TRAFFIC_DOS_LINKER ld REQUIRED)
find_program(TRAFFIC_DOS_OBJCOPY objcopy REQUIRED)

# No SSE (a plain 386 has none; a program using it hangs), no exceptions, no
# run-time type data, no position-independent code, small code. Every
# function and object in its own section, for the linker to drop what no
# program uses.
set(CMAKE_CXX_FLAGS_INIT
  "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables \
-fno-threadsafe-statics -fno-stack-protector -ffunction-sections -fdata-sections -Os")

# The compiler checks only compile: the system's start-up files and C library
# are 32-bit protected-mode code that no DOS program can link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# ld itself, as an ELF image first: --gc-sections does nothing when ld
# writes a raw binary. The objects and libraries as one group, so the
# run-time helpers serve every library.
set(CMAKE_CXX_LINK_EXECUTABLE
  "${TRAFFIC_DOS_LINKER} -m elf_i386 --gc-sections --no-warn-rwx-segments -nostdlib <LINK_FLAGS> <OBJECTS> -o <TARGET> --start-group <LINK_LIBRARIES> --end-group")

# The start-up code (.code16 assembly) goes through gcc's assembler.
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_ASM_FLAGS_INIT "-m16")
