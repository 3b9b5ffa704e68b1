/*
 * Builds, encodes and compares the ordered list of parts that identifies a tool run. Add keeps the
 * parts sorted by kind, Encode writes them as JSON in that order and Digest hashes that text, so
 * the same parts added in the same order within each kind give the same digest. Decode rebuilds a
 * key from the text, and FirstDifference goes through the kinds in table order to name one change
 * between two keys.
 */
#include "cache/cache_key.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "base/json.h"
#include "cache/digest.h"

namespace tandor {
namespace {

using Kind = KeyPart::Kind;

// The table gives both the names that Encode writes and the order in which FirstDifference looks
// for changes. A new kind needs a row here and a larger array size; without a row NameOf gives an
// empty name, which Decode refuses.
constexpr std::array<std::pair<Kind, std::string_view>, 9> kKindNames = {{
    {Kind::kType, "type"},
    {Kind::kCommand, "command"},
    {Kind::kProgram, "program"},
    {Kind::kValue, "value"},
    {Kind::kInput, "input"},
    {Kind::kEnvironment, "environment"},
    {Kind::kProduce, "produce"},
    {Kind::kOutputs, "outputs"},
    {Kind::kTimeout, "timeout"},
}};

std::string_view NameOf(Kind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "";
}

bool KindNamed(std::string_view name, Kind* kind) {
  for (const auto& [k, text] : kKindNames) {
    if (text == name) {
      *kind = k;
      return true;
    }
  }
  return false;
}

enum class Change { kChanged, kAdded, kRemoved };

// How a change of `part` is told.
std::string Describe(const KeyPart& part, Change change) {
  switch (part.kind) {
    case Kind::kType:
      return "type changed";
    case Kind::kCommand:
      return "command changed";
    case Kind::kProgram:
      return "program " + part.subject + " changed";
    case Kind::kValue:
      return "value of " + part.subject + " changed";
    case Kind::kInput:
      // Inputs alone tell added and removed apart; for the other kinds a part that appears or
      // vanishes reads as changed.
      return "input " + part.subject +
             (change == Change::kAdded     ? " added"
              : change == Change::kRemoved ? " removed"
                                           : " changed");
    case Kind::kEnvironment:
      return "environment " + part.subject + " changed";
    case Kind::kProduce:
      return "produce list changed";
    case Kind::kOutputs:
      return "output patterns changed";
    case Kind::kTimeout:
      return "timeout changed";
  }
  return "";
}

}  // namespace

void CacheKey::Add(Kind kind, std::string subject, std::string digest) {
  KeyPart part{kind, std::move(subject), std::move(digest)};
  // Kept sorted by kind, stable within one.
  auto at = std::upper_bound(parts_.begin(), parts_.end(), part,
                             [](const KeyPart& a, const KeyPart& b) { return a.kind < b.kind; });
  // upper_bound finds the place after the parts of the same kind: adding an input, a command and
  // another input gives the command, the first input, the second input.
  parts_.insert(at, std::move(part));
}

std::string CacheKey::Encode() const {
  JsonWriter writer;
  writer.BeginArray();
  for (const KeyPart& part : parts_) {
    writer.BeginArray();
    writer.String(NameOf(part.kind));
    writer.String(part.subject);
    writer.String(part.digest);
    writer.EndArray();
  }
  writer.EndArray();
  return writer.str();
}

std::string CacheKey::Digest() const { return Sha256Hex(Encode()); }

Result<CacheKey> CacheKey::Decode(std::string_view text) {
  Result<Value> parsed = ParseJson(text);
  if (!parsed.ok()) return parsed.error();
  const ValueList* list = parsed.value().get_if<ValueList>();
  if (list == nullptr) return Error("not a list of key parts");
  CacheKey key;
  for (const Value& item : *list) {
    const ValueList* triple = item.get_if<ValueList>();
    if (triple == nullptr || triple->size() != 3) return Error("not a key part");
    std::vector<const std::string*> texts;
    for (const Value& member : *triple) texts.push_back(member.get_if<std::string>());
    Kind kind;
    if (texts[0] == nullptr || texts[1] == nullptr || texts[2] == nullptr ||
        !KindNamed(*texts[0], &kind)) {
      return Error("not a key part");
    }
    // Parts are appended in the order of the text, without sorting, so an encoded key comes back
    // as the same sequence.
    key.parts_.push_back(KeyPart{kind, *texts[1], *texts[2]});
  }
  return key;
}

std::string CacheKey::FirstDifference(const CacheKey& earlier) const {
  std::map<std::pair<Kind, std::string>, const KeyPart*> before;
  for (const KeyPart& part : earlier.parts_) before[{part.kind, part.subject}] = &part;
  std::map<std::pair<Kind, std::string>, const KeyPart*> now;
  for (const KeyPart& part : parts_) now[{part.kind, part.subject}] = &part;
  for (const auto& entry : kKindNames) {
    const Kind kind = entry.first;
    // Within a kind, added and changed parts are told before removed ones: with a.c gone and b.c
    // new, the answer is "input b.c added".
    for (const KeyPart& part : parts_) {
      if (part.kind != kind) continue;
      auto found = before.find({part.kind, part.subject});
      if (found == before.end()) return Describe(part, Change::kAdded);
      if (found->second->digest != part.digest) return Describe(part, Change::kChanged);
    }
    for (const KeyPart& part : earlier.parts_) {
      if (part.kind == kind && now.count({part.kind, part.subject}) == 0) {
        return Describe(part, Change::kRemoved);
      }
    }
  }
  return "";
}

}  // namespace tandor
