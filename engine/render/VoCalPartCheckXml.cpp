// The check of the XML forms of Cal3D parts (".xsf", ".xaf", ".xmf",
// ".xrf"). A part is one root element (SKELETON, ANIMATION, MESH or
// MATERIAL) carrying its file version, or an older HEADER element with the
// magic and version followed by the root. Every element holds exactly the
// children its counts announce, in the documented order; every attribute
// the format requires is there and in range.
//
// The part is parsed by the XML parser the library itself installs and
// loads with, and the check walks the element the library's loader takes,
// so the two always read the same document. That parser recurses once per
// nested element and reads past the end of its text on a quoted value or a
// comment that never closes; it sees the part only after a scan of its
// layout (XmlLayout) has bounded the nesting and found every construct
// closed.
//
// Numbers are read as the library reads them. The library reads the number
// lists of a part (vectors, rotations, texture coordinates, colours and the
// vertex indices of faces and springs) with ">>" through one C++ stream: a
// token that stream stops at ("inf", "nan", "0x1p3", a float out of range)
// leaves every later number of the part unread, and anything left behind
// after a list runs into the next one. Such a list passes only when a
// stream of its own reads exactly its numbers from it, into the same types,
// with nothing but white space after them. Counts and identifiers the
// library reads with atoi; single numbers (durations, key times, weights,
// spring coefficients and lengths, shininess) with atof into a float. A
// number is judged as that float: a duration of 1e39, finite as a double,
// is infinite for the library.
#include "render/VoCalPartCheck.h"

#include <cal3d/tinyxml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

using cal3d::TiXmlDocument;
using cal3d::TiXmlNode;
using XMLElement = cal3d::TiXmlElement;

namespace {

// The text of an element: its first child when that is text, as the
// library's loader reads it.
const char* Text(const XMLElement* e)
{
    const TiXmlNode* first = e->FirstChild();
    return first && first->Type() == TiXmlNode::TEXT ? first->Value() : nullptr;
}

// The layout of a part's XML, scanned before the parser sees it. It passes
// plain XML: an optional leading declaration "<?xml ...?>" of names,
// numbers and quoted values, a document type of names and quoted literals
// without internal subset, then elements with quoted attribute values,
// text, comments and processing instructions, every one closed, an end tag
// naming its element, every "&" starting a whole reference, nesting at
// most MaxDepth deep.
// In such a document every parser finds the same elements at the same
// places; anything else (other "<?" and "<!" constructs, markup the scan
// cannot place, a zero byte) is refused unread.
class XmlLayout {
public:
    static constexpr size_t MaxDepth = 100;

    explicit XmlLayout(const std::string& text) : T(text) {}

    std::string Check()
    {
        if (T.find('\0') != std::string::npos) {
            At = T.find('\0');
            Fail("a zero byte");
            return Why;
        }
        SkipSpace();
        if (T.compare(At, 2, "<?") == 0 && strncasecmp(T.c_str() + At + 2, "xml", 3) == 0 && Space(Peek(5)))
            Declaration();
        std::vector<std::string> open;
        while (Why.empty()) {
            if (open.empty()) {
                SkipSpace();
                if (End())
                    break;
                if (T[At] != '<') {
                    Fail("text outside the part's elements");
                    break;
                }
            } else {
                while (!End() && T[At] != '<' && Why.empty())
                    Character();
                if (End() && Why.empty())
                    Fail("the file ends inside <" + open.back() + ">");
                if (!Why.empty())
                    break;
            }
            if (T.compare(At, 4, "<!--") == 0) {
                Comment();
            } else if (T.compare(At, 2, "<?") == 0) {
                Instruction();
            } else if (open.empty() && T.compare(At, 9, "<!DOCTYPE") == 0) {
                Doctype();
            } else if (T.compare(At, 2, "</") == 0) {
                At += 2;
                if (open.empty() || T.compare(At, open.back().size(), open.back()) != 0 ||
                    Peek(open.back().size()) != '>') {
                    Fail("an end tag that closes no open element");
                    break;
                }
                At += open.back().size() + 1;
                open.pop_back();
            } else if (NameStart(Peek(1))) {
                ++At;
                std::string name;
                Name(&name);
                if (StartTag() && Why.empty())
                    open.push_back(name);
                if (open.size() + 1 > MaxDepth)
                    Fail("elements nested more than " + std::to_string(MaxDepth) + " deep");
            } else {
                Fail("markup other than elements and comments");
            }
        }
        return Why;
    }

private:
    const std::string& T;
    size_t At = 0;
    std::string Why;

