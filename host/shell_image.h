#pragma once
// The window module (ibis-git-shell.so), carried within the executable: a portable copy is one
// file, and an update that swaps that file cannot leave an old window module beside a new program.
#include <cstddef>
#include <span>

namespace ibis {

std::span<const std::byte> shell_module_image();

}  // namespace ibis
