# ruzo_cuda_sources(<target> <scope> files...): adds sources to a target; in
# the cpu build the .cu files (kernels and their launchers) compile as C++.
function(ruzo_cuda_sources target scope)
  target_sources(${target} ${scope} ${ARGN})
  if(RUZO_BACKEND STREQUAL "cpu")
    foreach(f IN LISTS ARGN)
      if(f MATCHES "\\.cu$")
        set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES LANGUAGE CXX)
      endif()
    endforeach()
  endif()
endfunction()
