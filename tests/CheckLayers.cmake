# Fails when a source file includes a header of a layer above its own or of a sibling on its own
# level, uses libsodium outside the crypto layer, or a foreign format's library (or ICU) outside its home.
# Layers, lowest first; the engines share a level and do not include each other:
#   platform, crypto, store, {transfer, search, desktop}, vault, handlers, ui, and src/main.cpp on top.
cmake_policy(SET CMP0057 NEW)
set(levels platform crypto store transfer,search,desktop vault handlers ui)
set(failures "")
set(below "")
foreach(level IN LISTS levels)
  string(REPLACE "," ";" level "${level}")
  foreach(layer ${level})
    file(GLOB files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
    foreach(file ${files})
      file(STRINGS ${file} includes REGEX "^#include \"[a-z]+/")
      foreach(line ${includes})
        string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target "${line}")
        # Its own layer, or one of a lower level; src/main.cpp is not a layer.
        if(NOT target STREQUAL layer AND NOT target IN_LIST below AND IS_DIRECTORY ${SOURCE_DIR}/${target})
          list(APPEND failures "${file}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(APPEND below ${level})
endforeach()
# Each outside library has one home, matched on the path below src (which a checkout's own folder
# names cannot fake): libsodium in src/crypto; OpenSSL and libargon2 in the primitives of foreign
# formats (src/crypto/Foreign*); ICU in the search engine; zlib and libcsv in the transfer layer.
set(homes
  "sodium|^crypto/|libsodium outside src/crypto"
  "openssl/|argon2\\.h|^crypto/Foreign[^/]*$|OpenSSL or libargon2 outside src/crypto/Foreign*"
  "unicode/|^search/|ICU outside src/search"
  "zlib\\.h|^transfer/|zlib outside src/transfer"
  "csv\\.h|^transfer/|libcsv outside src/transfer")
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(file ${sources})
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
  foreach(home IN LISTS homes)
    # The last two fields are the home and the message; what comes before them is the include.
    string(REGEX MATCH "^(.*)\\|([^|]*)\\|([^|]*)$" parts "${home}")
    set(include "${CMAKE_MATCH_1}")
    set(place "${CMAKE_MATCH_2}")
    set(what "${CMAKE_MATCH_3}")
    file(STRINGS ${file} uses REGEX "^#include <(${include})")
    if(uses AND NOT relative MATCHES "${place}")
      list(APPEND failures "${file}: uses ${what}")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Includes that run up the layers:\n${text}")
endif()
message(STATUS "Every include runs down the layers")
