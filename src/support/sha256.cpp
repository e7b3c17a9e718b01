/*
 * Hashes the bytes with OpenSSL's one-shot SHA256 and writes the 32-byte digest as hexadecimal
 * text.
 */
#include "support/sha256.h"

#include <openssl/sha.h>

#include "support/hex.h"

namespace quorvel {

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hex_text(digest);
}

}  // namespace quorvel
