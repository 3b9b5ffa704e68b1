/*
 * Copies the text out of a storage's sensitive resources, in the storage's order and with
 * duplicates kept.
 */
#include "adapters/secret_texts.h"

namespace tandor {

std::vector<std::string> SecretTexts(const Storage& inputs) {
  std::vector<std::string> texts;
  for (const auto& [key, resource] : inputs.resources()) {
    if (!resource->is_sensitive) continue;
    // A sensitive value of any other type adds nothing.
    if (const auto* text = resource->value.get_if<std::string>()) texts.push_back(*text);
    if (const auto* list = resource->value.get_if<std::vector<std::string>>()) {
      texts.insert(texts.end(), list->begin(), list->end());
    }
  }
  return texts;
}

}  // namespace tandor
