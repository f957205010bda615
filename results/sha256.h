// SHA-256 of a file's bytes, as sha256sum prints it, to name a start file in a header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace verdalis::results {

// The SHA-256 digest of bytes (FIPS 180-4), fed in pieces.
class Sha256 {
public:
    Sha256();
    void Add(std::string_view bytes);
    // The digest in lower-case hexadecimal; the object is spent after it.
    std::string Hex();

private:
    void Block(const unsigned char* block);
    std::array<std::uint32_t, 8> h_;
    std::array<unsigned char, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t length_ = 0; // in bytes
};

// The digest of bytes in lower-case hexadecimal.
std::string Sha256Hex(std::string_view bytes);

} // namespace verdalis::results
