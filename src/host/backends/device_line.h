// A serial device path: a real line through termios in raw mode. Speed,
// character size, parity and stop bits follow the UART's programming; DTR
// and RTS go out to the modem lines and CTS, DSR, DCD and RI come in; break
// is the line's own. It runs at the device's speed and never blocks: bytes
// go out through a short queue (so that CTS stops the transmitter within a
// few characters), and received parity and framing errors and breaks come
// in marked; a terminal without modem lines reads as CTS, DSR and DCD on.
// The device's own settings are put back when it is closed. An
// unplugged device leaves the port without a peer; DTR dropped and raised
// again opens it anew.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "host/backends/fd_stream.h"
#include "host/backends/modem_watch.h"
#include "host/line_backend.h"

namespace host {

class DeviceLine final : public LineBackend {
 public:
  static std::unique_ptr<DeviceLine> open(std::string_view path, std::string& error);
  ~DeviceLine() override { close(); }
  void close() override;

  std::string describe() const override { return "device " + path_; }
  bool own_speed() const override { return true; }
  void configure(const LineFormat& format) override;
  void set_modem_control(bool dtr, bool rts) override;
  void set_break(bool on) override;
  ModemInputs modem_inputs() const override { return inputs_; }
  bool receive(ReceivedByte& out) override;
  bool transmit(uint8_t byte) override;
  void flush() override;
  void mark_readable() override { stream_.mark_readable(); }
  void service(int64_t now_us) override;
  int fd() const override { return stream_.fd(); }
  int wake_fd() const override { return polling_ ? -1 : watch_.wake_fd(); }
  int64_t next_event_us() const override;
  std::string_view notice() const override { return notice_; }

  // Bytes the device has taken but not yet put on the wire, and the most
  // this backend lets it hold.
  static constexpr int kOutputWindow = 16;

 private:
  explicit DeviceLine(std::string path) : path_(std::move(path)) {}
  bool attach(std::string& error);
  void apply();
  void push_modem_control();
  void read_inputs();
  void lost(int error);

  std::string path_;
  FdStream stream_;
  termios original_{};
  LineFormat format_;
  bool dtr_ = false, rts_ = false, break_ = false, dtr_dropped_ = false, output_blocked_ = false;
  ModemInputs inputs_;
  // Marked input: FFh 00h x is x with an error (00h: a break), FFh FFh is FFh.
  uint8_t mark_state_ = 0;
  int64_t now_us_ = 0, next_look_us_ = 0;
  // What the kernel may still hold to send: the last TIOCOUTQ plus what was
  // written since, an upper bound that spares the ioctl while it is low.
  int kernel_pending_ = 0;
  bool write_gathered();
  std::string notice_;
  // Modem input changes come from the watch thread; the inputs are polled
  // only when the driver cannot wait for changes and has inputs to read.
  ModemWatch watch_;
  bool polling_ = false;
  bool inputs_fixed_ = false;  // no modem lines at all (TIOCMGET fails)
};

}  // namespace host
