# The hardening Debian builds its packages with (dpkg-buildflags' defaults on
# amd64 and arm64), for the project's programs:
#
#   zentrik_harden(<interface target>)
#
# adds to the target, for optimised builds (Release, RelWithDebInfo,
# MinSizeRel): -D_FORTIFY_SOURCE=2, -fstack-protector-strong and
# -Wl,-z,relro,-z,now; and makes every program a position-independent
# executable. Debug builds keep their flags, since _FORTIFY_SOURCE needs
# optimisation and checks nothing at -O0. Builds with sanitizers keep theirs
# too: they check the same calls their own way, and the variants glibc
# fortifies escape some of those checks. ZENTRIK_HARDENING=OFF leaves the
# flags to the user's own.

option(ZENTRIK_HARDENING "Build optimised programs with Debian's hardening flags" ON)

include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE _zentrik_pie_output LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(WARNING "The linker cannot make position-independent executables: ${_zentrik_pie_output}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

function(zentrik_harden target)
  if(NOT ZENTRIK_HARDENING OR ZENTRIK_SANITIZE)
    return()
  endif()
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  target_compile_options(${target} INTERFACE "$<${optimised}:-fstack-protector-strong>")
  target_link_options(${target} INTERFACE "$<${optimised}:LINKER:-z,relro,-z,now>")
  # A level the user chose in their own flags (dpkg-buildflags' CPPFLAGS, or
  # =3) stands: a second definition would only warn.
  set(user_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_RELEASE} ${CMAKE_CXX_FLAGS_RELWITHDEBINFO} ${CMAKE_CXX_FLAGS_MINSIZEREL}")
  if(NOT user_flags MATCHES "_FORTIFY_SOURCE")
    target_compile_definitions(${target} INTERFACE "$<${optimised}:_FORTIFY_SOURCE=2>")
  endif()
endfunction()
