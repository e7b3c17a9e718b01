// The PEM bundle of trusted roots, read when the program is built, never at run time.
#include "support/embedded_roots.h"

asm(".section .rodata\n"
    ".global quorvel_roots_begin\n"
    "quorvel_roots_begin:\n"
    ".incbin \"" QUORVEL_CA_BUNDLE_PATH "\"\n"
    ".global quorvel_roots_end\n"
    "quorvel_roots_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char quorvel_roots_begin[];
extern "C" const char quorvel_roots_end[];

namespace quorvel {
std::string_view embedded_roots() {
    return std::string_view(quorvel_roots_begin, static_cast<std::size_t>(quorvel_roots_end - quorvel_roots_begin));
}
}  // namespace quorvel
