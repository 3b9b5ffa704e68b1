#include "manager/load_plan.h"

namespace tandor {
namespace {

// Enters `resource` in `schema` under `name` with its type and sensitivity.
void EnterSchema(SchemaMap* schema, const std::string& name, const Resource& resource) {
  (*schema)[name] = Schema{"", resource.type, resource.is_sensitive};
}

}  // namespace

Result<LoadPlan> PlanLoad(Storage& store, const std::vector<std::string>& required,
                          const std::vector<std::string>& optional) {
  LoadPlan plan;
  for (const std::string& name : required) {
    if (name.find('*') != std::string::npos) {
      return Error(
          "Resource namespaces that contain wildcard pattern are not allowed in the "
          "\"require\" field");
    }
    Result<Resource*> resource = store.GetResource(name);
    if (!resource.ok()) return resource.error();
    EnterSchema(&plan.schema, name, *resource.value());
  }
  plan.names = required;
  plan.required = required.size();
  for (const std::string& pattern : optional) {
    for (const std::string& name : store.GetWildCardPatternMatches(pattern)) {
      Result<Resource*> resource = store.GetResource(name);
      if (!resource.ok()) continue;
      plan.names.push_back(resource.value()->name_space);
      EnterSchema(&plan.schema, name, *resource.value());
    }
  }
  return plan;
}

SchemaMap ProducedSchema(Storage& store, const std::vector<std::string>& produces) {
  SchemaMap produced;
  for (const std::string& pattern : produces) {
    for (const std::string& name : store.GetWildCardPatternMatches(pattern)) {
      Result<Resource*> resource = store.GetResource(name);
      if (resource.ok()) EnterSchema(&produced, name, *resource.value());
    }
  }
  return produced;
}

}  // namespace tandor