    bool Fail(const std::string& why)
    {
        if (Why.empty())
            Why = why + " (at byte " + std::to_string(At) + ")";
        return false;
    }
    bool End() const { return At >= T.size(); }
    char Peek(size_t ahead = 0) const { return At + ahead < T.size() ? T[At + ahead] : '\0'; }
    static bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
    static bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }
    static bool Hex(char c) { return Digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
    static bool NameStart(char c) { return Letter(c) || c == '_'; }
    static bool NameChar(char c) { return NameStart(c) || Digit(c) || c == '-' || c == '.' || c == ':'; }
    void SkipSpace()
    {
        while (!End() && Space(T[At]))
            ++At;
    }

    bool Name(std::string* name)
    {
        if (!NameStart(Peek()))
            return Fail("no name");
        size_t from = At;
        while (NameChar(Peek()))
            ++At;
        if (name)
            *name = T.substr(from, At - from);
        return true;
    }
    // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#" and up to seven
    // digits, or "&#x" and up to six hexadecimal digits, then ";"; leading
    // zeros do not count.
    bool Reference()
    {
        for (const char* named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            if (T.compare(At, std::strlen(named), named) == 0) {
                At += std::strlen(named);
                return true;
            }
        const bool hex = T.compare(At, 3, "&#x") == 0;
        size_t n = At + (hex ? 3 : 2), digits = 0;
        const size_t first = n;
        if (Peek(1) == '#') {
            while (n < T.size() && T[n] == '0')
                ++n;
            while (n < T.size() && (hex ? Hex(T[n]) : Digit(T[n])) && digits < 8)
                ++n, ++digits;
        }
        if (Peek(1) != '#' || n == first || digits > (hex ? 6u : 7u) || n >= T.size() || T[n] != ';')
            return Fail("an \"&\" that starts no character reference");
        At = n + 1;
        return true;
    }
    // One character of text or of a value, or a whole reference.
    void Character()
    {
        if (T[At] == '&')
            Reference();
        else
            ++At;
    }
    // A quoted attribute value.
    bool Quoted()
    {
        const char quote = Peek();
        if (quote != '"' && quote != '\'')
            return Fail("an attribute value without quotes");
        for (++At; !End() && T[At] != quote && Why.empty();) {
            if (T[At] == '<')
                return Fail("\"<\" in an attribute value");
            Character();
        }
        if (End())
            return Fail("an attribute value that never closes");
        ++At;
        return Why.empty();
    }
    // The attributes of a start tag and its end: true when the element
    // holds content (">"), false after "/>" or a fault.
    bool StartTag()
    {
        while (Why.empty()) {
            SkipSpace();
            if (Peek() == '/') {
                if (Peek(1) != '>')
                    return Fail("\"/\" inside a tag");
                At += 2;
                return false;
            }
            if (Peek() == '>') {
                ++At;
                return true;
            }
            if (End())
                return Fail("the file ends inside a tag");
            Name(nullptr);
            SkipSpace();
            if (Why.empty() && Peek() != '=')
                return Fail("an attribute without a value");
            ++At;
            SkipSpace();
            Quoted();
        }
        return false;
    }
    bool Comment()
    {
        size_t end = T.find("-->", At + 4);
        if (end == std::string::npos)
            return Fail("a comment that never closes");
        At = end + 3;
        return true;
    }
    // A document type naming no internal subset: "<!DOCTYPE" up to the
    // first ">", with no brackets or "<" before it; quoted literals (an
    // external identifier) hold no "<" or ">".
    bool Doctype()
    {
        for (At += 9; !End() && T[At] != '>'; ++At) {
            const char c = T[At];
            if (c == '<' || c == '[')
                return Fail("a document type other than names and quoted literals");
            if ((c == '"' || c == '\'') && !Literal(c))
                return false;
        }
        if (End())
            return Fail("a document type that never closes");
        ++At;
        return true;
    }
    // A literal from its opening quote at `At` to the closing one, which
    // `At` is left on; without "<" or ">".
    bool Literal(char quote)
    {
        size_t close = T.find(quote, At + 1);
        if (close == std::string::npos || T.find_first_of("<>", At + 1) < close)
            return Fail("a quoted literal that does not close before markup");
        At = close;
        return true;
    }
    // A processing instruction "<?name ...?>" other than the declaration,
    // whose first ">" is that of its "?>": every reading ends it there. One
    // whose name starts with "xml" the parser reads as a declaration, whose
    // quoted values it reads on to their closing quotes: its body must be
    // names, "=" and quoted values without quotes, "&", "=" or markup.
    bool Instruction()
    {
        At += 2;
        std::string name;
        if (!Name(&name))
            return false;
        const size_t end = T.find('>', At);
        if (end == std::string::npos || T[end - 1] != '?' || end - 1 < At)
            return Fail("a processing instruction not closed by its first \"?>\"");
        if (strcasecmp(name.c_str(), "xml") == 0)
            return Fail("a declaration out of place");
        if (strncasecmp(name.c_str(), "xml", 3) == 0) {
            for (; At < end - 1; ++At) {
                const char c = T[At];
                if (c == '"' || c == '\'') {
                    size_t close = T.find(c, At + 1);
                    if (close >= end || T.find_first_of("\"'&=<", At + 1) < close)
                        return Fail("an instruction value other than plain text");
                    At = close;
                } else if (!NameChar(c) && !Space(c) && c != '=') {
                    return Fail("an instruction of other than names and quoted values");
                }
            }
        }
        At = end + 1;
        return true;
    }
    // "<?xml" with names, numbers and quoted values up to "?>".
    bool Declaration()
    {
        for (At += 5; !End(); ++At) {
            const char c = T[At];
            if (c == '?')
                break;
            if (c == '"' || c == '\'') {
                size_t close = T.find(c, At + 1);
                if (close == std::string::npos)
                    return Fail("a declaration value that never closes");
                for (size_t k = At + 1; k < close; ++k)
                    if (!NameChar(T[k]) && T[k] != ' ')
                        return Fail("a declaration value of other than names and numbers");
                At = close;
            } else if (!NameChar(c) && !Space(c) && c != '=') {
                return Fail("a declaration of other than names, numbers and quoted values");
            }
        }
        if (Peek() != '?' || Peek(1) != '>')
            return Fail("a declaration that does not end with \"?>\"");
        At += 2;
        return true;
    }
};

// How the library reads a list of numbers.
enum class Read { StreamFloats, StreamInts, Atof };

class XmlWalk {
public:
    std::string Why;
    VoCalPartCounts Counts;

    bool Fail(const XMLElement* at, const std::string& why)
    {
        if (Why.empty())
            Why = "<" + std::string(at ? at->Value() : "?") + "> at line " +
                  std::to_string(at ? at->Row() : 0) + ": " + why;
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
    // A required attribute of `count` streamed integers, each an index below
    // `limit`; their sum is added to `sum` when given.
    bool Indices(const XMLElement* e, const char* name, size_t count, int32_t limit, int64_t* sum = nullptr)
    {
        if (!Why.empty())
            return false;
        const char* text = e->Attribute(name);
        std::vector<int32_t> numbers;
        if (!text || !Streamed(text, count, &numbers))
            return Fail(e, std::string(name) + " does not hold " + std::to_string(count) + " indices");
        for (int32_t n : numbers) {
            if (n < 0 || n >= limit)
                return Fail(e, std::string(name) + " names " + std::to_string(n) + " of " + std::to_string(limit));
            if (sum)
                *sum += n;
        }
        return true;
    }
    // A required attribute of one number, as the float the library makes of
    // it.
    bool Float(const XMLElement* e, const char* name, float& value)
    {
        if (!Why.empty())
            return false;
        const char* text = e->Attribute(name);
        std::vector<double> numbers;
        if (!text || !Floats(text, numbers) || numbers.size() != 1)
            return Fail(e, std::string("no number in ") + name);
        value = static_cast<float>(numbers[0]);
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
        if (!e || strcasecmp(e->Value(), name) != 0) {
            Fail(e ? e : parent, std::string("expected <") + name + ">");
            return nullptr;
        }
        cursor = e->NextSiblingElement();
        return e;
    }
    bool Optional(const XMLElement* cursor, const char* name) const
    {
        return cursor && strcasecmp(cursor->Value(), name) == 0;
    }
    bool End(const XMLElement* parent, const XMLElement* cursor)
    {
        if (Why.empty() && cursor)
            return Fail(cursor, std::string("unexpected inside <") + parent->Value() + ">");
        return Why.empty();
    }
    // The next child, whose text is `count` numbers read as `how` says.
    bool Numbers(const XMLElement* parent, const XMLElement*& cursor, const char* name, size_t count,
                 Read how = Read::StreamFloats)
    {
        const XMLElement* e = Next(parent, cursor, name);
        if (e && !(Text(e) && Holds(Text(e), count, how)))
            return Fail(e, "does not hold " + std::to_string(count) + " numbers");
        return Why.empty();
    }
    // The next child, whose text is one integer in [low, high].
    bool Integer(const XMLElement* parent, const XMLElement*& cursor, const char* name, int32_t& value,
                 int64_t low, int64_t high)
    {
        const XMLElement* e = Next(parent, cursor, name);
        std::vector<int64_t> numbers;
        if (e && (!Text(e) || !Integers(Text(e), numbers) || numbers.size() != 1 ||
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
            if (strcasecmp(c->Value(), name) != 0)
                return Fail(c, std::string("unexpected inside <") + e->Value() + ">");
            ++count;
        }
        if (Why.empty() && count != expected)
            return Fail(e, std::to_string(count) + " <" + name + "> for a count of " + std::to_string(expected));
        return Why.empty();
    }

private:
    // One stream, given each list afresh.
    std::istringstream Stream;

    // Reads exactly `count` numbers from `text` with ">>" into T, as a
    // stream of its own; false when the stream stops or more than white
    // space follows.
    template <typename T>
    bool Streamed(const char* text, size_t count, std::vector<T>* out)
    {
        Stream.clear();
        Stream.str(text);
        for (size_t k = 0; k < count; ++k) {
            T value{};
            if (!(Stream >> value))
                return false;
            if (out)
                out->push_back(value);
        }
        return (Stream >> std::ws).eof();
    }
    bool Holds(const char* text, size_t count, Read how)
    {
        std::vector<double> numbers;
        switch (how) {
        case Read::StreamFloats:
            return Streamed<float>(text, count, nullptr);
        case Read::StreamInts:
            return Streamed<int32_t>(text, count, nullptr);
        default:
            return Floats(text, numbers) && numbers.size() == count;
        }
    }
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
const XMLElement* Root(XmlWalk& walk, const TiXmlDocument& doc, const Form& form)
{
    const XMLElement* e = doc.FirstChildElement();
    int32_t version = 0;
    const int64_t first = VoCalPartCheck::FirstVersion, last = VoCalPartCheck::LastVersion;
    if (e && strcasecmp(e->Value(), "HEADER") == 0) {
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
    if (!e || strcasecmp(e->Value(), form.Root) != 0)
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
        bonesOut = walk.Counts.Bones = bones;
}

void Animation(XmlWalk& walk, const XMLElement* root, int32_t bones)
{
    float duration = 0.0f;
    int32_t tracks = 0;
    if (!walk.Float(root, "DURATION", duration))
        return;
    if (!std::isfinite(duration) || duration <= 0.0f) {
        walk.Fail(root, "the duration is not a positive number");
        return;
    }
    if (!walk.Int(root, "NUMTRACKS", tracks, 0) || !walk.Children(root, "TRACK", tracks))
        return;
    walk.Counts.Duration = duration;
    walk.Counts.Tracks = tracks;
    for (const XMLElement* track = root->FirstChildElement(); track && walk.Why.empty();
         track = track->NextSiblingElement()) {
        int32_t bone = 0, keyframes = 0;
        float time = 0.0f;
        walk.Int(track, "BONEID", bone, 0, int64_t(bones) - 1);
        if (walk.Int(track, "NUMKEYFRAMES", keyframes, 1) && !walk.Children(track, "KEYFRAME", keyframes))
            return;
        walk.Counts.Keyframes += keyframes;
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
    // Weights are read with atof.
    for (int32_t i = 0; i < influences && walk.Why.empty(); ++i) {
        const XMLElement* influence = c;
        int32_t bone = 0;
        walk.Numbers(vertex, c, "INFLUENCE", 1, Read::Atof);
        if (walk.Why.empty())
            walk.Int(influence, "ID", bone, 0, int64_t(bones) - 1);
    }
    if (physique)
        walk.Numbers(vertex, c, "PHYSIQUE", 1, Read::Atof);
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
    walk.Counts.Vertices += vertices;
    walk.Counts.Faces += faces;
    walk.Counts.Springs += springs;
    walk.Counts.Maps += maps;
    std::vector<int32_t> collapse(size_t(vertices), -1), faceCollapse(size_t(vertices), 0);
    const XMLElement* c = submesh->FirstChildElement();
    for (int32_t v = 0; v < vertices && walk.Why.empty(); ++v)
        if (const XMLElement* vertex = walk.Next(submesh, c, "VERTEX"))
            Vertex(walk, vertex, v, maps, springs > 0, bones, collapse[size_t(v)], faceCollapse[size_t(v)]);
    for (int32_t s = 0; s < springs && walk.Why.empty(); ++s) {
        float number = 0.0f;
        if (const XMLElement* spring = walk.Next(submesh, c, "SPRING")) {
            walk.Indices(spring, "VERTEXID", 2, vertices);
            walk.Float(spring, "COEF", number);
            walk.Float(spring, "LENGTH", number);
        }
    }
    for (int32_t f = 0; f < faces && walk.Why.empty(); ++f)
        if (const XMLElement* face = walk.Next(submesh, c, "FACE"))
            walk.Indices(face, "VERTEXID", 3, vertices, &walk.Counts.FaceIndexSum);
    if (walk.End(submesh, c))
        walk.Why = VoCalPartCheck::CollapsesHoldTogether(collapse, faceCollapse, lodSteps, faces);
}

void Mesh(XmlWalk& walk, const XMLElement* root, int32_t bones)
{
    int32_t submeshes = 0;
    if (!walk.Int(root, "NUMSUBMESH", submeshes, 0) || !walk.Children(root, "SUBMESH", submeshes))
        return;
    walk.Counts.Submeshes = submeshes;
    for (const XMLElement* s = root->FirstChildElement(); s && walk.Why.empty(); s = s->NextSiblingElement())
        Submesh(walk, s, bones);
}

void Material(XmlWalk& walk, const XMLElement* root)
{
    int32_t maps = 0;
    if (!walk.Int(root, "NUMMAPS", maps, 0))
        return;
    walk.Counts.Maps = maps;
    // Colours are streamed integers; the shininess is read with atof.
    const XMLElement* c = root->FirstChildElement();
    walk.Numbers(root, c, "AMBIENT", 4, Read::StreamInts);
    walk.Numbers(root, c, "DIFFUSE", 4, Read::StreamInts);
    walk.Numbers(root, c, "SPECULAR", 4, Read::StreamInts);
    walk.Numbers(root, c, "SHININESS", 1, Read::Atof);
    for (int32_t m = 0; m < maps && walk.Why.empty(); ++m) {
        const XMLElement* map = walk.Next(root, c, "MAP");
        if (map && (!Text(map) || !*Text(map)))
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
    const std::string text(data.begin(), data.end());
    std::string why = XmlLayout(text).Check();
    if (!why.empty())
        return "refused before parsing: " + why;
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    if (doc.Error())
        return std::string("not well-formed XML: ") + doc.ErrorDesc() + " at line " + std::to_string(doc.ErrorRow());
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
    if (walk.Why.empty())
        Walked = walk.Counts;
    return walk.Why;
}
