// The size of a window as every library of the program asks it of the
// display, the GL libraries loaded at run time included: they find it by
// name among the program's symbols first.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <array>

namespace {

using SizeQuery = Status (*)(::Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*,
                             unsigned int*, unsigned int*);

struct Geometry {
    Status status = 0;
    Window root = 0x7fff7fff;
    int x = 0x7fff7fff;
    int y = 0x7fff7fff;
    // Width, height, border, depth.
    std::array<unsigned int, 4> size = {0x7fff7fff, 0x7fff7fff, 0x7fff7fff, 0x7fff7fff};
};

Geometry Ask(SizeQuery query, ::Display* display, Window window)
{
    Geometry g;
    g.status = query(display, window, &g.root, &g.x, &g.y, &g.size[0], &g.size[1], &g.size[2], &g.size[3]);
    return g;
}

int IgnoreError(::Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

// A standing window's geometry is the display's; a window that is gone has
// an empty one, where the display's library leaves the caller's values as
// they were.
TEST(DrawableSize, AWindowThatIsGoneHasAnEmptySizeForEveryLibrary)
{
    const auto query = reinterpret_cast<SizeQuery>(dlsym(RTLD_DEFAULT, "XGetGeometry"));
    ASSERT_NE(query, nullptr);
    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 5, 7, 64, 48, 0, 0, 0);

    const Geometry standing = Ask(query, display, window);
    EXPECT_NE(standing.status, 0);
    EXPECT_EQ(standing.root, DefaultRootWindow(display));
    EXPECT_EQ(standing.x, 5);
    EXPECT_EQ(standing.y, 7);
    EXPECT_EQ(standing.size, (std::array<unsigned int, 4>{64, 48, 0, unsigned(DefaultDepth(display, 0))}));

    XDestroyWindow(display, window);
    XSync(display, False);
    const auto previous = XSetErrorHandler(IgnoreError);
    const Geometry gone = Ask(query, display, window);
    XSetErrorHandler(previous);
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(gone.root, Window(None));
    EXPECT_EQ(gone.x, 0);
    EXPECT_EQ(gone.y, 0);
    EXPECT_EQ(gone.size, (std::array<unsigned int, 4>{0, 0, 0, 0}));
    XCloseDisplay(display);
}
