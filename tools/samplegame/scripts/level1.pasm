; The first level's script: it traces that the level runs, lets game key 3
; go on to the second level at once, and otherwise goes on after twelve
; seconds (a one-shot timer). The hero has a script of its own (hero.pasm).
.stack 512

.public main
.public onkey
.public later

main:   proc
        invoke AddCommandEvent 12, "onkey", 0, 0
        invoke StartTimer 12000, 1, "later"
        invoke UserLogTrace "level 1 running", 0, 0, 1
        zero.pri
        retn

; onkey(subject, key)
onkey:  proc
        load.s.pri 16
        eq.c.pri 3
        jzer done
        invoke LoadLevel "levels/level2.lvl"
done:   zero.pri
        retn

; later(milliseconds)
later:  proc
        invoke LoadLevel "levels/level2.lvl"
        zero.pri
        retn
