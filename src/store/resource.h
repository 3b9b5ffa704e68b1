#ifndef TANDOR_STORE_RESOURCE_H_
#define TANDOR_STORE_RESOURCE_H_

#include <string>
#include <string_view>

#include "base/value.h"

namespace tandor {

// One named, typed value of a store. Only `value` changes after creation.
struct Resource {
  std::string description;
  // The name exactly as written in the schema entry that created the resource
  // (not folded). The data file writer nests values by it and wildcard matching
  // returns it.
  std::string name_space;
  // The current value; no value until something is stored, except for list
  // types, which start with their empty list.
  Value value;
  // The type name (a supported one, normalised to its letter case).
  std::string type;
  bool is_sensitive = false;

  // A resource with the same attributes whose value is the creation value of
  // its type.
  Resource CloneWithoutValue() const;
};

// A resource with the given attributes holding the creation value of `type`.
Resource NewResource(std::string description, std::string name_space,
                     std::string type, bool is_sensitive);

}  // namespace tandor

#endif  // TANDOR_STORE_RESOURCE_H_
