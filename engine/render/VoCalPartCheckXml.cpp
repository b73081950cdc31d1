// The check of the XML forms of Cal3D parts (".xsf", ".xaf", ".xmf",
// ".xrf"). A part is one root element (SKELETON, ANIMATION, MESH or
// MATERIAL) carrying its file version, or an older HEADER element with the
// magic and version followed by the root. Every element holds exactly the
// children its counts announce, in the documented order; every attribute
// the format requires is there and in range.
#include "render/VoCalPartCheck.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

class XmlWalk {
public:
    std::string Why;

    bool Fail(const XMLElement* at, const std::string& why)
    {
        if (Why.empty())
            Why = "<" + std::string(at ? at->Name() : "?") + "> at line " +
                  std::to_string(at ? at->GetLineNum() : 0) + ": " + why;
        return false;
    }

    // A required integer attribute in [low, high].
    bool Int(const XMLElement* e, const char* name, int32_t& value, int64_t low = INT32_MIN,
             int64_t high = INT32_MAX)
    {
        if (!Why.empty())
            return false;
        const char* text = e->Attribute(name);
        if (!text)
            return Fail(e, std::string("no ") + name + " attribute");
        std::vector<int64_t> numbers;
        if (!Integers(text, numbers) || numbers.size() != 1 || numbers[0] < low || numbers[0] > high)
            return Fail(e, std::string(name) + " \"" + text + "\" is out of range");
        value = int32_t(numbers[0]);
        return true;
    }
    // A required attribute of `count` integers, each an index below `limit`.
    bool Indices(const XMLElement* e, const char* name, size_t count, int32_t limit)
    {
        if (!Why.empty())
            return false;
        const char* text = e->Attribute(name);
        std::vector<int64_t> numbers;
        if (!text || !Integers(text, numbers) || numbers.size() != count)
            return Fail(e, std::string(name) + " does not hold " + std::to_string(count) + " indices");
        for (int64_t n : numbers)
            if (n < 0 || n >= limit)
                return Fail(e, std::string(name) + " names " + std::to_string(n) + " of " + std::to_string(limit));
        return true;
    }
    bool Float(const XMLElement* e, const char* name, double& value)
    {
        if (!Why.empty())
            return false;
        const char* text = e->Attribute(name);
        std::vector<double> numbers;
        if (!text || !Floats(text, numbers) || numbers.size() != 1)
            return Fail(e, std::string("no number in ") + name);
        value = numbers[0];
        return true;
    }
    bool Present(const XMLElement* e, const char* name)
    {
        if (Why.empty() && !e->Attribute(name))
            return Fail(e, std::string("no ") + name + " attribute");
        return Why.empty();
    }

