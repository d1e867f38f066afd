// Arbitrary register traffic, line noise, modem line changes and time steps
// against a UART, and arbitrary bytes typed at the demo host.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/backends/demo_host.h"
#include "host/backends/memory_line.h"
#include "host/clock.h"
#include "pc/uart.h"

// Replays the input as a script of two-byte steps, where the low three bits of the first byte
// choose the action and the rest of the pair supplies its operands. The UART, its line and the
// demo host keep their state from step to step, so later actions meet whatever earlier ones left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::ManualClock clock;
  pc::Uart uart(clock);
  auto line = std::make_unique<host::MemoryLine>();
  host::MemoryLine* peer = line.get();
  uart.attach(std::move(line));
  // A constant time keeps a replayed input on the same path.
  host::DemoHost demo([] { return int64_t{1562317380}; });
  // An odd last byte is ignored; writing the test as a sum avoids wrapping when size is 0.
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint8_t op = data[i], arg = data[i + 1];
    switch (op & 7) {
      case 0:
        // Register numbers run from 0 to 31: op 0x28 writes register 5.
        uart.write_register(op >> 3, arg);
        break;
      case 1:
        uart.read_register(op >> 3);
        break;
      case 2:
        peer->push_byte(arg, static_cast<uint8_t>(op & 0x1C));
        break;
      case 3:
        peer->set_modem_inputs({(arg & 1) != 0, (arg & 2) != 0, (arg & 4) != 0, (arg & 8) != 0});
        break;
      case 4:
        peer->set_transmit_room(arg & 0x80 ? static_cast<size_t>(-1) : arg);
        break;
      case 5:
        demo.set_modem_control((arg & 1) != 0, (arg & 2) != 0);
        break;
      case 6: {
        demo.transmit(arg);
        host::ReceivedByte b;
        while (demo.receive(b)) {
        }
        break;
      }
      default:
        // At most 255 * 31 * 10 = 79050 us a step; op 7 services the UART with no time passed.
        clock.advance_us(static_cast<int64_t>(arg) * (op >> 3) * 10);
        uart.service(clock.monotonic_us());
        uart.interrupt_pending();
        uart.next_event_us();
        break;
    }
  }
  return 0;
}
