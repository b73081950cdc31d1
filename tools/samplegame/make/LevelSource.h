#pragma once
// A level file from a readable level description, written by the engine's
// own level writer. One setting or object a line:
//
//   clear 20 30 60             clear colour (red, green, blue)
//   music sound/music.wav      background music
//   next levels/level2.lvl     next level
//   script scripts/level1.amx  level script
//   loadingscreen FILE         image shown while the level loads
//   timeout 6                  time-out, fade-in and fade-out in seconds
//   fadein 1
//   fadeout 1
//   entity plain name=sky texture=images/sky.tga x=0 y=0 layer=1
//   entity animate name=hero anim=anim/hero.ani prefix=hero action=stand direction=south
//   entity text name=title font=sample text="#iWELCOME#" x=20 y=20 width=600 height=40
//   select hero                the entity the camera follows
//
// Entity fields: name, x, y, z, layer, order (render order), texture,
// anim, prefix, action, direction, sequence, script, screen (1: placed on
// the screen, not in the world), colour (RRGGBB), transparency, font,
// text, width, height, align (0 left, 1 right, 2 centred).

#include <string>

class VoLevel;

namespace samplegame {

// Reads `source` into the (empty) level and writes it, zlib-compressed, to
// `output` below the working directory; the level is emptied again.
void MakeLevel(const std::string& source, const std::string& output, VoLevel& level);

} // namespace samplegame
