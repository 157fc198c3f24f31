; fcbappend.asm: append COUNT numbered 64-byte records to CALLER1 in C:\LOGS
; through a file control block, as old DOS programs do: for every record open
; (INT 21h 0Fh) and, when the open fails, create (16h, which empties a file
; that exists), record size 64, the random record at the file's size (file
; size / 64), random write (22h), close (10h); GAP ticks apart. RESULT gets
; the count of creates and of failures.
;   nasm -f bin -I <peers>/dos/ -I tests/e2e/dos/ -DCOUNT=40 -DGAP=1 fcbappend.asm -o FCBAPP.COM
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
        mov dx, logdir
        mov ah, 3Bh
        int 21h
        mov dx, line
        mov ah, 1Ah             ; the DTA is the record
        int 21h
        mov word [n], 1
.line:  mov di, line+5
        mov ax, [n]
        call dec4
        mov si, blank           ; a fresh FCB for every record
        mov di, fcb
        mov cx, fcblen
        rep movsb
        mov dx, fcb
        mov ah, 0Fh
        int 21h
        or al, al
        jz .opened
        inc word [creates]
        mov dx, fcb
        mov ah, 16h
        int 21h
        or al, al
        jz .opened
        inc word [fails]
        jmp .next
.opened:
        mov word [fcb+0Eh], 64
        mov ax, [fcb+10h]       ; the file's size, as the open found it
        mov dx, [fcb+12h]
        mov cx, 64
        div cx
        mov [fcb+21h], ax
        mov word [fcb+23h], 0
        mov dx, fcb
        mov ah, 22h
        int 21h
        mov dx, fcb
        mov ah, 10h
        int 21h
%include "tally.inc"

logdir  db "C:\LOGS", 0
blank   db 3, "CALLER1    "
        times 37-($-blank) db 0
fcblen  equ $ - blank
fcb     times 37 db 0
line    db "DOS L0000 file control block"
        times 62-($-line) db ' '
        db 13, 10
