# Start-up of a DOS program: DOS loads the image at offset 0x100 of a
# segment, behind the program segment prefix, with CS=DS=ES=SS pointing at
# it. The code is 32-bit code in 16-bit mode (gcc -m16), so offsets above
# 0xFFFF fault: the stack and every pointer stay in this segment, and the
# upper half of ESP must be zero.
        .code16
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        cld
        # What DOS gave the program reaches up to the segment at PSP:2; a
        # program that cannot have its whole segment ends at once.
        movw    %cs, %ax
        movw    0x2, %dx
        subw    %ax, %dx
        cmpw    $__dos_paragraphs, %dx
        jb      .Lno_memory
        # Keep only what the program needs, for a board that starts other
        # programs beside it (ES holds the PSP's segment).
        movw    $__dos_paragraphs, %bx
        movb    $0x4a, %ah
        int     $0x21
        # Variables start at zero; DOS leaves the memory as it found it.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movl    $__stack_top, %esp
        xorl    %ebp, %ebp
        calll   DosStart
        # DosStart never returns; should it, the run ends as a failure.
        movw    $0x4cff, %ax
        int     $0x21

.Lno_memory:
        movw    $.Lno_memory_text, %dx
        movb    $0x09, %ah
        int     $0x21
        # DOS's error number for too little memory.
        movw    $0x4c08, %ax
        int     $0x21

        .section .rodata.start, "a", @progbits
.Lno_memory_text:
        .ascii  "Not enough memory\r\n$"

        .section .note.GNU-stack, "", @progbits
