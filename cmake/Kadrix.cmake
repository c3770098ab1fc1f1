# Shared target settings: warnings, sanitizers, and the test helper.
function(kadrix_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  if(KADRIX_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(KADRIX_FUZZ)
    # Coverage for the fuzzer in everything it reaches; sanitizers stop at the first fault.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                             -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# kadrix_expose(target): the headers of the target's own folder (not its
# sub-folders), as "folder/Name.h", for the target and what links it, and
# nothing else of the source tree. Each target gets a folder of links of its
# own in the build tree: an include of a library the target does not link,
# or of a window header from a core, finds no file and the build fails.
function(kadrix_expose target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header ${headers})
    get_filename_component(leaf ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${leaf} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# kadrix_core_library(name SOURCES ... LIBS ...): a static core library with no widgets.
function(kadrix_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  kadrix_expose(${name})
  target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_LIBS})
  kadrix_target_defaults(${name})
  if(KADRIX_SANITIZE OR KADRIX_FUZZ)
    target_compile_options(${name} PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${name} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# kadrix_ui_library(name SOURCES ... LIBS ...): a static window library of the
# folder's ui/ part, on Qt Widgets; it sees the headers of what it links only.
function(kadrix_ui_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  kadrix_expose(${name})
  target_link_libraries(${name} PUBLIC Qt6::Widgets ${ARG_LIBS})
  kadrix_target_defaults(${name})
endfunction()

# kadrix_add_test(name SOURCES ... LIBS ... [GUI|WM]): a QtTest executable run by CTest.
# WM: the window tests that need frames, focus or a real layout; each runs on a
# display of its own under openbox (tools/run-under-wm.sh).
function(kadrix_add_test name)
  cmake_parse_arguments(ARG "GUI;WM" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  kadrix_target_defaults(${name})
  target_compile_definitions(${name} PRIVATE KADRIX_BIN_DIR="${KADRIX_OUTPUT_DIR}")
  if(ARG_WM)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tools/run-under-wm.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "gui;wm")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(ARG_GUI)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS gui)
  else()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS core)
  endif()
endfunction()
