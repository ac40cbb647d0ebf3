// The JSON form of the stored records, shared by the store and its tests.
// Encoders give compact JSON with the members in field order; the store
// indents it for the files. Decoders read a whole file by the reading rules
// of codec/json_reader.h.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "config/records.h"

namespace crv::config {

void WriteAuthorization(codec::JsonWriter& writer, const Authorization& authorization);
void WriteProjectConfig(codec::JsonWriter& writer, const ProjectConfig& config);
void WriteProjectConfigWithPush(codec::JsonWriter& writer, const ProjectConfigWithPush& config);
void WritePushResponse(codec::JsonWriter& writer, const PushResponse& response);

// Fills `response` from the first JSON value of `text` by the answer rules
// of codec::ObjectReader::ReadFirstValue, straight from the text: a large answer costs
// no tree.
Result<void> ReadPushResponseText(std::string_view text, PushResponse& response);

// A record in the stored-file form: indented, ending with the closing "}".
std::string AuthorizationFileText(const Authorization& authorization);
std::string ProjectConfigFileText(const ProjectConfig& config);
std::string ProjectConfigWithPushFileText(const ProjectConfigWithPush& config);

// A whole stored file read into a fresh record.
Result<Authorization> ParseAuthorizationFile(std::string_view text);
Result<ProjectConfigWithPush> ParseProjectConfigFile(std::string_view text);

}  // namespace crv::config
