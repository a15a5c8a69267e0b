# Fails when a source of the tracking or camera layer includes Qt, OpenCV,
# FFmpeg or a header of a front end: those layers see the outside only through the
# platform's interfaces, so that tests and every front end can drive them.
#   cmake -DROOT=<repository> -P CheckLayering.cmake

set(forbidden "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qt|opencv|libav|libsw|window/|headless/|platform/(qt|opencv)/)")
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