    // The next child element, which must be called `name`.
    const XMLElement* Next(const XMLElement* parent, const XMLElement*& cursor, const char* name)
    {
        if (!Why.empty())
            return nullptr;
        const XMLElement* e = cursor;
        if (!e || strcasecmp(e->Name(), name) != 0) {
            Fail(e ? e : parent, std::string("expected <") + name + ">");
            return nullptr;
        }
        cursor = e->NextSiblingElement();
        return e;
    }
    bool Optional(const XMLElement* cursor, const char* name) const
    {
        return cursor && strcasecmp(cursor->Name(), name) == 0;
    }
    bool End(const XMLElement* parent, const XMLElement* cursor)
    {
        if (Why.empty() && cursor)
            return Fail(cursor, std::string("unexpected inside <") + parent->Name() + ">");
        return Why.empty();
    }
    // The next child, whose text is `count` numbers.
    bool Numbers(const XMLElement* parent, const XMLElement*& cursor, const char* name, size_t count)
    {
        const XMLElement* e = Next(parent, cursor, name);
        std::vector<double> numbers;
        if (e && (!e->GetText() || !Floats(e->GetText(), numbers) || numbers.size() != count))
            return Fail(e, "does not hold " + std::to_string(count) + " numbers");
        return Why.empty();
    }
    // The next child, whose text is one integer in [low, high].
    bool Integer(const XMLElement* parent, const XMLElement*& cursor, const char* name, int32_t& value,
                 int64_t low, int64_t high)
    {
        const XMLElement* e = Next(parent, cursor, name);
        std::vector<int64_t> numbers;
        if (e && (!e->GetText() || !Integers(e->GetText(), numbers) || numbers.size() != 1 ||
                  numbers[0] < low || numbers[0] > high))
            return Fail(e, "does not hold an integer in range");
        if (Why.empty())
            value = int32_t(numbers[0]);
        return Why.empty();
    }
    // The number of children called `name`, which must be every child.
    bool Children(const XMLElement* e, const char* name, int32_t expected)
    {
        int32_t count = 0;
        for (const XMLElement* c = e->FirstChildElement(); c && Why.empty(); c = c->NextSiblingElement()) {
            if (strcasecmp(c->Name(), name) != 0)
                return Fail(c, std::string("unexpected inside <") + e->Name() + ">");
            ++count;
        }
        if (Why.empty() && count != expected)
            return Fail(e, std::to_string(count) + " <" + name + "> for a count of " + std::to_string(expected));
        return Why.empty();
    }

private:
    static bool Integers(const char* text, std::vector<int64_t>& out)
    {
        char* end = nullptr;
        for (const char* p = text;; p = end) {
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
                ++p;
            if (!*p)
                return true;
            errno = 0;
            long long n = std::strtoll(p, &end, 10);
            if (end == p || errno != 0 || n < INT32_MIN || n > INT32_MAX)
                return false;
            out.push_back(n);
        }
    }
    static bool Floats(const char* text, std::vector<double>& out)
    {
        char* end = nullptr;
        for (const char* p = text;; p = end) {
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
                ++p;
            if (!*p)
                return true;
            double d = std::strtod(p, &end);
            if (end == p)
                return false;
            out.push_back(d);
        }
    }
};

struct Form {
    char Kind;
    const char* Magic;
    const char* Root;
};
constexpr Form Forms[] = {
    {'s', "XSF", "SKELETON"}, {'a', "XAF", "ANIMATION"}, {'m', "XMF", "MESH"}, {'r', "XRF", "MATERIAL"}};

// The root element after an optional header; its version in range.
const XMLElement* Root(XmlWalk& walk, const XMLDocument& doc, const Form& form)
{
    const XMLElement* e = doc.FirstChildElement();
    int32_t version = 0;
    const int64_t first = VoCalPartCheck::FirstVersion, last = VoCalPartCheck::LastVersion;
    if (e && strcasecmp(e->Name(), "HEADER") == 0) {
        const char* magic = e->Attribute("MAGIC");
        if (!magic || strcasecmp(magic, form.Magic) != 0)
            return walk.Fail(e, std::string("no MAGIC \"") + form.Magic + "\""), nullptr;
        walk.Int(e, "VERSION", version, first, last);
        e = e->NextSiblingElement();
    } else if (e) {
        walk.Int(e, "VERSION", version, first, last);
    }
    if (!walk.Why.empty())
        return nullptr;
    if (!e || strcasecmp(e->Name(), form.Root) != 0)
        return walk.Fail(e, std::string("no <") + form.Root + "> element"), nullptr;
    if (e->NextSiblingElement())
        return walk.Fail(e->NextSiblingElement(), "after the part's element"), nullptr;
    return e;
}

