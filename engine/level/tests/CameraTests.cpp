#include "EntityTestSupport.h"

#include "entities/VoCamera.h"

TEST_F(EntityTest, FreeCameraPositionAndOffsets)
{
    VoCamera c;
    c.SetX(10);
    c.SetY(20);
    c.SetOffsetX(5);
    EXPECT_EQ(c.GetX(), 15);
    EXPECT_EQ(c.GetY(), 20);
    c.SetX(100);
    EXPECT_EQ(c.GetX(), 100);
    EXPECT_EQ(c.OffsetX, 0);
    c.MoveX(3);
    c.MoveY(-4);
    c.MoveZ(2);
    EXPECT_EQ(c.GetX(), 103);
    EXPECT_EQ(c.GetY(), 16);
    EXPECT_EQ(c.GetZ(), 2);
}

TEST_F(EntityTest, CameraFollowsEntityWithOffset)
{
    VoEntity e;
    e.SetX(300);
    e.SetY(200);
    e.SetZ(7);
    VoCamera c;
    c.SetX(1);
    c.SetZ(1);
    c.SetEntity(&e);
    c.SetOffsetX(0);
    c.SetOffsetY(-50);
    c.SetOffsetY(-50);
    EXPECT_EQ(c.GetX(), 300);
    EXPECT_EQ(c.GetY(), 150);
    EXPECT_EQ(c.GetZ(), 7); // no offset on z
    e.SetX(310);
    EXPECT_EQ(c.GetX(), 310);

    // Own setters do nothing while following; moves only while the level
    // does not run.
    c.SetX(5);
    c.SetZ(5);
    EXPECT_EQ(c.GetX(), 310);
    level->Running = 1;
    c.MoveX(40);
    EXPECT_EQ(c.GetX(), 310);
    level->Running = 0;
    c.MoveX(40);
    EXPECT_EQ(c.GetX(), 350);

    // Setting the same entity again resets displacement and offsets.
    c.SetEntity(&e);
    EXPECT_EQ(c.GetX(), 310);
    EXPECT_EQ(c.GetY(), 200);

    // Detaching leaves the free camera on the entity's position.
    c.SetOffsetY(-50);
    c.SetEntity(nullptr);
    EXPECT_EQ(c.GetX(), 310);
    EXPECT_EQ(c.GetY(), 200);
    EXPECT_EQ(c.GetZ(), 7);
    EXPECT_EQ(c.OffsetY, 0);
}

TEST_F(EntityTest, DeletedFollowedEntityDetachesTheGameCamera)
{
    VoGame* game = VoCurrentGame();
    VoCamera& camera = *game->ActCamera;
    {
        VoEntity e;
        e.SetX(40);
        e.SetY(60);
        camera.SetEntity(&e);
        camera.SetOffsetX(5);
        EXPECT_EQ(camera.GetX(), 45);
    }
    EXPECT_EQ(camera.Entity, nullptr);
    EXPECT_EQ(camera.GetX(), 40);
    EXPECT_EQ(camera.GetY(), 60);
}
