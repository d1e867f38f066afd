// What stands behind a virtual UART: the peer of a serial line (a device, a
// pseudo-terminal, a TCP peer, a child process, the demo host, a test's memory
// line). The UART pulls received bytes and pushes transmitted ones one at a
// time, at the moments its line timing allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace host {

enum class Parity : uint8_t { kNone = 0, kOdd = 1, kEven = 2, kMark = 3, kSpace = 4 };

// The character format and speed the UART is programmed for.
struct LineFormat {
  uint32_t divisor = 12;  // of the 1.8432 MHz clock (1 = 115200 baud); 0 reads as 65536
  uint8_t data_bits = 8;
  uint8_t stop_half_bits = 2;  // 2 = one stop bit, 3 = one and a half, 4 = two
  Parity parity = Parity::kNone;
  // A rate the host runs in place of the divisor's (0: the divisor's own):
  // the PC programs 115200 baud for a line given a rate its table lacks.
  uint32_t host_baud = 0;

  uint32_t baud() const {
    return host_baud != 0 ? host_baud : 115200u / (divisor == 0 ? 65536u : divisor);
  }
  // Start bit, data bits, parity bit and stop bits, in half bits.
  uint32_t half_bits() const {
    return 2u + 2u * data_bits + (parity == Parity::kNone ? 0u : 2u) + stop_half_bits;
  }
  // The time one character takes on the wire, in nanoseconds.
  int64_t character_ns() const {
    if (host_baud != 0) return static_cast<int64_t>(half_bits()) * 1000000000LL / (2LL * host_baud);
    const int64_t d = divisor == 0 ? 65536 : divisor;
    return static_cast<int64_t>(half_bits()) * d * 1000000000LL / (2 * 115200LL);
  }
  bool operator==(const LineFormat&) const = default;
};

// Error bits that come with a received byte, as the line status register shows them.
namespace line_error {
inline constexpr uint8_t kParity = 0x04, kFraming = 0x08, kBreak = 0x10;
}

struct ReceivedByte {
  uint8_t value = 0;
  uint8_t errors = 0;  // line_error bits
};

// The modem status inputs the peer drives.
struct ModemInputs {
  bool cts = false;
  bool dsr = false;
  bool ri = false;
  bool dcd = false;
  bool operator==(const ModemInputs&) const = default;
};

// What a backend has read from the host, as it came: receive() takes from
// here, and so may the UART without a call (LineBackend::take_plain), so that
// either way the bytes leave in order.
struct PlainInput {
  const uint8_t* data = nullptr;
  size_t pos = 0, len = 0;
  int stop = -1;  // a byte value only receive() may take (a device's error mark), -1 none
};

class LineBackend {
 public:
  virtual ~LineBackend() = default;

  // The next byte straight from the backend's read-ahead, when it offers one
  // that needs no decoding; false leaves it (or the lack of one) to receive().
  bool take_plain(uint8_t& byte) {
    PlainInput* in = plain_;
    if (in == nullptr || in->pos == in->len || in->data[in->pos] == in->stop) return false;
    byte = in->data[in->pos++];
    return true;
  }
  // The read-ahead holds something (perhaps only its stop byte).
  bool plain_waiting() const { return plain_ != nullptr && plain_->pos != plain_->len; }
  // All the plain bytes the read-ahead holds now, up to its stop byte; a
  // receiver that takes some of them says how many with take_plain_run.
  std::span<const uint8_t> plain_run() const {
    const PlainInput* in = plain_;
    if (in == nullptr || in->pos == in->len) return {};
    const uint8_t* from = in->data + in->pos;
    size_t n = in->len - in->pos;
    if (in->stop >= 0) {
      const void* stop = std::memchr(from, in->stop, n);
      if (stop != nullptr) n = static_cast<size_t>(static_cast<const uint8_t*>(stop) - from);
    }
    return {from, n};
  }
  void take_plain_run(size_t n) { plain_->pos += n; }

