// Hashing, encodings and a cryptographic random source (OpenSSL underneath).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norrin::core {

// Lower-case hexadecimal SHA-256 of data.
std::string Sha256Hex(std::string_view data);
// Raw 32-byte SHA-256 digest.
std::string Sha256(std::string_view data);
std::string Base64Std(std::string_view data);     // with padding
std::string Base64URLRaw(std::string_view data);  // URL-safe, no padding
// Strict standard Base64 with padding; false (out untouched) on any other character or length.
bool Base64StdDecode(std::string_view text, std::string& out);
// RFC 4648 base32 alphabet (A-Z, 2-7), no padding.
std::string Base32NoPad(std::string_view data);
// n bytes from the cryptographic source; aborts if the source fails.
std::string RandomBytes(size_t n);
// 26 characters of base32 drawn from the cryptographic source (130 bits).
std::string RandomBase32ID();

}  // namespace norrin::core
