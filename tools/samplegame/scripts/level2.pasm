; The second level's script: it traces that the level runs. The level
; names no next level; its time-out (from the level file) runs out and
; ends the game.
.stack 512

.public main

main:   proc
        invoke UserLogTrace "level 2 running", 0, 0, 1
        zero.pri
        retn
