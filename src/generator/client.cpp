#include "generator/client.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "generator/answer_reader.h"
#include "generator/endpoints.h"
#include "generator/payload.h"
#include "net/http_client.h"

namespace crv::generator {
namespace {

constexpr char kClientError[] =
    "Sorry we got an unexpected client error! Please try again, or contact our support team.";
constexpr char kServerError[] =
    "Sorry we got an unexpected server error! Please try again, or contact our support team.";
constexpr char kStrangeError[] =
    "Sorry we got a strange error! Check your network connections, and try again, if the "
    "problem persist, contact our support team.";
constexpr char kOutputError[] =
    "Sorry we got an unexpected output error! Please try again, or contact our support team.";

// The answer is stored whole in config.js, which every later command reads.
constexpr size_t kPushAnswerLimit = size_t{16} << 20;

// Where push and the operations word the ladder apart.
struct Wording {
  // A server error names its status and shows the body.
  bool server_error_details;
  // For a 2xx body that cannot be read.
  const char* unreadable;
};
constexpr Wording kPushWording{false, "Error decoding server response."};
constexpr Wording kOperationWording{true, kOutputError};

// The failure ladder: whether `response` is a 2xx answer whose body `read`
// takes, else the message for the user.
Result<void> Sort(const Result<net::HttpResponse>& response, const Wording& wording,
                  const std::function<bool(std::string_view body)>& read) {
  if (!response) return Fail(std::string(kClientError) + "\n  " + response.error().message);
  const int code = response->status_code;
  if (code >= 500 && code <= 599) {
    if (!wording.server_error_details) return Fail(kServerError);
    return Fail("Sorry we got an unexpected server error:" + std::to_string(code) +
                " ! Please try again, or contact our support team.\n" + response->body);
  }
  if (code < 200 || code > 299) return Fail(kStrangeError);
  if (!read(response->body)) return Fail(wording.unreadable);
  return {};
}

net::HttpRequest ServiceRequest(std::string url, std::string body) {
  return net::HttpRequest{
      .method = "POST",
      .url = std::move(url),
      .headers = {{"Content-Type", "application/json"}, {"Accept-Encoding", "gzip"}},
      .body = std::move(body),
      .redirects = net::Redirects::kAnyHost,
      .max_body_size = std::nullopt,
      // The gzip the request announces is undone when a server honours it.
      .decode_gzip = true,
  };
}

// The message for a write to `output` that failed, with the system's
// reason when it is known.
std::unexpected<Error> WriteError(const GeneratedOutput& output) {
  std::string message = "Error writing the generated output";
  if (!output.WriteFailure().empty()) message += ": " + output.WriteFailure();
  return Fail(std::move(message));
}

// Makes `output` hold the decoded `content` and commits it; a failure is
// the message for the user.
Result<void> WriteGenerated(const AnswerString& content, GeneratedOutput& output, bool& committed) {
  if (!content.InOutput()) {
    // Decoded into an output that holds something else since: no server
    // sends the repeated members that lead here.
    if (!content.HasText()) return Fail(kOutputError);
    if (!output.Discard()) return WriteError(output);
  }
  // Checked whole before the output is made final: part of a file with
  // status 0 would pass for all of it.
  if (auto checked = content.CheckBase64(); !checked) {
    return Fail("Error decoding the generated output: " + checked.error().message);
  }
  if (content.InOutput()) {
    if (content.OutputFailed()) return WriteError(output);
  } else if (!content.WriteBase64Decoded(output)) {
    return WriteError(output);
  }
  committed = true;
  if (!output.Commit()) return WriteError(output);
  return {};
}

// What the typed results of a 2xx answer say.
// `committed` tells whether the output was made final.
Result<void> ActOn(const Answer& answer, bool is_generate, GeneratedOutput& output,
                   bool& committed) {
  if (!answer.results || answer.results->empty()) return {};
  const std::vector<AnswerResult>& results = *answer.results;
  const std::string& type = results.front().type;
  if (type == "boolean") return {};
  if (type == "error") {
    std::string lines;
    for (size_t i = 0; i < results.size(); ++i) {
      // A content decoded while it arrived, before a later type made the
      // result an error, has no text left to show.
      if (!results[i].content.HasText()) return Fail(kOutputError);
      if (i > 0) lines.append("\n");
      lines.append(results[i].content.Text());
    }
    return Fail(std::move(lines));
  }
  if (type == "base64" && is_generate) {
    return WriteGenerated(results.front().content, output, committed);
  }
  return Fail(kOutputError);
}

}  // namespace

Result<config::PushResponse> PushMap(const config::ProjectConfig& project,
                                     const config::ProjectName& name, std::string body,
                                     const UploadProgressFn& upload_progress,
                                     const platform::System& system, const net::Sender& send) {
  net::HttpRequest request = ServiceRequest(PushAddress(system, project, name), std::move(body));
  request.max_body_size = kPushAnswerLimit;
  request.upload_progress = upload_progress;
  auto response = send(request);
  std::string().swap(request.body);

  config::PushResponse answer;
  auto sorted = Sort(response, kPushWording, [&](std::string_view answer_body) {
    auto decoded = DecodePushResponse(answer_body);
    if (decoded) answer = std::move(*decoded);
    return decoded.has_value();
  });
  if (!sorted) return std::unexpected(sorted.error());
  return answer;
}

std::optional<std::string> PushedMapId(const config::ProjectConfigWithPush& project) {
  if (!project.LastPush || !project.LastPush->Results || project.LastPush->Results->empty()) {
    return std::nullopt;
  }
  return project.LastPush->Results->front().Content;
}

Result<void> RunOperation(const config::ProjectConfig& project, const std::string& map_id,
                          const Operation& operation, GeneratedOutput& output,
                          const platform::System& system, const net::Sender& send) {
  net::HttpRequest request =
      ServiceRequest(OperationAddress(system, project, map_id, operation.endpoint_suffix),
                     PayloadJson(OperationPayload(project.MainMindMap, operation.extra_params)));
  // The answer is read while it arrives, kept only as far as its meaning
  // needs it, and its transfer ended as soon as the rest would not be read.
  AnswerReader reader(operation.is_generate ? &output : nullptr);
  request.answer_observer = &reader;
  request.body_to_observer_only = true;
  auto response = send(request);
  if (response && reader.Shown()) response->body = reader.TakeOtherBody();

  std::optional<Answer> answer;
  Result<void> outcome = Sort(response, kOperationWording, [&](std::string_view body) {
    auto read = reader.Read(body);
    if (read) answer = std::move(*read);
    return read.has_value();
  });
  bool committed = false;
  if (outcome) outcome = ActOn(*answer, operation.is_generate, output, committed);
  if (operation.is_generate && !committed) {
    // The output may hold part of a file, or a whole one that the answer
    // then set aside, decoded while the answer arrived.
    if (auto discarded = output.Discard(); !discarded) {
      std::string message = outcome ? "" : outcome.error().message + "\n";
      return Fail(message +
                  "The partial output could not be taken back: " + discarded.error().message);
    }
  }
  return outcome;
}

}  // namespace crv::generator
