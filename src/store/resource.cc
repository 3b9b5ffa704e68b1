/*
 * Creates resources from their attributes alone, so a clone starts from the same creation value as
 * a new resource.
 */
#include "store/resource.h"

#include <utility>

#include "store/schema.h"

namespace tandor {

Resource NewResource(std::string description, std::string name_space, std::string type,
                     bool is_sensitive) {
  Resource resource;
  // Must come before type is moved from below, which leaves its content unspecified.
  resource.value = CreationValue(type);
  resource.description = std::move(description);
  resource.name_space = std::move(name_space);
  resource.type = std::move(type);
  resource.is_sensitive = is_sensitive;
  return resource;
}

Resource Resource::CloneWithoutValue() const {
  return NewResource(description, name_space, type, is_sensitive);
}

}  // namespace tandor
