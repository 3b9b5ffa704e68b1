#include "frontend/command_line.h"

#include <algorithm>
#include <string_view>

#include "base/format.h"

namespace tandor {
namespace {

// An option word, the pass it runs in and how many arguments follow it.
struct OptionForm {
  std::string_view word;
  size_t pass;
  size_t size;
};

constexpr OptionForm kOptionForms[] = {
    {"--model", 0, 1},   {"--stage", 0, 1}, {"--out", 1, 1},      {"--log", 1, 1},
    {"--verbose", 1, 0}, {"--debug", 1, 0}, {"--no-cache", 1, 0}, {"--report", 1, 1},
    {"--trace", 1, 1},   {"--graph", 1, 1}, {"--state", 2, 1},    {"--adapters", 2, 1},
    {"--schema", 2, 0},
};

constexpr std::string_view kShortcutWords[] = {"-h",      "--help",    "help", "-v",
                                               "version", "--version", "--get"};

const OptionForm* FormOf(std::string_view word) {
  for (const OptionForm& form : kOptionForms) {
    if (form.word == word) return &form;
  }
  return nullptr;
}

bool IsShortcut(std::string_view word) {
  return std::find(std::begin(kShortcutWords), std::end(kShortcutWords), word) !=
         std::end(kShortcutWords);
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<std::string>& env) {
  CommandLine line;
  for (size_t i = 0; i < args.size();) {
    const std::string& word = args[i];
    if (IsShortcut(word)) {
      CommandLine only;
      only.shortcut = OptionUse{word, {args.begin() + i + 1, args.end()}};
      return only;
    }
    const OptionForm* form = FormOf(word);
    if (form == nullptr) {
      line.resources.push_back(word);
      ++i;
      continue;
    }
    if (args.size() - i - 1 < form->size) {
      CommandLine only;
      only.error = Format(
          "The %s option takes %d arguments. Please run the --help option for usage information",
          word, form->size);
      return only;
    }
    line.passes[form->pass].push_back(
        OptionUse{word, {args.begin() + i + 1, args.begin() + i + 1 + form->size}});
    i += 1 + form->size;
  }
  line.environment = ReadTandorVariables(env);
  return line;
}

}  // namespace tandor
