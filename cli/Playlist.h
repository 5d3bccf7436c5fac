// An M3U8 playlist of the MP3 files a run made: "#EXTM3U", then for each file
// "#EXTINF:<seconds>,<artist> - <title>" as its own tag and length say, and its path relative
// to the playlist's folder.
#pragma once

#include <string>
#include <vector>

struct TPlaylist {
    std::string Text;
    std::vector<std::string> Unlisted;  // names a line cannot hold (a line break in them)
};

// The playlist at PlaylistPath of these MP3 files, in this order.
TPlaylist MakePlaylist(const std::string &PlaylistPath, const std::vector<std::string> &Mp3Files);

// Writes Text to PlaylistPath whole or not at all (a new file renamed over the old one). Raises
// std::runtime_error naming the playlist and the system's reason.
void WritePlaylist(const std::string &PlaylistPath, const std::string &Text);

// Why a playlist cannot be written there, found before any file is converted: its folder
// missing or closed, or the playlist would be one of the sources or outputs. Empty when it can.
std::string PlaylistRefusal(const std::string &PlaylistPath, const std::vector<std::string> &Files);
