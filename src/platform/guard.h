// Start-up guard: whether the program was launched from the desktop shell
// (double-clicked) rather than from a console, where a console program would
// flash up and vanish. Only Windows has such a launch; elsewhere the answer
// is always no.
#pragma once

namespace crv::platform {

// True when the parent process is the Windows desktop shell (explorer.exe,
// compared exactly). Any failure to tell answers false.
bool StartedFromExplorer();

}  // namespace crv::platform
