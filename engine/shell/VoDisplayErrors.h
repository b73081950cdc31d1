#pragma once
// The game's end of the X error path. Every X error of the toolkit's
// display connection passes here before any error handler sees it (the
// toolkit puts its own handler in place of any other while it traps a
// request's errors): the errors of what went with a window of the game's
// that another program destroyed are dropped (VoErrorOfALostWindow), and
// the others go on to the toolkit. The toolkit keeps the errors it traps;
// one that it would end the program on, without a word of the game's and
// without a save, ends the game its own way instead
// (VoEndAfterDisplayError): one line that names the error on standard
// error and in the fault log, "Game.cnf" saved, status 1.

// Once the toolkit has opened its display (again harmlessly). The
// converters found in place (the display library's own, or an extension's)
// are still called for what is passed on. Nothing is asked of the display.
void VoTakeDisplayErrors();
