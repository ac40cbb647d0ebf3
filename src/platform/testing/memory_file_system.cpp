/*
 * Keeps a whole file tree as one flat map from full path to node, so what lies above or inside a
 * folder is worked out from the separators in the path strings. A path is looked up exactly as
 * spelled. The public calls take mutex_ (StatInfo and LstatInfo through Info) and then use helpers
 * such as Find, CheckParent and AddFoldersAbove, which expect it to be held. The mutex is not
 * recursive, so a helper that locked it again would break this. Injected faults sit in containers
 * of their own, keyed by path, apart from the nodes.
 */
#include "platform/testing/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/path.h"

namespace crv::platform {
namespace {

std::unexpected<Error> Missing(const std::string& op, const std::string& path) {
  return Fail(op + " " + path + ": No such file or directory");
}

// The folders above `path`, outermost first; a root or a volume name is
// taken to exist and is left out.
std::vector<std::string> FoldersAbove(const std::string& path) {
  // For "/a/b/c" this gives "/a" and "/a/b": each separator ends one prefix, and the last part has
  // no separator after it, so the path itself is left out.
  std::vector<std::string> folders;
  for (size_t at = 0; at < path.size(); ++at) {
    // A separator at index 0 is the root, whose prefix would be an empty string.
    if (!IsPathSeparator(path[at]) || at == 0) continue;
    std::string folder = path.substr(0, at);
    if (VolumeNameLength(folder) == folder.size()) continue;
    if (folders.empty() || folders.back() != folder) folders.push_back(std::move(folder));
  }
  return folders;
}

// Reads the bytes, or fails every read with `failure`.
class MemoryInputFile : public InputFile {
 public:
  explicit MemoryInputFile(std::string bytes, std::optional<std::string> failure = std::nullopt)
      : bytes_(std::move(bytes)), failure_(std::move(failure)) {}
  Result<size_t> Read(char* buffer, size_t size) override {
    if (failure_) return Fail(*failure_);
    // next_ grows only by what was copied and so never passes the end, which keeps the subtraction
    // from wrapping. Five bytes read through a buffer of three come as 3, 2, then 0 for the end.
    const size_t count = std::min(size, bytes_.size() - next_);
    std::memcpy(buffer, bytes_.data() + next_, count);
    next_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::optional<std::string> failure_;
  size_t next_ = 0;
};

}  // namespace

void MemoryFileSystem::AddFolder(const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  AddFoldersAbove(path);
  // The index operator creates the node when it is missing, so adding a folder twice leaves one
  // entry.
  nodes_[path].folder = true;
}

void MemoryFileSystem::AddFile(const std::string& path, std::string bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  AddFoldersAbove(path);
  // The whole node is replaced, so adding a file again leaves only the new bytes.
  nodes_[path] = Node{.folder = false, .bytes = std::move(bytes)};
}

std::optional<std::string> MemoryFileSystem::Content(const std::string& path) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const Node* node = Find(path);
  // A folder also gives nullopt, while an empty file gives an empty string; callers can tell the
  // two apart.
  if (node == nullptr || node->folder) return std::nullopt;
  return node->bytes;
}

std::vector<std::string> MemoryFileSystem::Paths() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> paths;
  for (const auto& [path, node] : nodes_) paths.push_back(path);
  return paths;
}

void MemoryFileSystem::FailReplace(const std::string& path, std::string message) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The message becomes the whole error text, with no operation or path put before it. The path
  // need not exist yet, and a second call for it replaces the message.
  failing_replaces_[path] = std::move(message);
}

void MemoryFileSystem::FailRead(const std::string& path, std::string message) {
  std::lock_guard<std::mutex> hold(mutex_);
  failing_reads_[path] = std::move(message);
}

void MemoryFileSystem::MakeUnreadable(const std::string& folder) {
  std::lock_guard<std::mutex> hold(mutex_);
  unreadable_.insert(folder);
}

