// A line whose peer is the test itself: the test queues what the peer sends
// (byte by byte, or as a host read-ahead the UART takes runs from),
// reads what was transmitted, sets the modem inputs and sees DTR, RTS and
// break. It has no speed of its own unless told to, so the UART paces it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/line_backend.h"

namespace host {

class MemoryLine final : public LineBackend {
 public:
  MemoryLine() { inputs_.cts = inputs_.dsr = inputs_.dcd = true; }

  // The peer side.
  void push(std::string_view bytes);
  void push_byte(uint8_t value, uint8_t errors = 0) { incoming_.push_back({value, errors}); }
  void push_break() { push_byte(0x00, line_error::kBreak); }
  // Bytes that wait as a read from the host would leave them (a pty's, a
  // socket's): the UART may take them straight, one by one or as runs.
  // They come before those pushed one by one.
  void push_read_ahead(std::string_view bytes);
  // Bytes the peer has sent that the UART has not taken yet.
  size_t pending() const { return incoming_.size() + (ahead_in_.len - ahead_in_.pos); }
  // Everything transmitted so far; take_transmitted() also forgets it.
  const std::string& transmitted() const { return transmitted_; }
  std::string take_transmitted();
  void set_modem_inputs(ModemInputs inputs) { inputs_ = inputs; }
  // At most this many more transmitted bytes are taken (a peer that stopped reading).
  void set_transmit_room(size_t bytes) { room_ = bytes; }
  void set_own_speed(bool own) { own_speed_ = own; }
  void set_notice(std::string_view text) { notice_ = text; }
  // How many bytes each flush() since the start gave the peer (none: not noted).
  const std::vector<size_t>& flushed() const { return flushed_; }

  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  bool breaking() const { return break_; }
  int breaks() const { return breaks_; }        // times the break condition was raised
  int dtr_drops() const { return dtr_drops_; }  // times DTR went from on to off
  const LineFormat& format() const { return format_; }
  int configures() const { return configures_; }

  // LineBackend.
  std::string describe() const override { return "memory line"; }
  bool own_speed() const override { return own_speed_; }
  void configure(const LineFormat& format) override;
  void set_modem_control(bool dtr, bool rts) override;
  void set_break(bool on) override;
  ModemInputs modem_inputs() const override { return inputs_; }
  bool receive(ReceivedByte& out) override;
  bool transmit(uint8_t byte) override;
  void flush() override;
  std::string_view notice() const override { return notice_; }

 private:
  std::deque<ReceivedByte> incoming_;
  std::string ahead_;
  PlainInput ahead_in_;
  std::string transmitted_;
  size_t transmit_count_ = 0, flushed_count_ = 0;
  std::vector<size_t> flushed_;
  std::string notice_;
  ModemInputs inputs_;
  LineFormat format_;
  size_t room_ = static_cast<size_t>(-1);
  bool own_speed_ = false;
  bool dtr_ = false, rts_ = false, break_ = false;
  int breaks_ = 0, dtr_drops_ = 0, configures_ = 0;
};

}  // namespace host
