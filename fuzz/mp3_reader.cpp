// The MP3 reader on any file, with libmpg123 behind it: MPEG audio at the start or behind ID3v2
// tags, Info frames of any content, streams cut anywhere. A file is refused or broken off
// naming it, or read to exactly the length it was found to have, in whole frames of 32-bit
// floats of one or two channels.
#include "Readers.h"
#include "compressed_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    using namespace fuzz_source;
    TWaveBytes Source({Data, Size});
    try {
        const auto Reader = MakeMp3Reader(Source, FileName);
        CheckFormat(Reader->Format(), {"MP3", "MP2", "MP1"}, 2);
        if (Reader->Format().Format != TSampleFormat::Float) Fail("not floats");
        ReadThrough(*Reader);
    } catch (const ELameError &E) {
        CheckMessage(E.what());
    }
    return 0;
}
