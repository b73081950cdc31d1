#pragma once
// A compiled script image as every script loaded from the same bytes shares
// it: the bytes, a machine prepared on them with the engine's natives bound
// (it never runs: each script's machine is cloned from it, sharing its code
// and tables), the public functions by name and what each native may change.
// The programs of the scripts loaded are found again by their bytes alone.

#include "shell/VoStrings.h"

#include <amx.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// A native of an image as the program bound it: the function (null when
// none is, or when only the machine's own tables can tell: a name cut to
// the machine's limit), and whether a call may change what an entity's
// step reads (see VoFindNativeBinding).
struct VoScriptBoundNative {
    AMX_NATIVE Function = nullptr;
    bool MayChange = true;
};

class VoScriptProgram {
public:
    // Takes the image's bytes (allocated with VoMalloc).
    VoScriptProgram(unsigned char* bytes, size_t size);
    ~VoScriptProgram();
    VoScriptProgram(const VoScriptProgram&) = delete;
    VoScriptProgram& operator=(const VoScriptProgram&) = delete;

    // Prepares the machine on the bytes and binds the engine's natives to
    // it; answers amx_Init's error (nothing else is done then).
    int Prepare(AMX_CALLBACK callback);
    // Makes `amx` (zeroed but for its user data and debug hook) a machine
    // of this program with the natives bound here; answers amx_Clone's error.
    int Clone(AMX* amx);

    const unsigned char* Bytes() const { return m_bytes.get(); }
    size_t Size() const { return m_size; }
    // What registering the natives answered: 19 when one stays unbound.
    int BindError() const { return m_bindError; }
    // The native table's generation the natives were bound in.
    uint64_t NativeGeneration() const { return m_nativeGeneration; }
    // The public function's index by name (exact, case-sensitive).
    const std::unordered_map<wxString, int32_t, VoNameHash, VoNameEqual>& Publics() const { return m_publics; }
    // Per native of the image: its binding.
    const std::vector<VoScriptBoundNative>& Natives() const { return m_natives; }
    // The natives of the image that no table binds, by name, in the
    // image's order (the machine then refuses every run of the script).
    const std::vector<wxString>& UnboundNatives() const { return m_unbound; }

private:
    struct Free {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char, Free> m_bytes;
    size_t m_size = 0;
    AMX m_amx{};
    bool m_prepared = false;
    int m_bindError = 0;
    uint64_t m_nativeGeneration = 0;
    std::unordered_map<wxString, int32_t, VoNameHash, VoNameEqual> m_publics;
    std::vector<VoScriptBoundNative> m_natives;
    std::vector<wxString> m_unbound;
};

// The programs of the scripts loaded, by their bytes. It holds none of them
// alive: a program lives as long as a script uses it.
class VoScriptPrograms {
public:
    // The live program of exactly these bytes whose natives were bound in
    // the native table as it is now, or null.
    std::shared_ptr<VoScriptProgram> Find(const unsigned char* bytes, size_t size) const;
    void Add(const std::shared_ptr<VoScriptProgram>& program);

private:
    std::unordered_multimap<size_t, std::weak_ptr<VoScriptProgram>> m_byBytes;
    size_t m_sweepAt = 16;
};
