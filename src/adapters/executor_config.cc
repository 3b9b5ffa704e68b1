/*
 * Turns the "executor" object of an adapter's configuration into a ToolExecutor and checks the
 * form of its members on the way. ReadExecutor gives the object a reader of its own, reads the
 * type first and goes on to the Slurm requests only for that type. The text checks look at form
 * alone, not at what a cluster would grant. The result is built in a local and reaches the caller
 * only after the checks have passed.
 */
#include "adapters/executor_config.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/format.h"
#include "base/names.h"

namespace tandor {
namespace {

// Refusing empty text is what makes the callers refuse "G", "1-" and "1::2", where a number is
// left out.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Digits, then at most one unit letter.
bool IsMemorySize(std::string_view text) {
  if (!text.empty() && std::string_view("KMGT").find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return AllDigits(text);
}

// One to three fields of digits separated by ":".
bool IsClock(std::string_view text) {
  size_t fields = 0;
  for (;;) {
    size_t colon = text.find(':');
    // Without a colon, npos makes substr take all that remains, so the last field is checked as
    // well.
    if (!AllDigits(text.substr(0, colon))) return false;
    ++fields;
    if (colon == std::string_view::npos) return fields <= 3;
    text.remove_prefix(colon + 1);
  }
}

// "M", "M:S", "H:M:S", or days first: "D-H", "D-H:M", "D-H:M:S".
bool IsTimeLimit(std::string_view text) {
  size_t dash = text.find('-');
  if (dash == std::string_view::npos) return IsClock(text);
  // "1-12:00:00" splits into the days "1" and the clock "12:00:00".
  return AllDigits(text.substr(0, dash)) && IsClock(text.substr(dash + 1));
}

bool IsName(std::string_view text) { return !text.empty(); }

Error ReadType(const ConfigReader& reader, ToolExecutor::Type* out) {
  constexpr std::string_view kWhat = "\"local\" or \"slurm\"";
  std::string type;
  if (Error e = reader.ReadString("type", &type)) return e;
  std::string lowered = ToLowerText(type);
  if (lowered == "local") {
    *out = ToolExecutor::Type::kLocal;
  } else if (lowered == "slurm") {
    *out = ToolExecutor::Type::kSlurm;
  } else if (type.empty()) {
    // A missing type also ends here as empty text, so the message quotes no wrong value.
    return reader.FailMember("type", kWhat);
  } else {
    return reader.FailMember("type", Format("%s, not %q", kWhat, type));
  }
  return Error();
}

Error ReadCpus(const ConfigReader& reader, std::optional<int64_t>* out) {
  const Value* member = reader.Find("cpus");
  if (member == nullptr) return Error();
  const Float64* number = member->get_if<Float64>();
  // A fraction such as 1.5 has no exact whole value and is refused, like 0 or the text "4".
  if (number == nullptr || !number->exact.has_value() || *number->exact < 1) {
    return reader.FailMember("cpus", "a whole number of at least 1");
  }
  *out = *number->exact;
  return Error();
}

// A text member that `valid` accepts.
Error ReadCheckedText(const ConfigReader& reader, std::string_view key,
                      bool (*valid)(std::string_view), std::string_view what, std::string* out) {
  std::string text;
  if (Error e = reader.ReadString(key, &text)) return e;
  // An absent member also gives empty text, which `valid` would refuse; Find tells it apart from a
  // member given as "".
  if (reader.Find(key) != nullptr && !valid(text)) return reader.FailMember(key, what);
  *out = std::move(text);
  return Error();
}

Error ReadSlurmRequests(const ConfigReader& reader, SlurmRequests* out) {
  Error e = ReadCpus(reader, &out->cpus);
  if (!e) {
    e = ReadCheckedText(reader, "memory", IsMemorySize, "a size such as \"512M\" or \"8G\"",
                        &out->memory);
  }
  if (!e) {
    e = ReadCheckedText(reader, "time", IsTimeLimit,
                        "a time limit such as \"30\", \"00:30:00\" or \"1-12:00:00\"", &out->time);
  }
  if (!e) e = ReadCheckedText(reader, "partition", IsName, "a partition's name", &out->partition);
  if (!e) e = reader.ReadStringList("args", &out->args);
  return e;
}

}  // namespace

Error ReadExecutor(const ConfigReader& reader, std::optional<ToolExecutor>* out) {
  const Value* member = reader.Find("executor");
  if (member == nullptr) return Error();
  if (!member->is<ValueObject>()) return reader.FailMember("executor", "a JSON object");
  const std::optional<Value> executor(*member);
  ConfigReader executor_reader(executor, reader.adapter_name(), "executor.");
  ToolExecutor read;
  Error e = ReadType(executor_reader, &read.type);
  if (!e && read.type == ToolExecutor::Type::kSlurm) {
    e = ReadSlurmRequests(executor_reader, &read.slurm);
  }
  if (e) return e;
  // For a local executor the requests were never asked for, so "cpus" is passed on here as
  // "executor.cpus".
  for (std::string& name : executor_reader.UnknownMembers()) reader.AddUnknown("executor." + name);
  *out = std::move(read);
  return Error();
}

}  // namespace tandor
