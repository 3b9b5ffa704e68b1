/*
 * Turns the process environment into typed settings for a run. ProcessEnvironment copies the
 * system's list into strings, and ReadTandorVariables filters such a list and sorts each entry it
 * keeps into a kind, with plain resource as the fallback.
 */
#include "frontend/environment.h"

#include <algorithm>

extern char** environ;

namespace tandor {
namespace {

std::string LowerAscii(std::string text) {
  // Only A to Z change, so the result does not depend on the locale.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::vector<EnvironmentSetting> ReadTandorVariables(const std::vector<std::string>& entries) {
  std::vector<EnvironmentSetting> settings;
  for (const std::string& entry : entries) {
    if (entry.compare(0, kEnvPrefix.size(), kEnvPrefix) != 0) continue;
    std::string rest = entry.substr(kEnvPrefix.size());
    // The first "=" ends the name, so later ones stay in the value.
    size_t equals = rest.find('=');
    if (equals == std::string::npos) continue;
    std::string variable = entry.substr(0, kEnvPrefix.size() + equals);
    std::string name = rest.substr(0, equals);
    // Done before the names are compared, so both spellings meet in one form: TANDOR_CACHE_SIZE=5
    // gives the name "CACHE.SIZE", lowered to "cache.size", and so kCacheSize. The lowered copy
    // serves only for matching; the setting keeps the letter case.
    std::replace(name.begin(), name.end(), '_', '.');
    std::string value = rest.substr(equals + 1);
    std::string lowered = LowerAscii(name);
    // Read by the extension loader and the console, never resources.
    if (lowered == "extensions" || lowered == "progress") continue;
    EnvironmentSetting::Kind kind = EnvironmentSetting::Kind::kResource;
    if (lowered == "adapters") kind = EnvironmentSetting::Kind::kAdapterFile;
    if (lowered == "jobs") kind = EnvironmentSetting::Kind::kJobs;
    if (lowered == "cache") kind = EnvironmentSetting::Kind::kCache;
    if (lowered == "cache.size") kind = EnvironmentSetting::Kind::kCacheSize;
    if (lowered == "executor") kind = EnvironmentSetting::Kind::kExecutor;
    if (lowered == "slurm.jobs") kind = EnvironmentSetting::Kind::kSlurmJobs;
    if (lowered == "exchange.dir") kind = EnvironmentSetting::Kind::kExchangeDir;
    settings.push_back({kind, std::move(variable), std::move(name), std::move(value)});
  }
  return settings;
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  // The list ends with a null pointer, and a null list gives no entries.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

}  // namespace tandor
