// What the process starts with, in the form the rest of the program expects:
// the command-line words as UTF-8, and standard streams that pass bytes
// through unchanged and show UTF-8 text on a console.
#pragma once

#include <string>
#include <vector>

namespace crv::platform {

// The words after the program name. Here they are argv as given; on Windows
// they come from the UTF-16 command line and are turned into UTF-8.
std::vector<std::string> CommandLineWords(int argc, char** argv);

// Prepares standard output and error once, before anything is written: on
// Windows they are put in binary mode (no CR before LF, bytes unchanged) and,
// when they are a console, UTF-8 text is shown through the console's UTF-16
// calls. Here a write past the file size limit is made to fail rather than
// end the process.
void SetUpStandardStreams();

}  // namespace crv::platform
