#include "config/records.h"

#include "config/records_json.h"

namespace crv::config {

using codec::JsonValue;
using codec::JsonWriter;
using codec::ObjectReader;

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

Result<void> ReadPushResult(const JsonValue& value, PushResult& result) {
  return ObjectReader()
      .String("type", result.Type)
      .String("content", result.Content)
      .Read(value, "results");
}

}  // namespace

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
  if (!response.Results) {
    writer.Null();
  } else {
    writer.BeginArray();
    for (const PushResult& result : *response.Results) WritePushResult(writer, result);
    writer.EndArray();
  }
  writer.EndObject();
}

Result<void> ReadAuthorization(const JsonValue& value, Authorization& authorization) {
  return ObjectReader()
      .String("email", authorization.Email)
      .String("machine", authorization.Machine)
      .String("server", authorization.Server)
      .Field("user",
             [&](const JsonValue& user) {
               return ObjectReader().String("uid", authorization.User.UID).Read(user, "user");
             })
      .Int64("createdAt", authorization.CreatedAt)
      .Read(value, "authorization");
}

Result<void> ReadProjectConfigWithPush(const JsonValue& value, ProjectConfigWithPush& config) {
  return ObjectReader()
      .String("uid", config.UID)
      .String("server", config.Server)
      .String("project", config.Project)
      .String("mainMindMap", config.MainMindMap)
      .String("mainMindMapHome", config.MainMindMapHome)
      .Field("lastPush",
             [&](const JsonValue& last_push) -> Result<void> {
               PushResponse response = config.LastPush.value_or(PushResponse{});
               if (auto read = ReadPushResponse(last_push, response); !read) return read;
               config.LastPush = std::move(response);
               return {};
             })
      .Read(value, "project configuration");
}

Result<void> ReadPushResponse(const JsonValue& value, PushResponse& response) {
  return ObjectReader()
      .Field("results",
             [&](const JsonValue& results) -> Result<void> {
               auto elements = results.GetArray("results");
               if (!elements) return std::unexpected(elements.error());
               std::vector<PushResult> list((*elements)->size());
               for (size_t i = 0; i < list.size(); ++i) {
                 if (auto read = ReadPushResult((**elements)[i], list[i]); !read) return read;
               }
               response.Results = std::move(list);
               return {};
             })
      .Read(value, "response");
}

std::string AuthorizationFileText(const Authorization& authorization) {
  JsonWriter writer;
  WriteAuthorization(writer, authorization);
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

Result<Authorization> ParseAuthorizationFile(std::string_view text) {
  auto value = codec::ParseJsonDocument(text);
  if (!value) return std::unexpected(value.error());
  Authorization authorization;
  if (auto read = ReadAuthorization(*value, authorization); !read) {
    return std::unexpected(read.error());
  }
  return authorization;
}

Result<ProjectConfigWithPush> ParseProjectConfigFile(std::string_view text) {
  auto value = codec::ParseJsonDocument(text);
  if (!value) return std::unexpected(value.error());
  ProjectConfigWithPush config;
  if (auto read = ReadProjectConfigWithPush(*value, config); !read) {
    return std::unexpected(read.error());
  }
  return config;
}

}  // namespace crv::config
