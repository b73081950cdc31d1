; strins moves the characters in place: from the end down, each one
; `inserted` places up (down to the one after the index), then copies the
; insert in from its first character, as it reads by then. A target whose
; text runs on into the insert, or an insert inside the target, sees those
; moves; a packed result keeps the bytes after its terminator.
;
; Each public copies its block into the area (20 cells at data address 0;
; the target starts at its fifth cell, address 16) and runs
; strins(target, insert, index, 20) with the insert at a data address in
; the area: name(index, insert).
.native traces
.native tracea
.native strins
.data
area:   .space 4
target: .space 16
; unpacked "abcd" after four cells 'o' 'p' 'q' 'r'; "xy" at 48
blocku: .cell 111, 112, 113, 114, 97, 98, 99, 100, 0, -1, -1, -1, 120, 121, 0, -1, -1, -1, -1, -1
; packed "abcdefg" after "WXYZ"; packed "xy" then a byte 'Q' at 48,
; unpacked 0x1FF "b" at 52, packed 0xFF "a" at 64
blockp: .cell 0, 0, 0, 0x5758595A, 0x61626364, 0x65666700, 0x7F7F7F7F, 0x41424344, 0, 0, 0, 0, 0x78790051, 0x1FF, 98, 0, 0xFF61007A, 0, 0, 0
; packed "abcde" with the bytes "AB" after its terminator
blocks: .cell 0, 0, 0, 0, 0x61626364, 0x65004142, 0x43444546, 0, 0, 0, 0, 0, 0x78790051, 0x1FF, 98, 0, 0xFF61007A, 0, 0, 0
; unpacked "ab"; packed "xy" at 32 and at 48, unpacked 0x1FF "b" at 36 and 52
blockm: .cell 0, 0, 0, 0, 97, 98, 0, 0, 0x78790051, 0x1FF, 98, 0, 0x78790051, 0x1FF, 98, 0, 0xFF61007A, 0, 0, 0
; empty, before the packed "ABCDEFGH" at 20
blocke: .cell 0, 0, 0, 0, 0, 0x41424344, 0x45464748, 0, 0, 0, 0, 0, 0x78790051, 0x1FF, 98, 0, 0xFF61007A, 0, 0, 0
.code
.public unpacked
unpacked: proc
        const.pri blocku
        jump run
.public packed
packed: proc
        const.pri blockp
        jump run
.public short
short:  proc
        const.pri blocks
        jump run
.public mixed
mixed:  proc
        const.pri blockm
        jump run
.public empty
empty:  proc
        const.pri blocke
        jump run

run:    const.alt area
        movs 80
        push.c 20
        push.s 12
        push.s 16
        push.c target
        push.c 16
        sysreq.c strins
        stack 20
        invoke traces target
        invoke tracea area, 13
        retn
