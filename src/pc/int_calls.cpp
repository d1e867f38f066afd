// Interrupts 21h and 15h called with registers (the INT command). Only the
// functions that pass values in registers are served: a far pointer would
// point into the system's own data, which the virtual PC does not lay out as
// PC memory.
#include <array>

#include "pc/machine.h"

namespace pc {

namespace {

// Each call passes a service point in Machine::interrupt, then goes by number to dos_call or
// bios_system_call, which work on the caller's Registers in place. dos_call looks AH up in
// kDosFunctions, and the entry found reads its arguments from the registers and writes its results
// over them. Both clear carry first, so an entry touches it only to report failure; some entries
// report failure in AL or AX instead and leave carry clear.
constexpr uint8_t kDosVersionMajor = 5;
constexpr uint16_t kBiosUnsupported = 0x86;

struct DosFunction {
  uint8_t ah;
  void (*call)(Machine& m, Registers& r);
};

// The code replaces all of AX, so an entry must read AH and AL before it fails.
void fail(Registers& r, uint16_t code) {
  r.ax = code;
  r.carry = true;
}

// The size must match the number of entries: a spare one would be zero-filled, match AH = 0 and
// call a null pointer.
const std::array<DosFunction, 19> kDosFunctions = {{
    {0x02, [](Machine& m, Registers& r) { m.video.teletype(r.dl()); r.set_al(r.dl()); }},
    {0x06,
     [](Machine& m, Registers& r) {
       // DL = FFh asks for a key instead of printing. The buffer is checked first because this
       // function must not wait: with no key AL is 0.
       if (r.dl() != 0xFF) {
         m.video.teletype(r.dl());
         r.set_al(r.dl());
       } else {
         r.set_al(m.key_available() ? m.dos.read_key_no_echo() : 0);
       }
     }},
    {0x07, [](Machine& m, Registers& r) { r.set_al(m.dos.read_key_no_echo()); }},
    {0x08, [](Machine& m, Registers& r) { r.set_al(m.dos.read_key_no_echo()); }},
    {0x0B, [](Machine& m, Registers& r) { r.set_al(m.key_available() ? 0xFF : 0x00); }},
    {0x0E,
     [](Machine& m, Registers& r) {
       // The remainder keeps the letter within A to Z: DL = 27 selects B.
       m.dos.set_current_drive(static_cast<char>('A' + (r.dl() % 26)));
       r.set_al(26);
     }},
    {0x19, [](Machine& m, Registers& r) { r.set_al(static_cast<uint8_t>(m.dos.current_drive() - 'A')); }},
    {0x2A,
     [](Machine& m, Registers& r) {
       const DosDate d = m.dos.get_date();
       r.cx = d.year;
       // Month in DH, day in DL: 25 December gives 0C19h.
       r.dx = static_cast<uint16_t>((d.month << 8) | d.day);
       r.set_al(d.day_of_week);
     }},
    {0x2B,
     [](Machine& m, Registers& r) { r.set_al(m.dos.set_date(r.cx, r.dh(), r.dl()) ? 0x00 : 0xFF); }},
    {0x2C,
     [](Machine& m, Registers& r) {
       const DosTime t = m.dos.get_time();
       r.cx = static_cast<uint16_t>((t.hour << 8) | t.minute);
       r.dx = static_cast<uint16_t>((t.second << 8) | t.hundredths);
     }},
    {0x2D,
     [](Machine& m, Registers& r) {
       r.set_al(m.dos.set_time(r.ch(), r.cl(), r.dh(), r.dl()) ? 0x00 : 0xFF);
     }},
    {0x30,
     [](Machine&, Registers& r) {
       r.ax = kDosVersionMajor;
       r.bx = 0;
       r.cx = 0;
     }},
    {0x36,
     [](Machine& m, Registers& r) {
       FreeSpace f;
       // AX = FFFFh is the whole failure report here; carry stays clear and BX, CX and DX keep the
       // caller's values.
       if (!m.dos.free_space(r.dl(), f)) {
         r.ax = 0xFFFF;
         return;
       }
       r.ax = f.sectors_per_cluster;
       r.bx = f.available_clusters;
       r.cx = f.bytes_per_sector;
       r.dx = f.total_clusters;
     }},
    {0x3E,
     [](Machine& m, Registers& r) {
       if (!m.dos.close(r.bx)) fail(r, m.dos.last_error());
     }},
    {0x42,
     [](Machine& m, Registers& r) {
       uint32_t position = 0;
       // CX is the high half of a signed distance: CX = FFFFh with DX = FFFEh moves by -2.
       const int32_t offset = static_cast<int32_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx);
       if (!m.dos.seek(r.bx, r.al(), offset, position)) return fail(r, m.dos.last_error());
       r.ax = static_cast<uint16_t>(position & 0xFFFF);
       r.dx = static_cast<uint16_t>(position >> 16);
     }},
    // Program execution has no name in reach of the registers alone (DS:DX
    // points into memory the virtual PC does not have); confined, it is
    // refused as such.
    {0x4B,
     [](Machine& m, Registers& r) {
       fail(r, m.dos.confined() ? dos_error::kAccessDenied : dos_error::kInvalidFunction);
     }},
    {0x4C, [](Machine& m, Registers& r) { m.dos.terminate(r.al()); }},
    {0x4D, [](Machine& m, Registers& r) { r.ax = m.dos.return_code(); }},
    {0x57,
     [](Machine& m, Registers& r) {
       if (r.al() == 0) {
         if (!m.dos.get_file_time(r.bx, r.cx, r.dx)) fail(r, m.dos.last_error());
       } else if (r.al() == 1) {
         if (!m.dos.set_file_time(r.bx, r.cx, r.dx)) fail(r, m.dos.last_error());
       } else {
         fail(r, dos_error::kInvalidFunction);
       }
     }},
}};

}  // namespace

void Machine::dos_call(Registers& r) {
  r.carry = false;
  for (const DosFunction& f : kDosFunctions) {
    if (f.ah == r.ah()) {
      f.call(*this, r);
      return;
    }
  }
  fail(r, dos_error::kInvalidFunction);
}

void Machine::bios_system_call(Registers& r) {
  r.carry = false;
  // CX = 000Fh with DX = 4240h waits 1,000,000 microseconds; the unsigned join keeps long waits
  // positive.
  if (r.ah() == 0x86) {
    // Wait CX:DX microseconds.
    wait_us(static_cast<int64_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx));
    return;
  }
  r.set_ah(kBiosUnsupported);
  r.carry = true;
}

void Machine::interrupt(uint8_t number, Registers& regs) {
  // A loop of interrupt calls thus still gets its keys and lines served.
  service();
  if (number == 0x21) return dos_call(regs);
  if (number == 0x15) return bios_system_call(regs);
  regs.carry = true;
}

}  // namespace pc
