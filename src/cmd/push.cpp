#include "cmd/push.h"

#include "cmd/push_progress.h"
#include "cmd/status_line.h"
#include "config/records.h"
#include "config/store.h"
#include "generator/client.h"
#include "generator/push_body.h"
#include "pack/map_packer.h"
#include "pack/map_walk.h"

namespace crv::cmd {
namespace {

// How the packing shows: each file named on `out` before its entry is
// written when `debug` is on, and its progress on the status line.
pack::PackOptions PackingShown(const platform::System& system, const config::ProjectConfig& project,
                               bool debug, std::ostream& out, PushProgress& progress) {
  pack::PackOptions options;
  options.threads = pack::PackThreads(system);
  if (debug) {
    options.before_entry = [&](const pack::MapFile& file) {
      progress.Clear();
      out << "Pushing " << file.path << " to server " << project.Server << " /" << file.name
          << "\n";
    };
  }
  if (progress.Live()) {
    options.progress = [&](size_t files_done, uint64_t bytes_done) {
      progress.Packed(files_done, bytes_done);
    };
  }
  return options;
}

}  // namespace

// A push that did not reach the service, or whose answer was not stored,
// is reported and ends with status 1.
int RunPush(CommandContext& context, const std::vector<std::string>& args) {
  std::ostream& out = context.out;
  const std::string name = args.empty() ? "" : args[0];
  Environment& env = context.env;
  auto named = LoadNamedProject(env, name);
  if (!named) {
    out << "Project " << name << " not initialized!\n";
    return 1;
  }
  const config::ProjectConfigWithPush& project = named->config;

  // Drawn only on a terminal, and always taken away before a message.
  StatusLine status_line(env.system, out);
  PushProgress progress(status_line, env.system);
  generator::WalkedFn walked;
  if (progress.Live()) {
    walked = [&](const std::vector<pack::MapFile>& files) {
      uint64_t bytes = 0;
      for (const pack::MapFile& file : files) bytes += file.size;
      progress.StartPacking(files.size(), bytes);
    };
  }
  auto body = generator::BuildPushBody(
      env.files, project.MainMindMapHome,
      PackingShown(env.system, project, context.debugMode, out, progress), walked);
  if (!body) {
    progress.Clear();
    out << "Error processing files: " << body.error().message << "\n";
    return 1;
  }

  generator::UploadProgressFn uploaded;
  if (progress.Live()) {
    uploaded = [&](uint64_t sent, uint64_t total) { progress.Uploaded(sent, total); };
    progress.StartUpload();
  }
  auto answer =
      generator::PushMap(project, named->name, std::move(*body), uploaded, env.system, env.send);
  progress.Clear();
  if (!answer) {
    out << answer.error().message << "\n";
    return 1;
  }
  // The file is read again under its lock, so an init that ran during the
  // upload is kept rather than undone. The push itself went through, so the
  // outcome line stays that of success; a result that was not stored gets a
  // word on standard error and status 1, since later commands would
  // otherwise act on the previous push without a hint.
  auto saved = env.Store().SaveLastPush(named->name, project, std::move(*answer));
  out << "Map structure pushed!\n";
  if (!saved) {
    context.err << "Warning: the push result was not saved: " << saved.error().message << "\n";
    return 1;
  }
  if (*saved == config::LastPushSave::kProjectChanged) {
    context.err << "Warning: project " << name
                << " changed during the push; the push result was not saved\n";
    return 1;
  }
  return 0;
}

}  // namespace crv::cmd
