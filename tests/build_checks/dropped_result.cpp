// Must not compile: a Result left unread. The test `result_cannot_be_dropped` builds it and
// expects the compiler's refusal.
#include "support/result.h"

namespace {
quorvel::Result<int> may_fail() { return quorvel::fail("refused"); }
}  // namespace

void drops_the_failure() { may_fail(); }
