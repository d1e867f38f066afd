// The texts the loader and the interpreter write, exactly as the user sees
// them (ESC sequences included).
#pragma once

#include <string_view>

namespace kv::message {

// Loader.
inline constexpr std::string_view kLoadTitle = " Program reading";
// ESC [ 3x m sets the text colour and ESC [ 4x m the background. Most texts do not reset it, so
// the colour carries over to what is written next.
inline constexpr std::string_view kProgramIsRead = "\x1b[36mprogram is read\r\n";
// Takes precedence over kNoEnd when a text has neither a command nor an END.
inline constexpr std::string_view kNoEffectiveCommand =
    "\x1b[31mAn effective command doesn't exist\r\n";
inline constexpr std::string_view kNoEnd = "\x1b[31mno END command\r\n";
inline constexpr std::string_view kErrorExists = "\x1b[31mError exists in the program\r\n";
inline constexpr std::string_view kReadingCompletion = "\x1b[32mProgram reading completion\r\n";
// Follows kErrorExists and the number line as an added explanation.
inline constexpr std::string_view kLongLine = "\x1b[36m254 There is a line of byte or more\r\n";
// Has no line end, so the cursor stays behind the prompt while the key is awaited.
inline constexpr std::string_view kPushKey = "\x1b[33mPlease push the key to something";
// Starts with CR LF to leave a line that may be partly written.
inline constexpr std::string_view kFileError = "\r\n\x1b[41m Error in operation of file\r\n";
inline constexpr std::string_view kDiscontinued = "\x1b[35mDiscontinued";
inline constexpr std::string_view kChainEnd = "\x1b[43m Program operation end \r\n";

// Check pass and run step.
inline constexpr std::string_view kNoError = "\x1b[32mno error\x1b[33m\r\n";
inline constexpr std::string_view kErrorStop = "\x1b[41m error!! \r\n";
// Differs from kChainEnd in background and leading space; chain_load() writes that one when RUN's
// program cannot be opened.
inline constexpr std::string_view kProgramEnd = "\x1b[46mProgram operation end \r\n";
inline constexpr std::string_view kMistake = "mistake is found in the command\r\n";
inline constexpr std::string_view kCrLf = "\r\n";

// Operand parsers.
inline constexpr std::string_view kFigureImproper = "\x1b[41mfigure is improper\r\n";
inline constexpr std::string_view kDecimalImproper = "\x1b[41mdecimal number is improper\n";
inline constexpr std::string_view kHexImproper = "\x1b[41mhexadecimal number is improper\n";

// STATUS closes its record with the version text.
inline constexpr std::string_view kVersion = "KORVETUN Ver. E3.32b (2019/07/05)";

}  // namespace kv::message
