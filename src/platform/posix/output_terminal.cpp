/*
 * Tells whether standard output is a terminal, asking anew each call.
 */
#include "platform/output_terminal.h"

#include <unistd.h>

namespace crv::platform {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace crv::platform
