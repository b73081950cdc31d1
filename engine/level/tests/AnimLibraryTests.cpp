/*
 * Tests how animation library files are read and how the cache shares the libraries. Each file
 * test writes its text into the scratch folder through the fixture's Load, which gives a new
 * entity the library of that name. The log checks read the information log the fixture opened. Two
 * layouts are covered: the old numbered-key layout, used when there is no Version key or it is 0,
 * and the grouped layout with one group per sequence and one per frame. In both layouts a frame's
 * shifts are the file's values times the frame's duration.
 */
#include "AnimTestSupport.h"

#include "render/VoRenderImage.h"
#include "testing/VoTestText.h"

#include <fstream>
#include <iterator>


namespace {

// Old layout: each frame line holds image index, duration, shift x, shift y, scale x, scale y,
// rotation, flip x, flip y and an optional mask file, in the order the checks below read them. It
// has no Version key, so loading it logs the old-version line.
const char* const OldLayout =
    "Images=2\n"
    "Image0=Hero\\Walk0.tga\n"
    "Image1=hero//walk1.tga\n"
    "Sequences=2\n"
    "Sequence0_Name=Walk North\n"
    "Sequence0_Type=LOOPED\n"
    "Sequence0_Frames=3\n"
    "Sequence0_Frame0=0, 0.25, 40, 0, 1, 1, 0, 1, 0\n"
    "Sequence0_Frame1=1,0.1\n"
    "Sequence0_Frame2=1, 0.5, 0, -8, 2, 0.5, 45, 0, 1,  Masks\\Walk_mask.tga \n"
    "Sequence1_Name=Stand\n"
    "Sequence1_Type=looped\n"
    "Sequence1_Frames=1\n"
    "Sequence1_Frame0=0,1,0,0,1,1,0,0,0,\n";

// Grouped layout: Version 2, an [Images] group of Image<n> keys, a sequence group with the type
// and hot position, and a <sequence>/Frame<n> group for each frame. The top-level MaskFile gives
// no frame a mask; only Frame0's own empty MaskFile does.
const char* const GroupedLayout =
    "Version=2\n"
    "MaskFile=ignored.tga\n"
    "[Images]\n"
    "Image0=Hero\\Run0.tga\n"
    "Image1=hero\\run1.tga\n"
    "[Run]\n"
    "Type=PINGPONG\n"
    "HotPosX=5\n"
    "HotPosY=-3\n"
    "[Run/Frame0]\n"
    "Image=1\n"
    "Duration=0.5\n"
    "ShiftX=10\n"
    "ShiftY=-2\n"
    "ScaleX=1.5\n"
    "ScaleY=0.5\n"
    "Rotation=90\n"
    "FlipY=1\n"
    "MaskFile=\n"
    "[Run/Frame1]\n"
    "Image=0\n"
    "Duration=0.25\n"
    "ShiftX=0\n"
    "ShiftY=0\n"
    "ScaleX=1\n"
    "ScaleY=1\n"
    "Rotation=0\n";

} // namespace

TEST(AnimNames, ImageNamesArePrefixedLowerCasedAndNormalised)
{
    // Backslashes become slashes, runs of slashes collapse to one, the text is lower-cased and
    // anim/ is put in front; a leading slash is dropped, not doubled.
    EXPECT_EQ(VoAnimImageName(wxS("Hero\\Walk0.TGA")), wxS("anim/hero/walk0.tga"));
    EXPECT_EQ(VoAnimImageName(wxS("a//b\\\\c.tga")), wxS("anim/a/b/c.tga"));
    EXPECT_EQ(VoAnimImageName(wxS("")), wxS("anim/"));
    EXPECT_EQ(VoAnimImageName(wxS("/x.tga")), wxS("anim/x.tga"));
}

TEST(AnimNames, TypeWordsAreExact)
{
    // Only the three upper-case words match; a lower-case word, a leading space or an empty string
    // falls back to AnimSingle.
    EXPECT_EQ(VoAnimSequenceTypeOf(wxS("SINGLE")), AnimSingle);
    EXPECT_EQ(VoAnimSequenceTypeOf(wxS("LOOPED")), AnimLooped);
    EXPECT_EQ(VoAnimSequenceTypeOf(wxS("PINGPONG")), AnimPingPong);
    EXPECT_EQ(VoAnimSequenceTypeOf(wxS("looped")), AnimSingle);
    EXPECT_EQ(VoAnimSequenceTypeOf(wxS(" LOOPED")), AnimSingle);
    EXPECT_EQ(VoAnimSequenceTypeOf(wxS("")), AnimSingle);
}

