// Entities read from a level file take a Cal3D model instance of their
// image's core model, so they are drawn as models from the first frame.
#include "LevelTestSupport.h"
#include "ModelTestSupport.h"
#include "SceneTestSupport.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"

#include <cal3d/coremesh.h>
#include <cal3d/coremodel.h>
#include <cal3d/coresubmesh.h>
#include <cal3d/mesh.h>
#include <cal3d/model.h>
#include <cal3d/submesh.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using LevelModel = ModelTest;

// The hero model of the fixture, read as an image of the level.
VoRenderImage* AddHeroImage(VoLevel& level)
{
    auto* image = new VoRenderImage();
    image->ImageId = level.NextId++;
    image->LoadCal3D(wxS("models/hero/hero.cfg"));
    level.ImagesById[image->ImageId] = image;
    return image;
}

} // namespace

TEST_F(LevelModel, EntitiesOfAModelImageGetAModelInstanceWhenRead)
{
    WriteHero(HeroDescriptor);
    VoSceneFrame scene;
    VoLevel& level = scene.Level;
    auto* image = new VoRenderImage();
    image->ImageId = level.NextId++;
    image->Name = wxS("models/hero/hero.cfg");
    level.ImagesById[image->ImageId] = image;
    auto* flat = new VoRenderImage();
    flat->ImageId = level.NextId++;
    flat->Name = wxS("images/missing.tga");
    level.ImagesById[flat->ImageId] = flat;

    // kind, image -> whether the read entity has a model instance
    struct Case {
        uint8_t kind;
        VoRenderImage* image;
        bool model;
    };
    const Case cases[] = {
        {VoEntityKindAnimate, image, true},
        {VoEntityKindPlain, image, true},
        {VoEntityKindAnimate, flat, false},
    };
    std::vector<int32_t> ids;
    for (const Case& c : cases) {
        VoEntity* entity = c.kind == VoEntityKindAnimate ? new VoAnimateEntity() : new VoEntity();
        entity->Id = level.NextId++;
        entity->Kind = c.kind;
        entity->ImageId = c.image->ImageId;
        level.Entities[entity->Id] = entity;
        ids.push_back(entity->Id);
    }

    LoadPackedLevel(SavePackedLevel(), wxS("levels/hero.lvl"));
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        VoEntity* entity = level.FindEntity(ids[i]);
        ASSERT_NE(entity, nullptr);
        ASSERT_NE(entity->Image, nullptr);
        EXPECT_EQ(entity->Image->CoreModel != nullptr, cases[i].model);
        EXPECT_EQ(entity->Model != nullptr, cases[i].model);
    }
}

// Shift with the wheel: every model instance of the level's entities takes
// the game's level of detail. The hero's square may lose its last corner
// and one face at the lowest detail.
TEST_F(LevelModel, SetModelsLodReachesEveryModelInstance)
{
    WriteHero(HeroDescriptor);
    VoSceneFrame scene;
    VoLevel& level = scene.Level;
    VoGame& game = scene.Game;
    VoRenderImage* image = AddHeroImage(level);
    ASSERT_NE(image->CoreModel, nullptr);
    CalCoreSubmesh* core = image->CoreModel->getCoreMesh(0)->getCoreSubmesh(0);
    core->setLodCount(1);
    core->getVectorVertex()[3].collapseId = 2;
    core->getVectorVertex()[3].faceCollapseCount = 1;

    game.ModelLod = 1.0f;
    std::vector<VoEntity*> entities;
    for (int i = 0; i < 2; ++i) {
        VoEntity* entity = i == 0 ? new VoAnimateEntity() : new VoEntity();
        entity->Id = level.NextId++;
        entity->Image = image;
        entity->SetCoreModel(image->CoreModel);
        ASSERT_NE(entity->Model, nullptr);
        level.Entities[entity->Id] = entity;
        entities.push_back(entity);
    }
    auto faces = [](VoEntity* entity) {
        return entity->Model->getMesh(0)->getSubmesh(0)->getFaceCount();
    };
    EXPECT_EQ(faces(entities[0]), 2);

    game.ModelLod = 0.0f;
    level.SetModelsLod();
    for (VoEntity* entity : entities) {
        EXPECT_EQ(faces(entity), 1);
        EXPECT_EQ(entity->Model->getMesh(0)->getSubmesh(0)->getVertexCount(), 3);
    }
    game.ModelLod = 1.0f;
    level.SetModelsLod();
    EXPECT_EQ(faces(entities[1]), 2);
}

// The index's queries take an entity with a model instance by a 10 x 10
// square at its position, whatever its image's size; without the instance,
// by the image.
TEST_F(LevelModel, QueriesTakeAModelInstanceByItsSquare)
{
    WriteHero(HeroDescriptor);
    VoSceneFrame scene;
    VoLevel& level = scene.Level;
    VoRenderImage* image = AddHeroImage(level);
    ASSERT_NE(image->CoreModel, nullptr);
    image->Width = image->Height = 200;
    for (bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "animated" : "plain");
        VoEntity* entity = animated ? new VoAnimateEntity() : new VoEntity();
        entity->Id = level.NextId++;
        entity->X = entity->Y = 100;
        entity->Image = image;
        level.Entities[entity->Id] = entity;
        const auto found = [&](int x, int y) {
            std::vector<VoEntity*> out;
            TheSectorServer.GetEntitiesInRect(WorldSector, wxRect(x, y, 1, 1), out);
            return out == std::vector<VoEntity*>{entity};
        };
        // An animated entity keeps its instance when given no model.
        const std::vector<bool> steps =
            animated ? std::vector<bool>{false, true} : std::vector<bool>{false, true, false};
        for (bool model : steps) {
            SCOPED_TRACE(model);
            if (model || entity->Model)
                entity->SetCoreModel(model ? image->CoreModel : nullptr);
            ASSERT_EQ(entity->Model != nullptr, model);
            TheSectorServer.UpdateEntity(entity);
            EXPECT_TRUE(found(105, 105));
            EXPECT_EQ(found(150, 150), !model);
        }
        level.Entities.erase(entity->Id);
        delete entity;
    }
}
