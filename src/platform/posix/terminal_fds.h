// The terminal on chosen file descriptors, so that tests can run a prompt on
// a pseudo-terminal of their own.
#pragma once

#include <memory>

#include "platform/terminal.h"

namespace crv::platform {

// A terminal reading keys from `in_fd` and drawing on `out_fd`. The
// descriptors stay owned by the caller and must outlive the terminal.
std::unique_ptr<Terminal> OpenTerminalOnFds(int in_fd, int out_fd);

}  // namespace crv::platform
