# Writes the engine's build identifier, a hash over its sources, into a header for the
# program and into the stamp file shipped beside it. Inputs: SOURCES (list), VERSION,
# HEADER, STAMP.
set(digest_input "")
foreach(source IN LISTS SOURCES)
  file(SHA256 ${source} file_digest)
  string(APPEND digest_input "${file_digest}\n")
endforeach()
string(SHA256 digest "${digest_input}")
string(SUBSTRING ${digest} 0 16 short_digest)
set(stamp "kerno-asr-sidecar ${VERSION} ${short_digest}")
file(WRITE ${HEADER}.tmp
  "#pragma once\n#define KERNO_ENGINE_BUILD_STAMP \"${stamp}\"\n#define KERNO_ENGINE_VERSION \"${VERSION}\"\n")
file(COPY_FILE ${HEADER}.tmp ${HEADER} ONLY_IF_DIFFERENT)
file(REMOVE ${HEADER}.tmp)
file(WRITE ${STAMP} "${stamp}\n")
