#pragma once
// 2D and 3D sound: samples by name, bank samples, channels, the listener.

class VoSoundSystem {
public:
    VoSoundSystem();
    virtual ~VoSoundSystem();
};
