// The size of a GL drawable as the display library answers it. Compiled
// into every program that links the renderer, and exported from it (see
// this folder's CMakeLists.txt), so that every library of the process, the
// GL libraries loaded at run time included, reaches this XGetGeometry
// before the display library's own.
//
// The software GL loader asks the size of the window it draws to with
// XGetGeometry at a frame's first draw and as it swaps the buffers, and
// takes the width and height without looking at whether the request
// succeeded. The display library writes nothing where the request fails,
// as it does once another program has destroyed the window (the frame's
// destroy watch drops the error): the loader's sizes are then whatever its
// stack held, and the rasterizer clears a buffer of that size (for
// minutes) or draws past the end of a smaller one. Here every answer is
// defined: a window that is gone has an empty size, the draw does nothing,
// and the game reads the loss at its next dispatch.
#include <X11/Xlib.h>

#include <dlfcn.h>

extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y,
                               unsigned int* width, unsigned int* height, unsigned int* border,
                               unsigned int* depth)
{
    using Query = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*,
                             unsigned int*, unsigned int*);
    static const auto library = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "XGetGeometry"));
    *root = None;
    *x = *y = 0;
    *width = *height = *border = *depth = 0;
    return library ? library(display, drawable, root, x, y, width, height, border, depth) : 0;
}
