// 3D model drawing: Cal3D model instances through vertex arrays at the
// entity's place in the 2D world, and 3DS scenes through their own camera
// with their meshes compiled into display lists.

#include "render/VoOpenGLRender.h"

#include "render/Vo3dsDrawPlan.h"
#include "render/VoEntityModels.h"
#include "render/VoRenderImage.h"
#include "shell/VoLog.h"

#include <cal3d/coremodel.h>
#include <cal3d/corematerial.h>
#include <cal3d/error.h>
#include <cal3d/mesh.h>
#include <cal3d/model.h>
#include <cal3d/renderer.h>
#include <cal3d/submesh.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The light colour and position handed to GL for 3DS lights; only the first
// three components ever change.
float LightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float LightPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// A scene draws with a perspective of its own, lights and materials; the 2D
// drawing after it must find the renderer as it was. Kept for the whole
// scene draw, early returns included.
class SceneStateGuard {
public:
    // Pushes every attribute group first and both matrices after, so the destructor can pop them
    // in reverse order; copying is deleted so one scene draw pops exactly once.
    SceneStateGuard()
    {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
    }
    ~SceneStateGuard()
    {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib(); // the matrix mode in force before, among the rest
    }
    SceneStateGuard(const SceneStateGuard&) = delete;
    SceneStateGuard& operator=(const SceneStateGuard&) = delete;
};

// Zero ambient for each GL light, so ambient light comes only from the light model's global
// ambient that Render3dsScene sets from the scene.
const float NoAmbient[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Cal3D hands colours as four bytes from 0 to 255; each becomes a float in 0..1, e.g. 128 gives
// about 0.502.
void Colour(const unsigned char bytes[4], float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = bytes[i] / 255.0f;
}

// Copies only x, y and z; a fourth component in the target, such as the 1 in LightColour or
// LightPosition, is kept.
void Copy3(const float* from, float* to)
{
    std::copy(from, from + 3, to);
}

void ApplyMaterial(const Lib3dsMaterial* material)
{
    // Without a material, GL's own default front ambient (0.2) and diffuse (0.8) are set with no
    // specular; shininess and culling stay as the previous face left them.
    if (!material) {
        const float a[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        const float d[4] = {0.8f, 0.8f, 0.8f, 1.0f};
        const float s[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glMaterialfv(GL_FRONT, GL_AMBIENT, a);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, d);
        glMaterialfv(GL_FRONT, GL_SPECULAR, s);
        return;
    }
    if (material->two_sided)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    glMaterialfv(GL_FRONT, GL_AMBIENT, material->ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, material->diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, material->specular);
    // The 3DS shininess (0..1) becomes an exponent of 2 to the power 10 × shininess, capped at
    // GL's 128: 0.5 gives 32, and 0.7 or above gives 128.
    glMaterialf(GL_FRONT, GL_SHININESS, std::min(std::pow(2.0f, 10.0f * material->shininess), 128.0f));
}

// The faces of a mesh into the display list being compiled, in the mesh's
// own coordinates.
void CompileFaces(const Lib3dsMesh& mesh, const Vo3dsMeshLook& look)
{
    // The inverse of the mesh's matrix is compiled into the list ahead of the faces, so the points
    // are taken back through that matrix; the node's matrix and pivot, applied when the list is
    // called, then place them.
    Lib3dsMatrix inverse;
    lib3ds_matrix_copy(inverse, const_cast<Lib3dsMatrix&>(mesh.matrix));
    lib3ds_matrix_inv(inverse);
    glMultMatrixf(&inverse[0][0]);
    for (size_t p = 0; p < mesh.faces; ++p) {
        // Materials holds one entry per face; the material is set only where it differs from the
        // previous face's, so a run of faces sharing one costs one set.
        if (p == 0 || look.Materials[p] != look.Materials[p - 1])
            ApplyMaterial(look.Materials[p]);
        const Lib3dsFace& face = mesh.faceL[p];
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_CULL_FACE);
        glBegin(GL_TRIANGLES);
        glNormal3fv(face.normal);
        for (int i = 0; i < 3; ++i) {
            // Normals holds three per face, one per corner: face 2, corner 1 reads entry 7.
            glNormal3fv(look.Normals[3 * p + size_t(i)].data());
            glVertex3fv(mesh.pointL[face.points[i]].pos);
        }
        glEnd();
    }
}

} // namespace