TEST(AnimSequenceTimes, EndTimesTimesToEndAndTotal)
{
    // Durations 0.1, 0.2 and 0.3: EndTime is the running sum (0.1, 0.3, 0.6). TimeToEnd is the
    // total less the time before the frame, so it includes the frame itself (0.6 - 0.3 = 0.3 for
    // the last).
    VoAnimSequence sequence;
    for (float d : {0.1f, 0.2f, 0.3f}) {
        auto frame = std::make_unique<VoAnimFrame>();
        frame->Duration = d;
        sequence.AddFrame(std::move(frame));
    }
    const float end[] = {0.1f, 0.3f, 0.6f};
    const float toEnd[] = {0.6f, 0.5f, 0.3f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(sequence.Frames[i]->EndTime, end[i]) << i;
        EXPECT_FLOAT_EQ(sequence.Frames[i]->TimeToEnd, toEnd[i]) << i;
    }
    EXPECT_FLOAT_EQ(sequence.TotalDuration, 0.6f);
}

using AnimFile = AnimTest;

TEST_F(AnimFile, OldLayoutFramesAndLogLine)
{
    VoAnimateEntity entity;
    VoAnimLibrary* library = Load(entity, "hero.ani", OldLayout);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(Logged().find(wxS("Anim old version!")), wxString::npos) << Logged();
    ASSERT_EQ(library->Sequences.size(), 2u);

    // Found by its lower-case name although the file writes Walk North; the file gives no hot
    // position, so it stays 0.
    VoAnimSequence* walk = library->Find(wxS("walk north"));
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->Type, AnimLooped);
    EXPECT_EQ(walk->HotPosX, 0.0f);
    ASSERT_EQ(walk->Frames.size(), 3u);

    // The nine fields 0, 0.25, 40, 0, 1, 1, 0, 1, 0.
    const VoAnimFrame& f0 = *walk->Frames[0];
    // Shift x is the third field times the duration: 40 × 0.25 = 10. The eighth field 1 sets
    // FlipX, the ninth 0 leaves FlipY off, and with no tenth field there is no mask.
    EXPECT_FLOAT_EQ(f0.Duration, 0.25f);
    EXPECT_FLOAT_EQ(f0.ShiftX, 10.0f);
    EXPECT_FLOAT_EQ(f0.ShiftY, 0.0f);
    EXPECT_FLOAT_EQ(f0.ScaleX, 1.0f);
    EXPECT_FLOAT_EQ(f0.ScaleY, 1.0f);
    EXPECT_TRUE(f0.FlipX);
    EXPECT_FALSE(f0.FlipY);
    EXPECT_EQ(f0.Mask, nullptr);

    // Only two fields: the missing scale reads as 0.
    const VoAnimFrame& f1 = *walk->Frames[1];
    EXPECT_FLOAT_EQ(f1.Duration, 0.1f);
    EXPECT_EQ(f1.ScaleX, 0.0f);
    EXPECT_EQ(f1.ScaleY, 0.0f);
    EXPECT_EQ(f1.Rotation, 0.0f);
    EXPECT_FALSE(f1.FlipX || f1.FlipY);
    EXPECT_EQ(f1.Mask, nullptr);

    const VoAnimFrame& f2 = *walk->Frames[2];
    // Fields 1, 0.5, 0, -8, 2, 0.5, 45, 0, 1: shift y is -8 × 0.5 = -4 and the ninth field sets
    // FlipY. The end time sums the three durations, 0.25 + 0.1 + 0.5 = 0.85, which is the sequence
    // total.
    EXPECT_FLOAT_EQ(f2.ShiftY, -4.0f);
    EXPECT_FLOAT_EQ(f2.ScaleX, 2.0f);
    EXPECT_FLOAT_EQ(f2.ScaleY, 0.5f);
    EXPECT_FLOAT_EQ(f2.Rotation, 45.0f);
    EXPECT_TRUE(f2.FlipY);
    EXPECT_FLOAT_EQ(f2.EndTime, 0.85f);
    EXPECT_FLOAT_EQ(walk->TotalDuration, 0.85f);

    // "looped" is not a type word; the empty tenth field is no mask.
    VoAnimSequence* stand = library->Find(wxS("stand"));
    ASSERT_NE(stand, nullptr);
    EXPECT_EQ(stand->Type, AnimSingle);
    EXPECT_EQ(stand->Frames[0]->Mask, nullptr);
}

