; The hero's own script: game key 4 (P) mirrors it, by changing its
; sequences' prefix between "hero" and "mirrored" (the frames' own flips
; decide how a playing sequence is drawn), and game key 1 (D) fades it to
; half transparency and back. Four seconds after the start the level's text
; control "welcome" shows the localised hint of the keys. Every game key is
; traced in the information log.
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
        jzer plain
        invoke GetSelf
        invoke ChangePrefix pri, "mirrored"
        zero.pri
        retn
plain:  invoke GetSelf
        invoke ChangePrefix pri, "hero"
        zero.pri
        retn
fade:   load.s.pri 16
        eq.c.pri 1
        jzer done
        load.pri faded
        not
        stor.pri faded
        jzer solid
        invoke GetSelf
        invoke SetTransparency pri, 0.5f
        zero.pri
        retn
solid:  invoke GetSelf
        invoke SetTransparency pri, 1.0f
done:   zero.pri
        retn

.data
flipped: .cell 0
faded:   .cell 0
