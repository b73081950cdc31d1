// The prepared image that the scripts loaded from the same bytes share, and
// the programs of the scripts loaded, found by their bytes.
#include "script/VoScriptProgram.h"

#include "script/VoScriptNatives.h"
#include "shell/VoMemory.h"

#include <algorithm>
#include <cstring>

namespace {

// The key of an image: its size and its first bytes (the header, whose
// fields place every section, and the start of the tables). Images whose
// keys match are compared whole.
size_t KeyOfBytes(const unsigned char* bytes, size_t size)
{
    const size_t count = std::min<size_t>(size, 96);
    uint64_t key = 0xcbf29ce484222325u ^ size;
    size_t i = 0;
    // Eight bytes at a time, the rest one by one.
    for (; i + 8 <= count; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        key = (key ^ word) * 0x9E3779B97F4A7C15u;
        key ^= key >> 29;
    }
    for (; i < count; ++i)
        key = (key ^ bytes[i]) * 0x100000001b3u;
    return size_t(key);
}

} // namespace

void VoScriptProgram::Free::operator()(unsigned char* p) const
{
    VoFree(p);
}

VoScriptProgram::VoScriptProgram(unsigned char* bytes, size_t size) : m_bytes(bytes), m_size(size) {}

VoScriptProgram::~VoScriptProgram()
{
    if (m_prepared)
        amx_Cleanup(&m_amx);
}

int VoScriptProgram::Prepare(AMX_CALLBACK callback)
{
    const int error = amx_Init(&m_amx, m_bytes.get());
    if (error != AMX_ERR_NONE)
        return error;
    m_prepared = true;
    amx_SetCallback(&m_amx, callback);

    // Each native the image names is looked up once in the four tables
    // together (the float, string and core natives, then the engine's),
    // which binds exactly what registering the tables one after the other
    // binds, and answers as the last of those registrations does.
    int count = 0;
    amx_NumNatives(&m_amx, &count);
    m_natives.assign(size_t(std::max(count, 0)), VoScriptBoundNative{});
    std::vector<AMX_NATIVE_INFO> rows;
    rows.reserve(size_t(std::max(count, 0)));
    char name[sNAMEMAX + 1];
    bool cutShort = false;
    for (int index = 0; index < count; ++index) {
        if (amx_GetNative(&m_amx, index, name) != AMX_ERR_NONE)
            continue;
        const VoNativeBinding binding = VoFindNativeBinding(name);
        if (binding.Row.func)
            rows.push_back(binding.Row);
        // A name as long as the machine hands out may be longer in the
        // image: only the tables themselves can bind it.
        const bool whole = std::strlen(name) < sNAMEMAX;
        cutShort = cutShort || !whole;
        m_natives[size_t(index)] = {whole ? binding.Row.func : nullptr, !binding.LeavesSteps};
    }
    if (cutShort) {
        amx_Register(&m_amx, amx_FloatNatives(), -1);
        amx_Register(&m_amx, amx_StringNatives(), -1);
        amx_Register(&m_amx, amx_CoreNatives(), -1);
        m_bindError = amx_Register(&m_amx, VoScriptNatives(), -1);
    } else {
        m_bindError = amx_Register(&m_amx, rows.data(), int(rows.size()));
    }
    // What stays unbound the machine alone tells for sure (a name cut to
    // its limit included).
    for (int index = 0; m_bindError != AMX_ERR_NONE && index < count; ++index) {
        if (amx_NativeBound(&m_amx, index) != AMX_ERR_NONE && amx_GetNative(&m_amx, index, name) == AMX_ERR_NONE)
            m_unbound.push_back(VoFromUtf8(name, std::strlen(name)));
    }
    // Read after the look-ups: the first of them registers the engine's
    // natives.
    m_nativeGeneration = VoNativeTableGeneration();

    int publics = 0;
    amx_NumPublics(&m_amx, &publics);
    for (int index = publics - 1; index >= 0; --index) {
        if (amx_GetPublic(&m_amx, index, name) == AMX_ERR_NONE)
            m_publics[VoFromUtf8(name, std::strlen(name))] = index;
    }
    return AMX_ERR_NONE;
}

int VoScriptProgram::Clone(AMX* amx)
{
    return amx_Clone(amx, &m_amx);
}

std::shared_ptr<VoScriptProgram> VoScriptPrograms::Find(const unsigned char* bytes, size_t size) const
{
    const uint64_t generation = VoNativeTableGeneration();
    auto [it, end] = m_byBytes.equal_range(KeyOfBytes(bytes, size));
    for (; it != end; ++it) {
        std::shared_ptr<VoScriptProgram> program = it->second.lock();
        if (program && program->Size() == size && program->NativeGeneration() == generation &&
            std::memcmp(program->Bytes(), bytes, size) == 0)
            return program;
    }
    return nullptr;
}

void VoScriptPrograms::Add(const std::shared_ptr<VoScriptProgram>& program)
{
    if (m_byBytes.size() >= m_sweepAt) {
        std::erase_if(m_byBytes, [](const auto& entry) { return entry.second.expired(); });
        m_sweepAt = std::max<size_t>(16, 2 * m_byBytes.size());
    }
    m_byBytes.emplace(KeyOfBytes(program->Bytes(), program->Size()), program);
}
