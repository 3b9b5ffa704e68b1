/*
 * Turns two raw facts of a run, its exit code and a time in microseconds, into text for people to
 * read.
 */
#include "report/run_facts.h"

#include <cstdio>
#include <ctime>

namespace tandor {

std::string_view ExitCodeMeaning(int code) {
  switch (code) {
    case 0: return "success";
    case 1: return "the log file, an option or an adapter file failed";
    case 2: return "an adapter failed";
    case 3: return "the state file or the saved schema file was not written";
    case 8: return "the build was broken: tandor.break is true";
    case 9: return "start-up failed";
  }
  return "unknown exit code";
}

std::string UtcText(Micros at) {
  std::time_t seconds = static_cast<std::time_t>(at / 1000000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts);
  // strftime stops at whole seconds, so the milliseconds go where its text ended: 1234567
  // microseconds give second 1 and ".234 UTC".
  std::snprintf(text + length, sizeof(text) - length, ".%03d UTC",
                static_cast<int>(at / 1000 % 1000));
  return text;
}

}  // namespace tandor
