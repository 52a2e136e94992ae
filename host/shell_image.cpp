#include "shell_image.h"

// The build's window module, assembled in byte for byte; the executable relinks whenever the module
// changes. ccache sees the directive and never answers for this file from its cache (the build also
// runs it without ccache).
asm(".section .rodata.ibis_shell_image,\"a\"\n"
    ".balign 64\n"
    ".hidden ibis_shell_image_begin\n"
    ".hidden ibis_shell_image_end\n"
    "ibis_shell_image_begin:\n"
    ".incbin \"" IBIS_SHELL_IMAGE "\"\n"
    "ibis_shell_image_end:\n"
    ".previous\n");

extern "C" {
extern const std::byte ibis_shell_image_begin[] __attribute__((visibility("hidden")));
extern const std::byte ibis_shell_image_end[] __attribute__((visibility("hidden")));
}

namespace ibis {

std::span<const std::byte> shell_module_image() {
  return {ibis_shell_image_begin, static_cast<std::size_t>(ibis_shell_image_end - ibis_shell_image_begin)};
}

}  // namespace ibis
