// The stored records, the generator service's answer among them as a
// project's last push. Fields are written to JSON in declaration order under
// the keys noted beside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crv::config {

struct AuthUser {
  std::string UID;  // "uid"
};

// The content of authorization.js.
struct Authorization {
  std::string Email;      // "email"
  std::string Machine;    // "machine"
  std::string Server;     // "server"
  AuthUser User;          // "user"
  int64_t CreatedAt = 0;  // "createdAt", milliseconds since the Unix epoch
};

// What init writes to a project's config.js.
struct ProjectConfig {
  std::string UID;              // "uid"
  std::string Server;           // "server"
  std::string Project;          // "project"
  std::string MainMindMap;      // "mainMindMap"
  std::string MainMindMapHome;  // "mainMindMapHome"

  bool operator==(const ProjectConfig&) const = default;
};

struct PushResult {
  std::string Type;     // "type"
  std::string Content;  // "content"
};

// The generator service's answer. An absent list (written as null) and an
// empty one ([]) are kept apart.
struct PushResponse {
  std::optional<std::vector<PushResult>> Results;  // "results"
};

// What every project command reads from config.js and what push writes:
// init's record, its members first, then the service's last answer.
struct ProjectConfigWithPush : ProjectConfig {
  std::optional<PushResponse> LastPush;  // "lastPush", left out when absent
};

}  // namespace crv::config
