#include "script/VoObjectHandles.h"
#include "script/VoScript.h"

#include <gtest/gtest.h>
#include <wx/object.h>

TEST(ObjectHandles, StaleAndForgedHandlesFindNothing)
{
    EXPECT_EQ(VoObjectHandles::Acquire(nullptr), 0);
    EXPECT_EQ(VoObjectHandles::Find(0), nullptr);

    auto* a = new wxObject;
    int32_t ha = VoObjectHandles::Acquire(a);
    EXPECT_GT(ha, 0);
    EXPECT_EQ(VoObjectHandles::Acquire(a), ha); // one handle per object
    EXPECT_EQ(VoObjectHandles::Find(ha), a);

    VoObjectHandles::Release(a);
    delete a;
    EXPECT_EQ(VoObjectHandles::Find(ha), nullptr);

    // The slot is used again with a new reuse count: the old handle stays
    // dead.
    auto* b = new wxObject;
    int32_t hb = VoObjectHandles::Acquire(b);
    EXPECT_NE(hb, ha);
    EXPECT_EQ(VoObjectHandles::Find(ha), nullptr);
    EXPECT_EQ(VoObjectHandles::Find(hb), b);
    for (int32_t forged : {-1, 1 << 19, 0x7FFFFFFF, hb + 1})
        EXPECT_EQ(VoObjectHandles::Find(forged), nullptr) << forged;
    VoObjectHandles::Release(b);
    VoObjectHandles::Release(b); // a second release does nothing
    delete b;
}

TEST(Script, MissingFileLoadsNothingAndDispatchAnswersZero)
{
    VoScript script;
    EXPECT_EQ(script.GetOwner(), nullptr);
    EXPECT_EQ(script.LoadScript(wxT("scripts/none.amx")), 19);
    EXPECT_FALSE(script.IsLoaded());
    wxObject owner;
    script.SetOwner(&owner);
    EXPECT_EQ(script.GetOwner(), &owner);
    EXPECT_EQ(VoScript::DispatchEvent(7, 0, 0, 0, 0, 0, 0, -1, -1), 0);
}
