#include "cmd/push.h"

#include <new>

#include "cmd/api_request.h"
#include "cmd/push_progress.h"
#include "cmd/status_line.h"
#include "codec/base64.h"
#include "codec/zip_writer.h"
#include "codec/zlib_library.h"
#include "config/records.h"
#include "config/store.h"
#include "net/http_client.h"
#include "pack/map_packer.h"
#include "pack/map_walk.h"

namespace crv::cmd {
namespace {

constexpr std::string_view kBodyStart = "{\"content\":\"";
constexpr std::string_view kBodyEnd = "\"}";
// The answer is stored whole in config.js, which every later command reads.
constexpr size_t kAnswerLimit = size_t{16} << 20;

// Two threads unless the machine has one core; CRV_PUSH_THREADS=1 forces one
// (for measuring what the second thread brings).
int PackThreads(const platform::System& system) {
  if (system.GetNonEmptyEnv("CRV_PUSH_THREADS") == "1") return 1;
  return system.ProcessorCount() == 1 ? 1 : 2;
}

// The request body {"content":"<base64 of the zip archive>"}, built in one
// buffer: the archive is encoded as it is written, so its text exists once.
// The buffer is reserved up front for the largest archive the walked files
// can give; only the pages written are ever touched, and the text is never
// moved to a larger buffer while it grows.
Result<std::string> BuildBody(Environment& env, const config::ProjectConfigWithPush& project,
                              std::ostream& out, PushProgress& progress) {
  // The compressor would only throw without its library; say why instead.
  if (auto zlib = codec::LoadZlib(); !zlib) return std::unexpected(zlib.error());
  const pack::MapWalk walk = pack::WalkMapHome(env.files, project.MainMindMapHome);

  uint64_t archive_bound = codec::ZipWriter::kEndBound;
  for (const pack::MapFile& file : walk.files) {
    archive_bound += codec::ZipWriter::EntryBound(file.name.size(), file.size);
  }
  std::string body;
  try {
    body.reserve(kBodyStart.size() + codec::Base64Encoder::EncodedSize(archive_bound) +
                 kBodyEnd.size());
  } catch (const std::exception&) {
    // More than can be reserved: the buffer grows as the text comes.
  }
  body += kBodyStart;
  codec::Base64Encoder base64(body);
  codec::ZipWriter zip(base64);

  pack::PackOptions options;
  options.threads = PackThreads(env.system);
  if (debugMode) {
    options.before_entry = [&](const pack::MapFile& file) {
      progress.Clear();
      out << "Pushing " << file.path << " to server " << project.Server << " /" << file.name
          << "\n";
    };
  }
  if (progress.Live()) {
    uint64_t bytes = 0;
    for (const pack::MapFile& file : walk.files) bytes += file.size;
    progress.StartPacking(walk.files.size(), bytes);
    options.progress = [&](size_t files_done, uint64_t bytes_done) {
      progress.Packed(files_done, bytes_done);
    };
  }
  if (auto packed = pack::PackMapFiles(env.files, walk.files, zip, options); !packed) {
    return std::unexpected(packed.error());
  }
  if (walk.error) return std::unexpected(*walk.error);
  zip.Finish();
  base64.Finish();
  body += kBodyEnd;
  return body;
}

}  // namespace

// A push that did not reach the service, or whose answer was not stored,
// is reported and ends with status 1.
int RunPush(CommandContext& context, const std::vector<std::string>& args) {
  std::ostream& out = context.out;
  const std::string name = args.empty() ? "" : args[0];
  Environment& env = context.env;
  const config::Store store = env.Store();
  auto project = store.LoadProjectConfig(name);
  if (!project) {
    out << "Project " << name << " not initialized!\n";
    return 1;
  }

  // Drawn only on a terminal, and always taken away before a message.
  StatusLine status_line(env.system, out);
  PushProgress progress(status_line, env.system);
  Result<std::string> body = Fail("out of memory");
  try {
    body = BuildBody(env, *project, out, progress);
  } catch (const std::bad_alloc&) {
  }
  if (!body) {
    progress.Clear();
    out << "Error processing files: " << body.error().message << "\n";
    return 1;
  }

  net::HttpRequest request{
      .method = "POST",
      .url = GeneratorBaseURL(env.system, project->Server) + "/" + project->UID + "/" + name,
      .headers = {{"Content-Type", "application/json"}, {"Accept-Encoding", "gzip"}},
      .body = std::move(*body),
      .redirects = net::Redirects::kAnyHost,
      .max_body_size = kAnswerLimit,
      .decode_gzip = true,
  };
  if (progress.Live()) {
    request.upload_progress = [&](uint64_t sent, uint64_t total) {
      progress.Uploaded(sent, total);
    };
    progress.StartUpload();
  }
  auto response = env.send(request);
  progress.Clear();
  std::string().swap(request.body);
  if (!response) {
    out << "Sorry we got an unexpected client error! Please try again, or contact our support "
           "team.\n"
        << "  " << response.error().message << "\n";
    return 1;
  }
  const int status = response->status_code;
  if (status >= 500 && status <= 599) {
    out << "Sorry we got an unexpected server error! Please try again, or contact our support "
           "team.\n";
    return 1;
  }
  if (status < 200 || status > 299) {
    out << "Sorry we got a strange error! Check your network connections, and try again, if the "
           "problem persist, contact our support team.\n";
    return 1;
  }
  auto answer = config::DecodePushResponse(response->body);
  if (!answer) {
    out << "Error decoding server response.\n";
    return 1;
  }
  // The file is read again under its lock, so an init that ran during the
  // upload is kept rather than undone. The push itself went through, so the
  // outcome line stays that of success; a result that was not stored gets a
  // word on standard error and status 1, since later commands would
  // otherwise act on the previous push without a hint.
  auto saved = store.SaveLastPush(name, *project, std::move(*answer));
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
