; The second level's script: it names no next level and sets a time-out
; of three seconds with a one-second fade-in and fade-out, after which the
; game ends. It traces that the level runs.
.stack 512

.public main

main:   proc
        invoke SetFadeinTime 1000
        invoke SetTimeOutTime 3000
        invoke SetFadeoutTime 1000
        invoke GetEntity "hero"
        invoke SetActCameraEntity pri, 0, 0
        invoke UserLogTrace "level 2 running", 0, 0, 1
        zero.pri
        retn
