#ifndef TANDOR_ADAPTERS_SECRET_TEXTS_H_
#define TANDOR_ADAPTERS_SECRET_TEXTS_H_

#include <string>
#include <vector>

#include "store/storage.h"

namespace tandor {

// The texts of the sensitive values among `inputs` (text values and the
// elements of text lists): the tool is given them, and nothing it leaves
// behind (its output in the run's log, the console, its log files, a cached
// result) may carry them.
std::vector<std::string> SecretTexts(const Storage& inputs);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_SECRET_TEXTS_H_
