// JSON reading: nlohmann's SAX parser feeding a Value tree builder. This is the
// only file that sees nlohmann/json.

#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/utf8.h"

namespace tandor {
namespace {

using Json = nlohmann::json;

// Builds the Value of the first JSON value, keeping every open container on a
// path of pointers. Only the innermost open container ever grows, so the
// pointers to its ancestors stay valid.
class ValueBuilder {
 public:
  bool null() { return Add(Value()) != nullptr; }
  bool boolean(bool b) { return Add(Value(b)) != nullptr; }
  bool number_integer(Json::number_integer_t i) {
    return Add(Value(Float64{static_cast<double>(i), i, std::to_string(i)}));
  }
  bool number_unsigned(Json::number_unsigned_t u) {
    std::optional<int64_t> exact;
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      exact = static_cast<int64_t>(u);
    }
    return Add(Value(Float64{static_cast<double>(u), exact, std::to_string(u)}));
  }
  bool number_float(Json::number_float_t d, const Json::string_t& literal) {
    return Add(Value(Float64{d, std::nullopt, literal}));
  }
  bool string(Json::string_t& s) { return Add(Value(std::move(s))); }
  bool binary(Json::binary_t&) { return false; }  // not produced by JSON text
  bool start_object(std::size_t) { return Open(Value(ValueObject{})); }
  bool key(Json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Value(ValueList{})); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    error_position_ = position;
    error_text_ = ex.what();
    return false;
  }

  Value& root() { return root_; }
  bool too_deep() const { return too_deep_; }
  size_t error_position() const { return error_position_; }
  const std::string& error_text() const { return error_text_; }

 private:
  Value* Add(Value v) {
    if (path_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* parent = path_.back();
    if (parent->is<ValueList>()) {
      auto& list = parent->as<ValueList>();
      list.push_back(std::move(v));
      return &list.back();
    }
    auto& object = parent->as<ValueObject>();
    object.emplace_back(std::move(key_), std::move(v));
    return &object.back().second;
  }

  bool Open(Value container) {
    if (path_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
      too_deep_ = true;
      return false;
    }
    path_.push_back(Add(std::move(container)));
    return true;
  }

  bool Close() {
    path_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Value*> path_;
  std::string key_;
  bool too_deep_ = false;
  size_t error_position_ = 0;
  std::string error_text_;
};

// `text` with every invalid UTF-8 byte replaced by U+FFFD; `replaced` receives
// the offsets (in the result) where a replacement starts.
std::string ReplaceInvalidUtf8(std::string_view text, std::vector<size_t>& replaced) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = DecodeUtf8(text, i);
    if (c.valid) {
      out.append(text.substr(i, c.length));
    } else {
      replaced.push_back(out.size());
      AppendUtf8(out, kReplacementChar);
    }
    i += c.length;
  }
  return out;
}

// Maps an offset in the repaired text back to the caller's text: each
// replacement grew one byte into three.
size_t OriginalOffset(size_t offset, const std::vector<size_t>& replaced) {
  size_t shift = 0;
  for (size_t start : replaced) {
    if (start >= offset) break;
    shift += std::min<size_t>(2, offset - start - 1);
  }
  return offset - shift;
}

// The offset of the bracket that opens nesting level kMaxJsonDepth + 1. The
// text up to there has been parsed, so it is well-formed JSON.
size_t TooDeepOffset(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

// nlohmann's message without its "[json.exception.<id>] " tag, which names the
// library's exception, nor the "parse error at line L, column C: " prefix,
// which repeats what the offset says: "number overflow parsing '1e400'".
std::string ReaderReason(const std::string& what) {
  std::string reason = what;
  if (reason.rfind("[json.exception.", 0) == 0) {
    size_t end = reason.find("] ");
    if (end != std::string::npos) reason.erase(0, end + 2);
  }
  if (reason.rfind("parse error", 0) == 0) {
    size_t at = reason.find(": ");
    if (at != std::string::npos) reason.erase(0, at + 2);
  }
  if (reason.empty()) return "syntax error";
  // The reader quotes what it read last, cut at a byte count: the cut may
  // split a character, and an error text is always valid UTF-8.
  if (!IsValidUtf8(reason)) {
    std::vector<size_t> unused;
    reason = ReplaceInvalidUtf8(reason, unused);
  }
  return reason;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Result<Value> ParseJson(std::string_view text) {
  if (IsBlank(text)) return Error("unexpected end of JSON input");
  std::vector<size_t> replaced;
  std::string repaired;
  if (!IsValidUtf8(text)) {
    repaired = ReplaceInvalidUtf8(text, replaced);
    text = repaired;
  }
  ValueBuilder builder;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder,
                         Json::input_format_t::json, /*strict=*/false);
  } catch (const std::exception& e) {
    return Error(std::string("invalid JSON: ") + e.what());
  }
  if (ok) return std::move(builder.root());
  if (builder.too_deep()) {
    return Error("invalid JSON at offset " +
                 std::to_string(OriginalOffset(TooDeepOffset(text), replaced)) +
                 ": nesting deeper than " + std::to_string(kMaxJsonDepth) +
                 " levels");
  }
  return Error("invalid JSON at offset " +
               std::to_string(OriginalOffset(builder.error_position(), replaced)) +
               ": " + ReaderReason(builder.error_text()));
}

const Value* FindMember(const Value& object, std::string_view key) {
  const auto* members = object.get_if<ValueObject>();
  if (members == nullptr) return nullptr;
  const Value* folded = nullptr;
  for (auto it = members->rbegin(); it != members->rend(); ++it) {
    if (it->first == key) return &it->second;
    if (folded == nullptr && AsciiEqualFold(it->first, key)) folded = &it->second;
  }
  return folded;
}

}  // namespace tandor
