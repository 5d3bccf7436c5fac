# BRISOLA_SANITIZE=ON builds everything with the address and undefined-behaviour sanitizers;
# undefined behaviour then ends the program instead of being reported and passed over.
option(BRISOLA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(BRISOLA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# BRISOLA_BUILD_FUZZERS=ON builds the libFuzzer targets of fuzz/ (clang only). Everything is
# compiled with coverage so the fuzzers are guided through the product's code as well.
option(BRISOLA_BUILD_FUZZERS "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)
if(BRISOLA_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BRISOLA_BUILD_FUZZERS needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
