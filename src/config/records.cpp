/*
 * Turns authorizations, project configurations and push responses into JSON and back. Writers
 * chain JsonWriter calls and, for stored files, pass the compact text through IndentJson. Readers
 * are ObjectReaders tied to the fields of a record, which they fill while the text is read, so the
 * record must outlive its reader. Member names stand once in a writer and once in a reader, and
 * the two must agree for a file to read back.
 */
#include "config/records.h"

#include "config/records_json.h"

namespace crv::config {

using codec::JsonWriter;
using codec::ObjectReader;

// JsonWriter keeps the order of the calls, so moving one changes the stored text.
void WriteAuthorization(JsonWriter& writer, const Authorization& authorization) {
  writer.BeginObject()
      .Key("email")
      .String(authorization.Email)
      .Key("machine")
      .String(authorization.Machine)
      .Key("server")
      .String(authorization.Server)
      .Key("user")
      .BeginObject()
      .Key("uid")
      .String(authorization.User.UID)
      .EndObject()
      .Key("createdAt")
      .Int(authorization.CreatedAt)
      .EndObject();
}

namespace {

// The members every project file starts with; the caller closes the object.
void WriteProjectMembers(JsonWriter& writer, const ProjectConfig& config) {
  // The object stays open so that WriteProjectConfigWithPush can add "lastPush" behind these
  // members.
  writer.BeginObject()
      .Key("uid")
      .String(config.UID)
      .Key("server")
      .String(config.Server)
      .Key("project")
      .String(config.Project)
      .Key("mainMindMap")
      .String(config.MainMindMap)
      .Key("mainMindMapHome")
      .String(config.MainMindMapHome);
}

void WritePushResult(JsonWriter& writer, const PushResult& result) {
  writer.BeginObject().Key("type").String(result.Type).Key("content").String(result.Content);
  writer.EndObject();
}

ObjectReader PushResultReader(PushResult& result) {
  return ObjectReader().String("type", result.Type).String("content", result.Content);
}

ObjectReader PushResponseReader(PushResponse& response) {
  // The first callback makes the list present but empty; the second dereferences it, so it relies
  // on the first having run. Each element's reader refers into the vector, where the next
  // emplace_back may move the elements, so one element must be read before another is added.
  return ObjectReader().Array(
      "results", [&response] { response.Results.emplace(); },
      [&response] { return PushResultReader(response.Results->emplace_back()); });
}

ObjectReader AuthorizationReader(Authorization& authorization) {
  return ObjectReader()
      .String("email", authorization.Email)
      .String("machine", authorization.Machine)
      .String("server", authorization.Server)
      .Object("user", "user",
              [&authorization] { return ObjectReader().String("uid", authorization.User.UID); })
      .Int64("createdAt", authorization.CreatedAt);
}

ObjectReader ProjectConfigReader(ProjectConfigWithPush& config) {
  return ObjectReader()
      .String("uid", config.UID)
      .String("server", config.Server)
      .String("project", config.Project)
      .String("mainMindMap", config.MainMindMap)
      .String("mainMindMapHome", config.MainMindMapHome)
      .Object("lastPush", "response", [&config] {
        // Without this member LastPush stays empty, and the writer then leaves the member out
        // again.
        if (!config.LastPush) config.LastPush.emplace();
        return PushResponseReader(*config.LastPush);
      });
}

}  // namespace

// A ProjectConfigWithPush given here is written without its last push.
void WriteProjectConfig(JsonWriter& writer, const ProjectConfig& config) {
  WriteProjectMembers(writer, config);
  writer.EndObject();
}

void WriteProjectConfigWithPush(JsonWriter& writer, const ProjectConfigWithPush& config) {
  WriteProjectMembers(writer, config);
  if (config.LastPush) {
    writer.Key("lastPush");
    WritePushResponse(writer, *config.LastPush);
  }
  writer.EndObject();
}

void WritePushResponse(JsonWriter& writer, const PushResponse& response) {
  writer.BeginObject().Key("results");
  // A missing list and an empty one stay distinct: {"results":null} against {"results":[]}.
  if (!response.Results) {
    writer.Null();
  } else {
    writer.BeginArray();
    for (const PushResult& result : *response.Results) WritePushResult(writer, result);
    writer.EndArray();
  }
  writer.EndObject();
}

// Fills the caller's record in place, so after a failure it may already hold results read before
// the fault.
Result<void> ReadPushResponseText(std::string_view text, PushResponse& response) {
  return PushResponseReader(response).ReadFirstValue(text, "response");
}

std::string AuthorizationFileText(const Authorization& authorization) {
  JsonWriter writer;
  WriteAuthorization(writer, authorization);
  // IndentJson adds no final line break, so the text ends with the closing brace.
  return codec::IndentJson(writer.str());
}

std::string ProjectConfigFileText(const ProjectConfig& config) {
  JsonWriter writer;
  WriteProjectConfig(writer, config);
  return codec::IndentJson(writer.str());
}

std::string ProjectConfigWithPushFileText(const ProjectConfigWithPush& config) {
  JsonWriter writer;
  WriteProjectConfigWithPush(writer, config);
  return codec::IndentJson(writer.str());
}

// Stored files are read straight into the records: whatever else a file
// holds costs no more than its text.
Result<Authorization> ParseAuthorizationFile(std::string_view text) {
  // The record is local and is returned only on success, so a half-read one never reaches the
  // caller.
  Authorization authorization;
  if (auto read = AuthorizationReader(authorization).ReadDocument(text, "authorization"); !read) {
    return std::unexpected(read.error());
  }
  return authorization;
}

// Also reads what ProjectConfigFileText writes: with no "lastPush" in the text, LastPush is empty.
Result<ProjectConfigWithPush> ParseProjectConfigFile(std::string_view text) {
  ProjectConfigWithPush config;
  if (auto read = ProjectConfigReader(config).ReadDocument(text, "project configuration"); !read) {
    return std::unexpected(read.error());
  }
  return config;
}

}  // namespace crv::config
