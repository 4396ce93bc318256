// A RIPEMD-160 of the tests' own, written apart from the game's from the
// algorithm's description (five lines of rounds on each side), so that a
// test can check what the game digests without sharing its code.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace check_digest {

using digest = std::array<uint8_t, 20>;

digest ripemd160(const std::string& message);
std::string hex(const digest& d);

// What a client proves it knows the password with: the digest of the
// password's bytes and the connection id's four little-endian bytes, its
// first four bytes in reverse order.
std::array<uint8_t, 4> password_proof(const std::string& password, uint32_t connection);

} // namespace check_digest
