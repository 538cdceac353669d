#pragma once

// Stored form of the passwords in the settings file. The password is padded
// to a fixed length, prefixed with its length, encrypted into a container
// (see crypto/Encryption.h) with a codec key that the program carries, and
// written as Ascii85 or hexadecimal text.
//
// This is obfuscation, not secrecy: anyone with the program (and so the key
// material) can read a stored password back.

#include <string>

namespace tessary {

// Builds the codec key from its key text (pairs of hexadecimal digits).
// The one-argument form unmasks with the build's mask byte
// (buildconfig::kCodecMask); pass the key text buildconfig::kCodecKeyText.
// An empty key text gives an empty key; a key text too short for the length
// it announces gives the characters it holds.
std::string BuildCodecKey(const std::string& keyText);
std::string BuildCodecKey(const std::string& keyText, unsigned char mask);

// An empty password gives an empty text. A password longer than fillLength
// bytes (or than 8191, the largest length the prefix can carry) is cut.
// With an empty key the padded plaintext is written unencrypted.
std::string EncryptPassword(const std::string& key, const std::string& password, int fillLength,
                            bool hexadecimal);

// Returns the password, or an empty one when the text is empty or does not
// open with the key (typed in clear, other key material, damaged).
std::string DecryptPassword(const std::string& key, const std::string& text, bool hexadecimal);

}  // namespace tessary
