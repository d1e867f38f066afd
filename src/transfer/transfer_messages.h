// The texts of the binary transfers, exactly as the user sees them.
#pragma once

#include <string_view>

namespace kv::transfer_text {

inline constexpr std::string_view kDownloadTitle = " Binary download   ";
inline constexpr std::string_view kUploadTitle = " Binary upload     ";
inline constexpr std::string_view kFileNameTitle = " Please input the file name";
inline constexpr std::string_view kProtocolItems[] = {
    "XMODEM    128 byte-SUM = 1", "XMODEM    128 byte-CRC = 2", "XMODEM   1024 byte-CRC = 3",
    "YMODEM   1024 byte-CRC = 4", "YMODEM-G 1024 byte-CRC = 5"};

// The status display.
inline constexpr std::string_view kFileNameLabel = "file name: ";
inline constexpr std::string_view kBlocksLabel = "blocks   : ";
inline constexpr std::string_view kErrorLabel = "error    : ";
inline constexpr std::string_view kStateLabel = "state    : ";
inline constexpr std::string_view kDataLabel = "data   : ";
inline constexpr std::string_view kAbortHelp = "[ESC] = work discontinuance";
inline constexpr std::string_view kRepeatText = " | blocks No. error: ";
inline constexpr std::string_view kNumberOfBlocks = "Number of blocks: ";
inline constexpr std::string_view kDataError = "\x1b[31mData error\x1b[m";
inline constexpr std::string_view kLengthSeparator = "/ ";

// The host's status line (not the PC screen) names the protocols so.
inline constexpr std::string_view kProtocolNames[] = {"XMODEM", "XMODEM-CRC", "XMODEM-1K", "YMODEM",
                                                      "YMODEM-G"};

}  // namespace kv::transfer_text
