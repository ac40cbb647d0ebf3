#include "platform/process.h"

#include <signal.h>

namespace crv::platform {

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  if (argc <= 0) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

void SetUpStandardStreams() {
  // A write past the file size limit (ulimit -f) then fails with EFBIG and
  // is reported like any other failed write, instead of ending the process
  // with the file half-written.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace crv::platform
