# Writes OUTPUT, a C++ source defining one string per asset, from ASSETS, a
# list of NAME=FILE pairs:
#   cmake -DOUTPUT=file.cpp "-DASSETS=kName=path;..." -P embed_assets.cmake
# Every byte is written as an escape, so any file's bytes come through as
# they are.
set(text "// Made at build time from tools/phonebk/serve/web; edit those files.\nnamespace pbcli {\n")
foreach(pair IN LISTS ASSETS)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${pair}")
  set(name "${CMAKE_MATCH_1}")
  file(READ "${CMAKE_MATCH_2}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  # 16 bytes a line.
  set(sixteen "")
  foreach(k RANGE 15)
    string(APPEND sixteen "\\\\x..")
  endforeach()
  string(REGEX REPLACE "(${sixteen})" "\\1\"\n\"" escaped "${escaped}")
  string(APPEND text "extern const char ${name}[];\nconst char ${name}[] =\n\"${escaped}\";\n")
endforeach()
string(APPEND text "}  // namespace pbcli\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
