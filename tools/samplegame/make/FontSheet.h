#pragma once
// A bitmap font from a readable glyph source: the page image and the font
// description file the engine reads below "images/fonts/".
//
//   name sample          the font's name (the description file and page
//                        are NAME.fnt and NAME.tga)
//   cell 12 16           cell width and height in pixels
//   scale 2              each glyph pixel drawn as a 2 x 2 square
//   first 32             character code of the page's first cell
//   columns 16           cells to a row
//   lowercase upper      lower-case letters share the upper-case glyphs
//   glyph A              then the glyph's rows: X ink, . paper
//   .XXX.
//   X...X

#include <string>

namespace samplegame {

// Reads `source` and writes "images/fonts/NAME.tga" and
// "images/fonts/NAME.fnt" below the working directory; answers NAME.fnt.
std::string MakeFont(const std::string& source);

} // namespace samplegame
