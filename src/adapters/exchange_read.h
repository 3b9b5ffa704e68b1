#ifndef TANDOR_ADAPTERS_EXCHANGE_READ_H_
#define TANDOR_ADAPTERS_EXCHANGE_READ_H_

#include <chrono>
#include <string>

#include "base/result.h"
#include "base/value.h"

namespace tandor {

// Reads the data exchange file `path` as JSON once a tool has ended. When it
// is missing or cannot be parsed (not yet shown whole, as a shared file
// system may show another machine's writes a moment later), it is read
// again, a little later each time, until `patience` has passed since the
// first reading; then the last reading's error is the result. With no
// patience it is read once.
Result<Value> ReadExchangeFile(const std::string& path, std::chrono::milliseconds patience);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_EXCHANGE_READ_H_
