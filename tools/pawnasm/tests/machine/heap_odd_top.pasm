; Heap blocks allotted while HEA is not a multiple of four. two and three
; move HEA up by 2 and 3 bytes and run show with a string through callpubs,
; which allots the string on the heap; nap leaves HEA 2 bytes up in a
; suspended run, and the host then calls show with strings it allots.
.native trace
.native traces
.native callpubs
.data
name:   .string "show"
text:   .string "odd heap"
.code
.public two
two:    proc
        heap 2
        invoke callpubs name, text
        invoke trace pri
        heap -2
        const.pri 2
        retn

.public three
three:  proc
        heap 3
        invoke callpubs name, text
        invoke trace pri
        lctrl 2
        invoke trace pri
        const.pri 3
        retn

.public show
show:   proc
        invoke traces s:12
        load.s.pri 12
        invoke trace pri
        lctrl 2
        invoke trace pri
        const.pri 7
        retn

.public nap
nap:    proc
        heap 2
        const.pri 5
        halt 12
        const.pri 1
        retn
