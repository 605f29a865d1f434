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
        # A 386 at least: only from the 386 on can FLAGS bits 12 to 15 be
        # both cleared (an 8086 keeps them set) and set (a 286 in real mode
        # keeps them clear). Nothing before this may use 32-bit registers.
        pushfw
        popw    %ax
        movw    %ax, %bx
        movw    %ax, %cx
        andw    $0x0fff, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xf000, %ax
        cmpw    $0xf000, %ax
        je      .Lno_386
        orw     $0xf000, %cx
        pushw   %cx
        popfw
        pushfw
        popw    %ax
        pushw   %bx
        popfw
        testw   $0xf000, %ax
        jz      .Lno_386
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
        # The stack is painted, so that its lowest bytes show at the end of
        # the run whether it ever grew that far (dos_start.cpp).
        movw    $__stack_limit, %di
        movw    $__dos_stack_size, %cx
        movb    $0xa5, %al
        rep stosb
        movl    $__stack_top, %esp
        xorl    %ebp, %ebp
        calll   DosStart
        # DosStart never returns; should it, the run ends as a failure.
        movw    $0x4cff, %ax
        int     $0x21

.Lno_386:
        movw    $.Lno_386_text, %dx
        movb    $0x09, %ah
        int     $0x21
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
.Lno_386_text:
        .ascii  "This program needs a 386 or later\r\n$"

        .section .note.GNU-stack, "", @progbits
