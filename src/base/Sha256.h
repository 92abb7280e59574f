// SHA-256 digests of texts and files, for the provenance that outputs record about their inputs.
#pragma once
#include <string>
#include <string_view>

namespace lumlog {

// Lower-case hexadecimal SHA-256 digest of the bytes.
std::string Sha256Hex(std::string_view bytes);
// The digest of a file's content; empty when the file cannot be read (the reason in why).
std::string Sha256OfFile(const std::string& path, std::string* why = nullptr);

} // namespace lumlog
