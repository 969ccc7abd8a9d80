# KHANDLE.COM K PROGRAM [TAIL]: runs PROGRAM with K free handles. It opens
# the null device until DOS refuses another handle (the process's 20 or the
# system's FILES, whichever runs out first), closes the last K of them again
# and runs PROGRAM with TAIL through EXEC (4Bh): the child inherits every
# handle still open, so K are left for it, one of them taken and given back
# by EXEC itself to load the program. K is decimal, at least 1. Exit status
# the child's, 253 when EXEC fails.
#
# A 386 real-mode .COM, made by the dos preset: as --32, then ld -m
# elf_i386 -Ttext=0x100 --oformat=binary.
        .code16
        .text
        .globl _start
_start:
        cld
        mov     $stack_top, %sp
        mov     $0x81, %si
        call    blanks
        xor     %bx, %bx
digits: movzbw  (%si), %ax
        sub     $'0', %al
        cmp     $9, %al
        ja      name
        inc     %si
        imul    $10, %bx, %bx
        add     %ax, %bx
        jmp     digits
name:   mov     %bx, left
        call    blanks
        mov     %si, %dx
find:   cmpb    $' ', (%si)
        jbe     tail
        inc     %si
        jmp     find
# The child's tail is what follows the name, up to the CR, with its length
# before it; the name then ends with a zero byte.
tail:   mov     $tail_text, %di
        xor     %cx, %cx
copy:   lodsb
        stosb
        cmp     $0x0D, %al
        je      copied
        inc     %cx
        jmp     copy
copied: mov     %cl, tail_length
        mov     %dx, %si
ends:   cmpb    $' ', (%si)
        jbe     ended
        inc     %si
        jmp     ends
ended:  movb    $0, (%si)
        mov     %dx, program
# Keep only this program's own paragraphs, so that EXEC finds memory.
        mov     $stack_top + 15, %bx
        shr     $4, %bx
        mov     $0x4A, %ah
        int     $0x21
        xor     %di, %di
fill:   mov     $0x3D00, %ax
        mov     $null_device, %dx
        int     $0x21
        jc      filled
        mov     %ax, %di
        jmp     fill
filled: mov     left, %cx
free:   jcxz    run
        mov     %di, %bx
        mov     $0x3E, %ah
        int     $0x21
        dec     %di
        dec     %cx
        jmp     free
run:    mov     %cs, %ax
        mov     %ax, block_tail + 2
        mov     %ax, block_fcb1 + 2
        mov     %ax, block_fcb2 + 2
        mov     %sp, saved_sp
        mov     program, %dx
        mov     $block, %bx
        mov     $0x4B00, %ax
        int     $0x21
        mov     %cs, %bx
        mov     %bx, %ds
        mov     %bx, %es
        mov     %bx, %ss
        mov     saved_sp, %sp
        mov     $253, %al
        jc      done
        mov     $0x4D, %ah
        int     $0x21
done:   mov     $0x4C, %ah
        int     $0x21

# Moves SI past blanks and tabs.
blanks: cmpb    $' ', (%si)
        je      1f
        cmpb    $'\t', (%si)
        jne     2f
1:      inc     %si
        jmp     blanks
2:      ret

null_device:
        .asciz  "NUL"
# EXEC's parameter block: the parent's environment, the tail, and the two
# FCBs of this program's own PSP.
block:  .word   0
block_tail:
        .word   tail_length, 0
block_fcb1:
        .word   0x5C, 0
block_fcb2:
        .word   0x6C, 0
left:   .word   0
program:
        .word   0
saved_sp:
        .word   0
tail_length:
        .byte   0
tail_text:
        .space  128
        .space  256
stack_top:
