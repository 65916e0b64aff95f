# Every tool's manual page lists the options its --help lists, and no other
# (tests/check_man_pages.sh). Included at the end of the top CMakeLists.txt, once
# the companion tools are targets.
foreach(tool arcseg arcseg-svg arcseg-edges arcseg-ellipses)
  if(TARGET ${tool} AND EXISTS ${arcseg_SOURCE_DIR}/man/${tool}.1)
    add_test(NAME manual_page.${tool}
             COMMAND ${arcseg_SOURCE_DIR}/tests/check_man_pages.sh $<TARGET_FILE:${tool}>
                     ${arcseg_SOURCE_DIR}/man/${tool}.1)
  endif()
endforeach()
