// File slot wrappers over the DOS file services, the delay and the beep.
#include "sys/services.h"

#include <algorithm>

#include "pc/machine.h"
#include "sys/shared_state.h"

namespace kv {

// Each file call turns a slot number into the DOS handle held in slots_ and folds the service's
// answer into 0 or 1. Create and open fill a slot, close zeroes it, and the calls between use
// whatever handle it holds, so a slot must be filled first. file_seek_append and write_line_crlf
// are built from these calls and share their results. The delays add up clock differences between
// short sleeps, and the beep times its tone with one of them.
int Services::file_create(std::string_view name, uint8_t attributes, int slot) {
  uint16_t handle = 0;
  if (!pc_.dos.create(name, attributes, handle)) return 1;
  slots_[slot] = handle;
  return 0;
}

int Services::file_open(std::string_view name, uint8_t access, int slot) {
  uint16_t handle = 0;
  if (!pc_.dos.open(name, access, handle)) return 1;
  slots_[slot] = handle;
  return 0;
}

int Services::file_close(int slot) {
  // A failed close returns before the slot is zeroed, so slot_handle still reports the handle.
  if (!pc_.dos.close(slots_[slot])) return 1;
  slots_[slot] = 0;
  return 0;
}

int Services::file_read(int slot, std::span<uint8_t> buffer, uint16_t& count) {
  pc::Dos& dos = pc_.dos;
  // The service point comes before both ways of reading, so the one-byte shortcut does not skip
  // it.
  pc_.service();
  // The readers of text files take a byte at a time.
  if (buffer.size() == 1 && dos.take_read_ahead(slots_[slot], buffer[0])) {
    count = 1;
    return 0;
  }
  if (!dos.read_after_service(slots_[slot], buffer, count)) {
    count = 0;
    return 1;
  }
  return 0;
}

int Services::file_write(int slot, std::span<const uint8_t> data, uint16_t& count) {
  if (!pc_.dos.write(slots_[slot], data, count)) {
    count = 0;
    return 1;
  }
  // On a short write count keeps the real figure: 100 of 512 bytes written returns 1 with count at
  // 100.
  return count < data.size() ? 1 : 0;
}

bool Services::unix_text() const { return pc_.unix_text(); }

void Services::report_unix_text(int slot) { pc_.report_unix_text(slots_[slot]); }

int Services::file_write_behind(int slot, std::span<const uint8_t> data, uint16_t& count) {
  pc::Dos& dos = pc_.dos;
  pc_.service();
  // A log takes a byte at a time.
  if (data.size() == 1 && dos.append_behind(slots_[slot], data[0])) {
    count = 1;
    return 0;
  }
  if (!dos.write_after_service(slots_[slot], data, count, true)) {
    count = 0;
    return 1;
  }
  return count < data.size() ? 1 : 0;
}

int Services::file_delete(std::string_view name) {
  return pc_.dos.remove(name) ? 0 : 1;
}

int Services::file_rename(std::string_view from, std::string_view to) {
  return pc_.dos.rename(from, to) ? 0 : 1;
}

int Services::file_get_time(int slot, uint16_t& time, uint16_t& date) {
  return pc_.dos.get_file_time(slots_[slot], time, date) ? 0 : 1;
}

int Services::file_set_time(int slot, uint16_t time, uint16_t date) {
  return pc_.dos.set_file_time(slots_[slot], time, date) ? 0 : 1;
}

int Services::file_seek(int slot, uint8_t method, int32_t offset, uint32_t& position) {
  if (!pc_.dos.seek(slots_[slot], method, offset, position)) {
    position = 0;
    return 1;
  }
  return 0;
}

int Services::file_seek_append(int slot) {
  constexpr uint8_t kFromEnd = 2;
  constexpr uint8_t kEofMark = 0x1A;
  uint32_t position = 0;
  // Seeking to the end also yields the file's length, which the next test uses.
  if (file_seek(slot, kFromEnd, 0, position) != 0) {
    file_close(slot);
    return 1;
  }
  // An empty file has no last byte to look at, and a seek to one before its end would fall before
  // its start.
  if (position == 0) return 0;
  uint8_t last = 0;
  uint16_t count = 0;
  // Reading the last byte leaves the position at the end again, so only a mark needs the second
  // step back. In a 100-byte file ending in 1Ah the read takes byte 99 and the seek returns to 99.
  if (file_seek(slot, kFromEnd, -1, position) != 0 ||
      file_read(slot, std::span<uint8_t>(&last, 1), count) != 0 || count != 1 ||
      (last == kEofMark && file_seek(slot, kFromEnd, -1, position) != 0)) {
    file_close(slot);
    return 1;
  }
  return 0;
}

int Services::find_first(std::string_view pattern, uint8_t attributes, std::span<uint8_t> area) {
  // find_next takes no area of its own, so the one set here must outlive the whole search.
  pc_.dos.set_transfer_area(area);
  return pc_.dos.find_first(pattern, attributes) ? 0 : 1;
}

int Services::find_next() {
  return pc_.dos.find_next() ? 0 : 1;
}

int Services::write_line_crlf(int slot, std::span<const uint8_t> text, size_t limit) {
  size_t n = 0;
  while (n < limit && n < text.size() && text[n] != 0) ++n;
  uint16_t count = 0;
  if (n > 0 && file_write(slot, text.first(n), count) != 0) return 1;
  static constexpr uint8_t kCrLf[] = {0x0D, 0x0A};
  return file_write(slot, kCrLf, count);
}

void Services::delay_hundredths(uint8_t n) {
  pc::Machine& pc = pc_;
  uint8_t last = pc.dos_time().hundredths;
  unsigned total = 0;
  while (total <= n) {
    // The PC spun here; we sleep until about the next clock step.
    pc.pause_us(5000);
    const uint8_t now = pc.dos_time().hundredths;
    if (now != last) {
      // The hundredths wrap each second: from 97 to 2 counts 2 + 100 - 97 = 5. This holds while
      // two looks are less than a second apart.
      total += now > last ? now - last : now + 100u - last;
      last = now;
    }
  }
}

void Services::delay_ticks(uint32_t ticks) {
  pc::Machine& pc = pc_;
  uint32_t last = pc.bios_ticks();
  uint32_t counted = 0;
  // Zero ticks return at once, unlike delay_hundredths(0), which waits for the clock to move.
  while (counted < ticks) {
    pc.pause_us(5000);
    const uint32_t now = pc.bios_ticks();
    // The count wraps at midnight.
    counted += now >= last ? now - last : now + pc::DosClock::kTicksPerDay - last;
    last = now;
  }
}

void Services::beep() {
  if (beep_off) return;
  pc::Machine& pc = pc_;
  // Interrupts stay off so that no handler can come between the two halves of the divisor.
  pc.cli();
  pc.out(pc::port::kPitControl, 0xB6);
  // The division gives 1193, or 04A9h: A9h goes out first, then 04h.
  constexpr uint16_t kDivisor = 1193180 / 1000;
  pc.out(pc::port::kPitChannel2, kDivisor & 0xFF);
  pc.out(pc::port::kPitChannel2, kDivisor >> 8);
  pc.out(pc::port::kSpeaker, static_cast<uint8_t>(pc.in(pc::port::kSpeaker) | 0x03));
  // Interrupts come back on for the tone itself, so the lines keep receiving.
  pc.sti();
  delay_hundredths(6);
  // Only the two bits set above are cleared; the port's other bits keep their state.
  pc.out(pc::port::kSpeaker, static_cast<uint8_t>(pc.in(pc::port::kSpeaker) & ~0x03));
}

}  // namespace kv
