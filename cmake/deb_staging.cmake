# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the package,
# before it is made: Debian ships a man page gzipped and a changelog.Debian.gz
# beside the copyright. Both are compressed with gzip -9n, which leaves the
# name and the time out of the header, so that the same source gives the
# same package. `cmake --install` keeps the plain man page.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(stage "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(manPage "${stage}/${CPACK_QUILLCOUNT_MANDIR}/man1/quillcount.1")
set(docDir "${stage}/${CPACK_QUILLCOUNT_DOCDIR}")
if(NOT EXISTS "${manPage}" OR NOT IS_DIRECTORY "${docDir}")
  message(FATAL_ERROR "the staged package has no ${manPage} or no ${docDir}")
endif()
file(COPY_FILE "${CPACK_QUILLCOUNT_SOURCE_DIR}/cmake/changelog.Debian"
     "${docDir}/changelog.Debian")
file(CHMOD "${docDir}/changelog.Debian"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(file IN ITEMS "${manPage}" "${docDir}/changelog.Debian")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed (${gzipped})")
  endif()
endforeach()