void MemoryFileSystem::ChangeWhenOpened(const std::string& path, std::string bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  changed_when_opened_[path] = std::move(bytes);
}

std::vector<MemoryFileSystem::Replace> MemoryFileSystem::Replaces() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return replaces_;
}

// The caller must hold mutex_ for as long as it uses the pointer, which leads into the map.
const MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& path) const {
  auto found = nodes_.find(path);
  return found == nodes_.end() ? nullptr : &found->second;
}

// The outermost obstacle decides the error. With a file at "/a", the path "/a/b/c" fails as "Not a
// directory" at "/a", before the missing "/a/b" is looked at. A path with no folder above it
// passes.
Result<void> MemoryFileSystem::CheckParent(const std::string& op, const std::string& path) const {
  for (const std::string& folder : FoldersAbove(path)) {
    const Node* node = Find(folder);
    if (node == nullptr) return Missing(op, path);
    if (!node->folder) return Fail(op + " " + path + ": Not a directory");
  }
  return {};
}

std::unexpected<Error> MemoryFileSystem::NotFound(const std::string& op,
                                                  const std::string& path) const {
  // A fault in the folders above takes precedence; only when they are all in order is the entry
  // itself reported as missing.
  if (auto parent = CheckParent(op, path); !parent) return std::unexpected(parent.error());
  return Missing(op, path);
}

void MemoryFileSystem::AddFoldersAbove(const std::string& path) {
  // Sets the flag without looking at what stands there, so a caller that must refuse a file in the
  // way has to check first, as MakeFolders does.
  for (const std::string& folder : FoldersAbove(path)) nodes_[folder].folder = true;
}

Result<EntryKind> MemoryFileSystem::Stat(const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  const Node* node = Find(path);
  // Absence is an answer here and not an error, even when a folder above is missing too.
  if (node == nullptr) return EntryKind::kMissing;
  return node->folder ? EntryKind::kFolder : EntryKind::kFile;
}

// Takes the lock on behalf of StatInfo and LstatInfo, which must not hold it themselves. `op` only
// goes into the error text.
Result<FileInfo> MemoryFileSystem::Info(const std::string& op, const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  const Node* node = Find(path);
  if (node == nullptr) return NotFound(op, path);
  if (node->folder) return FileInfo{.kind = EntryKind::kFolder, .size = 0};
  return FileInfo{.kind = EntryKind::kFile, .size = node->bytes.size()};
}

Result<FileInfo> MemoryFileSystem::StatInfo(const std::string& path) { return Info("stat", path); }

// No links here: lstat and stat agree but for the word in the error.
Result<FileInfo> MemoryFileSystem::LstatInfo(const std::string& path) {
  return Info("lstat", path);
}

Result<std::vector<std::string>> MemoryFileSystem::ListFolder(const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  const Node* node = Find(path);
  if (node == nullptr) return NotFound("open", path);
  if (!node->folder) return Fail("open " + path + ": Not a directory");
  // Checked after existence and kind, so a marked path that is missing still reports that. Only
  // this exact path is affected; folders below it can still be listed.
  if (unreadable_.contains(path)) return Fail("open " + path + ": Permission denied");
  // Listed in an order of its own, as a real folder may be.
  std::vector<std::string> names;
  for (const auto& [entry, entry_node] : nodes_) {
    // Leaves out the folder itself and whatever is too short to hold a separator and a name. The
    // length test also keeps the index on the next line within the string.
    if (entry.size() <= path.size() + 1 || !entry.starts_with(path)) continue;
    // Sharing a prefix is not enough: "/ab" starts with "/a" but is not inside it.
    if (!IsPathSeparator(entry[path.size()])) continue;
    const std::string name = entry.substr(path.size() + 1);
    // A further separator means a deeper entry: listing "/a" takes "b" from "/a/b" but passes over
    // "b/c" from "/a/b/c".
    if (std::any_of(name.begin(), name.end(), IsPathSeparator)) continue;
    names.push_back(name);
  }
  // The map yields names sorted, so reversing them exposes a caller that relies on sorted order
  // without sorting.
  std::reverse(names.begin(), names.end());
  return names;
}