void Skeleton(XmlWalk& walk, const XMLElement* root, int32_t& bonesOut)
{
    int32_t bones = 0;
    if (!walk.Int(root, "NUMBONES", bones, 0, VoCalPartCheck::MaxBones) || !walk.Children(root, "BONE", bones))
        return;
    std::vector<int32_t> parents(size_t(bones), -1);
    std::vector<std::vector<int32_t>> children(static_cast<size_t>(bones));
    int32_t b = 0;
    for (const XMLElement* bone = root->FirstChildElement(); bone && walk.Why.empty();
         bone = bone->NextSiblingElement(), ++b) {
        int32_t id = 0, childCount = 0;
        walk.Int(bone, "ID", id, b, b);
        walk.Present(bone, "NAME");
        walk.Int(bone, "NUMCHILDS", childCount, 0, bones);
        const XMLElement* c = bone->FirstChildElement();
        walk.Numbers(bone, c, "TRANSLATION", 3);
        walk.Numbers(bone, c, "ROTATION", 4);
        walk.Numbers(bone, c, "LOCALTRANSLATION", 3);
        walk.Numbers(bone, c, "LOCALROTATION", 4);
        walk.Integer(bone, c, "PARENTID", parents[size_t(b)], INT32_MIN, INT32_MAX);
        children[size_t(b)].resize(size_t(std::max(childCount, 0)));
        for (int32_t& child : children[size_t(b)])
            walk.Integer(bone, c, "CHILDID", child, INT32_MIN, INT32_MAX);
        walk.End(bone, c);
    }
    if (walk.Why.empty())
        walk.Why = VoCalPartCheck::BonesHoldTogether(parents, children);
    if (walk.Why.empty())
        bonesOut = bones;
}

void Animation(XmlWalk& walk, const XMLElement* root, int32_t bones)
{
    double duration = 0.0;
    int32_t tracks = 0;
    if (!walk.Float(root, "DURATION", duration))
        return;
    if (!std::isfinite(duration) || duration <= 0.0) {
        walk.Fail(root, "the duration is not a positive number");
        return;
    }
    if (!walk.Int(root, "NUMTRACKS", tracks, 0) || !walk.Children(root, "TRACK", tracks))
        return;
    for (const XMLElement* track = root->FirstChildElement(); track && walk.Why.empty();
         track = track->NextSiblingElement()) {
        int32_t bone = 0, keyframes = 0;
        double time = 0.0;
        walk.Int(track, "BONEID", bone, 0, int64_t(bones) - 1);
        if (walk.Int(track, "NUMKEYFRAMES", keyframes, 1) && !walk.Children(track, "KEYFRAME", keyframes))
            return;
        for (const XMLElement* key = track->FirstChildElement(); key && walk.Why.empty();
             key = key->NextSiblingElement()) {
            walk.Float(key, "TIME", time);
            const XMLElement* c = key->FirstChildElement();
            walk.Numbers(key, c, "TRANSLATION", 3);
            walk.Numbers(key, c, "ROTATION", 4);
            walk.End(key, c);
        }
    }
}

void Vertex(XmlWalk& walk, const XMLElement* vertex, int32_t index, int32_t maps, bool physique,
            int32_t bones, int32_t& collapse, int32_t& faceCollapse)
{
    int32_t id = 0, influences = 0;
    walk.Int(vertex, "ID", id, index, index);
    walk.Int(vertex, "NUMINFLUENCES", influences, 0);
    const XMLElement* c = vertex->FirstChildElement();
    walk.Numbers(vertex, c, "POS", 3);
    walk.Numbers(vertex, c, "NORM", 3);
    if (walk.Optional(c, "COLLAPSEID")) {
        walk.Integer(vertex, c, "COLLAPSEID", collapse, INT32_MIN, INT32_MAX);
        walk.Integer(vertex, c, "COLLAPSECOUNT", faceCollapse, INT32_MIN, INT32_MAX);
    }
    for (int32_t m = 0; m < maps; ++m)
        walk.Numbers(vertex, c, "TEXCOORD", 2);
    for (int32_t i = 0; i < influences && walk.Why.empty(); ++i) {
        const XMLElement* influence = c;
        int32_t bone = 0;
        walk.Numbers(vertex, c, "INFLUENCE", 1);
        if (walk.Why.empty())
            walk.Int(influence, "ID", bone, 0, int64_t(bones) - 1);
    }
    if (physique)
        walk.Numbers(vertex, c, "PHYSIQUE", 1);
    walk.End(vertex, c);
}

