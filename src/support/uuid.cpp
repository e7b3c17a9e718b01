/*
 * Builds a random version 4 UUID from 16 OpenSSL random bytes, failing with OpenSSL's error text
 * when the random source fails.
 */
#include "support/uuid.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include "support/hex.h"

namespace quorvel {

Result<std::string> new_uuid_v4() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        char reason[256];
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        return fail(std::string("random source failed: ") + reason);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups of hexadecimal digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        append_hex(out, b[i]);
    }
    return out;
}

}  // namespace quorvel