Result<void> MemoryFileSystem::MakeFolders(const std::string& path, unsigned /*mode*/) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The real call names the file that stands in the way, not the folder
  // asked for.
  for (const std::string& folder : FoldersAbove(path)) {
    const Node* node = Find(folder);
    if (node != nullptr && !node->folder) return Fail("mkdir " + folder + ": not a directory");
  }
  // This and the loop above finish before anything is added, so a refused call leaves the tree as
  // it was. An existing folder is no failure.
  if (const Node* node = Find(path); node != nullptr && !node->folder) {
    return Fail("mkdir " + path + ": not a directory");
  }
  AddFoldersAbove(path);
  nodes_[path].folder = true;
  return {};
}

Result<std::string> MemoryFileSystem::ReadRegularFile(const std::string& path, size_t max_bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Looked up before the node, so the injected message wins even when the path does not exist.
  if (auto failing = failing_reads_.find(path); failing != failing_reads_.end()) {
    return Fail(failing->second);
  }
  const Node* node = Find(path);
  if (node == nullptr) return NotFound("open", path);
  if (node->folder) return Fail("open " + path + ": not a regular file");
  // A file of exactly max_bytes is still accepted.
  if (node->bytes.size() > max_bytes) {
    return Fail("read " + path + ": larger than " + std::to_string(max_bytes) + " bytes");
  }
  return node->bytes;
}

Result<void> MemoryFileSystem::ReplaceFile(const std::string& path, std::string_view bytes,
                                           unsigned /*mode*/) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Recorded before any check can return, which is what puts failed attempts into Replaces.
  replaces_.push_back(Replace{path, std::string(bytes)});
  if (auto failing = failing_replaces_.find(path); failing != failing_replaces_.end()) {
    return Fail(failing->second);
  }
  // Unlike AddFile, this does not make missing folders; the caller has to have made them.
  if (auto parent = CheckParent("open", path); !parent) return parent;
  if (const Node* node = Find(path); node != nullptr && node->folder) {
    return Fail("rename " + path + ": Is a directory");
  }
  nodes_[path] = Node{.folder = false, .bytes = std::string(bytes)};
  return {};
}

Result<std::unique_ptr<FileLock>> MemoryFileSystem::LockFile(const std::string& path,
                                                             unsigned /*mode*/) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (auto parent = CheckParent("open", path); !parent) return std::unexpected(parent.error());
  const Node* node = Find(path);
  if (node != nullptr && node->folder) return Fail("open " + path + ": Is a directory");
  // Locking creates an empty file, which then shows up in Paths; an existing file keeps its bytes.
  if (node == nullptr) nodes_[path] = Node{};
  // One process: the lock has nobody to exclude.
  return std::make_unique<FileLock>();
}

Result<std::unique_ptr<InputFile>> MemoryFileSystem::OpenForReading(const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The same faults as in ReadRegularFile, but here the opening fails, so no stream is handed out.
  if (auto failing = failing_reads_.find(path); failing != failing_reads_.end()) {
    return Fail(failing->second);
  }
  if (auto changed = changed_when_opened_.find(path); changed != changed_when_opened_.end()) {
    // The new bytes go into the tree itself, so Content and ReadRegularFile see them afterwards
    // too. This must come before Find, so that the stream gets the changed content.
    nodes_[path].bytes = changed->second;
  }
  const Node* node = Find(path);
  if (node == nullptr) return NotFound("open", path);
  // A folder opens for reading as on the real side; reading it fails.
  if (node->folder) {
    return std::unique_ptr<InputFile>(new MemoryInputFile("", "read " + path + ": Is a directory"));
  }
  // The stream gets its own copy of the bytes: a later ReplaceFile does not alter it, and reading
  // it needs no lock.
  return std::unique_ptr<InputFile>(new MemoryInputFile(node->bytes));
}

}  // namespace crv::platform
