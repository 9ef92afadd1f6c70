# The parts of the program as libraries that can see only the parts below
# them. Each part's headers are reachable through an include root of its
# own (a folder holding one link to its sources, at the path by which they
# are included: job/, platform/system/), so a part's include path holds
# exactly the parts it links: an include that runs upward, or sideways to a
# part not linked, is not found and fails the build.

set(HALVORNE_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

# The warnings of every target of ours; errors with HALVORNE_WERROR.
function(halvorne_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wshadow)
  if(HALVORNE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Code whose figures depend on every expression being evaluated in x87
# extended precision and rounded only where a value is stored: no
# contraction into fused multiply-adds, no value-changing optimisations.
function(halvorne_exact_arithmetic target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
endfunction()

# The include root of part name, set in out: a folder of the build that
# holds one link, folder (a path below the source tree) to the part's
# sources, so that the part's includes find only what it links.
function(halvorne_layer_root name folder out)
  set(root ${HALVORNE_LAYER_ROOT}/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# halvorne_part(NAME [FOLDER folder] SOURCES files... [PUBLIC parts...]
#               [PRIVATE parts...] [EXACT])
# The part's sources are in FOLDER (default NAME), a path below the source
# root ("platform/system"), and its headers are included by that path.
function(halvorne_part name)
  cmake_parse_arguments(PART "EXACT" "FOLDER" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT PART_FOLDER)
    set(PART_FOLDER ${name})
  endif()
  halvorne_layer_root(${name} ${PART_FOLDER} root)
  add_library(${name} STATIC ${PART_SOURCES})
  target_include_directories(${name} PUBLIC ${root})
  if(PART_PUBLIC)
    target_link_libraries(${name} PUBLIC ${PART_PUBLIC})
  endif()
  if(PART_PRIVATE)
    target_link_libraries(${name} PRIVATE ${PART_PRIVATE})
  endif()
  halvorne_warnings(${name})
  if(PART_EXACT)
    halvorne_exact_arithmetic(${name})
  endif()
  list(TRANSFORM PART_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  set_property(GLOBAL APPEND PROPERTY HALVORNE_PART_SOURCES ${PART_SOURCES})
endfunction()

# The hardware backend of the extended arithmetic is the x87 (long double
# with a 64-bit significand); refuse to configure it where long double is
# anything else.
function(halvorne_require_x87)
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("
    #include <cfloat>
    #if !defined(__x86_64__) && !defined(__i386__)
    #error not an x86 processor
    #endif
    static_assert(LDBL_MANT_DIG == 64, \"long double is not x87 extended\");
    int main() { return 0; }" HALVORNE_HAS_X87)
  if(NOT HALVORNE_HAS_X87)
    message(FATAL_ERROR
      "The hardware extended arithmetic is the x87's (long double with a "
      "64-bit significand), which this processor (${CMAKE_SYSTEM_PROCESSOR}) and "
      "compiler do not provide. Build it on an x86-64 machine, or configure with "
      "-DHALVORNE_SOFT_EXTENDED=ON for the software extended arithmetic.")
  endif()
endfunction()
