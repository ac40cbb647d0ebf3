/*
 * Carries out one generator operation: finds the project's pushed map, posts the parameters as
 * JSON and turns the service's answer into messages, output and a success flag. executeAPICommand
 * drives the steps and returns at the first that fails, having printed the reason. It gives one
 * AnswerReader to the request, to read the answer as it arrives, and then to ActOnAnswer, which
 * decides by the type of the first result. Messages go to one stream chosen at the start, so
 * generate's standard output stays free for the file.
 */
#include "cmd/api_request.h"

#include "codec/json_writer.h"
#include "config/records.h"
#include "config/settings.h"
#include "config/store.h"
#include "generator/answer_reader.h"
#include "net/http_client.h"

namespace crv::cmd {
namespace {

constexpr std::string_view kServerSlot = "{server}";
// Printed with the sender's own message on the next line, when no response came back.
constexpr char kClientError[] =
    "Sorry we got an unexpected client error! Please try again, or contact our support team.\n";
constexpr char kStrangeError[] =
    "Sorry we got a strange error! Check your network connections, and try again, if the "
    "problem persist, contact our support team.\n";
// Covers an answer that cannot be read and one whose first type is not expected, including
// "base64" for an operation other than generate.
constexpr char kOutputError[] =
    "Sorry we got an unexpected output error! Please try again, or contact our support team.\n";

struct Parameter {
  std::string name;
  std::string value;
};

// "rootMM" comes first, then the words in their given order. Repeated names are kept as separate
// entries, so "a=1" and "a=2" give two parameters.
std::vector<Parameter> Parameters(const std::string& main_mind_map,
                                  const std::vector<std::string>& extra) {
  std::vector<Parameter> parameters{{"rootMM", main_mind_map}};
  for (const std::string& word : extra) {
    // The first "=" splits, so a value may contain more of them: "b=x=y" gives "b" and "x=y". "a="
    // gives an empty value.
    const size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    parameters.push_back({word.substr(0, equals), word.substr(equals + 1)});
  }
  return parameters;
}

// An array of name and value objects rather than one object keyed by name, which keeps order and
// duplicates: {"parameters":[{"name":"rootMM","value":"main.mm"}]}.
std::string PayloadJson(const std::vector<Parameter>& parameters) {
  codec::JsonWriter writer;
  writer.BeginObject().Key("parameters").BeginArray();
  for (const Parameter& parameter : parameters) {
    writer.BeginObject().Key("name").String(parameter.name);
    writer.Key("value").String(parameter.value).EndObject();
  }
  writer.EndArray().EndObject();
  return writer.Take();
}

// Steps after a 2xx answer: what the typed results say.
bool ActOnAnswer(CommandContext& context, std::ostream& messages, generator::AnswerReader& reader,
                 std::string_view body, bool is_generate) {
  // The reader may have taken in the body during the transfer. The body is passed as well, so a
  // sender that shows no pieces leads to the same answer.
  auto answer = reader.Read(body);
  if (!answer) {
    messages << kOutputError;
    return false;
  }
  // An absent or empty list means the operation had nothing to report, which is success.
  if (!answer->results || answer->results->empty()) return true;

  const std::vector<generator::AnswerResult>& results = *answer->results;
  // The first result alone decides the branch; safe to take because the list is not empty here.
  const std::string type = results.front().type.Text();
  if (type == "boolean") return true;
  if (type == "error") {
    // Prints each result's content whatever its own type, so one "error" in front makes the whole
    // list count as errors.
    for (const generator::AnswerResult& result : results) messages << result.content.Text() << "\n";
    return false;
  }
  if (type == "base64" && is_generate) {
    // Checked whole before the first byte goes out: part of a file with
    // status 0 would pass for all of it.
    const generator::AnswerString& content = results.front().content;
    if (auto checked = content.CheckBase64(); !checked) {
      // This branch needs is_generate, for which `messages` is this same stream.
      context.err << "Error decoding the generated output: " << checked.error().message << "\n";
      return false;
    }
    if (auto written = content.WriteBase64Decoded(context.out); !written) {
      context.err << "Error writing the generated output\n";
      return false;
    }
    return true;
  }
  messages << kOutputError;
  return false;
}

}  // namespace

std::string GeneratorBaseURL(const platform::System& system, const std::string& server) {
  std::string host = config::GeneratorHostTemplate(system);
  // An empty server must still give a usable host: "gen-{server}.test" becomes "gen-all.test".
  const std::string word = server.empty() ? "all" : server;
  // Fills each slot and resumes after the inserted word. In "{server}.{server}" with "eu", the
  // first is replaced at 0 and the search goes on from 2. Starting again from 0 would loop forever
  // if the word itself held the slot text.
  for (size_t at = host.find(kServerSlot); at != std::string::npos;
       at = host.find(kServerSlot, at + word.size())) {
    host.replace(at, kServerSlot.size(), word);
  }
  return "https://" + host + "/api/generator/map";
}

bool executeAPICommand(CommandContext& context, const std::string& project,
                       const std::string& endpointSuffix,
                       const std::vector<std::string>& extraParams, bool isGenerate) {
  std::ostream& messages = isGenerate ? context.err : context.out;
  Environment& env = context.env;
  // Any failure to load, not just an absent project, leads to the same message.
  auto named = LoadNamedProject(env, project);
  if (!named) {
    messages << "Project " << project << " not initialized!\n";
    return false;
  }
  const config::ProjectConfigWithPush& config = named->config;
  // The order matters: each test guards the next, and together they make front() below valid.
  if (!config.LastPush || !config.LastPush->Results || config.LastPush->Results->empty()) {
    messages << "Project " << project << " not pushed to corvela cloud!\n"
             << "maybe you forget to run:\n"
             << " \n"
             << "   corvela push " << project << "\n";
    return false;
  }
  // A reference into `named`, which lives until the function returns.
  const std::string& map_id = config.LastPush->Results->front().Content;

  net::HttpRequest request;
  request.method = "POST";
  // For server "eu", user U1 and map M1 the address ends in
  // "/api/generator/map/U1/M1/java/spring".
  request.url = GeneratorBaseURL(env.system, config.Server) + "/" + config.UID + "/" + map_id +
                "/" + endpointSuffix;
  request.headers = {{"Content-Type", "application/json"}, {"Accept-Encoding", "gzip"}};
  request.body = PayloadJson(Parameters(config.MainMindMap, extraParams));
  // The gzip the request announces is undone when a server honours it; the
  // answer has no bound, since a generated file may be large.
  request.decode_gzip = true;
  // The answer is read while it arrives, and its transfer ended as soon as
  // the rest would not be read.
  generator::AnswerReader reader;
  // The request keeps the reader's address, so the reader must outlive the send; ActOnAnswer uses
  // it again afterwards.
  request.answer_observer = &reader;

  auto response = env.send(request);
  if (!response) {
    messages << kClientError << "  " << response.error().message << "\n";
    return false;
  }
  const int code = response->status_code;
  // Tested before the general check below, which would otherwise take 5xx as well and lose the
  // server's own text.
  if (code >= 500 && code <= 599) {
    messages << "Sorry we got an unexpected server error:" << code
             << " ! Please try again, or contact our support team.\n"
             << response->body << "\n";
    return false;
  }
  // Takes what is left outside 2xx, such as a 404 or a redirect that was not followed.
  if (code < 200 || code > 299) {
    messages << kStrangeError;
    return false;
  }
  return ActOnAnswer(context, messages, reader, response->body, isGenerate);
}

}  // namespace crv::cmd
