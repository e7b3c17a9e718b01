#pragma once
#include <string_view>

namespace quorvel {
// The trusted roots built into the program (PEM).
std::string_view embedded_roots();
}
