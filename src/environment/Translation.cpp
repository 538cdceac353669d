#include "environment/Translation.h"

#include <atomic>

namespace tessary {

namespace {
// Read by worker threads that build messages; written once at start-up.
std::atomic<TextTranslator> gTranslator{nullptr};
}  // namespace

void SetTextTranslator(TextTranslator translator) {
  gTranslator.store(translator);
}

std::string TranslateText(const char* text) {
  const TextTranslator translator = gTranslator.load();
  return translator ? translator(text) : std::string(text);
}

}  // namespace tessary
