// The generator service's two kinds of request: push, which uploads a
// project's map folder and gets back the map's identity, and the operations
// (check, load, compile, generate) on the map last pushed. Both sort the
// service's answer by one failure ladder: no answer, a server error (5xx),
// any other status outside 2xx, and a 2xx body that cannot be read; push
// and the operations word some of its rungs differently. A failure is
// returned as the whole message for the user; nothing here prints.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/project_name.h"
#include "config/records.h"
#include "generator/generated_output.h"
#include "net/sender.h"
#include "platform/system.h"

namespace crv::generator {

// Told how far the body has gone out (see net::HttpRequest::upload_progress).
using UploadProgressFn = std::function<void(uint64_t sent, uint64_t total)>;

// POSTs `body` (see BuildPushBody) to the push address of `project` named
// `name`, and returns the service's answer, every result as received. The
// body is released once sent. A redirect is followed to any host; the
// answer, which is stored whole, may be at most 16 MiB.
Result<config::PushResponse> PushMap(const config::ProjectConfig& project,
                                     const config::ProjectName& name, std::string body,
                                     const UploadProgressFn& upload_progress,
                                     const platform::System& system, const net::Sender& send);

// The map the operations address: the content of the first result of the
// project's last push; none when it was never pushed or that push gave no
// results.
std::optional<std::string> PushedMapId(const config::ProjectConfigWithPush& project);

struct Operation {
  std::string endpoint_suffix;            // "check", "<language>/<generator>/compile", ...
  std::vector<std::string> extra_params;  // "name=value" words sent after "rootMM"
  bool is_generate = false;               // whether a "base64" answer is the product
};

// POSTs `operation` for the map `map_id` of `project` and acts on the typed
// answer, read while it arrives: no results or a first result of type
// "boolean" succeed; "error" fails with the content of every result, one a
// line; "base64" to generate is decoded into `output` and committed there
// only once it is known whole and well-formed, so that a malformed file
// leaves the output as it was; any other type fails as an unexpected
// output. Every failure of generate discards what `output` was given. The
// answer's size is not bounded, since a generated file may be large; what
// is held of it is the decoded file (in `output`) and the little else the
// answer's meaning needs.
Result<void> RunOperation(const config::ProjectConfig& project, const std::string& map_id,
                          const Operation& operation, GeneratedOutput& output,
                          const platform::System& system, const net::Sender& send);

}  // namespace crv::generator
