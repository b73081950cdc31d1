// Difficulty natives: picking by difficulty, the signed byte it is kept in.
#include "natives/tests/Natives6Harness.h"

#include "shell/VoApp.h"

namespace {

using DifficultyNatives = Natives6Harness;

TEST_F(DifficultyNatives, StoredAsSignedByteAndPicksTheArgument)
{
    VoGame& game = *wxGetApp().Game;
    game.Difficulty = 0;
    struct Case {
        int32_t Set;
        int32_t Stored;
    };
    const Case cases[] = {{300, 44}, {200, -56}, {-1, -1}, {2, 2}};
    int32_t previous = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(Invoke("SetDifficulty", Arg(c.Set)), previous) << c.Set;
        EXPECT_EQ(Invoke("GetDifficulty", ""), c.Stored) << c.Set;
        previous = c.Stored;
    }
    EXPECT_EQ(Invoke("UseDValue", "10, 20, 30"), 30);
    EXPECT_EQ(Invoke("UseDFValue", "1.0f, 2.0f, 3.5f"), Bits(3.5f));
    // No argument for the difficulty: 0, never a read past the arguments.
    EXPECT_EQ(Invoke("UseDValue", "10, 20"), 0);
    game.Difficulty = -1;
    EXPECT_EQ(Invoke("UseDValue", "10, 20"), 0);
    game.Difficulty = 0;
    EXPECT_EQ(Invoke("UseDValue", "10, 20, 30"), 10);
    EXPECT_EQ(Invoke("UseDValue", ""), 0);
    EXPECT_EQ(Invoke("IsDebugMode", "1"), 0);
}

} // namespace
