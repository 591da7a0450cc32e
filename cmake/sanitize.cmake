# RUZO_SANITIZE: build everything, tests included, with sanitizers:
# "address,undefined" or "thread" (cpu backend). Every report ends the
# process, so a test that provokes one fails.
set(RUZO_SANITIZE "" CACHE STRING "Sanitizers: address,undefined or thread (empty: none)")
if(RUZO_SANITIZE)
  if(NOT RUZO_BACKEND STREQUAL "cpu")
    message(FATAL_ERROR "RUZO_SANITIZE needs the cpu backend")
  endif()
  if(NOT RUZO_SANITIZE MATCHES "^(address|undefined|address,undefined|undefined,address|thread)$")
    message(FATAL_ERROR "RUZO_SANITIZE must be address,undefined or thread, not '${RUZO_SANITIZE}'")
  endif()
  set(_ruzo_sanitizers ${RUZO_SANITIZE})
  # g++ leaves this undefined behaviour out of "undefined".
  if(RUZO_SANITIZE MATCHES "undefined")
    string(APPEND _ruzo_sanitizers ",float-cast-overflow")
  endif()
  add_compile_options(-fsanitize=${_ruzo_sanitizers} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_ruzo_sanitizers})
  message(STATUS "ruzo sanitizers: ${_ruzo_sanitizers}")
endif()

# RUZO_FUZZ: the libFuzzer targets of fuzz/, with AddressSanitizer and
# UndefinedBehaviorSanitizer; clang only. Everything is built with coverage
# so the fuzzer sees into the library code it drives.
option(RUZO_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(RUZO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RUZO_FUZZ needs clang (e.g. CXX=clang++-14)")
  endif()
  if(RUZO_SANITIZE)
    message(FATAL_ERROR "RUZO_FUZZ brings its own sanitizers; leave RUZO_SANITIZE empty")
  endif()
  if(NOT RUZO_BACKEND STREQUAL "cpu")
    message(FATAL_ERROR "RUZO_FUZZ needs the cpu backend")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
