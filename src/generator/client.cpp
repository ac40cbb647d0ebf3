#include "generator/client.h"

#include <cstddef>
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

// What the typed results of a 2xx answer say.
Result<void> ActOn(const Answer& answer, bool is_generate, std::ostream& file_out) {
  if (!answer.results || answer.results->empty()) return {};
  const std::vector<AnswerResult>& results = *answer.results;
  const std::string type = results.front().type.Text();
  if (type == "boolean") return {};
  if (type == "error") {
    std::string lines = results.front().content.Text();
    for (size_t i = 1; i < results.size(); ++i) {
      lines.append("\n").append(results[i].content.Text());
    }
    return Fail(std::move(lines));
  }
  if (type == "base64" && is_generate) {
    // Checked whole before the first byte goes out: part of a file with
    // status 0 would pass for all of it.
    const AnswerString& content = results.front().content;
    if (auto checked = content.CheckBase64(); !checked) {
      return Fail("Error decoding the generated output: " + checked.error().message);
    }
    if (auto written = content.WriteBase64Decoded(file_out); !written) {
      return Fail("Error writing the generated output");
    }
    return {};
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
                          const Operation& operation, std::ostream& file_out,
                          const platform::System& system, const net::Sender& send) {
  net::HttpRequest request =
      ServiceRequest(OperationAddress(system, project, map_id, operation.endpoint_suffix),
                     PayloadJson(OperationPayload(project.MainMindMap, operation.extra_params)));
  // The answer is read while it arrives, and its transfer ended as soon as
  // the rest would not be read.
  AnswerReader reader;
  request.answer_observer = &reader;
  const auto response = send(request);

  std::optional<Answer> answer;
  auto sorted = Sort(response, kOperationWording, [&](std::string_view body) {
    auto read = reader.Read(body);
    if (read) answer = std::move(*read);
    return read.has_value();
  });
  if (!sorted) return sorted;
  return ActOn(*answer, operation.is_generate, file_out);
}

}  // namespace crv::generator
