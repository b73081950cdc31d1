; Natives called while STK is not a multiple of four: odd(shift) moves STK
; down by 1, 2 or 3 bytes and calls natives through SYSREQ.C and
; SYSREQ.PRI: with a value, with a string, with twenty arguments, and one
; that runs a public of the script nested. The natives read their
; arguments as at any other STK; the public puts STK back before it returns.
.native trace
.native traces
.native callpub
.native strformat
.data
text:   .string "odd"
name:   .string "inner"
format: .string "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d"
n1:     .cell 1
n2:     .cell 2
n3:     .cell 3
n4:     .cell 4
n5:     .cell 5
n6:     .cell 6
n7:     .cell 7
n8:     .cell 8
n9:     .cell 9
n10:    .cell 10
n11:    .cell 11
n12:    .cell 12
n13:    .cell 13
n14:    .cell 14
n15:    .cell 15
n16:    .cell 16
out:    .space 64
.code
.public odd
odd:    proc
        lctrl 4
        load.s.alt 12
        sub
        sctrl 4
        invoke trace 5
        invoke traces text
        invoke callpub name, 33
        invoke trace pri
        push.c 6                ; trace(6) through SYSREQ.PRI
        push.c 4
        const.pri 0
        sysreq.pri
        stack 8
        invoke trace pri
        invoke strformat out, 64, 0, format, n1, n2, n3, n4, n5, n6, n7, n8, n9, n10, n11, n12, n13, n14, n15, n16
        invoke traces out
        lctrl 4
        load.s.alt 12
        add
        sctrl 4
        load.s.pri 12
        retn

.public inner
inner:  proc
        invoke trace s:12
        load.s.pri 12
        add.c 1
        retn
