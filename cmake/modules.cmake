# Shared build settings and the qm_module() helper every source directory uses.
include(GoogleTest)
find_package(fmt REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

# fmt header-only compiles its engine into every unit that formats (seconds
# each). QM_FMT_ONCE compiles it once instead, which roughly halves the
# compile time of the heaviest units.
option(QM_FMT_ONCE "Compile fmt's engine once into a static library instead of in every unit" ON)

# Compiler flags of every unit, fmt's engine included.
add_library(qm_flags INTERFACE)
target_compile_options(qm_flags INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
if(QM_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(qm_flags INTERFACE -Werror)
endif()
if(QM_SANITIZE)
  # -O1 and line tables only (-g1): the sanitizers' usual settings, quicker to
  # compile and to run than -O0 with full debug information, and enough for
  # reports with files and lines. Executables are not position independent:
  # the checks' metadata would otherwise need millions of relocations at every
  # start of every test program and of the program under test.
  target_compile_options(qm_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                         -O1 -g1)
  target_link_options(qm_flags INTERFACE -fsanitize=address,undefined -no-pie)
endif()

add_library(qm_options INTERFACE)
target_include_directories(qm_options INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(qm_options INTERFACE qm_flags Threads::Threads)
if(QM_FMT_ONCE)
  # fmt's headers without FMT_HEADER_ONLY: its engine is compiled once
  # (platform/fmt) and linked statically, so the program loads no shared fmt.
  target_include_directories(qm_options SYSTEM INTERFACE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(qm_options INTERFACE qm_fmt)
else()
  # fmt header-only, so the program loads no shared fmt at start.
  target_link_libraries(qm_options INTERFACE fmt::fmt-header-only)
endif()

# qm_find_archive(<variable> <archive> <package>)
# Finds the static archive of an outside library (the program carries its own
# copy rather than loading a shared one) into the cache variable <variable>,
# and stops the configuration naming the Debian package when it is missing.
function(qm_find_archive variable archive package)
  find_library(${variable} NAMES ${archive})
  if(NOT ${variable})
    message(FATAL_ERROR "${archive} is missing: install the ${package} package (scripts/setup does) or set ${variable} to its path")
  endif()
endfunction()

# qm_module(<name> [DEPS targets...] [TEST_DEPS targets...])
# Builds the directory's *.cpp (but not *_test.cpp) into the static library qm_<name>,
# and its *_test.cpp into the test program qm_<name>_tests, run by CTest.
# DEPS are the modules its files include, TEST_DEPS those only its tests add
# (scripts/check-layers holds them to that).
function(qm_module name)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(sources)
    add_library(qm_${name} STATIC ${sources})
    target_link_libraries(qm_${name} PUBLIC qm_options ${A_DEPS})
  else()
    add_library(qm_${name} INTERFACE)
    target_link_libraries(qm_${name} INTERFACE qm_options ${A_DEPS})
  endif()
  if(tests)
    add_executable(qm_${name}_tests ${tests})
    target_link_libraries(qm_${name}_tests PRIVATE qm_${name} ${A_TEST_DEPS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(qm_${name}_tests PRIVATE
      QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QM_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(qm_${name}_tests DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 600)
  endif()
endfunction()