TEST_F(AnimFile, GroupedLayout)
{
    VoAnimateEntity entity;
    VoAnimLibrary* library = Load(entity, "run.ani", GroupedLayout);
    ASSERT_NE(library, nullptr);
    // A Version key selects the grouped layout, so no old-version line is logged.
    EXPECT_EQ(Logged().find(wxS("Anim old version!")), wxString::npos);
    ASSERT_EQ(library->Sequences.size(), 1u);
    VoAnimSequence* run = library->Find(wxS("run"));
    ASSERT_NE(run, nullptr);
    // The sequence group's HotPosX and HotPosY are kept as written, unscaled, while Frame0's
    // ShiftX 10 and ShiftY -2 are scaled by its 0.5 duration to 5 and -1. Frame1 ends at 0.5 +
    // 0.25 = 0.75, and its time to end is its own 0.25.
    EXPECT_EQ(run->Type, AnimPingPong);
    EXPECT_EQ(run->HotPosX, 5.0f);
    EXPECT_EQ(run->HotPosY, -3.0f);
    ASSERT_EQ(run->Frames.size(), 2u);
    const VoAnimFrame& f0 = *run->Frames[0];
    EXPECT_FLOAT_EQ(f0.Duration, 0.5f);
    EXPECT_FLOAT_EQ(f0.ShiftX, 5.0f);
    EXPECT_FLOAT_EQ(f0.ShiftY, -1.0f);
    EXPECT_FLOAT_EQ(f0.ScaleX, 1.5f);
    EXPECT_FLOAT_EQ(f0.ScaleY, 0.5f);
    EXPECT_FLOAT_EQ(f0.Rotation, 90.0f);
    EXPECT_FALSE(f0.FlipX);
    EXPECT_TRUE(f0.FlipY);
    EXPECT_FLOAT_EQ(run->Frames[1]->EndTime, 0.75f);
    EXPECT_FLOAT_EQ(run->Frames[1]->TimeToEnd, 0.25f);
    EXPECT_FLOAT_EQ(run->TotalDuration, 0.75f);
}

TEST_F(AnimFile, FrameImagesComeFromTheLevelByTheirNames)
{
    // The level's image of each name; the names are prefixed, lower-cased
    // and have their slashes normalised.
    VoAnimateEntity entity;
    VoAnimLibrary* library = Load(entity, "run.ani", GroupedLayout);
    ASSERT_NE(library, nullptr);
    const VoAnimSequence* run = library->Find(wxS("run"));
    VoRenderImage* image = run->Frames[0]->Image;
    ASSERT_NE(image, nullptr);
    // Frame0 has Image=1, so it shows the second list entry, hero\run1.tga; Frame1 has Image=0 and
    // shows the first.
    EXPECT_EQ(image->Name, wxS("anim/hero/run1.tga"));
    EXPECT_EQ(run->Frames[1]->Image->Name, wxS("anim/hero/run0.tga"));
    // An empty "MaskFile" names the image "anim/", which loads nothing.
    ASSERT_NE(run->Frames[0]->Mask, nullptr);
    EXPECT_EQ(run->Frames[0]->Mask->Name, wxS("anim/"));
    EXPECT_EQ(run->Frames[1]->Mask, nullptr);
}

TEST_F(AnimFile, VersionZeroIsTheOldLayout)
{
    VoAnimateEntity entity;
    VoAnimLibrary* library = Load(entity, "v0.ani",
                                  "Version=0\nImages=0\nSequences=1\nSequence0_Name=A\n"
                                  "Sequence0_Type=SINGLE\nSequence0_Frames=1\n"
                                  "Sequence0_Frame0=0,0.5\n");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(Logged().find(wxS("Anim old version!")), wxString::npos);
    ASSERT_NE(library->Find(wxS("a")), nullptr);
}

