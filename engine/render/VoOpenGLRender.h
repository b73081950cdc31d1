#pragma once
// The single renderer: every drawing call and texture upload goes through it
// on the GUI thread.

class VoOpenGLRender {
public:
    VoOpenGLRender();
    virtual ~VoOpenGLRender();
};
