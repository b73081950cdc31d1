; strformat with characters whose low byte is 0 (0, 256, 512): as a %c
; value, with and without a width, in a %s string and in the format
; itself. Such a character stores nothing and the output goes on; in a
; field it still takes its place. Near the 255-character limit the fill
; characters are stored one by one while there is room, the rest of a
; piece whole or not at all.
.native traces
.native strformat
.native strlen
.data
out:    .space 300
mixed:  .cell 97, 256, 98, 0            ; "a", 256, "b"
zeroed: .cell 60, 256, 37, 100, 62, 0   ; "<", 256, "%d>"
letter: .cell 60, 37, 512, 37, 100, 62, 0 ; "<%", 512, "%d>"
pad:    .string "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
.code
; pair(format[], a, b, pack): format with the values a and b
.public pair
pair:   proc
        addr.pri 20
        push.pri
        addr.pri 16
        push.pri
        push.s 12
        push.s 24
        push.c 64
        push.c out
        push.c 24
        sysreq.c strformat
        stack 28
        invoke traces out
        retn

; text(format[], n, pack): format with the string "a", 256, "b" and n
.public text
text:   proc
        addr.pri 16
        push.pri
        push.c mixed
        push.s 12
        push.s 20
        push.c 64
        push.c out
        push.c 24
        sysreq.c strformat
        stack 28
        invoke traces out
        retn

; formats(n): the two formats in the data with n
.public formats
formats: proc
        addr.pri 12
        push.pri
        push.c zeroed
        push.c 0
        push.c 64
        push.c out
        push.c 20
        sysreq.c strformat
        stack 24
        invoke traces out
        addr.pri 12
        push.pri
        addr.pri 12
        push.pri
        push.c letter
        push.c 0
        push.c 64
        push.c out
        push.c 24
        sysreq.c strformat
        stack 28
        invoke traces out
        retn

; full(format[], a, b): format with 250 x's, a and b; the length of the
; output and its characters from 245 on
.public full
full:   proc
        addr.pri 20
        push.pri
        addr.pri 16
        push.pri
        push.c pad
        push.s 12
        push.c 0
        push.c 300
        push.c out
        push.c 28
        sysreq.c strformat
        stack 32
        invoke strlen out
        push.pri
        const.pri out
        add.c 980
        push.pri
        push.c 4
        sysreq.c traces
        stack 8
        pop.pri
        retn

; fullmixed(format[], n): the same with the string "a", 256, "b" and n
.public fullmixed
fullmixed: proc
        addr.pri 16
        push.pri
        push.c mixed
        push.c pad
        push.s 12
        push.c 0
        push.c 300
        push.c out
        push.c 28
        sysreq.c strformat
        stack 32
        invoke strlen out
        push.pri
        const.pri out
        add.c 980
        push.pri
        push.c 4
        sysreq.c traces
        stack 8
        pop.pri
        retn
