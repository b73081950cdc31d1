#include "script/VoObjectHandles.h"
#include "script/VoScript.h"

#include <gtest/gtest.h>
#include <wx/object.h>

#include <memory>
#include <unordered_set>
#include <vector>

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
    for (int32_t forged : {-1, 1, 1 << 19, 0x7FFFFFFF, hb + 1, int32_t(0xC0000001)})
        EXPECT_EQ(VoObjectHandles::Find(forged), nullptr) << forged;
    VoObjectHandles::Release(b);
    VoObjectHandles::Release(b); // a second release does nothing
    delete b;
}

// A kept handle answers as the table does: after its object's handle was
// retired, for another object, and for a copy of its holder.
TEST(ObjectHandles, CachedHandleFollowsTheTable)
{
    auto a = std::make_unique<wxObject>();
    auto b = std::make_unique<wxObject>();
    VoObjectHandles::Cached cached;
    EXPECT_EQ(cached.Acquire(nullptr), 0);
    const int32_t ha = cached.Acquire(a.get());
    EXPECT_EQ(ha, VoObjectHandles::Acquire(a.get()));
    EXPECT_EQ(cached.Acquire(a.get()), ha);

    // Another object's release leaves the kept handle as it was.
    const int32_t hb = VoObjectHandles::Acquire(b.get());
    VoObjectHandles::Release(b.get());
    EXPECT_EQ(cached.Acquire(a.get()), ha);

    // The holder's own object released: the next use makes the new handle.
    VoObjectHandles::Release(a.get());
    const int32_t renewed = cached.Acquire(a.get());
    EXPECT_NE(renewed, ha);
    EXPECT_EQ(renewed, VoObjectHandles::Acquire(a.get()));
    EXPECT_EQ(VoObjectHandles::Find(renewed), a.get());

    // A copy asked for another object answers for that object.
    VoObjectHandles::Cached copy = cached;
    const int32_t hb2 = copy.Acquire(b.get());
    EXPECT_NE(hb2, hb);
    EXPECT_EQ(VoObjectHandles::Find(hb2), b.get());
    EXPECT_EQ(cached.Acquire(a.get()), renewed);
    VoObjectHandles::Release(a.get());
    VoObjectHandles::Release(b.get());
}

TEST(ObjectHandles, NeverSmallAndNeverBackAfterManyCycles)
{
    // One object made and retired over and over: every handle is a positive
    // cell far above identifier range, no handle comes back, and the first
    // one stays dead however often its place is taken again.
    auto* first = new wxObject;
    const int32_t firstHandle = VoObjectHandles::Acquire(first);
    VoObjectHandles::Release(first);
    delete first;
    std::unordered_set<int32_t> seen{firstHandle};
    constexpr int Cycles = (1 << 20) + 4096;
    int small = 0, repeated = 0;
    for (int i = 0; i < Cycles; ++i) {
        wxObject object;
        const int32_t h = VoObjectHandles::Acquire(&object);
        small += h < (1 << 30);
        repeated += !seen.insert(h).second;
        if (VoObjectHandles::Find(firstHandle))
            FAIL() << "the first handle came back after " << i << " cycles";
        VoObjectHandles::Release(&object);
    }
    EXPECT_EQ(small, 0);
    EXPECT_EQ(repeated, 0);
}

TEST(ObjectHandles, IdentifierSizedNumbersFindNothingWhileObjectsLive)
{
    std::vector<std::unique_ptr<wxObject>> objects;
    for (int i = 0; i < 64; ++i) {
        objects.push_back(std::make_unique<wxObject>());
        VoObjectHandles::Acquire(objects.back().get());
    }
    for (int32_t id = 1; id <= 100000; ++id)
        ASSERT_EQ(VoObjectHandles::Find(id), nullptr) << id;
    for (auto& object : objects)
        VoObjectHandles::Release(object.get());
}

TEST(ObjectHandles, WrapSkipsHandlesStillLive)
{
    wxObject old, fresh, next;
    VoObjectHandles::SetNextSerialForTest(5);
    const int32_t oldHandle = VoObjectHandles::Acquire(&old);
    EXPECT_EQ(oldHandle, (1 << 30) | 5);
    // The serial goes round and meets the value of a handle still live.
    VoObjectHandles::SetNextSerialForTest((1u << 30) - 1);
    const int32_t last = VoObjectHandles::Acquire(&fresh);
    EXPECT_EQ(last, 0x7FFFFFFF);
    VoObjectHandles::SetNextSerialForTest(5);
    const int32_t wrapped = VoObjectHandles::Acquire(&next);
    EXPECT_EQ(wrapped, (1 << 30) | 6);
    EXPECT_EQ(VoObjectHandles::Find(oldHandle), &old);
    EXPECT_EQ(VoObjectHandles::Find(wrapped), &next);
    for (wxObject* o : {&old, &fresh, &next})
        VoObjectHandles::Release(o);
}

// Handles whose serials lie a power of two apart, looked up in turn, each
// answer its own object; a retired one finds nothing while the other still
// finds its object, and the object's next handle is a new one.
TEST(ObjectHandles, HandlesAPowerOfTwoApartAnswerApart)
{
    for (uint32_t step : {1u, 1u << 10, 1u << 14, 1u << 16, 1u << 20}) {
        SCOPED_TRACE(step);
        wxObject a, b;
        VoObjectHandles::SetNextSerialForTest(1000);
        const int32_t ha = VoObjectHandles::Acquire(&a);
        VoObjectHandles::SetNextSerialForTest(1000 + step);
        const int32_t hb = VoObjectHandles::Acquire(&b);
        ASSERT_EQ(uint32_t(hb - ha), step);
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(VoObjectHandles::Find(ha), &a);
            EXPECT_EQ(VoObjectHandles::Find(hb), &b);
            EXPECT_EQ(VoObjectHandles::Acquire(&a), ha);
            EXPECT_EQ(VoObjectHandles::Acquire(&b), hb);
        }
        VoObjectHandles::Release(&a);
        EXPECT_EQ(VoObjectHandles::Find(ha), nullptr);
        EXPECT_EQ(VoObjectHandles::Find(hb), &b);
        EXPECT_EQ(VoObjectHandles::Acquire(&b), hb);
        const int32_t renewed = VoObjectHandles::Acquire(&a);
        EXPECT_NE(renewed, ha);
        EXPECT_EQ(VoObjectHandles::Find(renewed), &a);
        EXPECT_EQ(VoObjectHandles::Find(ha), nullptr);
        VoObjectHandles::Release(&a);
        VoObjectHandles::Release(&b);
        EXPECT_EQ(VoObjectHandles::Find(hb), nullptr);
    }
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
