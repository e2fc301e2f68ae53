# The program and its tools are built hardened as Debian builds its
# packages: glibc's checked forms of the string and memory calls
# (_FORTIFY_SOURCE=2, which needs an optimised build), and the relocations
# made read-only before main runs (-z relro -z now). Left out of the
# sanitizer and fuzz builds, whose runtimes take those calls over, and of
# the tests, which ignore results that the checked headers mark, and of the
# Windows build, whose linker and C library have neither.
option(QUILLCOUNT_HARDENING "Build the program with _FORTIFY_SOURCE=2 and -z relro -z now" ON)

function(quillcount_harden target)
  if(NOT QUILLCOUNT_HARDENING OR QUILLCOUNT_SANITIZE OR QUILLCOUNT_FUZZ OR WIN32)
    return()
  endif()
  set(optimised "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
  target_compile_options(${target} PRIVATE "$<${optimised}:-U_FORTIFY_SOURCE>"
                                           "$<${optimised}:-D_FORTIFY_SOURCE=2>")
  target_link_options(${target} PRIVATE "LINKER:-z,relro" "LINKER:-z,now")
endfunction()