TEST_F(AnimFile, GroupNamesAndDuplicates)
{
    // Only "Images" exactly is the image list; a later duplicate name
    // replaces an earlier sequence.
    VoAnimateEntity entity;
    // A lower-case [images] group is read as a sequence named images, not as the list. Jump's
    // frame has no Image key and the sequence is still made.
    VoAnimLibrary* library = Load(entity, "groups.ani",
                                  "Version=1\n"
                                  "[images]\nType=LOOPED\n"
                                  "[images/Frame0]\nImage=0\nDuration=1\n"
                                  "[Jump]\nType=SINGLE\n[Jump/Frame0]\nDuration=1\n");
    ASSERT_NE(library, nullptr);
    VoAnimSequence* images = library->Find(wxS("images"));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->Type, AnimLooped);
    ASSERT_NE(library->Find(wxS("jump")), nullptr);

    VoAnimateEntity other;
    // Walk and WALK are one name once lower-cased. One entry remains: the later LOOPED one with
    // two frames.
    library = Load(other, "dup.ani",
                   "Sequences=2\n"
                   "Sequence0_Name=Walk\nSequence0_Type=SINGLE\nSequence0_Frames=1\n"
                   "Sequence0_Frame0=0,1\n"
                   "Sequence1_Name=WALK\nSequence1_Type=LOOPED\nSequence1_Frames=2\n"
                   "Sequence1_Frame0=0,1\nSequence1_Frame1=0,1\n");
    ASSERT_EQ(library->Sequences.size(), 1u);
    EXPECT_EQ(library->Find(wxS("walk"))->Type, AnimLooped);
    EXPECT_EQ(library->Find(wxS("walk"))->Frames.size(), 2u);
}

TEST_F(AnimFile, BadDataIsLoggedAndNeverHangs)
{
    // Each case gives a file, an upper bound on the sequences kept and, when not null, the message
    // that must follow the file-name prefix in the log.
    struct Case {
        const char* name;
        const char* text;
        size_t sequences;
        const char* logged;
    } cases[] = {
        {"negative counts", "Images=-3\nSequences=-1\n", 0, "Images = -3 does not fit the file"},
        {"huge counts", "Images=2000000000\nSequences=2000000000\n", 2,
         "Sequences = 2000000000 does not fit the file"},
        {"image index outside the list",
         "Images=1\nImage0=a.tga\nSequences=1\nSequence0_Name=s\nSequence0_Frames=1\n"
         "Sequence0_Frame0=7,0.5\n",
         1, "Sequence0_Frame0: image 7 is not in the image list"},
        {"negative frame count",
         "Sequences=1\nSequence0_Name=s\nSequence0_Frames=-5\n", 1,
         "Sequence0_Frames = -5 does not fit the file"},
        {"negative duration",
         "Version=3\n[Images]\nImage0=a.tga\n[S]\n[S/Frame0]\nImage=0\nDuration=-1\n", 1,
         "S/Frame0: negative duration"},
        {"frames not numbered from 0",
         "Version=3\n[S]\n[S/Frame1]\nDuration=1\n", 1, "S/Frame0 is missing"},
        {"not text at all", "\x01\x02\xff\xfe garbage = = [\n[[[", 0, nullptr},
    };
    for (const Case& c : cases) {
        AnimLibraryCache.clear();
        VoAnimateEntity entity;
        // A loop that never ends shows up as the test's time-out.
        const std::string file = std::string("bad") + c.name + ".ani";
        VoAnimLibrary* library = Load(entity, file, c.text);
        ASSERT_NE(library, nullptr) << c.name;
        EXPECT_LE(library->Sequences.size(), c.sequences) << c.name;
        if (c.logged) {
            // Messages are logged as "Animation file <name>: <message>", e.g. "Animation file
            // badnegative counts.ani: Images = -3 does not fit the file".
            const std::string line = "Animation file " + file + ": " + c.logged;
            EXPECT_NE(Logged().find(wxString::FromUTF8(line)), wxString::npos)
                << c.name << "\n" << Logged();
        }
    }
}

