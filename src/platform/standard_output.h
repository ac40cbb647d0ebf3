// Standard output as a file, for a command whose output is a file it makes
// (generate): when standard output is a regular file, the bytes can go to it
// as they are ready instead of being held until the end, and a failure part
// way can cut the file back, so that it then holds what it held before.
#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"

namespace crv::platform {

class StandardOutputFile {
 public:
  virtual ~StandardOutputFile() = default;

  // Writes all of `bytes` after what was written so far. Fails with the
  // system's reason; part of the bytes may then be in the file.
  virtual Result<void> Write(std::string_view bytes) = 0;

  // Cuts the file back to the size it had when it was opened and puts the
  // writing position back where it was, so that the file holds what it held
  // before. Writing may start again afterwards.
  virtual Result<void> Restore() = 0;
};

// Standard output when it is a regular file written at its end: opened with
// ">" or ">>", or anywhere at or past its last byte. Null for anything else
// (a pipe, a terminal, a device, or a file written in the middle, whose bytes
// there could not be given back).
std::unique_ptr<StandardOutputFile> OpenStandardOutputFile();

}  // namespace crv::platform
