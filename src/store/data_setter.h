#ifndef TANDOR_STORE_DATA_SETTER_H_
#define TANDOR_STORE_DATA_SETTER_H_

#include <string>

#include "base/error.h"
#include "base/value.h"

namespace tandor {

// The two writes through which values carried over from a state file reach a
// store (MergeStorage). Each has the meaning of the Storage operation of the
// same name and returns only when the write is finished; implementations (the
// front end, the manager's adapter view) pass the write to whoever owns the
// store so that it gets the same checks, events and bookkeeping as any other.
class DataSetter {
 public:
  virtual ~DataSetter() = default;
  virtual Error Set(const std::string& name, const Value& value) = 0;
  virtual Error Append(const std::string& name, const Value& value) = 0;
};

}  // namespace tandor

#endif  // TANDOR_STORE_DATA_SETTER_H_
