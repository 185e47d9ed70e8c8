# Writes a C++ source defining `const std::string& <FUNCTION>()` that returns the bytes
# of INPUT. Usage: cmake -DINPUT=... -DOUTPUT=... -DNAMESPACE=... -DFUNCTION=... -P EmbedText.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n#include <string>\nnamespace ${NAMESPACE} {\nnamespace {\nconst char ${FUNCTION}_bytes[] = {${bytes} 0};\n}\nconst std::string& ${FUNCTION}() {\n  static const std::string text(${FUNCTION}_bytes, sizeof(${FUNCTION}_bytes) - 1);\n  return text;\n}\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
