# add_unit_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One executable per test, registered with CTest. Test data is found through
# ONDRELLE_TEST_DATA (tests/data), never through the working directory.
find_package(GTest REQUIRED)

# First display number the Xvfb runs search from; checkouts that test side by
# side on one machine give each a base of its own.
set(ONDRELLE_XVFB_BASE 100 CACHE STRING "First X display number searched by the Xvfb tests")
# The same for the runs under a window manager, which pick their display
# themselves (scripts/with-window-manager.sh).
set(ONDRELLE_WM_BASE 500 CACHE STRING "First X display number searched by the window manager tests")

function(add_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ONDRELLE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    ONDRELLE_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

# add_gui_test(NAME SOURCES ... LIBS ... [WINDOW_MANAGERS wm...])
# A Qt Test executable, run headless (offscreen platform), in a real X
# server (xvfb-run, xcb platform), and in a real X server under each real
# window manager named (openbox when none is), which frames, places and
# focuses the windows: openbox, xfwm4, mutter-x11, mutter-wayland, kwin,
# and wayland-only, mutter as a Wayland compositor without X11 with the test
# on Qt's Wayland platform (see scripts/with-window-manager.sh), each in a
# session bus of its own. ONDRELLE_WINDOW_MANAGER tells the tests which
# window manager runs.
function(add_gui_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;WINDOW_MANAGERS" ${ARGN})
  if(NOT T_WINDOW_MANAGERS)
    set(T_WINDOW_MANAGERS openbox)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  target_compile_definitions(${name} PRIVATE
    ONDRELLE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    ONDRELLE_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name}_offscreen COMMAND ${name})
  set_tests_properties(${name}_offscreen PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # X servers started at the same time can race for the same display number:
  # each test starts its search at a number of its own, in each X run.
  get_property(count GLOBAL PROPERTY ONDRELLE_XVFB_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY ONDRELLE_XVFB_COUNT ${count})
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    math(EXPR display "${ONDRELLE_XVFB_BASE} + 10 * ${count}")
    add_test(NAME ${name}_xvfb
             COMMAND ${XVFB_RUN} -a -n ${display} -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_xvfb PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb")
  endif()
  find_program(XVFB Xvfb)
  find_program(XPROP xprop)
  find_program(DBUS_RUN_SESSION dbus-run-session)
  set(programs_openbox openbox)
  set(programs_xfwm4 xfwm4)
  set(programs_mutter-x11 mutter)
  set(programs_mutter-wayland mutter Xwayland)
  set(programs_kwin kwin_x11 dbus-update-activation-environment)
  set(programs_wayland-only mutter)
  set(offset 0)
  # Qt's Wayland platform leaves, at the end of a process, allocations in
  # libraries it has unloaded, which no leak suppression can name: the
  # sanitizers' run leaves the Wayland-only run out.
  if(ONDRELLE_SANITIZE)
    list(REMOVE_ITEM T_WINDOW_MANAGERS wayland-only)
  endif()
  foreach(wm ${T_WINDOW_MANAGERS})
    set(found ${XVFB} ${XPROP} ${DBUS_RUN_SESSION})
    foreach(program ${programs_${wm}})
      string(TOUPPER "${program}" var)
      find_program(${var}_PROGRAM ${program})
      list(APPEND found ${${var}_PROGRAM})
    endforeach()
    if(NOT "${found}" MATCHES "NOTFOUND")
      math(EXPR display "${ONDRELLE_WM_BASE} + 10 * ${count} + 2 * ${offset}")
      string(REPLACE "-" "_" suffix "${wm}")
      add_test(NAME ${name}_${suffix}
               COMMAND ${DBUS_RUN_SESSION} -- ${PROJECT_SOURCE_DIR}/scripts/with-window-manager.sh ${wm}
                       ${display} $<TARGET_FILE:${name}>)
      if(wm STREQUAL "wayland-only")
        set(platform wayland)
      else()
        set(platform xcb)
      endif()
      set_tests_properties(${name}_${suffix} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=${platform};ONDRELLE_WINDOW_MANAGER=${wm}")
    endif()
    math(EXPR offset "${offset} + 1")
  endforeach()
endfunction()
