// The registration function of every command family: each fills the handler
// table entries of its own command numbers. register_command_families
// (command_families.cpp) calls them all once when the system is wired; a new
// family declares its function here and adds the call there.
#pragma once

#include "program/interpreter.h"

namespace kv {

// Every family's handlers into the interpreter's table.
void register_command_families(HandlerTable& table);

// The handler of the commands that are accepted and have no effect when
// they run: it finishes.
void no_effect_command(Interpreter& in);

// SETM, ADDM, SUBM, MULM, DIVM, IFM, MEMAND, MEMOR, MEMXOR, MEMSFT.
void register_numeric_commands(HandlerTable& table);
// LENWM, ADDWM, MOVWM, IFWM, DVWM.
void register_string_commands(HandlerTable& table);
// TIME, SETTIME, ADDTIME, CMPTIME, SUBTIME, DISPTIME, WSTIME, WEEK, SYSDATE,
// SYSTIME.
void register_timer_commands(HandlerTable& table);
// GOTO, LABEL, END, GOSUB, RETURN, RUN, MJMP, STATUS, SWITCH, SWGOTO, SWINI,
// INTSET, INTEND, INTRET.
void register_flow_commands(HandlerTable& table);
// MEM, WMEM, TIMEM at run time (the check pass checks them itself).
void register_declaration_commands(HandlerTable& table);
// SEND, WAIT, IFW and the other line send and wait commands, with their
// COM2 twins; SENDBRK, RSSET, RSSTI, DISCNT, COMCHG, REPEAT, INRSOFF, INRSON,
// KEYRSOFF, KEYRSON.
void register_line_commands(HandlerTable& table);
// DISP, PRINTWM, PRINTM, BZ, CLS, LOCATE, COLOR, WIND, and HPMENU, WINDDSP,
// SADDLFON, SADDLFOFF, which do nothing.
void register_screen_commands(HandlerTable& table);
// INPUTWM, INPUTM, IFINKEY, TIMINKEY, INKEYRST, ADDLFON, ADDLFOFF, LECBKON,
// LECBKOFF.
void register_keyboard_commands(HandlerTable& table);
// FILDNST, FILDNEND, FILDNOFF, FILDNON, FILWRTWM, BINWRTWM, BINRDWM, and
// FILUPST, FILUPEND, FILRDWM, FILSC, MOVFP with their B and C forms.
void register_file_commands(HandlerTable& table);
// CNVWN, CNVNW, CNVWW, CNVWC, CNVCW, BCNVCW, BCNVWC, WMBIN, BINWM.
void register_conversion_commands(HandlerTable& table);
// FILTA to FILTG, TESTWM, FZCMP, KNJBS, KNJCHK.
void register_filter_commands(HandlerTable& table);
// FILDEL, FILREN, FILCOPY, FINDFF, FINDNF, DSKFREE, UPLD, BINDN, BINUP, and
// FILSCLB, RICSLBA, RICSLBB, which do nothing.
void register_file_management_commands(HandlerTable& table);
// CLOSE, RESET, EXE, INT, OUTPT, INPT, PWSET, BINCAN, SRBAT, SRBATB, BLSET,
// BLSEND.
void register_system_commands(HandlerTable& table);

}  // namespace kv
