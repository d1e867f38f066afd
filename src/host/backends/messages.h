// The texts the line backends show: open errors for main to print, and the
// notices on the console's status line when a peer goes or comes back.
#pragma once

#include <string_view>

namespace host::line_text {

// Holds text fragments that callers join with an address, a path or the text the user gave. A
// space at the start or end marks the side where the caller's part goes, so trimming it would run
// words together. They are string_views, so the backends wrap one in std::string before adding to
// it with +.
inline constexpr std::string_view kUnknownBackend = "not a line backend or device: ";
inline constexpr std::string_view kNotATerminal = "not a serial device: ";
inline constexpr std::string_view kBadAddress = "expected HOST:PORT in ";
inline constexpr std::string_view kBadPort = "expected a port number in ";
inline constexpr std::string_view kEmptyCommand = "exec: no command given";
inline constexpr std::string_view kLinkExists =
    "pty: link path exists and is not a symbolic link: ";

inline constexpr std::string_view kPeerClosed = "connection closed by the peer";
inline constexpr std::string_view kConnecting = "connecting to ";
inline constexpr std::string_view kConnectFailed = "cannot connect: ";
inline constexpr std::string_view kPeerLeft = "peer disconnected, waiting for the next on ";
inline constexpr std::string_view kCommandEnded = "command ended";
inline constexpr std::string_view kPtyClosed = "nobody has the pty open: ";
inline constexpr std::string_view kDeviceLost = "device lost: ";
inline constexpr std::string_view kDemoHungUp = "the demo host hung up (raise DTR to call again)";
inline constexpr std::string_view kRedialHint = " (raise DTR to try again)";
inline constexpr std::string_view kInUse = " is in use by another program";
inline constexpr std::string_view kLookingAgain = " (looking for it again)";
inline constexpr std::string_view kBack = " back";
// Closes a bracket it does not open: the text put before it has to bring the opening one and the
// number.
inline constexpr std::string_view kBackLost = " bytes sent just before it went may be lost)";
// Needs text on both sides, the rate before it and the device after it.
inline constexpr std::string_view kRateRefused = " baud is refused by the driver of ";

}  // namespace host::line_text
