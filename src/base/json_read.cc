// JSON reading: nlohmann's SAX parser feeding a Value tree builder. This is the
// only file that sees nlohmann/json.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/fs.h"
#include "base/utf8.h"

namespace tandor {
namespace {

using Json = nlohmann::json;

// The reader's exception id for a number beyond the range of a double. Its
// message quotes the number, so it is replaced by a text of our own.
constexpr int kNumberOverflow = 406;

// The reader's reason for a syntax error without the parts that are not
// ours to show: the exception tag ("[json.exception.parse_error.101] "), the
// "parse error at line L, column C: " prefix (the caller names the place
// itself) and "; last read: '...'", which quotes the input and so could put a
// secret value on the console: "syntax error while parsing object -
// unexpected end of input; expected '}'".
std::string ReasonWithoutInput(std::string reason, const std::string& last_token) {
  if (reason.rfind("[json.exception.", 0) == 0) {
    size_t end = reason.find("] ");
    if (end != std::string::npos) reason.erase(0, end + 2);
  }
  if (reason.rfind("parse error", 0) == 0) {
    size_t at = reason.find(": ");
    if (at != std::string::npos) reason.erase(0, at + 2);
  }
  const std::string quote = "; last read: '" + last_token + "'";
  if (size_t at = reason.find(quote); at != std::string::npos) {
    reason.erase(at, quote.size());
  } else if (size_t cut = reason.find("; last read:"); cut != std::string::npos) {
    reason.erase(cut);  // whatever follows may hold input
  }
  return reason.empty() ? "syntax error" : reason;
}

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
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) {
    error_position_ = position;
    error_token_size_ = last_token.size();
    error_text_ = ex.id == kNumberOverflow ? "" : ReasonWithoutInput(ex.what(), last_token);
    number_overflow_ = ex.id == kNumberOverflow;
    return false;
  }

  Value& root() { return root_; }
  bool too_deep() const { return too_deep_; }
  // The 1-based byte position where the reader stopped: the byte it could not
  // take, one past the end for a text that ends too early, or the first byte
  // of a number too large for a double.
  size_t error_position() const {
    return number_overflow_ ? error_position_ + 1 - error_token_size_ : error_position_;
  }
  // What went wrong and what was expected; never a piece of the text.
  std::string error_text() const {
    return number_overflow_ ? "number out of range" : error_text_;
  }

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
  size_t error_token_size_ = 0;
  bool number_overflow_ = false;
  std::string error_text_;
};

// `text` with every invalid UTF-8 byte replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = DecodeUtf8(text, i);
    if (c.valid) {
      out.append(text.substr(i, c.length));
    } else {
      AppendUtf8(out, kReplacementChar);
    }
    i += c.length;
  }
  return out;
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

// The 1-based line and column of the 1-based byte `position` of `text`
// (valid UTF-8), counting characters: "line 2, column 5". A position one
// past the end names the place right after the last character.
std::string LineAndColumn(std::string_view text, size_t position) {
  const size_t end = std::min(position == 0 ? 0 : position - 1, text.size());
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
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
  std::string repaired;
  if (!IsValidUtf8(text)) {
    repaired = ReplaceInvalidUtf8(text);
    text = repaired;
  }
  ValueBuilder builder;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder,
                         Json::input_format_t::json, /*strict=*/false);
  } catch (const Json::exception&) {
    return Error("invalid JSON");  // its message may quote the input
  } catch (const std::exception& e) {
    return Error(std::string("invalid JSON: ") + e.what());
  }
  if (ok) return std::move(builder.root());
  // Lines and columns count characters, and an invalid byte read as U+FFFD is
  // one character: the place is the same in the repaired text as in `text`.
  if (builder.too_deep()) {
    return Error("invalid JSON at " + LineAndColumn(text, TooDeepOffset(text) + 1) +
                 ": nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  return Error("invalid JSON at " + LineAndColumn(text, builder.error_position()) + ": " +
               builder.error_text());
}

Result<Value> ReadJsonFile(const std::string& path) {
  Result<std::string> text = ReadFile(path);
  if (!text.ok()) return text.error();
  return ParseJson(text.value());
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

std::vector<std::string> UnmatchedMembers(const Value& object,
                                          std::span<const std::string_view> keys) {
  std::vector<std::string> unmatched;
  const auto* members = object.get_if<ValueObject>();
  if (members == nullptr) return unmatched;
  for (const auto& member : *members) {
    const std::string& name = member.first;
    const bool matched = std::any_of(keys.begin(), keys.end(), [&name](std::string_view key) {
      return AsciiEqualFold(name, key);
    });
    if (!matched) unmatched.push_back(name);
  }
  return unmatched;
}

}  // namespace tandor
