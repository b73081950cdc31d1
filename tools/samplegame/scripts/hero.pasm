; The hero's own script: game key 4 mirrors it, and it fades to half
; transparency and back on every other game key. Four seconds after the
; start the level's text control "welcome" shows the localised hint of the
; keys. Every game key is traced in the information log.
.stack 512

.public main
.public onkey
.public hint

main:   proc
        invoke AddCommandEvent 12, "onkey", 0, 0
        invoke StartTimer 4000, 1, "hint"
        zero.pri
        retn

; hint(milliseconds): the one-shot timer that shows the hint.
hint:   proc
        invoke GetEntity "welcome"
        invoke SetText pri, "#iHINT#", -1
        invoke UserLogTrace "hint shown", 0, 0, 1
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