TEST_F(AnimFile, AFileDamagedAllThroughNamesItsFirstFaultsAndCountsTheRest)
{
    // Twenty frames without a duration: eight are named, the twelve others
    // counted, so a damaged file cannot flood the log.
    std::string text = "Version=1\n[Images]\nImage0=a.tga\n[Walk]\nType=LOOPED\n";
    // Each of the twenty frame groups has an Image key but no Duration, so each frame is one
    // fault; all 20 frames are still kept.
    for (int i = 0; i < 20; ++i)
        text += "[Walk/Frame" + std::to_string(i) + "]\nImage=0\n";
    VoAnimateEntity entity;
    VoAnimLibrary* library = Load(entity, "many.ani", text);
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library->Find(wxS("walk")), nullptr);
    EXPECT_EQ(library->Find(wxS("walk"))->Frames.size(), 20u);
    const wxString log = Logged();
    size_t lines = 0;
    // Counts the quoted line openings by searching again one character past each hit. Eight named
    // faults (Frame0 to Frame7) and one summary line give 9, and the summary counts the rest, 20 -
    // 8 = 12.
    for (size_t at = log.find(wxS("\"Animation file many.ani: ")); at != wxString::npos;
         at = log.find(wxS("\"Animation file many.ani: "), at + 1))
        ++lines;
    EXPECT_EQ(lines, 9u) << log;
    EXPECT_NE(log.find(wxS("\"Animation file many.ani: Walk/Frame7: no duration\"")), wxString::npos) << log;
    EXPECT_EQ(log.find(wxS("Walk/Frame8")), wxString::npos) << log;
    EXPECT_NE(log.find(wxS("\"Animation file many.ani: 12 more faults like these\"")), wxString::npos) << log;
}

TEST_F(AnimFile, EveryTextEncodingReadsAlikeAndKeepsBackslashes)
{
    // Every encoding of the same two texts must give the same sequences and image names. Backslash
    // paths must still split into slashes, and the mask path with a trailing space still ends as
    // anim/masks/walk_mask.tga.
    for (VoTextEncoding encoding : VoTextEncodings) {
        SCOPED_TRACE(VoTextEncodingName(encoding));
        // The cache holds one library per name, so without clearing it run.ani and walk.ani would
        // come from the first encoding's reading.
        AnimLibraryCache.clear();
        VoAnimateEntity grouped;
        VoAnimLibrary* library =
            Load(grouped, "run.ani", VoEncodeText(GroupedLayout, encoding));
        ASSERT_NE(library, nullptr);
        const VoAnimSequence* run = library->Find(wxS("run"));
        ASSERT_NE(run, nullptr);
        ASSERT_EQ(run->Frames.size(), 2u);
        EXPECT_EQ(run->Type, AnimPingPong);
        ASSERT_NE(run->Frames[0]->Image, nullptr);
        EXPECT_EQ(run->Frames[0]->Image->Name, wxS("anim/hero/run1.tga"));

        VoAnimateEntity old;
        library = Load(old, "walk.ani", VoEncodeText(OldLayout, encoding));
        ASSERT_NE(library, nullptr);
        const VoAnimSequence* walk = library->Find(wxS("walk north"));
        ASSERT_NE(walk, nullptr);
        ASSERT_EQ(walk->Frames.size(), 3u);
        ASSERT_NE(walk->Frames[0]->Image, nullptr);
        EXPECT_EQ(walk->Frames[0]->Image->Name, wxS("anim/hero/walk0.tga"));
        ASSERT_NE(walk->Frames[2]->Mask, nullptr);
        EXPECT_EQ(walk->Frames[2]->Mask->Name, wxS("anim/masks/walk_mask.tga"));
    }
}

TEST_F(AnimFile, RepeatedGroupsAndEmptyKeysReadWithoutComplaint)
{
    for (const char* name : {"ini-duplicate-group.ani", "ini-empty-key.ani"}) {
        // The fixtures come from the shared directory; an empty read means a missing or empty file
        // and fails the case.
        std::ifstream file(VoSharedDir() + "/fixtures/hostile/" + name, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(text.empty()) << name;
        VoAnimateEntity entity;
        VoAnimLibrary* library = Load(entity, name, text);
        ASSERT_NE(library, nullptr) << name;
        EXPECT_TRUE(library->Sequences.empty()) << name; // no "Sequences" key
    }

    // A sequence group written twice is one sequence with the entries of
    // both; a nameless entry in the image list still counts as one.
    VoAnimateEntity entity;
    // The [Images] group holds Image0 and an entry with an empty key, so index 1 is accepted. The
    // frame's image is the one named anim/, the prefix of an empty name. The second [Walk] group
    // adds HotPosX, and the type set by the first group stays.
    VoAnimLibrary* library = Load(entity, "twice.ani",
                                  "Version=1\n"
                                  "[Images]\nImage0=a.tga\n=b.tga\n"
                                  "[Walk]\nType=LOOPED\n[Walk/Frame0]\nImage=1\nDuration=1\n"
                                  "[Walk]\nHotPosX=4\n");
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->Sequences.size(), 1u);
    const VoAnimSequence* walk = library->Find(wxS("walk"));
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->Type, AnimLooped);
    EXPECT_EQ(walk->HotPosX, 4.0f);
    ASSERT_EQ(walk->Frames.size(), 1u);
    ASSERT_NE(walk->Frames[0]->Image, nullptr);
    EXPECT_EQ(walk->Frames[0]->Image->Name, wxS("anim/"));
}

