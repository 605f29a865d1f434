/* The tiny-model image of a DOS program: code, constants and data from
   offset 0x100 of the segment (behind the program segment prefix), then the
   zeroed variables and the stack, all within the segment's 64 KB. Only the
   code and data are in the program file. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Room for the deepest run of the three programs with a margin: the PG
   program's report run reaches 22 KB into its stack over a year's log
   (measured by the paint left untouched; gcc -fstack-usage: the period
   statistics with their line reader and column sums 14 KB, the report 3 KB,
   the program's main and the start-up with the command line 4 KB). The
   lowest bytes of the stack are a guard that the program checks as it
   ends. */
__dos_stack_size = DEFINED(__dos_stack_size) ? __dos_stack_size : 0x6800;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : {
    *(.rodata .rodata.*)
  }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : {
    *(.data .data.*)
  }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  . = ALIGN(16);
  __stack_limit = .;
  . = . + __dos_stack_size;
  __stack_top = .;
  __dos_paragraphs = __stack_top / 16;

  /DISCARD/ : {
    *(.eh_frame .eh_frame_hdr .comment .note .note.* .gnu.* .debug*)
  }
}

ASSERT(__stack_top <= 0xFFF0, "the program, its variables and its stack do not fit in one 64 KB segment")
