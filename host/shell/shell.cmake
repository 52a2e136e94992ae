# The window and browser mode, with the UI compiled in.
#
# The Vite build writes into the build folder (so several build folders never share one output), a
# small generator turns that folder into a C++ source of byte arrays, and ibis_shell compiles it.
# With IBIS_BUILD_UI off a one-page placeholder is embedded instead, so host-only builds need no node.

if(WIN32)
  # GTK, WebKitGTK and libsoup have no Windows builds: there is no window yet (WebView2 would take
  # its place behind the same entry) and browser mode is the socket server.
  set(IBIS_GTK_SHELL shell/window.cpp shell/server.cpp shell/glib_queue.cpp shell/missing_webview.cpp
      shell/web_view_memory.cpp)
  ibis_module(shell DIRS shell EXCLUDE ${IBIS_GTK_SHELL} DEPS ibis_bridge ibis_platform nlohmann_json::nlohmann_json)
else()
  # The app window is the Windows window.
  ibis_module(shell DIRS shell EXCLUDE shell/app_window.cpp DEPS ibis_bridge ibis_platform PkgConfig::WEBKIT PkgConfig::GLIB nlohmann_json::nlohmann_json)
endif()

set(IBIS_EMBED_UI_SOURCE ${CMAKE_SOURCE_DIR}/host/shell/embed/embed_ui.cpp)
if(CMAKE_CROSSCOMPILING)
  # The generator runs on the build machine, so the build machine's compiler makes it.
  find_program(IBIS_BUILD_CXX NAMES c++ g++ REQUIRED)
  set(IBIS_EMBED_UI ${CMAKE_BINARY_DIR}/build-tools/ibis_embed_ui)
  add_custom_command(
    OUTPUT ${IBIS_EMBED_UI}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/build-tools
    COMMAND ${IBIS_BUILD_CXX} -std=c++20 -O2 -o ${IBIS_EMBED_UI} ${IBIS_EMBED_UI_SOURCE}
    DEPENDS ${IBIS_EMBED_UI_SOURCE}
    COMMENT "Building the UI embedder for the build machine"
    VERBATIM)
else()
  add_executable(ibis_embed_ui ${IBIS_EMBED_UI_SOURCE})
  target_compile_options(ibis_embed_ui PRIVATE ${IBIS_WARNINGS})
  set(IBIS_EMBED_UI ibis_embed_ui)
endif()

set(IBIS_UI_SOURCE ${CMAKE_SOURCE_DIR}/ui)
set(IBIS_UI_GENERATED ${CMAKE_BINARY_DIR}/generated/ui_files.cpp)
# The generator rewrites its output only when the content changed; the stamp records the run.
set(IBIS_UI_STAMP ${CMAKE_BINARY_DIR}/generated/ui_files.stamp)

if(IBIS_BUILD_UI)
  find_program(IBIS_NPM npm REQUIRED)
  set(IBIS_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
  # Every UI source counts, so a change to any of them rebuilds the page; node_modules and dist
  # do not (the lock file stands for node_modules).
  file(GLOB IBIS_UI_TOP CONFIGURE_DEPENDS ${IBIS_UI_SOURCE}/*.ts ${IBIS_UI_SOURCE}/*.json
       ${IBIS_UI_SOURCE}/*.html ${IBIS_UI_SOURCE}/*.js ${IBIS_UI_SOURCE}/*.mjs)
  set(IBIS_UI_FILES ${IBIS_UI_TOP})
  foreach(dir model strings views assets)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${IBIS_UI_SOURCE}/${dir}/*)
    list(APPEND IBIS_UI_FILES ${found})
  endforeach()
  add_custom_command(
    OUTPUT ${IBIS_UI_STAMP}
    COMMAND ${IBIS_NPM} run --silent build -- --outDir ${IBIS_UI_DIST} --emptyOutDir --logLevel warn
    COMMAND ${IBIS_EMBED_UI} ${IBIS_UI_DIST} ${IBIS_UI_GENERATED}
    COMMAND ${CMAKE_COMMAND} -E touch ${IBIS_UI_STAMP}
    BYPRODUCTS ${IBIS_UI_GENERATED}
    DEPENDS ${IBIS_UI_FILES} ${IBIS_EMBED_UI}
    WORKING_DIRECTORY ${IBIS_UI_SOURCE}
    COMMENT "Building the UI with Vite and embedding it"
    VERBATIM)
else()
  set(IBIS_UI_PLACEHOLDER ${CMAKE_SOURCE_DIR}/host/shell/placeholder)
  file(GLOB IBIS_UI_FILES CONFIGURE_DEPENDS ${IBIS_UI_PLACEHOLDER}/*)
  add_custom_command(
    OUTPUT ${IBIS_UI_STAMP}
    COMMAND ${IBIS_EMBED_UI} ${IBIS_UI_PLACEHOLDER} ${IBIS_UI_GENERATED}
    COMMAND ${CMAKE_COMMAND} -E touch ${IBIS_UI_STAMP}
    BYPRODUCTS ${IBIS_UI_GENERATED}
    DEPENDS ${IBIS_UI_FILES} ${IBIS_EMBED_UI}
    COMMENT "Embedding the placeholder page"
    VERBATIM)
endif()

target_sources(ibis_shell PRIVATE ${IBIS_UI_STAMP} ${IBIS_UI_GENERATED})
# The generated file holds long string literals; that is its whole point.
set_source_files_properties(${IBIS_UI_GENERATED} PROPERTIES COMPILE_OPTIONS "-Wno-overlength-strings")

# UI tests: Vitest for the model, Vitest + Playwright (Debian's Chromium) for browser mode, and the
# real window under Xvfb driven by WebKitWebDriver. Once, in the Linux build.
if(IBIS_BUILD_UI AND NOT WIN32)
  add_test(NAME ui COMMAND ${IBIS_NPM} test --silent WORKING_DIRECTORY ${IBIS_UI_SOURCE})
  set_tests_properties(ui PROPERTIES TIMEOUT 1200)
  # Vite strips types without checking them; this is where a type error in the UI fails.
  add_test(NAME ui_types COMMAND ${IBIS_NPM} run --silent check WORKING_DIRECTORY ${IBIS_UI_SOURCE})
  set_tests_properties(ui_types PROPERTIES TIMEOUT 600)

  if(EXISTS ${CMAKE_SOURCE_DIR}/e2e/package.json)
    add_test(NAME e2e COMMAND ${IBIS_NPM} test --silent WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/e2e)
    set_tests_properties(e2e PROPERTIES TIMEOUT 900 ENVIRONMENT
                         "IBIS_GIT=$<TARGET_FILE:ibis-git>;IBIS_GIT_TEST_GITHUB=$<TARGET_FILE:ibis-git-test-github>")

    find_program(IBIS_XVFB_RUN xvfb-run)
    find_program(IBIS_DBUS_RUN_SESSION dbus-run-session)
    if(IBIS_XVFB_RUN AND IBIS_DBUS_RUN_SESSION)
      add_test(NAME window
               COMMAND ${IBIS_XVFB_RUN} -a -s "-screen 0 1600x1000x24 -nolisten tcp"
                       ${IBIS_DBUS_RUN_SESSION} -- ${IBIS_NPM} test --silent
               WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/e2e)
      set_tests_properties(window PROPERTIES TIMEOUT 600
                           ENVIRONMENT "IBIS_GIT=$<TARGET_FILE:ibis-git>;IBIS_E2E_WINDOW=1")
    endif()
  endif()
endif()
