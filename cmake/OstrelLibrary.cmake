# One way to declare a native library, so a folder's CMakeLists.txt is its
# source list and what it links:
#
#   ostrel_library(search
#     SOURCES analyzer.cpp query.cpp ...
#     PUBLIC ostrel_core nlohmann_json::nlohmann_json   # targets users see too
#     PRIVATE ostrel_platform                          # targets only it uses
#     PACKAGES xapian-core>=1.4                        # pkg-config modules, public
#     PRIVATE_PACKAGES libsecret-1)                    # pkg-config modules, private
#
# makes the static library `ostrel_search` with native/src as its include
# root and the project's warnings. Without SOURCES it is a header-only
# (interface) library.
include_guard(GLOBAL)

set(OSTREL_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/native/src)

# An imported target for each pkg-config module, named after the module.
function(ostrel_pkg_targets out)
  set(targets)
  foreach(module ${ARGN})
    string(MAKE_C_IDENTIFIER "OSTREL_PKG_${module}" var)
    string(TOUPPER ${var} var)
    if(NOT TARGET PkgConfig::${var})
      pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${module})
    endif()
    list(APPEND targets PkgConfig::${var})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(ostrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE;PACKAGES;PRIVATE_PACKAGES" ${ARGN})
  set(target ostrel_${name})
  ostrel_pkg_targets(public_packages ${ARG_PACKAGES})
  ostrel_pkg_targets(private_packages ${ARG_PRIVATE_PACKAGES})
  if(NOT ARG_SOURCES)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${OSTREL_SOURCE_ROOT})
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC} ${public_packages})
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${OSTREL_SOURCE_ROOT})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${OSTREL_WARNINGS}>)
  target_link_libraries(${target}
    PUBLIC ${ARG_PUBLIC} ${public_packages}
    PRIVATE ${ARG_PRIVATE} ${private_packages})
endfunction()

# A native executable of the project, with the same include root and warnings.
function(ostrel_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${OSTREL_SOURCE_ROOT})
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
endfunction()
