; The hero's own script: game key 4 mirrors it, and it fades to half
; transparency and back on every other game key. Every game key is traced
; in the information log.
.stack 512

.public main
.public onkey

main:   proc
        invoke AddCommandEvent 12, "onkey", 0, 0
        zero.pri
        retn

; onkey(subject, key)
onkey:  proc
        invoke UserLogTrace "game key", 0, s:16, 1
        load.s.pri 16
        eq.c.pri 4
        jzer fade
        load.pri flipped
        not
        stor.pri flipped
        invoke GetSelf
        invoke SetFlip pri, [flipped], 0
        zero.pri
        retn
fade:   load.pri faded
        not
        stor.pri faded
        jzer solid
        invoke GetSelf
        invoke SetTransparency pri, 0.5f
        zero.pri
        retn
solid:  invoke GetSelf
        invoke SetTransparency pri, 1.0f
        zero.pri
        retn

.data
flipped: .cell 0
faded:   .cell 0
