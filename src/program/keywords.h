// The command keyword table: 169 keywords, the command numbers that name
// them, and which commands are written without an operand.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kv {

inline constexpr int kCommandCount = 169;
inline constexpr size_t kKeywordSize = 10;  // upper-case letters, zero-padded

// Command numbers (1-based positions in the keyword table).
namespace cmd {
inline constexpr uint8_t kSend = 1, kWait = 2, kGoto = 3, kTime = 4, kIfm = 5, kIfw = 6;
inline constexpr uint8_t kLabel = 7, kDisp = 8, kMem = 9, kEnd = 10, kSetm = 11, kDiscnt = 12;
inline constexpr uint8_t kRsset = 13, kAddm = 14, kSubm = 15, kWmem = 16, kMovwm = 17;
inline constexpr uint8_t kPrintwm = 18, kSetinwm = 19, kIfwm = 20, kSendwm = 21, kLenwm = 22;
inline constexpr uint8_t kPrintm = 23, kInrst = 24, kInputwm = 25, kInputm = 26, kBz = 27;
inline constexpr uint8_t kTimem = 28, kSettime = 29, kDisptime = 30, kAddtime = 31;
inline constexpr uint8_t kCmptime = 32, kIfinkey = 33, kInkeyrst = 34, kIfinrs = 35;
inline constexpr uint8_t kSubtime = 36, kAddwm = 37, kFilta = 38, kGosub = 39, kReturn = 40;
inline constexpr uint8_t kFildnst = 41, kFildnend = 42, kFilwrtwm = 43, kCnvwn = 44;
inline constexpr uint8_t kCnvnw = 45, kFiltb = 46, kKeyrsoff = 47, kKeyrson = 48, kReset = 49;
inline constexpr uint8_t kUpld = 50, kRicslba = 51, kCnvww = 52, kMovfpb = 53, kFildnoff = 54;
inline constexpr uint8_t kCls = 55, kFilupst = 56, kFilupend = 57, kFilrdwm = 58, kFilsc = 59;
inline constexpr uint8_t kFilsclb = 60, kRicslbb = 61, kDskfree = 62, kRun = 63;
inline constexpr uint8_t kInrsoff = 64, kInrson = 65, kLocate = 66, kTiminkey = 67;
inline constexpr uint8_t kSaddlfon = 68, kSaddlfoff = 69, kFiltc = 70, kAddlfon = 71;
inline constexpr uint8_t kAddlfoff = 72, kLecbkon = 73, kLecbkoff = 74, kWstime = 75;
inline constexpr uint8_t kFilupstb = 76, kFilrdwmb = 77, kFilscb = 78, kFilupendb = 79;
inline constexpr uint8_t kBindn = 80, kWind = 81, kRssti = 82, kWeek = 83, kExe = 84;
inline constexpr uint8_t kFildnon = 85, kDivm = 86, kMulm = 87, kWaitw = 88, kBinup = 89;
inline constexpr uint8_t kFzcmp = 90, kKnjbs = 91, kFindff = 92, kFindnf = 93, kBlset = 94;
inline constexpr uint8_t kHpmenu = 95, kWinddsp = 96, kColor = 97, kKnjchk = 98, kMovfp = 99;
inline constexpr uint8_t kBlsend = 100, kFiltd = 101, kRsinwm = 102, kBcnvcw = 103;
inline constexpr uint8_t kBcnvwc = 104, kWifw = 105, kWwaitw = 106, kFilupstc = 107;
inline constexpr uint8_t kFilrdwmc = 108, kFilscc = 109, kFilupendc = 110, kMovfpc = 111;
inline constexpr uint8_t kFildel = 112, kFilren = 113, kFilcopy = 114, kClose = 115;
inline constexpr uint8_t kFilte = 116, kWmbin = 117, kBinwm = 118, kCnvwc = 119, kCnvcw = 120;
inline constexpr uint8_t kSendm = 121, kMjmp = 122, kDvwm = 123, kRssetb = 124;
inline constexpr uint8_t kDiscntb = 125, kSendb = 126, kSendwmb = 127, kWaitb = 128;
inline constexpr uint8_t kIfwb = 129, kSetinwmb = 130, kInrstb = 131, kIfinrsb = 132;
inline constexpr uint8_t kWaitwb = 133, kWifwb = 134, kWwaitwb = 135, kSendmb = 136;
inline constexpr uint8_t kFildnstb = 137, kFildnendb = 138, kFilwrtwmb = 139, kRsstib = 140;
inline constexpr uint8_t kComchg = 141, kRepeat = 142, kSrbat = 143, kSrbatb = 144;
inline constexpr uint8_t kSysdate = 145, kSystime = 146, kStatus = 147, kSwitch = 148;
inline constexpr uint8_t kSwgoto = 149, kIntset = 150, kIntend = 151, kIntret = 152;
inline constexpr uint8_t kPwset = 153, kOutpt = 154, kInpt = 155, kMemand = 156, kMemor = 157;
inline constexpr uint8_t kMemsft = 158, kBinwrtwm = 159, kBinrdwm = 160, kMemxor = 161;
inline constexpr uint8_t kBincan = 162, kSwini = 163, kFiltf = 164, kFiltg = 165;
inline constexpr uint8_t kTestwm = 166, kSetincr = 167, kSendbrk = 168, kInt = 169;
}  // namespace cmd

// The keyword of a command number without its zero padding; empty for a
// number outside 1..169.
std::string_view keyword_of(uint8_t command);
// The command number of a keyword (exact, upper case), 0 when none matches.
uint8_t find_keyword(std::string_view keyword);
// True for the 31 commands stored without operand text.
bool has_no_operand(uint8_t command);
// True for the declarations that carry a declaration index byte.
inline bool has_declaration_index(uint8_t command) {
  return command == cmd::kMem || command == cmd::kWmem || command == cmd::kTimem;
}

}  // namespace kv
