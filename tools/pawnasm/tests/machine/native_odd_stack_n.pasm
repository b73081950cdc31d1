; The same through SYSREQ.N (which pushes the byte count and drops the
; arguments itself), in an image of its own as a compiler would write it:
; odd(shift) moves STK down by 1, 2 or 3 bytes and calls natives.
.native trace
.native traces
.native callpub
.data
text:   .string "odd"
name:   .string "inner"
.code
.public odd
odd:    proc
        lctrl 4
        load.s.alt 12
        sub
        sctrl 4
        push.c 9
        sysreq.n trace, 4
        push.c text
        sysreq.n traces, 4
        push.c 33
        push.c name
        sysreq.n callpub, 8
        push.pri
        sysreq.n trace, 4
        lctrl 4
        load.s.alt 12
        add
        sctrl 4
        load.s.pri 12
        retn

.public inner
inner:  proc
        push.s 12
        sysreq.n trace, 4
        load.s.pri 12
        add.c 1
        retn
