// An MP3's ID3v2 frames as TagLib and as mutagen (tests/cli/read_tags.py) read them, one
// "FRAME=text" line each in the same form, so that a test can ask both for the same lines.
#pragma once

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/urllinkframe.h>

#include <cstdlib>
#include <string>

#include "Program.h"

// mutagen's reading, or empty when python3 with mutagen is absent.
inline std::string MutagenReport(const std::string &Mp3, const std::string &Folder) {
    std::string Python;
    for (const char *Candidate : {"python3", "/usr/bin/python3"})
        if (Python.empty() &&
            std::system((std::string(Candidate) + " -c 'import mutagen' 2>/dev/null").c_str()) == 0)
            Python = Candidate;
    if (Python.empty()) return "";
    const std::string Report = Folder + "/tags.txt";
    if (std::system((Python + " " BRISOLA_READ_TAGS " '" + Mp3 + "' > '" + Report + "'").c_str()) != 0)
        return "";
    return Program::Text(Report);
}

// TagLib's reading: a text frame's values joined by "/", as read_tags.py joins them.
inline std::string TagLibReport(const std::string &Mp3) {
    TagLib::MPEG::File File(Mp3.c_str());
    std::string Out;
    if (!File.hasID3v2Tag()) return Out;
    for (const auto *Frame : File.ID3v2Tag()->frameList()) {
        const std::string Id(Frame->frameID().data(), 4);
        if (const auto *P = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(Frame))
            Out += "APIC=" + std::to_string(P->type()) + " " + P->mimeType().to8Bit(true) + " " +
                   std::to_string(P->picture().size()) + "\nAPIC:desc=" + P->description().to8Bit(true) +
                   "\n";
        else if (const auto *U = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame *>(Frame))
            Out += "TXXX:" + U->description().to8Bit(true) + "=" +
                   U->fieldList().toString("/").substr(U->description().size() + 1).to8Bit(true) + "\n";
        else if (const auto *T = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(Frame))
            Out += Id + "=" + T->fieldList().toString("/").to8Bit(true) + "\n";
        else if (const auto *L = dynamic_cast<const TagLib::ID3v2::UrlLinkFrame *>(Frame))
            Out += Id + "=" + L->url().to8Bit(true) + "\n";
        else
            Out += Id + "=" + Frame->toString().to8Bit(true) + "\n";
    }
    if (File.hasID3v1Tag())
        Out += "v1 title=" + File.ID3v1Tag()->title().to8Bit(true) +
               "|artist=" + File.ID3v1Tag()->artist().to8Bit(true) + "\n";
    return Out;
}
