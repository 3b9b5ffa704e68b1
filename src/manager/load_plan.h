#ifndef TANDOR_MANAGER_LOAD_PLAN_H_
#define TANDOR_MANAGER_LOAD_PLAN_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/value.h"
#include "store/resource.h"
#include "store/schema.h"
#include "store/storage.h"

namespace tandor {

// The reads of an adapter's loadData that wait for no producer: the schema
// entries of its private store and the names to get, in order (the
// required ones, then the matches of the optional ones).
struct LoadPlan {
  SchemaMap schema;
  std::vector<std::string> names;
  size_t required = 0;  // how many of `names` are required
};

// The answer of a load (TandorManager::Load).
struct LoadAnswer {
  Error error;  // the plan's: no get was sent
  LoadPlan plan;
  // The gets' answers, one per name of the plan in its order, up to the one
  // that ends the load: a required name's error, or an optional one's
  // NotFoundError.
  std::vector<Result<Value>> responses;
  // With `with_produced`: ProducedSchema as the load ends.
  SchemaMap produced;
};

// The plan of a load of `required` and `optional` from `store`: a required
// name with "*" or one the store does not know fails it.
Result<LoadPlan> PlanLoad(Storage& store, const std::vector<std::string>& required,
                          const std::vector<std::string>& optional);

// The schema entries of the resources of `store` that match `produces`:
// what a store of an adapter's produced values knows.
SchemaMap ProducedSchema(Storage& store, const std::vector<std::string>& produces);

}  // namespace tandor

#endif  // TANDOR_MANAGER_LOAD_PLAN_H_
