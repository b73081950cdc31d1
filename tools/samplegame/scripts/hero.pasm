; The hero's own script. The cursor keys steer it (event 14: direction 1
; to 8 clockwise from north, 0 when released): it turns, plays its walk
; animation and walks a step every 40 ms while a key is held, and stands
; when released. Game key 1 tints it orange and makes it a little larger,
; game key 4 mirrors it. Every input is traced in the information log.
.stack 1024

.public main
.public ondir
.public onkey
.public step

main:   proc
        invoke GetSelf
        stor.pri hero
        invoke AddCommandEvent 14, "ondir", 0, 0
        invoke AddCommandEvent 12, "onkey", 0, 0
        invoke StartTimer 40, 0, "step"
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
        ; the direction's name: names + (direction - 1) * 64
        load.s.pri 16
        add.c -1
        smul.c 64
        const.alt names
        add
        invoke ChangeDirection [hero], pri
        invoke ChangeAction [hero], "walk"
        const.pri 1
        retn
halted: invoke ChangeAction [hero], "stand"
        const.pri 1
        retn

; step(milliseconds): one step on while a direction is held.
step:   proc
        load.pri walking
        jzer still
        invoke Move2D [hero], [heading], 6
still:  zero.pri
        retn

; onkey(subject, key): answers 0, so the level's script hears the key too.
onkey:  proc
        invoke UserLogTrace "game key", 0, s:16, 1
        load.s.pri 16
        eq.c.pri 1
        jzer key4
        invoke SetRGB [hero], 255, 160, 64
        invoke SetScale [hero], 1.25f, 1.25f
        zero.pri
        retn
key4:   load.s.pri 16
        eq.c.pri 4
        jzer done
        load.pri flipped
        not
        stor.pri flipped
        invoke SetFlip [hero], [flipped], 0
done:   zero.pri
        retn

.data
hero:    .cell 0
walking: .cell 0
heading: .cell 0
flipped: .cell 0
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
