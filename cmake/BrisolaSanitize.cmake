# BRISOLA_SANITIZE=ON builds everything with the address and undefined-behaviour sanitizers;
# undefined behaviour then ends the program instead of being reported and passed over.
option(BRISOLA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(BRISOLA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
