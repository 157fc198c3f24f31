; opencreate.asm: append COUNT numbered 64-byte lines to C:\LOGS\CALLER1 as many
; DOS hosts do: for every line open (INT 21h 3D02h) and, when the open fails,
; create (3Ch, which empties a file that exists), seek to the end, write,
; close; GAP ticks apart. RESULT gets the count of creates and of failures.
;   nasm -f bin -I <peers>/dos/ -I tests/e2e/dos/ -DCOUNT=40 -DGAP=1 opencreate.asm -o OPENCR.COM
%ifndef COUNT
%define COUNT 40
%endif
%ifndef GAP
%define GAP 1
%endif
        org 100h
%include "macros.inc"
        cld
        push cs
        pop es
        mov word [n], 1
.line:  mov di, line+5
        mov ax, [n]
        call dec4
        mov dx, fname
        mov ax, 3D02h
        int 21h
        jnc .opened
        inc word [creates]
        mov dx, fname
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jnc .opened
        inc word [fails]
        jmp .next
.opened:
        mov [handle], ax
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        mov bx, [handle]
        mov ah, 40h
        mov cx, 64
        mov dx, line
        int 21h
        mov bx, [handle]
        mov ah, 3Eh
        int 21h
%include "tally.inc"

handle  dw 0
fname   db "C:\LOGS\CALLER1", 0
line    db "DOS L0000 open, else create"
        times 62-($-line) db ' '
        db 13, 10