namespace {

// Set by VoSetEntityModelReader; while it is null every entity reads as an empty model.
VoEntityModelReader g_entityModelReader = nullptr;

} // namespace

void VoSetEntityModelReader(VoEntityModelReader reader)
{
    g_entityModelReader = reader;
}

VoEntityModel VoReadEntityModel(const VoEntity* entity)
{
    return entity && g_entityModelReader ? g_entityModelReader(entity) : VoEntityModel();
}

int32_t VoOpenGLRender::Render3DImage(VoEntity* entity, int32_t x, int32_t y, int32_t z,
                                      float rotation, const wxColour& colour, float alpha,
                                      float scaleX, float scaleY, bool flipX, bool flipY,
                                      bool redraw, int32_t displayValue)
{
    // The entity's 3DS scene, when there is one, is drawn in place of its Cal3D model; with
    // neither, or no image, nothing is drawn and displayValue comes back unchanged.
    const VoEntityModel drawn = VoReadEntityModel(entity);
    if (!drawn.Image || (!drawn.Model && !drawn.Image->Scene))
        return displayValue;
    if (drawn.Image->Scene)
        return Render3dsScene(entity, x, y, z, rotation, colour, alpha, scaleX, scaleY, flipX,
                              flipY, redraw, displayValue);

    // Draws the quads waiting in the sprite batch before the matrix and lighting change, and
    // clears the lighting flag so the LightsOff at the end really turns lighting off.
    FlushSprites();
    CalModel* model = drawn.Model;
    CalRenderer* renderer = model->getRenderer();
    // The modelview starts from identity, so the model stands at (x, y, z) whatever was drawn
    // before; rotation, colour, alpha, scales and flips are not applied to it.
    glLoadIdentity();
    glTranslatef(float(x), float(y), float(z));
    glRotatef(-90.0f, 0.0f, 1.0f, 0.0f);
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    // Counts the vertices of every selected submesh drawn in this call.
    PrimitiveCount = 0;
    glLightfv(GL_LIGHT0, GL_AMBIENT, NoAmbient);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);

    // On failure the error is logged and nothing is drawn, but lighting is still turned off below.
    if (!renderer || !renderer->beginRendering()) {
        VO_LOG(1, wxString::Format(wxS("Render3DImage Error: %i"), int(CalError::getLastErrorCode())));
    } else {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        CalCoreModel* core = model->getCoreModel();
        for (int m = 0; m < renderer->getMeshCount(); ++m) {
            for (int s = 0; s < renderer->getSubmeshCount(m); ++s) {
                if (!renderer->selectMeshSubmesh(m, s))
                    continue;
                unsigned char bytes[4];
                float ambient[4], diffuse[4], specular[4];
                renderer->getAmbientColor(bytes);
                Colour(bytes, ambient);
                renderer->getDiffuseColor(bytes);
                Colour(bytes, diffuse);
                renderer->getSpecularColor(bytes);
                Colour(bytes, specular);
                glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
                glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
                glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
                const float shininess = 50.0f;
                glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);

                // The shared buffers are reserved from the renderer's counts before each fill;
                // normals and texture coordinates take the count getVertices returned.
                const int n = renderer->getVertexCount();
                PrimitiveCount += n;
                Positions.Reserve(size_t(std::max(n, 0)));
                const int v = renderer->getVertices(static_cast<float*>(Positions.Data));
                Normals.Reserve(size_t(std::max(v, 0)));
                renderer->getNormals(static_cast<float*>(Normals.Data));
                TexCoords.Reserve(size_t(std::max(v, 0)));
                const int t =
                    renderer->getTextureCoordinates(0, static_cast<float*>(TexCoords.Data));
                Faces.Reserve(size_t(std::max(renderer->getFaceCount(), 0)));
                const int f = renderer->getFaces(static_cast<CalIndex*>(Faces.Data));
                glVertexPointer(3, GL_FLOAT, 0, Positions.Data);
                glNormalPointer(GL_FLOAT, 0, Normals.Data);

                // A submesh is textured only if it has a map and the renderer returned texture
                // coordinates for map 0.
                const bool textured = renderer->getMapCount() > 0 && t > 0;
                if (textured) {
                    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                    glEnable(GL_COLOR_MATERIAL);
                    const int materialId =
                        model->getVectorMesh()[size_t(m)]->getSubmesh(s)->getCoreMaterialId();
                    CalCoreMaterial* material = core ? core->getCoreMaterial(materialId) : nullptr;
                    // The material's first map carries the GL texture name in its user data
                    // pointer; with no material the name is -1.
                    const auto texture =
                        material ? int32_t(reinterpret_cast<intptr_t>(material->getMapUserData(0)))
                                 : -1;
                    VO_LOG(1, wxString::Format(wxS("Render3DImage Error: %i mat %i"),
                                               int(CalError::getLastErrorCode()), materialId));
                    BindTexture(texture);
                    glTexCoordPointer(2, GL_FLOAT, 0, TexCoords.Data);
                    // With colour material on, this white colour stands in for the material's
                    // colour while the texture is drawn.
                    glColor3f(1.0f, 1.0f, 1.0f);
                }
                // Each face is three indices, so 4 faces draw 12 indices.
                glDrawElements(GL_TRIANGLES, f * 3, GL_UNSIGNED_INT, Faces.Data);
                if (textured) {
                    glDisable(GL_COLOR_MATERIAL);
                    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                }
            }
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        renderer->endRendering();
    }
    LightsOff();
    return displayValue;
}

