# Finds OpenCV's core, imgproc, imgcodecs and videoio modules and provides
# them as the imported target Zentrik::OpenCV.
#
# Debian's small per-module packages (libopencv-core-dev and friends) install
# headers and libraries but no CMake package configuration; only the much
# larger libopencv-dev does, and it drags in Qt 5 and VTK. So the package
# configuration is used where it exists, and the four modules are looked up
# by hand otherwise. Either way the headers are SYSTEM includes: they warn
# under C++20 and the build treats warnings as errors.

set(_zentrik_opencv_modules core imgproc imgcodecs videoio)

find_package(OpenCV QUIET COMPONENTS ${_zentrik_opencv_modules})
if(OpenCV_FOUND)
  if(NOT TARGET Zentrik::OpenCV)
    add_library(Zentrik::OpenCV INTERFACE IMPORTED)
    target_link_libraries(Zentrik::OpenCV INTERFACE ${OpenCV_LIBS})
    target_include_directories(Zentrik::OpenCV SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
  endif()
  set(ZentrikOpenCV_FOUND TRUE)
  set(ZentrikOpenCV_VERSION ${OpenCV_VERSION})
  return()
endif()

find_path(ZentrikOpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
set(_zentrik_opencv_libraries)
foreach(_module IN LISTS _zentrik_opencv_modules)
  find_library(ZentrikOpenCV_${_module}_LIBRARY NAMES opencv_${_module})
  list(APPEND _zentrik_opencv_libraries ZentrikOpenCV_${_module}_LIBRARY)
endforeach()

if(ZentrikOpenCV_INCLUDE_DIR AND EXISTS "${ZentrikOpenCV_INCLUDE_DIR}/opencv2/core/version.hpp")
  file(STRINGS "${ZentrikOpenCV_INCLUDE_DIR}/opencv2/core/version.hpp" _zentrik_opencv_version_lines
       REGEX "#define CV_VERSION_(MAJOR|MINOR|REVISION) ")
  foreach(_part MAJOR MINOR REVISION)
    string(REGEX REPLACE ".*#define CV_VERSION_${_part} +([0-9]+).*" "\\1" _zentrik_opencv_${_part}
           "${_zentrik_opencv_version_lines}")
  endforeach()
  set(ZentrikOpenCV_VERSION
      "${_zentrik_opencv_MAJOR}.${_zentrik_opencv_MINOR}.${_zentrik_opencv_REVISION}")
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(ZentrikOpenCV
  REQUIRED_VARS ZentrikOpenCV_INCLUDE_DIR ${_zentrik_opencv_libraries}
  VERSION_VAR ZentrikOpenCV_VERSION
  REASON_FAILURE_MESSAGE "install libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-videoio-dev")

if(ZentrikOpenCV_FOUND AND NOT TARGET Zentrik::OpenCV)
  add_library(Zentrik::OpenCV INTERFACE IMPORTED)
  target_include_directories(Zentrik::OpenCV SYSTEM INTERFACE "${ZentrikOpenCV_INCLUDE_DIR}")
  foreach(_module IN LISTS _zentrik_opencv_modules)
    target_link_libraries(Zentrik::OpenCV INTERFACE "${ZentrikOpenCV_${_module}_LIBRARY}")
  endforeach()
endif()

mark_as_advanced(ZentrikOpenCV_INCLUDE_DIR ${_zentrik_opencv_libraries})
