/*
 * Lists the files of a map home depth first and gives each its archive entry name. WalkMapHome
 * looks at the root and hands a folder to WalkFolder, which calls itself for subfolders and
 * appends to one shared MapWalk. An error is stored there and unwinds the recursion through false
 * returns, leaving the files found before it in the list.
 */
#include "pack/map_walk.h"

#include <algorithm>

#include "platform/path.h"

namespace crv::pack {
namespace {

// Returns false once the walk has ended with an error.
bool WalkFolder(platform::FileSystem& files, const std::string& folder, const std::string& map_home,
                MapWalk& walk) {
  auto names = files.ListFolder(folder);
  if (!names) {
    walk.error = names.error();
    return false;
  }
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    const std::string path = platform::JoinPath({folder, name});
    // Lstat reports a link as a link, so a link to a folder is not entered and one that points
    // back up cannot make the recursion endless.
    auto info = files.LstatInfo(path);
    if (!info) {
      walk.error = info.error();
      return false;
    }
    if (info->kind == platform::EntryKind::kFolder) {
      if (!WalkFolder(files, path, map_home, walk)) return false;
      continue;
    }
    uint64_t size = info->size;
    if (info->kind == platform::EntryKind::kSymlink) {
      // The size of what the link points to; a broken link fails when opened.
      auto target = files.StatInfo(path);
      size = target ? target->size : 0;
    }
    walk.files.push_back(MapFile{path, EntryNameFor(map_home, path), size});
  }
  return true;
}

}  // namespace

std::string EntryNameFor(std::string_view map_home, std::string_view path) {
  const char separator = platform::PathSeparator();
  if (path.starts_with(map_home)) path.remove_prefix(map_home.size());
  // With "/m/p" the cut leaves "/a.txt" and this drops the slash; with "/m/p/" it has gone
  // already.
  if (!path.empty() && path.front() == separator) path.remove_prefix(1);
  std::string name(path);
  std::replace(name.begin(), name.end(), separator, '/');
  return name;
}

MapWalk WalkMapHome(platform::FileSystem& files, const std::string& map_home) {
  MapWalk walk;
  auto root = files.StatInfo(map_home);
  if (!root) {
    walk.error = root.error();
  } else if (root->kind == platform::EntryKind::kFolder) {
    WalkFolder(files, map_home, map_home, walk);
  } else {
    walk.files.push_back(MapFile{map_home, EntryNameFor(map_home, map_home), root->size});
  }
  return walk;
}

}  // namespace crv::pack
