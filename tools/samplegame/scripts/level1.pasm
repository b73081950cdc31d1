; The first level's script. The player's entity "hero" walks on the cursor
; keys (steering event 14, direction 1 to 8 clockwise from north, 0 when
; released): it turns its animation that way, takes a step at once and
; goes on walking while the key is held. Game key 1 tints and grows it,
; game key 2 plays a step sound at it, game key 3 changes to the second
; level. The level also goes on by itself after a minute, long enough for a
; player to try every key, so that a game played with nobody at the keys
; still ends. Steering is traced in the information log.
.stack 1024

.public main
.public ondir
.public onkey
.public step
.public later

main:   proc
        invoke GetEntity "hero"
        stor.pri hero
        invoke SetActCameraEntity [hero], 0, 0
        invoke AddAnimLibrary [hero], "anim/hero.ani"
        invoke PrepareAnim [hero], "hero stand south"
        invoke AddCommandEvent 14, "ondir", 0, 0
        invoke AddCommandEvent 12, "onkey", 0, 0
        invoke StartTimer 40, 0, "step"
        invoke StartTimer 60000, 1, "later"
        invoke UserLogTrace "level 1 running", 0, 0, 1
        zero.pri
        retn

; ondir(subject, direction): answers 1, so the engine does not move the
; hero itself.
ondir:  proc
        load.s.pri 16
        stor.pri walking
        invoke UserLogTrace "hero walks", 0, s:16, 1
        load.s.pri 16
        jzer halted
        add.c -1
        smul.c 45
        stor.pri heading
        invoke Move2D [hero], [heading], 8
        invoke ChangeAction [hero], "walk"
        ; the direction's name: names + (direction - 1) * 64
        load.s.pri 16
        add.c -1
        smul.c 64
        const.alt names
        add
        invoke ChangeDirection [hero], pri
        const.pri 1
        retn
halted: invoke ChangeAction [hero], "stand"
        const.pri 1
        retn

; step(milliseconds): walks on while a cursor key is held.
step:   proc
        load.pri walking
        jzer still
        invoke Move2D [hero], [heading], 4
still:  zero.pri
        retn

; onkey(subject, key): game keys 1 to 3; answers 0, so the hero's own
; script hears the keys too.
onkey:  proc
        load.s.pri 16
        eq.c.pri 1
        jzer key2
        invoke SetRGB [hero], 255, 160, 64
        invoke SetScale [hero], 1.5f, 1.5f
        zero.pri
        retn
key2:   load.s.pri 16
        eq.c.pri 2
        jzer key3
        invoke AddSound "sound/step.wav"
        invoke PlaySound pri, 200, 0, 128
        zero.pri
        retn
key3:   load.s.pri 16
        eq.c.pri 3
        jzer done
        invoke LoadLevel "levels/level2.lvl"
done:   zero.pri
        retn

; later(milliseconds): the one-shot timer that ends the level.
later:  proc
        invoke LoadLevel "levels/level2.lvl"
        zero.pri
        retn

.data
hero:    .cell 0
walking: .cell 0
heading: .cell 0
; eight names of 16 cells each, north first, clockwise
names:   .string "north"
         .space 10
         .string "northeast"
         .space 6
         .string "east"
         .space 11
         .string "southeast"
         .space 6
         .string "south"
         .space 10
         .string "southwest"
         .space 6
         .string "west"
         .space 11
         .string "northwest"
         .space 6
