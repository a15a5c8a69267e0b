# Precompiled headers shared by the test programs and the benchmarks.
#
# Most of a test's compile time is parsing Qt, Qt Test and OpenCV, the same
# for every program: one header precompiled once per build folder, and
# reused by all, cuts it several times over. GCC and clang reuse a
# precompiled header only when the macros it tests are defined as they were
# when it was made, and Qt's module macros decide what QTEST_MAIN makes (a
# QApplication, a QGuiApplication or a QCoreApplication). So there is one
# header for each of the three kinds of program, and a program takes the
# one for the highest Qt module it links: it keeps the application it had.
#
#   zentrik_share_precompiled_headers(<target>...)

# Qt Test names the target's own folders in QFINDTESTDATA's macros, which no
# test uses; left defined, they would differ from one program to the next.
set(_zentrik_pch_options -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)

# The highest of Qt6::Widgets, Qt6::Gui and Qt6::Core that <target> links,
# directly or through the libraries it links, as "widgets", "gui" or "core";
# "none" when it links no Qt.
function(_zentrik_qt_kind target out)
  set(kind none)
  set(seen "")
  get_target_property(pending ${target} LINK_LIBRARIES)
  while(pending)
    list(POP_FRONT pending item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item STREQUAL "Qt6::Widgets")
      set(kind widgets)
      break()
    elseif(item STREQUAL "Qt6::Gui")
      set(kind gui)
    elseif(item MATCHES "^Qt6::" AND kind STREQUAL "none")
      set(kind core)
    endif()
    if(NOT TARGET "${item}" OR item IN_LIST seen OR item MATCHES "^Qt6::")
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(type ${item} TYPE)
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${item} LINK_LIBRARIES)
      if(links)
        list(APPEND pending ${links})
      endif()
    endif()
  endwhile()
  set(${out} ${kind} PARENT_SCOPE)
endfunction()

# Makes the target that owns the precompiled header for one kind, once.
function(_zentrik_pch_host kind)
  set(host zentrik_pch_${kind})
  if(TARGET ${host})
    return()
  endif()
  set(source "${PROJECT_BINARY_DIR}/generated/${host}.cpp")
  # Written only when it changes, so that a new configure rebuilds nothing.
  file(CONFIGURE OUTPUT "${source}"
    CONTENT "// Only carries the precompiled header the programs share.\nint main() { return 0; }\n")
  # A program itself, so that it compiles as the programs do: GCC refuses a
  # header made with -fPIC in a -fPIE compile, as where Qt does not ask for
  # -fPIC everywhere (Debian's arm64 Qt).
  add_executable(${host} "${source}")
  set(qt Qt6::Core Qt6::Network Qt6::Test)
  set(headers <QtTest> <QtNetwork>)
  if(kind STREQUAL "gui")
    list(APPEND qt Qt6::Gui)
    list(APPEND headers <QtGui>)
  elseif(kind STREQUAL "widgets")
    list(APPEND qt Qt6::Widgets)
    list(APPEND headers <QtWidgets>)
  endif()
  target_link_libraries(${host} PRIVATE zentrik_settings ${qt} Zentrik::OpenCV)
  target_compile_options(${host} PRIVATE ${_zentrik_pch_options})
  target_precompile_headers(${host} PRIVATE
    ${headers} <opencv2/core.hpp> <opencv2/imgproc.hpp>
    <algorithm> <array> <chrono> <cstdint> <cstring> <functional> <map> <memory>
    <mutex> <optional> <string> <thread> <utility> <vector>)
  set_target_properties(${host} PROPERTIES AUTOMOC OFF)
endfunction()

# Programs only: a library compiles with -fPIC, not as the header was made.
# A program that links no Qt is left as it is: its sources are small, and
# the header would only slow them down. So is one without the project's
# settings, whose language level the header was not made for.
function(zentrik_share_precompiled_headers target)
  _zentrik_qt_kind(${target} kind)
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(type ${target} TYPE)
  if(kind STREQUAL "none" OR NOT "zentrik_settings" IN_LIST links OR NOT type STREQUAL "EXECUTABLE")
    return()
  endif()
  _zentrik_pch_host(${kind})
  # The header's macros and include folders on this target too, whether it
  # links those modules or not.
  target_compile_definitions(${target} PRIVATE QT_NETWORK_LIB QT_TESTLIB_LIB)
  foreach(headers_of Qt6::Network Qt6::Test Zentrik::OpenCV)
    target_include_directories(${target} SYSTEM PRIVATE
      $<TARGET_PROPERTY:${headers_of},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_compile_options(${target} PRIVATE ${_zentrik_pch_options})
  target_precompile_headers(${target} REUSE_FROM zentrik_pch_${kind})
  # AUTOMOC's file is empty unless a header of the target declares a
  # Q_OBJECT; loading the header would then be all its compile time.
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(declares_objects FALSE)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.h$")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}")
      file(STRINGS "${source}" objects REGEX "Q_OBJECT|Q_GADGET")
      if(objects)
        set(declares_objects TRUE)
      endif()
    endif()
  endforeach()
  if(NOT declares_objects)
    set_source_files_properties("${binary_dir}/${target}_autogen/mocs_compilation.cpp"
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()