int32_t VoOpenGLRender::Render3dsScene(VoEntity* entity, int32_t, int32_t, int32_t, float,
                                       const wxColour&, float, float, float, bool, bool, bool,
                                       int32_t displayValue)
{
    FlushSprites();
    VoRenderImage& image = *VoReadEntityModel(entity).Image;
    Lib3dsFile* scene = image.Scene;
    // Set up after the flush and before any GL change, so the state saved is the 2D state.
    const SceneStateGuard restore;
    // The scene's ambient colour becomes GL's global ambient, with alpha 1.
    const float ambient[4] = {scene->ambient[0], scene->ambient[1], scene->ambient[2], 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_AMBIENT, NoAmbient);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);

    char cameraName[] = "Camera_X";
    // The camera named Camera_X is looked up as a camera node, a target node and a camera; without
    // the camera nothing is drawn and the guard restores the state.
    Lib3dsNode* c = lib3ds_file_node_by_name(scene, cameraName, LIB3DS_CAMERA_NODE);
    Lib3dsNode* t = lib3ds_file_node_by_name(scene, cameraName, LIB3DS_TARGET_NODE);
    Lib3dsCamera* camera = lib3ds_file_camera_by_name(scene, cameraName);
    if (!camera)
        return displayValue;
    Lib3dsVector position, target;
    float fov, roll;
    // Values held in the nodes take precedence over the camera's stored ones.
    if (c) {
        fov = c->data.camera.fov;
        roll = c->data.camera.roll;
        Copy3(c->data.camera.pos, position);
    } else {
        fov = camera->fov;
        roll = camera->roll;
        Copy3(camera->position, position);
    }
    Copy3(t ? t->data.target.pos : camera->target, target);
    double nearRange = camera->near_range;
    const double farRange = camera->far_range;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A zero or negative near range becomes a thousandth of the far range: far 5000 gives near 5.
    if (nearRange <= 0.0)
        nearRange = farRange * 0.001;
    // A fixed 4:3 aspect ratio is used, whatever the viewport.
    SetPerspective(fov, 1.3333333333333333, nearRange, farRange);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    Lib3dsVector view;
    lib3ds_vector_sub(view, target, position);
    const float distance = lib3ds_vector_length(view);
    glTranslatef(0.0f, distance, 0.0f);
    glRotatef(0.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(0.0f, 0.0f, 1.0f, 0.0f);
    glRotatef(0.0f, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, -distance, 0.0f);
    Lib3dsMatrix matrix;
    // The view matrix built by lib3ds from position, target and roll is multiplied after the
    // quarter turn above.
    lib3ds_matrix_camera(matrix, position, target, roll);
    glMultMatrixf(&matrix[0][0]);

    // GL has eight lights; light 0 is taken, so seven scene lights fit.
    GLenum number = GL_LIGHT1;
    for (Lib3dsLight* light = scene->lights; light && number <= GL_LIGHT7;
         light = light->next, ++number) {
        glEnable(number);
        Lib3dsNode* lightNode = lib3ds_file_node_by_name(scene, light->name, LIB3DS_LIGHT_NODE);
        Lib3dsNode* spotNode = lib3ds_file_node_by_name(scene, light->name, LIB3DS_SPOT_NODE);
        if (lightNode) {
            // Values held in the nodes overwrite the light's own colour, position and spot target,
            // so the light keeps them after this draw.
            Copy3(lightNode->data.light.col, light->color);
            Copy3(lightNode->data.light.pos, light->position);
        }
        if (spotNode)
            Copy3(spotNode->data.spot.pos, light->spot);
        Copy3(light->color, LightColour);
        glLightfv(number, GL_AMBIENT, NoAmbient);
        glLightfv(number, GL_DIFFUSE, LightColour);
        glLightfv(number, GL_SPECULAR, LightColour);
        glEnable(number);
        Copy3(light->position, LightPosition);
        // The position is given while the camera matrix is on the modelview, so GL stores it in
        // the camera's eye coordinates; its w of 1 makes the light positional.
        glLightfv(number, GL_POSITION, LightPosition);
        if (light->spot_light) {
            // Spot direction is the spot target minus the light's position: position (0, 0, 10)
            // and target (0, 0, 0) give (0, 0, -10).
            for (int i = 0; i < 3; ++i)
                LightPosition[i] = light->spot[i] - light->position[i];
            glLightfv(number, GL_SPOT_DIRECTION, LightPosition);
        }
    }

    PrimitiveCount = 0;
    // Evaluates the scene at frame 0, giving the node matrices that Compile3dsMesh multiplies in.
    lib3ds_file_eval(scene, 0.0f);
    // The draw plan is built once per image and kept on it for later draws.
    if (!image.ScenePlan)
        image.ScenePlan = new Vo3dsDrawPlan(*scene);
    for (const Vo3dsDrawnNode& drawn : image.ScenePlan->Drawn())
        Compile3dsMesh(drawn, *image.ScenePlan);

    for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
        glDisable(light);
    LightsOff();
    return displayValue;
}

