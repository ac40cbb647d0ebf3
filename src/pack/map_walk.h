// The walk of a project's map home: every file below it, in the order they
// are archived. Names in a folder are read once and visited in ascending byte
// order, each subfolder walked whole when its name comes up. Symbolic links
// are never followed into folders: a link stands for a file. Nothing is
// skipped, hidden files included, and the first error ends the walk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/file_system.h"

namespace crv::pack {

struct MapFile {
  std::string path;  // the map home joined with the names below it
  std::string name;  // the archive entry name
  uint64_t size;     // when walked, following a link; 0 for a broken link.
                     // The pack reads exactly this many bytes or fails.
};

struct MapWalk {
  std::vector<MapFile> files;  // in walk order, up to the first error
  std::optional<Error> error;  // the error that ended the walk, if any
};

// Walks `map_home` in `files`. The map home itself may be a link to a
// folder; a map home that is a file gives that one file, with an empty entry
// name.
MapWalk WalkMapHome(platform::FileSystem& files, const std::string& map_home);

// The entry name of a walked path: the map home cut off the front when it is
// a prefix (byte for byte), then one leading separator, then the separators
// turned into "/".
std::string EntryNameFor(std::string_view map_home, std::string_view path);

}  // namespace crv::pack
