// A serial device path: a real line through termios in raw mode. Speed,
// character size, parity and stop bits follow the UART's programming; DTR
// and RTS go out to the modem lines and CTS, DSR, DCD and RI come in; break
// is the line's own. It runs at the device's speed and never blocks: bytes
// go out through a short queue (so that CTS stops the transmitter within a
// few characters), and received parity and framing errors and breaks come
// in marked; a terminal without modem lines reads as CTS, DSR and DCD on.
// The device's own settings are put back when it is closed. It is held
// for this program alone (flock and TIOCEXCL) unless told otherwise. An
// unplugged device is a cable pulled out: the path (or the
// /dev/serial/by-id name it had) is looked for about once a second and
// reopened with the port's settings and modem lines; what the port sends
// meanwhile waits. Without reconnecting it leaves the port without a peer
// until DTR dropped and raised again opens it anew.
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
  static std::unique_ptr<DeviceLine> open(std::string_view path, std::string& error,
                                          const DeviceOptions& options = {});
  ~DeviceLine() override { close(); }
  void close() override;

  std::string describe() const override { return "device " + path_; }
  // A pty's slave has no line rate: the UART paces it as the pty backend.
  bool own_speed() const override { return !pty_; }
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
  size_t queued() const override { return stream_.deliverable(); }
  int64_t next_event_us() const override;
  std::string_view notice() const override { return notice_; }
  bool accepts_rate(uint32_t baud, std::string& error) override;

  // Bytes the device has taken but not yet put on the wire, and the most
  // this backend lets it hold.
  static constexpr int kOutputWindow = 16;

 private:
  // The kernel marks a byte with an error (and a byte FFh) by FFh before it:
  // those go through receive(), the rest straight to the UART.
  DeviceLine(std::string path, const DeviceOptions& options)
      : path_(std::move(path)), options_(options) {
    stream_.input().stop = 0xFF;
    clear_marks();
  }
  // A freshly opened device: no mark begun, its read-ahead offered again.
  void clear_marks() {
    mark_state_ = 0;
    plain_ = &stream_.input();
  }
  bool attach(std::string& error);
  int open_exclusive(const std::string& path, std::string& error);
  void apply();
  bool take_marked(ReceivedByte& out);
  void set_rate();
  void watch_inputs(int fd);
  void look_for_device();
  void push_modem_control();
  void read_inputs();
  void lost(int error);

  std::string path_;
  DeviceOptions options_;
  std::string by_id_;  // the /dev/serial/by-id name of the device, if it has one
  bool looking_ = false, closed_ = false;
  int64_t next_try_us_ = 0;
  int last_pending_ = 0;  // what the device held unsent at the last look
  FdStream stream_;
  termios original_{};
  LineFormat format_;
  bool applied_ = false;  // format_ is what the open device runs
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
  bool pty_ = false;
  bool inputs_fixed_ = false;  // no modem lines at all (TIOCMGET fails)
};

}  // namespace host