using AnimCache = AnimTest;

TEST_F(AnimCache, OneLibraryPerNameAsGiven)
{
    // This first library is read from the file and cached under the exact string anim/hero.ani.
    dir->Write("anim/hero.ani", OldLayout);
    VoAnimateEntity a, b, c;
    a.AddAnimLibrary(wxS("anim/hero.ani"), false);
    ASSERT_NE(a.Library, nullptr);
    // The file has left the file cache; a changed file is not read again.
    dir->Write("anim/hero.ani", "Sequences=0\n");
    b.AddAnimLibrary(wxS("anim/hero.ani"), false);
    EXPECT_EQ(b.Library, a.Library);
    EXPECT_EQ(b.Library->Sequences.size(), 2u);
    EXPECT_EQ(AnimLibraryCache.size(), 1u);

    // Another spelling of the same file is another library.
    c.AddAnimLibrary(wxS("Anim\\Hero.ani"), false);
    ASSERT_NE(c.Library, nullptr);
    EXPECT_NE(c.Library, a.Library);
    EXPECT_EQ(AnimLibraryCache.size(), 2u);
    EXPECT_EQ(c.LibraryName, wxS("Anim\\Hero.ani"));

    // Clearing deletes every library.
    AnimLibraryCache.clear();
    VoAnimateEntity d;
    // After clearing, the same name reads the file again and now gets its Sequences=0 text.
    d.AddAnimLibrary(wxS("anim/hero.ani"), false);
    ASSERT_NE(d.Library, nullptr);
    EXPECT_TRUE(d.Library->Sequences.empty());
}

TEST_F(AnimCache, SameLibraryKeepsSequenceAndMissingFileChangesNothing)
{
    VoAnimateEntity entity;
    // The entity is halfway through the first 0.25 s frame of walk north when the library is added
    // again under the same name.
    Load(entity, "hero.ani", OldLayout);
    ASSERT_TRUE(entity.SetSequence(wxS("walk north")));
    entity.Update(0.125f);
    VoAnimSequence* sequence = entity.Sequence;
    const float shift = entity.ShiftX;
    const unsigned index = entity.FrameIndex;

    // The same name finds the entity's own library, so sequence, shift and frame index stay as
    // they were.
    entity.AddAnimLibrary(wxS("hero.ani"), false);
    EXPECT_EQ(entity.Sequence, sequence);
    EXPECT_EQ(entity.ShiftX, shift);
    EXPECT_EQ(entity.FrameIndex, index);
    EXPECT_EQ(entity.ShownFrame().Duration, 0.25f);

    VoAnimLibrary* library = entity.Library;
    // A file that cannot be read leaves library, sequence and name alone and puts nothing in the
    // cache.
    entity.AddAnimLibrary(wxS("missing.ani"), false);
    EXPECT_EQ(entity.Library, library);
    EXPECT_EQ(entity.Sequence, sequence);
    EXPECT_EQ(entity.LibraryName, wxS("hero.ani"));
    EXPECT_EQ(AnimLibraryCache.count(wxS("missing.ani")), 0u);

    // Another cached library: the frame is reset and no sequence runs.
    VoAnimateEntity other;
    Load(other, "run.ani", GroupedLayout);
    entity.AddAnimLibrary(wxS("run.ani"), false);
    EXPECT_EQ(entity.Library, other.Library);
    EXPECT_EQ(entity.Sequence, nullptr);
    // The shown frame is then a default frame, with duration 0 and scale 1.
    EXPECT_EQ(entity.ShownFrame().Duration, 0.0f);
    EXPECT_EQ(entity.ShownFrame().ScaleX, 1.0f);

    // An empty name does nothing.
    entity.AddAnimLibrary(wxString(), false);
    EXPECT_EQ(entity.LibraryName, wxS("run.ani"));
}
