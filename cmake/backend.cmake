# RUZO_BACKEND: cuda runs the kernels on an NVIDIA GPU, cpu on the CPU executor.
# The default is cuda only where nvcc and a real driver are both present; the
# toolkit's stub libcuda under lib64/stubs only satisfies the linker.
set(RUZO_BACKEND "" CACHE STRING "Kernel backend: cuda or cpu")
if(RUZO_BACKEND STREQUAL "")
  set(_ruzo_default cpu)
  find_program(_ruzo_nvcc nvcc)
  if(_ruzo_nvcc)
    execute_process(COMMAND ldconfig -p OUTPUT_VARIABLE _ruzo_ldcache ERROR_QUIET)
    string(REGEX MATCHALL "libcuda\\.so\\.1[^\n]*=> [^\n]*" _ruzo_libcuda "${_ruzo_ldcache}")
    list(FILTER _ruzo_libcuda EXCLUDE REGEX "/stubs/")
    if(_ruzo_libcuda)
      set(_ruzo_default cuda)
    endif()
  endif()
  set(RUZO_BACKEND ${_ruzo_default} CACHE STRING "Kernel backend: cuda or cpu" FORCE)
endif()
if(NOT RUZO_BACKEND MATCHES "^(cuda|cpu)$")
  message(FATAL_ERROR "RUZO_BACKEND must be cuda or cpu, not '${RUZO_BACKEND}'")
endif()
message(STATUS "ruzo backend: ${RUZO_BACKEND}")

if(RUZO_BACKEND STREQUAL "cuda")
  if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
    # Device code for the GPUs in use, as many as the toolkit builds: each
    # gets its own machine code (no compilation at start-up, and the launch
    # bounds chosen for it), and the newest also PTX for devices newer still.
    find_program(_ruzo_nvcc nvcc REQUIRED)
    execute_process(COMMAND ${_ruzo_nvcc} --list-gpu-arch OUTPUT_VARIABLE _ruzo_offered ERROR_QUIET)
    string(REGEX MATCHALL "compute_[0-9]+" _ruzo_offered "${_ruzo_offered}")
    list(TRANSFORM _ruzo_offered REPLACE "compute_" "")
    set(_ruzo_archs "")
    foreach(_ruzo_arch 52 60 61 70 75 80 86 89 90 100 120)
      if(_ruzo_arch IN_LIST _ruzo_offered)
        list(APPEND _ruzo_archs ${_ruzo_arch}-real)
      endif()
    endforeach()
    if(NOT _ruzo_archs)
      message(FATAL_ERROR "nvcc offers none of the architectures ruzo builds for; "
                          "set CMAKE_CUDA_ARCHITECTURES")
    endif()
    list(POP_BACK _ruzo_archs _ruzo_newest)
    string(REPLACE "-real" "" _ruzo_newest ${_ruzo_newest})
    list(APPEND _ruzo_archs ${_ruzo_newest})
    set(CMAKE_CUDA_ARCHITECTURES "${_ruzo_archs}" CACHE STRING "CUDA architectures")
  endif()
  message(STATUS "ruzo CUDA architectures: ${CMAKE_CUDA_ARCHITECTURES}")
  # Static by default, so the binary runs wherever the driver is; Shared for
  # the tools that stand in for the runtime library (simulators, profilers).
  set(RUZO_CUDA_RUNTIME Static CACHE STRING "CUDA runtime library: Static or Shared")
  if(NOT RUZO_CUDA_RUNTIME MATCHES "^(Static|Shared)$")
    message(FATAL_ERROR "RUZO_CUDA_RUNTIME must be Static or Shared, not '${RUZO_CUDA_RUNTIME}'")
  endif()
  set(CMAKE_CUDA_RUNTIME_LIBRARY ${RUZO_CUDA_RUNTIME})
  enable_language(CUDA)
  set(CMAKE_CUDA_STANDARD 17)
  set(CMAKE_CUDA_STANDARD_REQUIRED ON)
  find_package(CUDAToolkit REQUIRED)
endif()

# RUZO_CPU_ARCH: the -march of the cpu build. native (the default) fits the
# building machine, so its lane words use AVX2 and FMA where it has them;
# x86-64 builds a binary for any x86-64, x86-64-v3 one for any AVX2 machine.
# Empty leaves the compiler's default. The tuning stays generic: tuned for
# Zen 3, GCC 12 vectorises the plain word's carry chains and they run 15 to
# 20% slower, while the lane words run as fast either way.
if(RUZO_BACKEND STREQUAL "cpu")
  set(RUZO_CPU_ARCH "native" CACHE STRING "-march of the cpu build (native, x86-64, x86-64-v3, ...; empty: none)")
  if(NOT RUZO_CPU_ARCH STREQUAL "")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-march=${RUZO_CPU_ARCH}> $<$<COMPILE_LANGUAGE:CXX>:-mtune=generic>)
  endif()
  message(STATUS "ruzo cpu arch: ${RUZO_CPU_ARCH}")
  # Whether the target has AVX-512VL's 32 vector registers for the lane
  # words, or 16 (AVX2, SSE2); how the kernels are best scheduled depends on
  # it (src/kernels/CMakeLists.txt). Checked per arch, so a changed
  # RUZO_CPU_ARCH is checked again.
  include(CheckCXXSourceCompiles)
  string(MAKE_C_IDENTIFIER "RUZO_AVX512VL_${RUZO_CPU_ARCH}" _ruzo_avx512vl)
  if(NOT RUZO_CPU_ARCH STREQUAL "")
    set(CMAKE_REQUIRED_FLAGS "-march=${RUZO_CPU_ARCH}")
  endif()
  check_cxx_source_compiles("#ifndef __AVX512VL__\n#error 16 vector registers\n#endif\nint main() { return 0; }"
                            ${_ruzo_avx512vl})
  unset(CMAKE_REQUIRED_FLAGS)
  set(RUZO_CPU_32_VECTOR_REGISTERS ${${_ruzo_avx512vl}})
endif()
# Every C++ file of a build shares the flags, so both sides of each call agree
# on how 256-bit lane vectors pass and GCC's note about that (-Wpsabi) does
# not apply; in the cuda build the host tests of the kernels' arithmetic use
# lane words too.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-psabi>)
