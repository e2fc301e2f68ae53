# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the package,
# before it is made, for what Debian ships otherwise than `cmake --install`
# installs: the binary without the compilers' .comment section, the man
# page gzipped, a native package's changelog as changelog.gz beside the
# copyright (cmake/changelog, its trailer naming the package's maintainer),
# and lintian's overrides of the package in share/lintian/overrides. Both
# gzipped files are compressed with gzip -9n, which leaves the name and the
# time out of the header, so that the same source gives the same package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(stage "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(manPage "${stage}/${CPACK_QUILLCOUNT_MANDIR}/man1/quillcount.1")
set(docDir "${stage}/${CPACK_QUILLCOUNT_DOCDIR}")
if(NOT EXISTS "${manPage}" OR NOT IS_DIRECTORY "${docDir}")
  message(FATAL_ERROR "the staged package has no ${manPage} or no ${docDir}")
endif()
set(readable PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# CPack strips the binary as it stages it; as Debian's dh_strip does, the
# compilers' .comment section goes too.
execute_process(COMMAND "${CPACK_QUILLCOUNT_STRIP}" --remove-section=.comment
                        "${stage}/${CPACK_QUILLCOUNT_BINDIR}/quillcount"
                RESULT_VARIABLE stripped)
if(NOT stripped EQUAL 0)
  message(FATAL_ERROR "${CPACK_QUILLCOUNT_STRIP} --remove-section=.comment failed (${stripped})")
endif()

file(READ "${CPACK_QUILLCOUNT_SOURCE_DIR}/cmake/changelog" changelog)
string(REPLACE "@MAINTAINER@" "${CPACK_QUILLCOUNT_MAINTAINER}" changelog "${changelog}")
file(WRITE "${docDir}/changelog" "${changelog}")
file(CHMOD "${docDir}/changelog" ${readable})

set(overrides "${stage}/${CPACK_QUILLCOUNT_DATAROOTDIR}/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_QUILLCOUNT_SOURCE_DIR}/cmake/lintian-overrides" "${overrides}/quillcount")
file(CHMOD "${overrides}/quillcount" ${readable})

foreach(file IN ITEMS "${manPage}" "${docDir}/changelog")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed (${gzipped})")
  endif()
endforeach()
