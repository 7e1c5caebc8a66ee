# Warnings for every target of ours, sanitizers when asked for, hardening otherwise.
add_library(kelvora_warnings INTERFACE)
target_compile_options(kelvora_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  $<$<CXX_COMPILER_ID:GNU>:-Wclobbered>)

set(KELVORA_SANITIZE "" CACHE STRING "Sanitizers for all targets, e.g. address,undefined")
if(KELVORA_SANITIZE)
  add_compile_options(-fsanitize=${KELVORA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${KELVORA_SANITIZE})
endif()

# Hardening, as distributions build: checked buffer functions where the
# optimiser can see sizes, and read-only relocations bound at start.
if(NOT KELVORA_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
