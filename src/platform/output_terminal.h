// Whether standard output is a terminal (a console on Windows), for a
// command that must not pour a binary file onto one.
#pragma once

namespace crv::platform {

// True when standard output is a terminal; false for a file, a pipe,
// nothing, or anything that cannot be asked.
bool StandardOutputIsTerminal();

}  // namespace crv::platform