void Submesh(XmlWalk& walk, const XMLElement* submesh, int32_t bones)
{
    int32_t material = 0, vertices = 0, faces = 0, lodSteps = 0, springs = 0, maps = 0;
    walk.Int(submesh, "MATERIAL", material);
    walk.Int(submesh, "NUMVERTICES", vertices, 0);
    walk.Int(submesh, "NUMFACES", faces, 0);
    walk.Int(submesh, "NUMLODSTEPS", lodSteps, 0);
    walk.Int(submesh, "NUMSPRINGS", springs, 0);
    walk.Int(submesh, "NUMTEXCOORDS", maps, 0, VoCalPartCheck::MaxMaps);
    if (!walk.Why.empty())
        return;
    // Counted before anything is kept, so the counts are bounded by the file.
    int64_t children = 0;
    for (const XMLElement* c = submesh->FirstChildElement(); c; c = c->NextSiblingElement())
        ++children;
    if (children != int64_t(vertices) + springs + faces) {
        walk.Fail(submesh, "holds " + std::to_string(children) + " elements, not as its counts say");
        return;
    }
    std::vector<int32_t> collapse(size_t(vertices), -1), faceCollapse(size_t(vertices), 0);
    const XMLElement* c = submesh->FirstChildElement();
    for (int32_t v = 0; v < vertices && walk.Why.empty(); ++v)
        if (const XMLElement* vertex = walk.Next(submesh, c, "VERTEX"))
            Vertex(walk, vertex, v, maps, springs > 0, bones, collapse[size_t(v)], faceCollapse[size_t(v)]);
    for (int32_t s = 0; s < springs && walk.Why.empty(); ++s) {
        double number = 0.0;
        if (const XMLElement* spring = walk.Next(submesh, c, "SPRING")) {
            walk.Indices(spring, "VERTEXID", 2, vertices);
            walk.Float(spring, "COEF", number);
            walk.Float(spring, "LENGTH", number);
        }
    }
    for (int32_t f = 0; f < faces && walk.Why.empty(); ++f)
        if (const XMLElement* face = walk.Next(submesh, c, "FACE"))
            walk.Indices(face, "VERTEXID", 3, vertices);
    if (walk.End(submesh, c))
        walk.Why = VoCalPartCheck::CollapsesHoldTogether(collapse, faceCollapse, lodSteps, faces);
}

void Mesh(XmlWalk& walk, const XMLElement* root, int32_t bones)
{
    int32_t submeshes = 0;
    if (!walk.Int(root, "NUMSUBMESH", submeshes, 0) || !walk.Children(root, "SUBMESH", submeshes))
        return;
    for (const XMLElement* s = root->FirstChildElement(); s && walk.Why.empty(); s = s->NextSiblingElement())
        Submesh(walk, s, bones);
}

void Material(XmlWalk& walk, const XMLElement* root)
{
    int32_t maps = 0;
    if (!walk.Int(root, "NUMMAPS", maps, 0))
        return;
    const XMLElement* c = root->FirstChildElement();
    walk.Numbers(root, c, "AMBIENT", 4);
    walk.Numbers(root, c, "DIFFUSE", 4);
    walk.Numbers(root, c, "SPECULAR", 4);
    walk.Numbers(root, c, "SHININESS", 1);
    for (int32_t m = 0; m < maps && walk.Why.empty(); ++m) {
        const XMLElement* map = walk.Next(root, c, "MAP");
        if (map && (!map->GetText() || !*map->GetText()))
            walk.Fail(map, "names no file");
    }
    walk.End(root, c);
}

} // namespace

std::string VoCalPartCheck::CheckXml(char kind, const std::vector<uint8_t>& data)
{
    const Form* form = nullptr;
    for (const Form& f : Forms)
        if (f.Kind == kind)
            form = &f;
    if (!form)
        return "not a Cal3D part by its extension";
    XMLDocument doc;
    if (doc.Parse(reinterpret_cast<const char*>(data.data()), data.size()) != tinyxml2::XML_SUCCESS)
        return std::string("not well-formed XML: ") + doc.ErrorStr();
    XmlWalk walk;
    const XMLElement* root = Root(walk, doc, *form);
    if (!root)
        return walk.Why;
    switch (kind) {
    case 's':
        Skeleton(walk, root, Bones);
        break;
    case 'a':
        Animation(walk, root, Bones);
        break;
    case 'm':
        Mesh(walk, root, Bones);
        break;
    default:
        Material(walk, root);
        break;
    }
    return walk.Why;
}
