#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// Text that came from outside (server replies, remote and local names) made
// safe to show on a terminal or in a status line: control characters
// (C0, DEL, C1), the bidirectional overrides and isolates and the line and
// paragraph separators cannot move the cursor, start an escape sequence or
// reorder what follows. Bytes are shown as "\xNN", code points as "\uNNNN";
// bytes that are not UTF-8 are shown as bytes. Printable text, including
// every non-ASCII letter, stays as it is.
std::string PrintableText(std::string_view text);

// What stands for a masked secret.
inline constexpr std::string_view kSecretMask = "xxxxxx";

// The text with every occurrence of each non-empty secret (ASCII letters
// matched without regard to case, as servers may change it) replaced by
// kSecretMask. At each place the longest secret wins, and a mask is never
// masked again.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace tessary
