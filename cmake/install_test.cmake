# install.consumer_package: installs the build into a fresh prefix and uses it as
# a consumer would (tests/install/check_install.sh): the CMake package with
# examples/consumer, the pkg-config file with a plain compiler command, the
# installed tool, the manual pages. Included at the end of the top CMakeLists.txt
# when the tests are built, after cmake/install.cmake.

if(ARCSEG_SANITIZE OR ARCSEG_FUZZ)
  # The library's objects then call into the sanitizer runtimes, which a consumer
  # built without the same -fsanitize options does not link.
  message(STATUS "install.consumer_package is disabled in a sanitizer or fuzz build")
  add_test(NAME install.consumer_package COMMAND ${CMAKE_COMMAND} -E false)
  set_tests_properties(install.consumer_package PROPERTIES DISABLED TRUE)
  return()
endif()

find_program(ARCSEG_BASH bash)
mark_as_advanced(ARCSEG_BASH)
if(NOT ARCSEG_BASH)
  message(STATUS "bash not found: install.consumer_package is disabled")
  add_test(NAME install.consumer_package COMMAND ${CMAKE_COMMAND} -E false)
  set_tests_properties(install.consumer_package PROPERTIES DISABLED TRUE)
  return()
endif()

set(arcseg_install_check_companions)
foreach(companion arcseg-svg arcseg-edges)
  if(TARGET ${companion})
    list(APPEND arcseg_install_check_companions --companion ${companion})
  endif()
endforeach()

add_test(NAME install.consumer_package
  COMMAND ${ARCSEG_BASH} ${arcseg_SOURCE_DIR}/tests/install/check_install.sh
    --source ${arcseg_SOURCE_DIR}
    --build ${arcseg_BINARY_DIR}
    --config $<CONFIG>
    --work ${arcseg_BINARY_DIR}/install_check
    --cmake ${CMAKE_COMMAND}
    --generator ${CMAKE_GENERATOR}
    --make-program ${CMAKE_MAKE_PROGRAM}
    --cxx ${CMAKE_CXX_COMPILER}
    --version ${PROJECT_VERSION}
    --bindir ${CMAKE_INSTALL_BINDIR}
    --libdir ${CMAKE_INSTALL_LIBDIR}
    --includedir ${CMAKE_INSTALL_INCLUDEDIR}
    --mandir ${CMAKE_INSTALL_MANDIR}
    --docdir ${CMAKE_INSTALL_DOCDIR}
    ${arcseg_install_check_companions})
set_tests_properties(install.consumer_package PROPERTIES TIMEOUT 120 LABELS install)
