#pragma once

#include <string>

namespace tessary {

// Texts shown to the user pass through TranslateText. The console program
// installs nothing and keeps its texts as written; the windowed program may
// install a translator (for example one backed by gettext) at start-up.
using TextTranslator = std::string (*)(const char* text);

void SetTextTranslator(TextTranslator translator);
std::string TranslateText(const char* text);

}  // namespace tessary

// Marks a text of a table for extraction into the translation catalogue; the
// text is translated where it is used, through TranslateText.
#ifndef N_
#define N_(text) text
#endif
