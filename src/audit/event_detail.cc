/*
 * Counts the bytes an event's detail holds and shortens texts without splitting a character.
 * DetailWeight adds the variant's fixed size to the string lengths summed by the matching Weigher
 * overload.
 */
#include "audit/event_detail.h"

#include "base/utf8.h"

namespace tandor {
namespace {

// The string objects count too: they lie in the vector's own storage, outside sizeof(EventDetail).
uint64_t TextsWeight(const std::vector<std::string>& texts) {
  uint64_t weight = 0;
  for (const std::string& text : texts) weight += sizeof(std::string) + text.size();
  return weight;
}

// std::visit needs an overload for each alternative, so a new kind of detail does not compile
// until it is weighed here.
struct Weigher {
  uint64_t operator()(const AdapterDetail& d) const {
    return d.name.size() + d.stage.size() + d.type.size() + TextsWeight(d.required) + TextsWeight(d.optional) +
           TextsWeight(d.produced);
  }
  uint64_t operator()(const ReadWaitDetail& d) const { return d.resource.size(); }
  uint64_t operator()(const ReadAnswerDetail& d) const {
    return d.resource.size() + d.setter.size();
  }
  uint64_t operator()(const ValueDetail& d) const {
    return d.resource.size() + d.type.size() + d.text.size();
  }
  uint64_t operator()(const SlotWaitDetail&) const { return 0; }
  uint64_t operator()(const ToolRunDetail& d) const {
    return d.executor.size() + d.job_id.size() + d.stdout_log.size() + d.stderr_log.size() +
           d.nodes.size();
  }
  uint64_t operator()(const CacheDetail& d) const { return d.reason.size(); }
};

}  // namespace

uint64_t DetailWeight(const EventDetail& detail) {
  return sizeof(EventDetail) + std::visit(Weigher{}, detail);
}

std::string CutToCharacters(const std::string& text, size_t limit, bool* cut) {
  size_t pos = 0;
  for (size_t count = 0; pos < text.size() && count < limit; ++count) {
    // Moves by whole characters: with a limit of 200, two-byte characters stop at byte 400.
    pos += DecodeUtf8(text, pos).length;
  }
  *cut = pos < text.size();
  return text.substr(0, pos);
}

}  // namespace tandor
