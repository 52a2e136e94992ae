/*
 * Runs work on a new thread with the given stack reservation and blocks until the thread ends. It
 * returns false only when the thread cannot be created. The wait keeps the caller's callable alive
 * while the thread runs.
 */
#include "platform/thread.h"

#include "platform/fd.h"
#include "platform/windows/win.h"

namespace ibis::platform {

bool run_with_stack(std::size_t stack_size, const std::function<void()>& work) {
  const auto body = [](void* data) -> DWORD {
    (*static_cast<const std::function<void()>*>(data))();
    return 0;
  };
  Fd thread(::CreateThread(nullptr, stack_size, body, const_cast<std::function<void()>*>(&work),
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread.valid()) return false;
  ::WaitForSingleObject(thread.get(), INFINITE);
  return true;
}

}  // namespace ibis::platform
