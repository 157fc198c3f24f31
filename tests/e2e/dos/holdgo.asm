; holdgo.asm: hold.asm's open and hold, released by the test instead of after
; a time: open FNAME with INT 21h AX=3D00h|MODE, seek to its end, create READY,
; then keep it open until GO (a file that is there, empty, before the program
; starts) holds a byte; then (when the access writes) write one 64-byte line at
; the position taken at open, close, and write what happened to RESULT. GO is
; read afresh each tick (open, read, close), so a byte the test writes there
; is seen whatever the emulator remembers of the directory.
; With -DSECOND=0xMM, right after the first open the program opens the same
; file a second time with mode MM and closes that handle again, before READY.
;   nasm -f bin -I <peers>/dos/ -I tests/e2e/dos/ -DMODE=0x22 holdgo.asm -o HOLDGO.COM
%ifndef MODE
%define MODE 0x22
%endif
        org 100h
%include "macros.inc"
        cld
        push cs
        pop es
        mov dx, fname
        mov ax, 3D00h | MODE
        int 21h
        jc openfail
        mov [handle], ax
%ifdef SECOND
        mov dx, fname
        mov ax, 3D00h | SECOND
        int 21h
        jc .nosecond
        mov bx, ax
        mov ah, 3Eh
        int 21h
.nosecond:
%endif
        mov bx, [handle]
        mov ax, 4202h          ; to the end, as a host does before its line
        xor cx, cx
        xor dx, dx
        int 21h
        mov si, readyname
        mov dx, readytxt
        mov cx, 2
        PUTFILE
.wait:  mov cx, 1
        call waitticks
        mov dx, goname
        mov ax, 3D40h          ; read, deny none: the test may be writing it
        int 21h
        jc .wait
        mov bx, ax
        mov ah, 3Fh
        mov cx, 1
        mov dx, gobyte
        int 21h
        pushf
        push ax
        mov ah, 3Eh
        int 21h
        pop ax
        popf
        jc .wait
        cmp ax, 1
        jne .wait
        mov di, res_wr
%if (MODE & 3) != 0
        mov bx, [handle]
        mov ah, 40h
        mov cx, 64
        mov dx, line
        int 21h
        jc .werr
        mov byte [di], 'O'
        mov byte [di+1], 'K'
        jmp .wdone
.werr:  mov byte [di], 'E'
        inc di
        call hex2
.wdone:
%else
        mov byte [di], '-'
        mov byte [di+1], '-'
%endif
        mov bx, [handle]
        mov ah, 3Eh
        int 21h
        mov si, resname
        mov dx, restxt
        mov cx, reslen
        PUTFILE
        mov ax, 4C00h
        int 21h
openfail:
        mov di, res_op
        mov byte [di], 'E'
        inc di
        call hex2
        mov si, resname
        mov dx, restxt
        mov cx, reslen
        PUTFILE
        mov ax, 4C01h
        int 21h

%include "common.inc"

handle  dw 0
gobyte  db 0
%ifndef FNAME
%define FNAME "C:\LOGS\CALLER1"
%endif
fname   db FNAME, 0
readyname db "C:\READY.TXT", 0
goname  db "C:\GO.TXT", 0
resname db "C:\RESULT.TXT", 0
readytxt db "OK"
restxt  db "open="
res_op  db "OK  write="
res_wr  db "--  ", 13, 10
reslen  equ $ - restxt
line    db "DOS HOLD mode "
%assign hi (MODE >> 4) & 0xF
%assign lo MODE & 0xF
        db (hi < 10 ? '0'+hi : 'A'+hi-10), (lo < 10 ? '0'+lo : 'A'+lo-10)
        times 62-($-line) db ' '
        db 13, 10
