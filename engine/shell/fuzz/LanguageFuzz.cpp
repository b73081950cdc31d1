// A language file: its index and texts, then every text with its tags
// expanded.
#include "shell/VoTextServer.h"
#include "testing/VoFuzzSupport.h"

#include "shell/VoApp.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoFuzzWriteFile("english/language.dat", data, size);
    VoTextServer texts;
    texts.Load(wxS("english"));
    for (const auto& [key, item] : texts.Items) {
        texts.ReplaceTags(item->Tag);
        texts.ReplaceTags(item->Text);
    }
    wxGetApp().ClearFileCache();
    return 0;
}
