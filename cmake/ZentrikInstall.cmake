# What installing a program of the project takes, in one call:
#
#   zentrik_install_program(<target> SUMMARY "<what it does, in a few words>")
#
# installs the target's executable in bin/ and, with ZENTRIK_MAN_PAGES (the
# default), its man page in section 1. The page is made at build time by
# help2man from the built program's own --manual (its --help and every section
# of its manual, platform/qt/ManualSections.h) and --version, so it never
# drifts from the program; SUMMARY is the page's NAME line ("zentrik-track -
# tracks a coloured target without a window"). The program must answer
# --manual and --version without a display, a camera or a network.
#
# Each installed program and its page are also collected in the target
# zentrik_installed_files, which builds just what the install needs; the
# target's property ZENTRIK_MAN_PAGE names its page, for the tests.

if(ZENTRIK_MAN_PAGES)
  find_program(ZENTRIK_HELP2MAN help2man)
  find_program(ZENTRIK_GZIP gzip)
  if(NOT ZENTRIK_HELP2MAN OR NOT ZENTRIK_GZIP)
    message(FATAL_ERROR
      "The man pages need help2man and gzip: install them (apt-get install help2man gzip), "
      "or configure with -DZENTRIK_MAN_PAGES=OFF to build and install without man pages")
  endif()
endif()

# The project installs programs only, linked to the system's libraries: no
# install RPATH (qt_standard_project_setup() adds one for libraries installed
# beside the programs, which Debian's policy forbids where nothing needs it).
set(CMAKE_INSTALL_RPATH "")

# Folders that the install creates are readable by everyone, whatever the
# umask of whoever installs or packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

add_custom_target(zentrik_installed_files)

function(zentrik_install_program target)
  cmake_parse_arguments(ARG "" "SUMMARY" "" ${ARGN})
  if(NOT ARG_SUMMARY OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zentrik_install_program(${target} SUMMARY \"...\"): "
                        "give the one-line summary for the man page, and nothing else")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  # A stripped install (cmake --install --strip, and so the package) also
  # drops .comment, the compilers' and toolchain's names, which nothing reads
  # at run time; the build folder's programs keep it.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  add_dependencies(zentrik_installed_files ${target})
  if(NOT ZENTRIK_MAN_PAGES)
    return()
  endif()

  set(page "${CMAKE_CURRENT_BINARY_DIR}/${target}.1")
  # In a cross build the program runs through the toolchain's emulator; help2man
  # takes one program to run, so it gets a script that starts both.
  set(program "$<TARGET_FILE:${target}>")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(program "${CMAKE_CURRENT_BINARY_DIR}/emulated/${target}")
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" emulator)
    file(GENERATE OUTPUT "${program}"
         CONTENT "#!/bin/sh\nexec '${emulator}' '$<TARGET_FILE:${target}>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                          WORLD_EXECUTE)
  endif()
  # -n: no time stamp in the archive, so the same build gives the same bytes.
  add_custom_command(
    OUTPUT "${page}.gz"
    COMMAND "${ZENTRIK_HELP2MAN}" --no-info --section=1 "--name=${ARG_SUMMARY}"
            --help-option=--manual "--output=${page}" "${program}"
    COMMAND "${ZENTRIK_GZIP}" -9nf "${page}"
    DEPENDS ${target}
    COMMENT "Writing the man page of ${target} from its --help"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS "${page}.gz")
  set_property(TARGET ${target} PROPERTY ZENTRIK_MAN_PAGE "${page}.gz")
  add_dependencies(zentrik_installed_files ${target}_man_page)
  install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endfunction()
