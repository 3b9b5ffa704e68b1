/*
 * Turns the record of a tool run into text and back. EncodeCacheRecord writes the record as JSON
 * and puts the SHA-256 of that body on a line before it. DecodeCacheRecord checks in a fixed
 * order: length, digest, JSON, version and members, then each output. The first check that fails
 * ends the reading with an error, so a caller gets a whole record or none.
 */
#include "cache/cache_record.h"

#include "base/json.h"
#include "cache/digest.h"

namespace tandor {
namespace {

// Decoding accepts this number alone, so raising it makes the records already on disk unreadable.
constexpr int64_t kRecordVersion = 1;
// The length of a SHA-256 digest in hex, the record's first line.
constexpr size_t kDigestHexSize = 64;

const std::string* TextMember(const Value& object, std::string_view key) {
  const Value* member = FindMember(object, key);
  return member == nullptr ? nullptr : member->get_if<std::string>();
}

// Numbers arrive as Float64, and one whose `exact` is not set is refused rather than rounded.
// `out` stays untouched on failure.
bool IntMember(const Value& object, std::string_view key, int64_t* out) {
  const Value* member = FindMember(object, key);
  const Float64* number = member == nullptr ? nullptr : member->get_if<Float64>();
  if (number == nullptr || !number->exact.has_value()) return false;
  *out = *number->exact;
  return true;
}

Result<RecordedOutput> DecodeOutput(const Value& item) {
  RecordedOutput output;
  const std::string* path = TextMember(item, "path");
  const std::string* sha = TextMember(item, "sha256");
  int64_t mode = 0, size = 0;
  // Negative numbers are refused before the casts below, where a size of -1 would turn into 2^64 -
  // 1.
  if (path == nullptr || sha == nullptr || !IntMember(item, "mode", &mode) ||
      !IntMember(item, "size", &size) || mode < 0 || size < 0) {
    return Error("an output of the record is not readable");
  }
  return RecordedOutput{*path, static_cast<mode_t>(mode), *sha, static_cast<uint64_t>(size)};
}

}  // namespace

std::string EncodeCacheRecord(const CacheRecord& record) {
  JsonWriter writer;
  writer.BeginObject();
  writer.Key("version");
  writer.Int(kRecordVersion);
  writer.Key("key");
  writer.String(record.key);
  writer.Key("ranAt");
  writer.Int(record.ran_at_ms);
  writer.Key("took");
  writer.Int(record.took_ms);
  writer.Key("data");
  writer.String(record.data);
  writer.Key("outputs");
  writer.BeginArray();
  for (const RecordedOutput& output : record.outputs) {
    writer.BeginObject();
    writer.Key("path");
    writer.String(output.path);
    writer.Key("mode");
    writer.Int(output.mode);
    writer.Key("sha256");
    writer.String(output.sha256);
    writer.Key("size");
    writer.Int(static_cast<int64_t>(output.size));
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return Sha256Hex(writer.str()) + "\n" + writer.str();
}

Result<CacheRecord> DecodeCacheRecord(std::string_view text) {
  // Index 64 may be read only once the text is known to have at least 65 characters.
  if (text.size() <= kDigestHexSize || text[kDigestHexSize] != '\n') {
    return Error("the record is cut short");
  }
  std::string_view body = text.substr(kDigestHexSize + 1);
  // The body is hashed as it stands, before any parsing, so a changed byte is caught even where
  // the JSON would still be valid.
  if (Sha256Hex(body) != text.substr(0, kDigestHexSize)) {
    return Error("the record does not match its digest");
  }
  Result<Value> parsed = ParseJson(body);
  if (!parsed.ok()) return parsed.error();
  const Value& object = parsed.value();
  CacheRecord record;
  int64_t version = 0;
  const std::string* key = TextMember(object, "key");
  const std::string* data = TextMember(object, "data");
  const Value* outputs = FindMember(object, "outputs");
  if (!IntMember(object, "version", &version) || version != kRecordVersion || key == nullptr ||
      data == nullptr || !IntMember(object, "ranAt", &record.ran_at_ms) ||
      !IntMember(object, "took", &record.took_ms) || outputs == nullptr ||
      !outputs->is<ValueList>()) {
    return Error("the record is not of this version");
  }
  record.key = *key;
  record.data = *data;
  for (const Value& item : outputs->as<ValueList>()) {
    Result<RecordedOutput> output = DecodeOutput(item);
    if (!output.ok()) return output.error();
    record.outputs.push_back(std::move(output).value());
  }
  return record;
}

}  // namespace tandor
