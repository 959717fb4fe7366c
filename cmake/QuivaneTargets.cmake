# Shared settings of every target of the project.
function(quivane_apply_settings target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wsuggest-override)
  if(QUIVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QUIVANE_SANITIZE)
    # A finding of either ends the test run, so a test cannot pass over it.
    target_compile_options(${target} PUBLIC -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                            -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# quivane_include_tree(<name> <out-var>): the include root of target <name>, a
# tree of its own under the build folder that holds only the calling folder, at
# its place in the source tree ("platform/ui" -> <tree>/platform/ui).
function(quivane_include_tree name out)
  set(tree ${PROJECT_BINARY_DIR}/include/${name})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(rel_parent ${tree}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${rel_parent})
  if(NOT IS_SYMLINK ${tree}/${rel})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${tree}/${rel} SYMBOLIC)
  endif()
  set(${out} ${tree} PARENT_SCOPE)
endfunction()

# quivane_library(<name> [DEPS <targets...>])
# A static library of all *.cpp/*.h in the calling folder (an interface library
# when there is no source). Sources include "platform/ui/Message.h" etc.: each
# target publishes only its own include tree, so a target sees just the folders
# of the targets it links and a header of a layer it does not link fails to
# compile. Tests and benchmarks keep the same rule.
function(quivane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  quivane_include_tree(${name} tree)
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${tree} ${PROJECT_BINARY_DIR}/generated/version)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    quivane_apply_settings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${tree} ${PROJECT_BINARY_DIR}/generated/version)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    target_compile_features(${name} INTERFACE cxx_std_20)
    target_compile_definitions(${name} INTERFACE QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
  endif()
endfunction()

# quivane_test(<name> [DEPS <targets...>]): one GoogleTest executable of all
# *.cpp in the calling folder, registered with ctest.
function(quivane_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_executable(${name} ${srcs})
  # Its own folder as "tests/<folder>/..."; other test folders only through their
  # quivane_test_headers targets.
  quivane_include_tree(${name} tree)
  target_include_directories(${name} PRIVATE ${tree})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quivane_test_support GTest::gtest GTest::gmock)
  quivane_apply_settings(${name})
  include(GoogleTest)
  # Every test copies the template database the run makes once (tests/CMakeLists.txt).
  # Labelled with the test target, so a run can pick the tests of some targets (ctest -L).
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${name}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "QUIVANE_TEST_TEMPLATE_DB=set:${QUIVANE_TEST_TEMPLATE_DB}"
               FIXTURES_REQUIRED quivane_template_db
    DISCOVERY_TIMEOUT 60)
endfunction()

# quivane_test_headers(<name> [DEPS <targets...>]): the headers of the calling
# test folder for the tests of other folders (an interface library publishing
# the folder's include tree and linking what its headers include).
function(quivane_test_headers name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  quivane_include_tree(${name} tree)
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${tree})
  target_link_libraries(${name} INTERFACE ${ARG_DEPS})
endfunction()
