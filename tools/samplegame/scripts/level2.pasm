; The second level's script: it names no next level and sets a time-out
; of three seconds with a one-second fade-out, after which the game ends.
.stack 512

.public main

main:   proc
        invoke SetFadeinTime 1000
        invoke SetTimeOutTime 3000
        invoke SetFadeoutTime 1000
        invoke GetEntity "hero"
        invoke SetActCameraEntity pri, 0, 0
        zero.pri
        retn
