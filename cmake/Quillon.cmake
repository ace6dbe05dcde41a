# Shared build helpers.

# QUILLON_SANITIZE: every target built with AddressSanitizer (leak detection
# included) and UndefinedBehaviorSanitizer. Undefined behaviour stops the
# program like a memory error does, so a test cannot pass over it; frame
# pointers stay for readable stacks.
set(_quillon_discovery_timeout 5)
if(QUILLON_SANITIZE)
  # -O1 and line tables only (these come after the build type's -O and -g,
  # so they win): the reports keep their file and line, and the instrumented
  # build takes half the time.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1 -g1)
  add_link_options(-fsanitize=address,undefined)
  # The instrumentation makes g++ 12 see uninitialised members inside
  # libstdc++'s std::regex where there are none; the normal build keeps the
  # warning for our own code.
  add_compile_options(-Wno-maybe-uninitialized)
  # Listing the tests of an instrumented program takes longer.
  set(_quillon_discovery_timeout 60)
  # The run-time options reach ctest itself through an include file that it
  # reads before the others, so the test listing, every test and every
  # program a test starts run with them, also when ctest is started by hand.
  # scripts/run.sh reads the same options from sanitizer.env. Options
  # already in the environment win, for a one-off run.
  set(_quillon_asan_options
    "detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/asan.supp")
  set(_options
    "ASAN_OPTIONS=${_quillon_asan_options}"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
  set(_file "${CMAKE_BINARY_DIR}/sanitizer_environment.cmake")
  set(_include "")
  set(_env "")
  foreach(_pair IN LISTS _options)
    string(FIND "${_pair}" "=" _eq)
    string(SUBSTRING "${_pair}" 0 ${_eq} _name)
    math(EXPR _eq "${_eq} + 1")
    string(SUBSTRING "${_pair}" ${_eq} -1 _value)
    string(APPEND _include "if(NOT DEFINED ENV{${_name}})\n  set(ENV{${_name}} [[${_value}]])\nendif()\n")
    string(APPEND _env ": \"\${${_name}:=${_value}}\"\nexport ${_name}\n")
  endforeach()
  file(WRITE "${_file}" "${_include}")
  file(WRITE "${CMAKE_BINARY_DIR}/sanitizer.env" "${_env}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES "${_file}")
else()
  file(REMOVE "${CMAKE_BINARY_DIR}/sanitizer.env")
endif()

# Registers the GoogleTest cases of <target> with CTest, each with the
# environment given after the target name. The environment is set from a
# CTest include file rather than through gtest_discover_tests(PROPERTIES):
# that path splits a list value, so only the first variable would arrive.
function(_quillon_discover_tests target)
  set(env ${ARGN})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${_quillon_discovery_timeout}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_LIST ${target}_TESTS)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
  file(WRITE "${file}"
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\n"
    "endif()\n")
  # Runs after the discovery include that gtest_discover_tests just added.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# quillon_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest program; each of its tests becomes a CTest test.
function(quillon_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  _quillon_discover_tests(${name}
    "QUILLON_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "QUILLON_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# quillon_add_qt_test(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest program for windows and widgets: its main (from gui/) creates
# the QApplication, Qt Test drives the widgets, and every test runs on Qt's
# offscreen platform, so no display is needed.
function(quillon_add_qt_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quillon_qt_test_main Qt6::Test GTest::gtest GTest::gmock)
  _quillon_discover_tests(${name}
    "QUILLON_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "QUILLON_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "QT_QPA_PLATFORM=offscreen")
endfunction()

# quillon_add_web_test(<name> SOURCES <files...> LIBS <targets...>)
# A widget test program that shows pages in Qt WebEngine, offscreen as the
# other widget tests. Chromium refuses to start its sandbox as root (CI and
# this machine run the tests as root), so these tests alone run without
# it: they only load pages of the local provider simulator. The offscreen
# platform has no OpenGL, so Qt Quick (which draws the pages) paints in
# software. In the
# sanitizer build, Qt WebEngine 6.4 stops at once on a new-delete type
# mismatch inside libQt6WebEngineCore (Chromium's own allocator), which the
# options of these tests alone let pass; its leaks are in cmake/lsan.supp.
function(quillon_add_web_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quillon_qt_test_main Qt6::Test GTest::gtest GTest::gmock)
  set(env "QUILLON_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "QUILLON_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
          "QT_QPA_PLATFORM=offscreen" "QTWEBENGINE_DISABLE_SANDBOX=1" "QT_QUICK_BACKEND=software")
  if(QUILLON_SANITIZE)
    list(APPEND env "ASAN_OPTIONS=${_quillon_asan_options}:new_delete_type_mismatch=0")
  endif()
  _quillon_discover_tests(${name} ${env})
endfunction()

# quillon_module_links_whole(<target>)
# A module opened at a feature's first use gets every symbol resolved when
# it is linked, so that a library missing from its link fails the build and
# not the feature. Not in the fuzz build: clang links the sanitizer run-time
# into the programs alone, and the module finds it there.
function(quillon_module_links_whole target)
  if(NOT QUILLON_FUZZ)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

# quillon_embed(<target> <symbol> <file>)
# Links the bytes of <file> into <target> as
#   extern "C" const unsigned char <symbol>[]; extern "C" const unsigned long <symbol>_size;
# The object is rebuilt whenever the file changes.
function(quillon_embed target symbol file)
  get_filename_component(abs ${file} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
  file(WRITE ${out}.in
"// Generated: the bytes of ${abs}
__asm__(\".section .rodata\\n\"
        \".global ${symbol}\\n\"
        \".balign 16\\n\"
        \"${symbol}:\\n\"
        \".incbin \\\"${abs}\\\"\\n\"
        \"${symbol}_end:\\n\"
        \".byte 0\\n\"
        \".balign 8\\n\"
        \".global ${symbol}_size\\n\"
        \"${symbol}_size:\\n\"
        \".quad ${symbol}_end - ${symbol}\\n\"
        \".previous\\n\");
")
  configure_file(${out}.in ${out} COPYONLY)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${abs})
  target_sources(${target} PRIVATE ${out})
endfunction()

# quillon_version_info(<target> <major.minor.release.build>)
# Links version data into a program or shared library: the 11 double words
# of a Windows fixed file information record (signature, structure version,
# file and product version, flags mask, flags, system 0, file type 1 for a
# program and 2 for a library, subtype) in the ELF section
# ".quillon_version", where KZCommon's GetFileInfo and GetFileVerStr read it.
function(quillon_version_info target version)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "quillon_version_info(${target}): \"${version}\" is not major.minor.release.build")
  endif()
  set(parts ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  foreach(part IN LISTS parts)
    if(part GREATER 65535)
      message(FATAL_ERROR "quillon_version_info(${target}): ${part} does not fit 16 bits")
    endif()
  endforeach()
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 release)
  list(GET parts 3 build)
  math(EXPR ms "(${major} << 16) | ${minor}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR ls "(${release} << 16) | ${build}" OUTPUT_FORMAT HEXADECIMAL)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(file_type 1)
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(file_type 2)
  else()
    message(FATAL_ERROR "quillon_version_info(${target}): only programs and shared libraries carry version data")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/version_info_${target}.c)
  file(CONFIGURE OUTPUT ${out} CONTENT
"/* Generated by quillon_version_info(): version ${version} of ${target}. */
__attribute__((section(\".quillon_version\"), used, retain, aligned(4)))
static const unsigned int quillon_version_info[11] = {
    0xFEEF04BDu, 0x10000u, ${ms}u, ${ls}u, ${ms}u, ${ls}u, 0x3Fu, 0u, 0u, ${file_type}u, 0u};
")
  target_sources(${target} PRIVATE ${out})
endfunction()
