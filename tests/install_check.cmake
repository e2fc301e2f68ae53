# Installs the build in BUILD_DIR into a fresh temporary prefix as the README
# says (`cmake --install --strip`) and checks that the binary (executable,
# stripped, its --version first line), the man page, the
# licence (as DOCDIR/copyright) and the systemd and logrotate examples with
# their README (the source's bytes) are where BINDIR, MANDIR and DOCDIR say.
# Run by ctest as `cmake -P`.
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE made)
if(NOT made EQUAL 0 OR prefix STREQUAL "")
  message(FATAL_ERROR "mktemp -d failed")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip
                RESULT_VARIABLE installed OUTPUT_VARIABLE log ERROR_VARIABLE log)
set(binary ${prefix}/${BINDIR}/quillcount)
set(problems "")
if(NOT installed EQUAL 0)
  string(APPEND problems "cmake --install failed:\n${log}\n")
endif()
if(NOT EXISTS ${binary} OR IS_DIRECTORY ${binary})
  string(APPEND problems "no ${binary}\n")
else()
  execute_process(COMMAND ${binary} --version RESULT_VARIABLE ran OUTPUT_VARIABLE version)
  if(NOT ran EQUAL 0 OR NOT version MATCHES "^quillcount 2\\.0E\n")
    string(APPEND problems "${binary} --version gave status ${ran}: ${version}\n")
  endif()
  # Stripped: no symbol table and no debugging sections left.
  if(READELF)
    execute_process(COMMAND ${READELF} -SW ${binary} RESULT_VARIABLE read OUTPUT_VARIABLE sections
                    ERROR_VARIABLE sections)
  else()
    set(read "no readelf (binutils) was found")
  endif()
  if(NOT read EQUAL 0)
    string(APPEND problems "${READELF} -SW ${binary} failed: ${sections}\n")
  elseif(sections MATCHES "\\] \\.(symtab|debug_[a-z]+) ")
    string(APPEND problems "${binary} is not stripped: it has ${CMAKE_MATCH_0}\n")
  endif()
endif()

# Installed file, relative to the prefix, and the source file it must equal.
set(copies
  "${MANDIR}/man1/quillcount.1=quillcount.1"
  "${DOCDIR}/copyright=LICENSE"
  "${DOCDIR}/examples/quillcount.service=examples/systemd/quillcount.service"
  "${DOCDIR}/examples/quillcount.timer=examples/systemd/quillcount.timer"
  "${DOCDIR}/examples/quillcount.logrotate=examples/logrotate/quillcount.logrotate"
  "${DOCDIR}/examples/README=examples/README")
foreach(copy IN LISTS copies)
  string(REPLACE "=" ";" pair ${copy})
  list(GET pair 0 installedName)
  list(GET pair 1 sourceName)
  set(installedFile ${prefix}/${installedName})
  if(NOT EXISTS ${installedFile})
    string(APPEND problems "no ${installedFile}\n")
  else()
    file(SHA256 ${installedFile} installedHash)
    file(SHA256 ${SOURCE_DIR}/${sourceName} sourceHash)
    if(NOT installedHash STREQUAL sourceHash)
      string(APPEND problems "${installedFile} differs from ${sourceName}\n")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${prefix})
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
message(STATUS "installed ${BINDIR}/quillcount, the man page, ${DOCDIR}/copyright and the examples")