void VoOpenGLRender::Compile3dsMesh(const Vo3dsDrawnNode& drawn, const Vo3dsDrawPlan& plan)
{
    Lib3dsMesh* mesh = drawn.Mesh;
    // A mesh gets its list the first time it is drawn, and mesh->user.d holds the name so later
    // draws only call it; DisplayLists keeps every name made.
    if (!mesh->user.d) {
        const GLuint list = glGenLists(1);
        mesh->user.d = list;
        DisplayLists.push_back(int32_t(list));
        glNewList(list, GL_COMPILE);
        Vo3dsMeshLook look;
        // If Prepare fails, the list is still ended and kept, so the mesh stays an empty list and
        // the message is logged only once.
        if (plan.Prepare(*mesh, look))
            CompileFaces(*mesh, look);
        else
            VO_LOG(1, wxS("3DS mesh ") + wxString::FromUTF8(mesh->name) +
                          wxS(": its normals cannot be made; not drawn"));
        glEndList();
    }
    // Faces are counted on every draw, including for a mesh whose list is empty.
    PrimitiveCount += int32_t(mesh->faces);

    // The node's matrix and pivot are pushed and popped around the call, so one node's placement
    // never carries over to the next.
    glPushMatrix();
    glMultMatrixf(&drawn.Node->matrix[0][0]);
    const float* pivot = drawn.Node->data.object.pivot;
    glTranslatef(-pivot[0], -pivot[1], -pivot[2]);
    glScalef(10.0f, 10.0f, 1.0f);
    glCallList(GLuint(mesh->user.d));
    glPopMatrix();
}
