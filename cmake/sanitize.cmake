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
  add_compile_options(-fsanitize=${RUZO_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${RUZO_SANITIZE})
  message(STATUS "ruzo sanitizers: ${RUZO_SANITIZE}")
endif()
