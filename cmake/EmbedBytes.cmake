# Writes a file's bytes as a C++ array behind a function (run with cmake -P):
#   -DINPUT=file -DOUTPUT=.cpp -DHEADER=include path -DNAMESPACE=ns -DFUNCTION=name
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REPEAT "[0-9a-f]" 32 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT} by cmake/EmbedBytes.cmake.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n"
  "alignas(8) constexpr std::uint8_t kBytes[${size}] = {\n${hex}};\n}  // namespace\n\n"
  "std::span<const std::uint8_t> ${FUNCTION}() { return {kBytes, sizeof kBytes}; }\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
