# Included from the top CMakeLists.txt before any target when NORVIK_FUZZ is on: every library
# the fuzz targets link is built with coverage feedback, AddressSanitizer and UBSan, so a finding
# inside the core is seen where it happens. libFuzzer itself is linked only into the targets.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "NORVIK_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
