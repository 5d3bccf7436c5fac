/*
 * Builds the version text from the program's version macro and the numbers the encoder library
 * gives at each call.
 */
#include "Version.h"

#include "LameCoder.h"

std::string VersionText() {
    const TLameVersion Library;
    auto Pair = [](unsigned Major, unsigned Minor) {
        return std::to_string(Major) + "." + std::to_string(Minor);
    };
    return "brisola-cli " BRISOLA_VERSION "\nencoder library " +
           Pair(Library.DLLMajorVersion(), Library.DLLMinorVersion()) + " (engine " +
           Pair(Library.MajorVersion(), Library.MinorVersion()) + ")\n";
}
