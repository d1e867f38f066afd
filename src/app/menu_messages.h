// The texts of the main menu's commands, the log file, the text upload and
// the program start and stop, exactly as the user sees them.
#pragma once

#include <string_view>

namespace kv::menu_text {

// Prompt titles.
inline constexpr std::string_view kEndQuestion = " KORVETUN end?";
inline constexpr std::string_view kLineCutQuestion = " RS-232C line cut?";
inline constexpr std::string_view kLineCutTitle = " RS-232C line is cut";
inline constexpr std::string_view kLineCutText = "\x1b[32mRS-232C line cut";
// F and T share this title: in F the answer picks the port whose settings are edited, in T the
// port that becomes active.
inline constexpr std::string_view kPortQuestion = " Port";
// Here and in the next two questions only 1 and 2 write the option; ESC leaves it as it was.
inline constexpr std::string_view kLfQuestion = " LF added to reception CR?";
inline constexpr std::string_view kKeySendQuestion = " Is the key input transmitted?";
inline constexpr std::string_view kEchoQuestion = " Does the local echo back?";
// Answer 1 goes on to the port question and 2 to the repeat question; ESC at either step changes
// nothing.
inline constexpr std::string_view kFlowQuestion = " flow setting";
inline constexpr std::string_view kRepeatQuestion = " Repeat setting";

// The help and status screen.
inline constexpr std::string_view kHelpTitle = " Enter = END";
inline constexpr std::string_view kHelpLines[] = {
    "[f 1] = Main menu",          "[f 2] = Start of program",
    "[f 3] = RS-232C Setting",    "[f 4] = Log file making",
    "[f 5] = Textfile uploading", "[f 6] = Binaryfile doenloading",
    "[f 7] = Binary uploading",   "[f 8] = Line editor",
    "[f 9] = 12 Line editor",     "[f10] = DOS"};
// Index 0 is COM1, the same numbering that turns answer '1' of the port prompt into port 0.
inline constexpr std::string_view kPortNames[] = {"COM1", "COM2"};
// A hex escape swallows every hex digit that follows it, so text added after \x0c that starts with
// 0-9 or a-f needs a separate literal.
inline constexpr std::string_view kMainPort = "= main\r\n\x0c";
inline constexpr std::string_view kDeadPort = "= X\r\n\x0c";

// Files.
inline constexpr std::string_view kFileNameTitle = " Please input the file name";
inline constexpr std::string_view kLogFileLabel = "Log file: ";
inline constexpr std::string_view kDownloadEnd = "\x1b[32mDownload end ";
inline constexpr std::string_view kDiscontinued = "\x1b[35mDiscontinued";
// Command C also shows this when the name with ".PRG" added would not fit the buffer, before any
// file is opened.
inline constexpr std::string_view kFileError = "\r\n\x1b[41m Error in operation of file\r\n";
inline constexpr std::string_view kHighSpeedQuestion = " highspeed send selected?";
inline constexpr std::string_view kUploadTitle = " Text file upload";
inline constexpr std::string_view kTypeTitle = " File type";
inline constexpr std::string_view kUploadHelp = " S=Pause  ESC=End";
inline constexpr std::string_view kTransmitted = "\r\n file was Transmission \r\n";

// Programs.
inline constexpr std::string_view kProgramNameTitle = " Input the program file name";
inline constexpr std::string_view kProgramEndTitle = " Program operation end";
inline constexpr std::string_view kNoProgram = "\x1b[36mThe program operation is not done just now";
// Asked only while a program is running; 2 and ESC both let it go on.
inline constexpr std::string_view kInterruptQuestion = " Is the program interrupted?";

}  // namespace kv::menu_text
