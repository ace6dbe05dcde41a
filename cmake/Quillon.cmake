# Shared build helpers.

# Registers the GoogleTest cases of <target> with CTest, each with the
# environment given after the target name. The environment is set from a
# CTest include file rather than through gtest_discover_tests(PROPERTIES):
# that path splits a list value, so only the first variable would arrive.
function(_quillon_discover_tests target)
  set(env ${ARGN})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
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
