// The command keyword table in command-number order, and the commands that
// are written without an operand.
#include "program/keywords.h"

namespace kv {

namespace {

// Entry i holds the keyword of command i + 1, so "GOTO" at index 2 is command 3. The three lookups
// below all rest on this numbering, and the loader stores the number as the command's first byte;
// moving an entry changes the meaning of program images already written.
constexpr std::array<std::string_view, kCommandCount> kKeywords = {
    "SEND",     "WAIT",     "GOTO",     "TIME",      "IFM",      "IFW",      "LABEL",
    "DISP",     "MEM",      "END",      "SETM",      "DISCNT",   "RSSET",    "ADDM",
    "SUBM",     "WMEM",     "MOVWM",    "PRINTWM",   "SETINWM",  "IFWM",     "SENDWM",
    "LENWM",    "PRINTM",   "INRST",    "INPUTWM",   "INPUTM",   "BZ",       "TIMEM",
    "SETTIME",  "DISPTIME", "ADDTIME",  "CMPTIME",   "IFINKEY",  "INKEYRST", "IFINRS",
    "SUBTIME",  "ADDWM",    "FILTA",    "GOSUB",     "RETURN",   "FILDNST",  "FILDNEND",
    "FILWRTWM", "CNVWN",    "CNVNW",    "FILTB",     "KEYRSOFF", "KEYRSON",  "RESET",
    "UPLD",     "RICSLBA",  "CNVWW",    "MOVFPB",    "FILDNOFF", "CLS",      "FILUPST",
    "FILUPEND", "FILRDWM",  "FILSC",    "FILSCLB",   "RICSLBB",  "DSKFREE",  "RUN",
    "INRSOFF",  "INRSON",   "LOCATE",   "TIMINKEY",  "SADDLFON", "SADDLFOFF", "FILTC",
    "ADDLFON",  "ADDLFOFF", "LECBKON",  "LECBKOFF",  "WSTIME",   "FILUPSTB", "FILRDWMB",
    "FILSCB",   "FILUPENDB", "BINDN",   "WIND",      "RSSTI",    "WEEK",     "EXE",
    "FILDNON",  "DIVM",     "MULM",     "WAITW",     "BINUP",    "FZCMP",    "KNJBS",
    "FINDFF",   "FINDNF",   "BLSET",    "HPMENU",    "WINDDSP",  "COLOR",    "KNJCHK",
    "MOVFP",    "BLSEND",   "FILTD",    "RSINWM",    "BCNVCW",   "BCNVWC",   "WIFW",
    "WWAITW",   "FILUPSTC", "FILRDWMC", "FILSCC",    "FILUPENDC", "MOVFPC",  "FILDEL",
    "FILREN",   "FILCOPY",  "CLOSE",    "FILTE",     "WMBIN",    "BINWM",    "CNVWC",
    "CNVCW",    "SENDM",    "MJMP",     "DVWM",      "RSSETB",   "DISCNTB",  "SENDB",
    "SENDWMB",  "WAITB",    "IFWB",     "SETINWMB",  "INRSTB",   "IFINRSB",  "WAITWB",
    "WIFWB",    "WWAITWB",  "SENDMB",   "FILDNSTB",  "FILDNENDB", "FILWRTWMB", "RSSTIB",
    "COMCHG",   "REPEAT",   "SRBAT",    "SRBATB",    "SYSDATE",  "SYSTIME",  "STATUS",
    "SWITCH",   "SWGOTO",   "INTSET",   "INTEND",    "INTRET",   "PWSET",    "OUTPT",
    "INPT",     "MEMAND",   "MEMOR",    "MEMSFT",    "BINWRTWM", "BINRDWM",  "MEMXOR",
    "BINCAN",   "SWINI",    "FILTF",    "FILTG",     "TESTWM",   "SETINCR",  "SENDBRK",
    "INT",
};

// The order here is free, because the list only feeds the flag table below. END is not in it, so
// the loader demands a quoted operand on an END line too, even if it is just "".
constexpr std::array<uint8_t, 31> kWithoutOperand = {
    cmd::kDiscnt,    cmd::kInrst,    cmd::kBz,       cmd::kInkeyrst,  cmd::kIfinrs,
    cmd::kReturn,    cmd::kFildnend, cmd::kKeyrsoff, cmd::kKeyrson,   cmd::kReset,
    cmd::kFildnoff,  cmd::kCls,      cmd::kFilupend, cmd::kInrsoff,   cmd::kInrson,
    cmd::kSaddlfon,  cmd::kSaddlfoff, cmd::kAddlfon, cmd::kAddlfoff,  cmd::kLecbkon,
    cmd::kLecbkoff,  cmd::kFildnon,  cmd::kFilupendb, cmd::kBlsend,   cmd::kFilupendc,
    cmd::kClose,     cmd::kDiscntb,  cmd::kInrstb,   cmd::kIfinrsb,   cmd::kIntret,
    cmd::kBincan,
};

// Has one slot more than there are commands, so that a command number indexes it directly; slot 0
// stays false.
constexpr std::array<bool, kCommandCount + 1> make_without_operand() {
  std::array<bool, kCommandCount + 1> table{};
  for (uint8_t command : kWithoutOperand) table[command] = true;
  return table;
}

constexpr std::array<bool, kCommandCount + 1> kWithoutOperandTable = make_without_operand();

// An entry left out would still compile, with an empty view at the end of the array. Checking the
// last position for INT catches that, and the others narrow down where a shift began.
static_assert(kKeywords[cmd::kEnd - 1] == "END" && kKeywords[cmd::kInt - 1] == "INT");
static_assert(kKeywords[cmd::kGoto - 1] == "GOTO" && kKeywords[cmd::kSwini - 1] == "SWINI");

}  // namespace

std::string_view keyword_of(uint8_t command) {
  // Command 0 must be refused before the subtraction, which would otherwise index far outside the
  // table. 169 is the last valid number and reads index 168.
  if (command == 0 || command > kCommandCount) return {};
  return kKeywords[command - 1];
}

// The comparison is case-sensitive, so the loader folds letters to upper case first. Numbers start
// at 1, which leaves 0 free to mean no match.
uint8_t find_keyword(std::string_view keyword) {
  for (size_t i = 0; i < kKeywords.size(); ++i) {
    if (kKeywords[i] == keyword) return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

// The range test comes first because a uint8_t can reach 255 while the table ends at 169; larger
// numbers give false.
bool has_no_operand(uint8_t command) {
  return command <= kCommandCount && kWithoutOperandTable[command];
}

}  // namespace kv
