#ifndef TANDOR_TESTING_STORE_SCHEMA_ENTRY_H_
#define TANDOR_TESTING_STORE_SCHEMA_ENTRY_H_

// The schema entry of store tests: a type, and a description and
// sensitivity where the test needs them.

#include <string>
#include <utility>

#include "store/schema.h"

namespace tandor::test_support {

inline Schema Entry(std::string type, std::string description = "", bool sensitive = false) {
  return Schema{std::move(description), std::move(type), sensitive};
}

}  // namespace tandor::test_support

#endif  // TANDOR_TESTING_STORE_SCHEMA_ENTRY_H_
