#include "frontend/schema_options.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/file_lock.h"
#include "base/format.h"
#include "base/fs.h"
#include "store/schema_file.h"

namespace tandor {
namespace {

class ModelOption : public CLIOption {
 public:
  ExitCode Handle(const StartupContext& run, RunSettings&,
                  const std::vector<std::string>& args) override {
    Result<bool> is_dir = IsDirectory(args[0]);
    if (!is_dir.ok()) {
      run.manager.LogError(is_dir.error().message());
      return 1;
    }
    return is_dir.value() ? processSchemaDir(run.manager, args)
                          : processSchemaFile(run.manager, args[0]);
  }
};

class SchemaInformation : public CLIOption {
 public:
  ExitCode Handle(const StartupContext& run, RunSettings&,
                  const std::vector<std::string>&) override {
    std::map<std::string, ResourceInfo> listing =
        run.manager.WithStore([](Storage& store) { return store.Schema(); });
    size_t name_length = 0;
    for (const auto& [name, info] : listing) name_length = std::max(name_length, name.size());
    int err = 0;
    for (auto it = listing.begin(); err == 0 && it != listing.end(); ++it) {
      const auto& [name, info] = *it;
      err = run.output.logf("%-*s\n  (%s) %s\n", {Value(name_length), Value(name), Value(info.type),
                                                  Value(info.description)});
    }
    return run.output.Printed(err, 1);
  }
};

// The saved schema file as it is now: its text ("" when it cannot be read)
// and its entries (none when it is not a schema file of this version).
struct SavedSchema {
  std::string text;
  SchemaMap entries;
};

SavedSchema ReadSavedSchema(const std::string& path) {
  Result<std::string> text = ReadFile(path);
  if (!text.ok()) return {};
  Result<Model> model = ParseModel(text.value());
  if (!model.ok() || model.value().version != kSchemaVersion) return {std::move(text).value(), {}};
  return {std::move(text).value(), std::move(model).value().schema};
}

// The text to save: the run's schema with the entries that the saved file
// holds and the run lacks.
std::string MergedSchemaText(const SchemaMap& schema, const SavedSchema& saved,
                             std::vector<std::string>& replaced) {
  return EncodeModel(
      Model{std::string(kSchemaVersion), MergeSavedSchema(schema, saved.entries, replaced)});
}

}  // namespace

std::shared_ptr<CLIOption> NewModelOption() { return std::make_shared<ModelOption>(); }
std::shared_ptr<CLIOption> NewSchemaInformationOption() {
  return std::make_shared<SchemaInformation>();
}

ExitCode processSchemaDir(TandorManager& manager, const std::vector<std::string>& args) {
  Result<std::vector<DirEntry>> entries = ListDir(args[0]);
  if (!entries.ok()) {
    manager.LogError(entries.error().message());
    return 1;
  }
  for (const DirEntry& entry : entries.value()) {
    if (ExitCode code = processSchemaFile(manager, JoinPath(args[0], entry.name))) return code;
  }
  return std::nullopt;
}

ExitCode processSchemaFile(TandorManager& manager, const std::string& path) {
  Result<std::string> text = ReadFile(path);
  if (!text.ok()) {
    manager.LogError(text.error().message());
    return 1;
  }
  Result<Model> model = ParseModel(text.value());
  if (!model.ok()) {
    manager.LogError(model.error().message());
    return 1;
  }
  if (model.value().version != kSchemaVersion) {
    manager.LogError(
        Format("the schema version is different than the current version '%s' supported\n",
               kSchemaVersion));
    return 1;
  }
  if (Error err = manager.ExtendState(model.value().schema)) {
    manager.LogError(err.message());
    return 1;
  }
  return std::nullopt;
}

Error writeSchemaFile(TandorManager& manager, const SchemaMap& schema) {
  Result<std::string> cwd = GetCwd();
  if (!cwd.ok()) return cwd.error();
  std::string dir = JoinPath(cwd.value(), ".tandor");
  std::string path = JoinPath(dir, "schema.json");
  std::vector<std::string> replaced;
  // Most runs save the schema they read: then there is nothing to write and
  // no lock to take.
  const SavedSchema before = ReadSavedSchema(path);
  if (before.text == MergedSchemaText(schema, before, replaced)) return Error();
  if (Error err = MakeDirs(dir, 0755)) return err;
  // Runs in one folder may end together: each reads the file again, and
  // replaces it, while it holds the lock, so that none writes over entries
  // another saved between its reading and its writing.
  Result<UniqueFd> lock = LockFile(JoinPath(dir, "schema.json.lock"));
  if (!lock.ok()) return lock.error();
  const SavedSchema saved = ReadSavedSchema(path);
  const std::string text = MergedSchemaText(schema, saved, replaced);
  if (!replaced.empty()) {
    manager.LogWarning(
        Format("the saved schema file %s holds entries that another run saved meanwhile with other "
               "attributes, this run's replace them: %v",
               path, replaced));
  }
  if (saved.text == text) return Error();
  return WriteFileAtomic(manager.runtime().temporary_paths, path, text, 0755);
}

}  // namespace tandor
