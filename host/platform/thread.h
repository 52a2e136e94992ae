#pragma once
// A thread with a stack of a chosen size (std::thread cannot choose one).
#include <cstddef>
#include <functional>

namespace ibis::platform {

// Runs `work` on a new thread with a stack of `stack_size` bytes and waits for it to end. False
// when no such thread can be started (then `work` has not run).
bool run_with_stack(std::size_t stack_size, const std::function<void()>& work);

}  // namespace ibis::platform
