/*
 * Copies the words after argv[0]; an argc of 0 gives none.
 */
#include "platform/process.h"

namespace crv::platform {

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  if (argc <= 0) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

void SetUpStandardStreams() {}

}  // namespace crv::platform