  // What the backend is, for the user (a pty's slave path, a listening address).
  virtual std::string describe() const = 0;
  // A real line runs at its own speed; every other backend is paced by the UART.
  virtual bool own_speed() const { return false; }

  // The UART's outputs: character format, DTR and RTS, the break condition.
  virtual void configure(const LineFormat& format) { (void)format; }
  virtual void set_modem_control(bool dtr, bool rts) = 0;
  virtual void set_break(bool on) { (void)on; }
  virtual ModemInputs modem_inputs() const = 0;

  // The next byte the peer has sent, if any. Not called while the UART holds
  // the peer back (RTS off), so unread bytes stay with the peer or the OS.
  virtual bool receive(ReceivedByte& out) = 0;
  // False for a backend that never brings a byte (nothing attached).
  virtual bool receives() const { return true; }
  // Takes one byte for the peer; false when it cannot be taken now (a full
  // queue towards a slow peer), and the UART tries again later.
  virtual bool transmit(uint8_t byte) = 0;
  // transmit() for each byte in turn, up to the first it refuses; how many
  // it took.
  virtual size_t transmit_run(std::span<const uint8_t> bytes) {
    size_t n = 0;
    while (n < bytes.size() && transmit(bytes[n])) ++n;
    return n;
  }

  // Bytes taken by transmit() that the peer has not been given yet.
  virtual size_t queued() const { return 0; }
  // Moves queued data, accepts peers, reaps children. Never blocks. What is
  // sent is gathered: service writes it only once it has waited a moment.
  virtual void service(int64_t now_us) { (void)now_us; }
  // Writes what was gathered for the peer now: the loop is about to sleep,
  // or a burst (a block, an answer) is complete.
  virtual void flush() {}
  // A poll saw the descriptor readable: the next receive may read from it.
  // A backend reads its descriptor only after that, or after a read that
  // filled its buffer, so that a quiet line costs no system call.
  virtual void mark_readable() {}
  // A descriptor that becomes readable when there is something to receive (-1: none).
  virtual int fd() const { return -1; }
  // A second descriptor the loop sleeps on: readable when the backend has
  // news of its own, such as a change of the modem inputs (-1: none).
  virtual int wake_fd() const { return -1; }
  // When the backend next wants service without input (-1: not by itself).
  virtual int64_t next_event_us() const { return -1; }
  // Lets go of what the backend holds on the host (a device gets its own
  // settings back, a pty link goes, a child is ended, sockets close) before
  // the process ends; the port is without a peer afterwards.
  virtual void close() {}
  // Empty while the peer is there as expected; otherwise what happened to it,
  // for the console's status line.
  virtual std::string_view notice() const { return {}; }
  // Whether the line can run at `baud` at all; false with the reason.
  virtual bool accepts_rate(uint32_t baud, std::string& error) {
    (void)baud;
    (void)error;
    return true;
  }

 protected:
  // Set by a backend whose receive() would take these bytes one by one as
  // they are (null while it would not, such as in the middle of a mark).
  PlainInput* plain_ = nullptr;
};

// What the ports have when the command line names nothing.
inline constexpr std::string_view kDefaultCom1Backend = "demo";
inline constexpr std::string_view kDefaultCom2Backend = "none";

// How a device path is held: for this program alone (an advisory lock as
// other serial programs take, and the terminal's exclusive mode), and
// looked for again when it goes away.
struct DeviceOptions {
  bool lock = true;
  bool reconnect = true;
  // The standard error of an exec: child (-1: ours).
  int child_stderr_fd = -1;
};

// Opens the backend a command-line text names: a device path, "pty[:LINK]",
// "tcp:HOST:PORT", "listen:[HOST:]PORT", "exec:COMMAND", "loop", "none" or
// "demo". On failure returns null with the reason in `error`.
std::unique_ptr<LineBackend> open_line_backend(std::string_view text, std::string& error,
                                               const DeviceOptions& device = {});

}  // namespace host
