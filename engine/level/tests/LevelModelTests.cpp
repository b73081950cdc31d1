// Entities read from a level file take a Cal3D model instance of their
// image's core model, so they are drawn as models from the first frame.
#include "LevelTestSupport.h"
#include "ModelTestSupport.h"
#include "SceneTestSupport.h"

#include "entities/VoAnimateEntity.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using LevelModel = ModelTest;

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
