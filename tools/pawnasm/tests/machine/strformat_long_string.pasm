; strformat adds a string argument in pieces of 99 characters: each piece
; is stored whole while it still fits in the 255 characters of the output,
; else dropped, and ends before its first character whose low byte is 0;
; the next piece starts 99 characters on all the same. The strings come
; as runs of letters, so that every piece shows where it starts and ends.
.native traces
.native strformat
.data
out:    .space 300
.code
; text(format[], string[]): the format with the string
.public text
text:   proc
format: push.s 16
        push.s 12
        push.c 0
        push.c 300
        push.c out
        push.c 20
        sysreq.c strformat
        stack 24
        invoke traces out
        retn

; zeroed(format[], string[], at): the same after character `at` of the
; unpacked string became 256
.public zeroed
zeroed: proc
        load.s.alt 16
        load.s.pri 20
        idxaddr
        move.alt
        const.pri 256
        stor.i
        jump format
