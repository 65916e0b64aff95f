# What `cmake --install` puts under the prefix:
#
#   lib/libarcseg.a                              the library
#   include/arcseg/*.h                           its public headers (version.h generated)
#   lib/cmake/arcseg/arcsegConfig.cmake          find_package(arcseg) -> arcseg::arcseg
#   lib/cmake/arcseg/arcsegConfigVersion.cmake   any 1.x from 1.1 on satisfies "1.1"
#   lib/cmake/arcseg/arcsegTargets*.cmake
#   lib/pkgconfig/arcseg.pc                      pkg-config --cflags --libs arcseg
#   bin/arcseg, bin/arcseg-svg, bin/arcseg-edges, bin/arcseg-ellipses: the tools (the companions where built)
#   share/man/man1/*.1                           their manual pages
#   share/doc/arcseg/                            LICENSE, README.md, CHANGELOG.md
#
# Components: "development" (library, headers, packages), "tools" (programs and
# manual pages), "documentation". Included at the end of the top CMakeLists.txt,
# once every target, the companion tools' too, is defined.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ARCSEG_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/arcseg CACHE STRING
    "Where the CMake package files are installed, relative to the prefix")
mark_as_advanced(ARCSEG_INSTALL_CMAKEDIR)

if(ARCSEG_SANITIZE OR ARCSEG_FUZZ)
  message(STATUS "arcseg: the library is built with sanitizers; a program linking the installed "
                 "library must link with the same -fsanitize options")
endif()

# ---- the library and its headers ----

install(TARGETS arcseg_library EXPORT arcsegTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

install(DIRECTORY ${arcseg_SOURCE_DIR}/include/arcseg/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/arcseg COMPONENT development
  FILES_MATCHING PATTERN "*.h")
install(FILES ${arcseg_BINARY_DIR}/include/arcseg/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/arcseg COMPONENT development)

# ---- the CMake package ----

set(arcseg_package_dir ${arcseg_BINARY_DIR}/package)
install(EXPORT arcsegTargets NAMESPACE arcseg:: FILE arcsegTargets.cmake
  DESTINATION ${ARCSEG_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/arcsegConfig.cmake.in
  ${arcseg_package_dir}/arcsegConfig.cmake
  INSTALL_DESTINATION ${ARCSEG_INSTALL_CMAKEDIR})
write_basic_package_version_file(${arcseg_package_dir}/arcsegConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${arcseg_package_dir}/arcsegConfig.cmake ${arcseg_package_dir}/arcsegConfigVersion.cmake
  DESTINATION ${ARCSEG_INSTALL_CMAKEDIR} COMPONENT development)

# ---- the pkg-config file ----
#
# Its paths are absolute and name the prefix given at install time (`cmake
# --install --prefix P` as well as CMAKE_INSTALL_PREFIX): the file is configured
# twice, here with everything but the prefix, and by the install step with it.

set(ARCSEG_PC_PREFIX "@ARCSEG_PC_PREFIX@")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(ARCSEG_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  elseif(kind STREQUAL "LIBDIR")
    set(ARCSEG_PC_${kind} "\${exec_prefix}/${CMAKE_INSTALL_${kind}}")
  else()
    set(ARCSEG_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/arcseg.pc.in ${arcseg_package_dir}/arcseg.pc.stage @ONLY)
install(CODE "
  set(ARCSEG_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${arcseg_package_dir}/arcseg.pc.stage\" \"${arcseg_package_dir}/arcseg.pc\" @ONLY)
" COMPONENT development)
install(FILES ${arcseg_package_dir}/arcseg.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# ---- the tools and their manual pages ----

install(TARGETS arcseg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${arcseg_SOURCE_DIR}/man/arcseg.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)

# The companion tools exist only with ARCSEG_BUILD_EXTRAS (arcseg-edges only where
# OpenCV is found). OPTIONAL: an install from a build that made only some targets
# installs what was made.
foreach(companion arcseg-svg arcseg-edges arcseg-ellipses)
  if(TARGET ${companion})
    install(TARGETS ${companion} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools OPTIONAL)
    install(FILES ${arcseg_SOURCE_DIR}/man/${companion}.1
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endforeach()

# ---- documentation ----

install(FILES ${arcseg_SOURCE_DIR}/LICENSE ${arcseg_SOURCE_DIR}/README.md ${arcseg_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)
