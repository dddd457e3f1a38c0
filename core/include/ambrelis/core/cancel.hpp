#pragma once
// How the caller of a long computation abandons it: the computation asks now and then, and once
// the answer is true it returns early with what it has found so far, which the caller discards.
// The core only asks; what the answer depends on (a client that went away) is the caller's.

#include <functional>

namespace ambrelis::core {

// Empty: the computation runs to its end. Called on the computing thread.
using CancelCheck = std::function<bool()>;

}  // namespace ambrelis::core
