# veltrim_library(NAME <target> [DIR <folder>] [DEPS <targets>...])
# One static library per folder of the layout, built from the .cpp files directly in DIR
# (sub-folders are libraries of their own). A folder with no sources yet is an interface target,
# so later work only adds files.
function(veltrim_library)
  cmake_parse_arguments(ARG "" "NAME;DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  # The library's include root holds only its own folder (a link at the folder's place in the
  # tree); the roots of its dependencies come with them. So an include of a layer the library does
  # not link, a layer above it among them, fails to compile instead of linking by luck.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${ARG_DIR})
  set(root ${PROJECT_BINARY_DIR}/include-roots/${ARG_NAME})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${ARG_DIR} ${root}/${folder} SYMBOLIC)
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    target_include_directories(${ARG_NAME} PUBLIC ${root})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${root})
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# veltrim_test(NAME <target> SOURCES <files>... DEPS <targets>... [LABELS <labels>...])
# A GoogleTest executable registered with CTest, case by case. The label "sanitized" also runs the
# tests in the AddressSanitizer build (for code that reads outside data).
function(veltrim_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} veltrim_test_support veltrim_library_threads_at_start GTest::gtest
                                             GTest::gmock GTest::gtest_main)
  veltrim_sanitized_executable(${ARG_NAME})
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "VELTRIM_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
                                  LABELS "${ARG_LABELS}")
endfunction()
