// The memory line of the tests.
#include "host/backends/memory_line.h"

namespace host {

// Keeps both ends of the line in memory: receive() empties the read-ahead before the single-byte
// queue, and transmit() appends to a string while flush() notes how much each batch added.
void MemoryLine::push(std::string_view bytes) {
  for (char c : bytes) push_byte(static_cast<uint8_t>(c));
}

void MemoryLine::push_read_ahead(std::string_view bytes) {
  // Only the unread tail stays: with 3 of 5 bytes read, adding 4 leaves 6. Appending may move the
  // string's storage, so the data pointer is set again.
  ahead_.erase(0, ahead_in_.pos);
  ahead_ += bytes;
  ahead_in_.data = reinterpret_cast<const uint8_t*>(ahead_.data());
  ahead_in_.pos = 0;
  ahead_in_.len = ahead_.size();
  plain_ = &ahead_in_;
}

std::string MemoryLine::take_transmitted() {
  std::string out;
  out.swap(transmitted_);
  return out;
}

void MemoryLine::configure(const LineFormat& format) {
  format_ = format;
  ++configures_;
}

void MemoryLine::set_modem_control(bool dtr, bool rts) {
  if (dtr_ && !dtr) ++dtr_drops_;
  dtr_ = dtr;
  rts_ = rts;
}

void MemoryLine::set_break(bool on) {
  if (on && !break_) ++breaks_;
  break_ = on;
}

bool MemoryLine::receive(ReceivedByte& out) {
  if (ahead_in_.pos < ahead_in_.len) {
    out = ReceivedByte{ahead_in_.data[ahead_in_.pos++], 0};
    return true;
  }
  if (incoming_.empty()) return false;
  out = incoming_.front();
  incoming_.pop_front();
  return true;
}

bool MemoryLine::transmit(uint8_t byte) {
  if (room_ == 0) return false;
  // The largest size_t means no limit and is never counted down.
  if (room_ != static_cast<size_t>(-1)) --room_;
  transmitted_ += static_cast<char>(byte);
  ++transmit_count_;
  return true;
}

void MemoryLine::flush() {
  // Uses running counts, not the string's length, because take_transmitted() empties the string.
  if (transmit_count_ == flushed_count_) return;
  flushed_.push_back(transmit_count_ - flushed_count_);
  flushed_count_ = transmit_count_;
}

}  // namespace host
