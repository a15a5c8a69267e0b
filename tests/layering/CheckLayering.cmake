# Fails when a source of the tracking or camera layer includes Qt, OpenCV,
# FFmpeg or a header of a front end: those layers see the outside only through the
# platform's interfaces, so that tests and every front end can drive them.
# Fails too when a kind of source in platform/camera/ includes another kind,
# or the control above them: each folder there (v4l2/, stream/, replay/,
# view/) builds on shared/ alone, and only the top of platform/camera/ ties
# them together, so that a new kind of source touches no other.
#   cmake -DROOT=<repository> -P CheckLayering.cmake

set(forbidden "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qt|opencv|libav|libsw|window/|headless/|platform/(qt|camera)/)")
set(problems "")
foreach(layer tracking camera)
  file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "${forbidden}")
        file(RELATIVE_PATH where "${ROOT}" "${source}")
        string(APPEND problems "  ${where}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "tracking/ and camera/ may include only the standard library, their own "
                      "headers and platform/*.h:\n${problems}")
endif()

set(camera "${ROOT}/platform/camera")
set(camera_include "^[ \t]*#[ \t]*include[ \t]*\"platform/camera/([^\"]+)\"")
file(GLOB_RECURSE sources "${camera}/*/*.h" "${camera}/*/*.cpp")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH inside "${camera}" "${source}")
  string(REGEX REPLACE "/.*" "" folder "${inside}")
  file(STRINGS "${source}" lines REGEX "${camera_include}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${camera_include}.*" "\\1" included "${line}")
    if(included MATCHES "/")
      string(REGEX REPLACE "/.*" "" included_folder "${included}")
    else()
      set(included_folder "the top")
    endif()
    if(NOT included_folder STREQUAL folder AND NOT included_folder STREQUAL "shared")
      string(APPEND problems "  platform/camera/${inside}: ${line}\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "a folder of platform/camera/ may include only its own headers and "
                      "shared/'s; the top alone includes the sources' folders:\n${problems}")
endif()

# The web view (serve/) builds on recording/, tracking/ and platform/qt/
# alone, and only headless/ uses it: the window and the tuner stay as they
# are, and the view can change without touching them.
set(serve_forbidden "^[ \t]*#[ \t]*include[ \t]*\"(window|headless|tune|camera|tools|platform/camera)/")
file(GLOB_RECURSE sources "${ROOT}/serve/*.h" "${ROOT}/serve/*.cpp")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "${serve_forbidden}")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH where "${ROOT}" "${source}")
    string(APPEND problems "  ${where}: ${line}\n")
  endforeach()
endforeach()
set(serve_include "^[ \t]*#[ \t]*include[ \t]*\"serve/")
foreach(layer platform tracking camera recording window tune tools)
  file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "${serve_include}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH where "${ROOT}" "${source}")
      string(APPEND problems "  ${where}: ${line}\n")
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "serve/ may include recording/, tracking/ and platform/qt/ alone, and "
                      "headless/ alone includes serve/:\n${problems}")
endif()
