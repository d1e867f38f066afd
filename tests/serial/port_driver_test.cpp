// The port driver against a memory line: flow control thresholds, XON/XOFF
// from the peer, a transmitter stalled by CTS, full rings, line errors, the
// binary transfer's hold on COM1, the line cut and the send pacing.
#include "serial/port_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "serial/line_fixture.h"
#include "serial/line_settings.h"
#include "support/rig.h"

namespace {

using kv::PortSettings;
using line_fixture::pattern;
using line_fixture::run_line;
using line_fixture::start_port;
using line_fixture::take_received;
using testing_support::Rig;

constexpr PortSettings k115200{0x4C, 12, 0};
constexpr PortSettings k115200XonXoff{0x4D, 12, 0};
constexpr PortSettings k115200RtsCts{0x4C, 12, 1};

TEST(PortDriverFlow, PeerIsStoppedAbove1024UnreadBytesAndReleasedBelow512) {
  for (const bool xon_xoff : {true, false}) {
    SCOPED_TRACE(xon_xoff ? "XON/XOFF" : "RTS/CTS");
    Rig rig;
    host::MemoryLine& line = rig.line(0);
    kv::PortDriver& com1 = start_port(rig, 0, xon_xoff ? k115200XonXoff : k115200RtsCts);
    std::string sent = pattern(1100);
    for (char& c : sent)
      if (c == kv::kXon || c == kv::kXoff) c = 'x';

    line.push(sent.substr(0, 1024));
    run_line(rig, 1024 * 100);
    EXPECT_EQ(com1.receive_count(), 1024);
    EXPECT_EQ(line.transmitted(), "");
    EXPECT_TRUE(line.rts());

    line.push(sent.substr(1024));
    run_line(rig, 76 * 100);
    if (xon_xoff) {
      // One XOFF; the memory peer ignores it and the bytes keep coming.
      EXPECT_EQ(line.take_transmitted(), "\x13");
      EXPECT_TRUE(line.rts());
    } else {
      EXPECT_FALSE(line.rts());
      EXPECT_EQ(line.transmitted(), "");
      // RTS off keeps the rest with the peer (the byte on the wire may land).
      EXPECT_GE(com1.receive_count(), 1025);
      EXPECT_LE(com1.receive_count(), 1026);
      EXPECT_GE(line.pending(), 74u);
    }

    std::string received;
    while (com1.receive_count() > 512) received += static_cast<char>(com1.line_receive());
    run_line(rig, 1000);
    EXPECT_EQ(line.transmitted(), "");
    if (!xon_xoff) {
      EXPECT_FALSE(line.rts());
    }

    received += static_cast<char>(com1.line_receive());
    run_line(rig, 1000);
    if (xon_xoff) {
      EXPECT_EQ(line.take_transmitted(), "\x11");
    } else {
      EXPECT_TRUE(line.rts());
    }

    // Nothing was lost on the way.
    for (int i = 0; i < 20; ++i) {
      run_line(rig, 10000);
      received += take_received(com1);
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(line.transmitted(), "");
  }
}

TEST(PortDriverFlow, XonXoffAreObeyedAndNeverStoredOnlyInFlowModeOne) {
  struct Case {
    const char* name;
    PortSettings settings;
    bool obeyed;
  };
  const Case cases[] = {{"XON/XOFF", k115200XonXoff, true},
                        {"none", k115200, false},
                        {"RTS/CTS", k115200RtsCts, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    host::MemoryLine& line = rig.line(1);
    kv::PortDriver& com2 = start_port(rig, 1, c.settings);
    line.push("ab\x13");
    run_line(rig, 1000);
    com2.line_send('x');
    run_line(rig, 5000);
    EXPECT_EQ(line.transmitted(), c.obeyed ? "" : "x");
    line.push(std::string{kv::kXon} + "c");
    run_line(rig, 5000);
    EXPECT_EQ(line.transmitted(), "x");
    const std::string as_data = std::string("ab") + char{kv::kXoff} + char{kv::kXon} + "c";
    EXPECT_EQ(take_received(com2), c.obeyed ? "abc" : as_data);
  }
}

TEST(PortDriverStall, CtsHeldOffKillsThePortAndSetupRevivesItWithTheQueuedBytes) {
  Rig rig;
  host::MemoryLine& line = rig.line(0);
  kv::PortDriver& com1 = start_port(rig, 0, k115200);
  line.set_modem_inputs(host::ModemInputs{false, true, false, true});
  com1.line_send('A');
  com1.line_send('B');
  ASSERT_EQ(com1.transmit_state(), kv::kTransmitCtsOff);

  // Every main-loop pass restarts the transmitter; each run of the handler
  // that finds CTS off counts as a stall.
  int passes = 0;
  while (!com1.dead() && passes < 70000) {
    com1.kick_transmitter();
    rig.machine.service();
    ++passes;
  }
  EXPECT_TRUE(com1.dead());
  EXPECT_GE(passes, 64995);
  EXPECT_LE(passes, 65001);
  EXPECT_EQ(rig.system.shared.status_word & kv::status_bit::kCom1Dead, kv::status_bit::kCom1Dead);
  EXPECT_EQ(rig.system.shared.status_word & kv::status_bit::kCom2Dead, 0);

  // Dead: nothing is sent or received.
  com1.line_send('C');
  EXPECT_EQ(com1.transmit_count(), 2);
  line.push("r");
  run_line(rig, 2000);
  com1.kick_transmitter();
  run_line(rig, 2000);
  EXPECT_EQ(com1.line_receive(), kv::kNoByte);

  line.set_modem_inputs(host::ModemInputs{true, true, false, true});
  com1.port_setup(k115200);
  EXPECT_FALSE(com1.dead());
  EXPECT_EQ(rig.system.shared.status_word & kv::status_bit::kCom1Dead, 0);
  for (int i = 0; i < 10; ++i) {
    com1.kick_transmitter();
    run_line(rig, 500);
  }
  EXPECT_EQ(line.transmitted(), "AB");
  com1.line_send('D');
  run_line(rig, 1000);
  EXPECT_EQ(line.transmitted(), "ABD");
}

TEST(PortDriverRings, FullRingsDropTheBytesThatDoNotFit) {
  Rig rig;
  host::MemoryLine& line = rig.line(0);
  kv::PortDriver& com1 = start_port(rig, 0, k115200);
  const std::string sent = pattern(2100);
  line.push(sent);
  run_line(rig, 2100 * 100);
  EXPECT_EQ(line.pending(), 0u);
  EXPECT_EQ(com1.receive_count(), 2048);
  EXPECT_EQ(take_received(com1), sent.substr(0, 2048));

  line.set_modem_inputs(host::ModemInputs{false, true, false, true});
  for (char c : sent.substr(0, 1050)) com1.ring_put(static_cast<uint8_t>(c));
  EXPECT_EQ(com1.transmit_count(), 1042);
  line.set_modem_inputs(host::ModemInputs{true, true, false, true});
  for (int i = 0; i < 200 && com1.transmit_count() > 0; ++i) {
    com1.kick_transmitter();
    run_line(rig, 1000);
  }
  run_line(rig, 1000);
  EXPECT_EQ(line.transmitted(), sent.substr(0, 1042));
}

TEST(PortDriverRings, LineErrorsAndBreaksKeepTheirByte) {
  Rig rig;
  host::MemoryLine& line = rig.line(1);
  kv::PortDriver& com2 = start_port(rig, 1, k115200);
  line.push_byte('A', host::line_error::kFraming);
  line.push_break();
  line.push_byte('B', host::line_error::kParity);
  line.push_byte(0xFF, host::line_error::kFraming | host::line_error::kParity);
  line.push("z");
  run_line(rig, 2000);
  EXPECT_EQ(take_received(com2), std::string("A\0B\xFFz", 5));
}

TEST(PortDriverTransfer, Com1RefusesOthersWhileABinaryTransferRuns) {
  Rig rig;
  kv::PortDriver& com1 = start_port(rig, 0, k115200);
  kv::PortDriver& com2 = start_port(rig, 1, k115200);
  rig.line(0).push("r");
  rig.line(1).push("s");
  run_line(rig, 1000);

  com1.set_transfer_hold(true);
  com1.line_send('k');
  com2.line_send('k');
  EXPECT_EQ(com1.line_receive(), kv::kNoByte);
  EXPECT_EQ(com1.receive_count(), 1);  // left for the transfer engine
  EXPECT_EQ(com2.line_receive(), 's');

  // The transfer engines' own calls pass the hold.
  com1.transfer_send('t');
  EXPECT_EQ(com1.transfer_receive(), 'r');
  run_line(rig, 1000);
  EXPECT_EQ(rig.line(0).take_transmitted(), "t");
  EXPECT_EQ(rig.line(1).take_transmitted(), "k");

  com1.line_send('u');
  com1.set_transfer_hold(false);
  com1.line_send('v');
  run_line(rig, 1000);
  EXPECT_EQ(rig.line(0).transmitted(), "v");
}

TEST(PortDriverLineCut, DropsTheModemOutputsForTwentyTicksAndStartsClean) {
  Rig rig;
  host::MemoryLine& line = rig.line(0);
  kv::LineSettings& ls = rig.system.line_settings;
  ls.records[0] = PortSettings{0x78, 6, 0};  // 2400 baud, 7 bits, even parity
  kv::PortDriver& com1 = start_port(rig, 0, k115200);
  line.push("old");
  run_line(rig, 1000);
  ASSERT_EQ(com1.receive_count(), 3);
  ASSERT_TRUE(line.dtr());
  const int64_t before = rig.clock.monotonic_us();
  com1.line_cut();
  const int64_t took = rig.clock.monotonic_us() - before;
  EXPECT_GE(took, 1000000);
  EXPECT_LE(took, 1150000);
  EXPECT_EQ(line.dtr_drops(), 1);
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
  EXPECT_EQ(com1.line_receive(), kv::kNoByte);
  EXPECT_EQ(line.format().divisor, 48u);
  EXPECT_EQ(line.format().data_bits, 7);
  EXPECT_EQ(line.format().parity, host::Parity::kEven);
  // The port keeps working after the cut.
  line.push("new");
  com1.line_send('!');
  run_line(rig, 20000);
  EXPECT_EQ(take_received(com1), "new");
  EXPECT_EQ(line.transmitted(), "!");
}

// A line with a speed of its own that holds what it received ready as one
// plain run, as a pty's or a device's read-ahead does, and whose peer takes
// what it has room for (unlimited: -1); CTS as set, DSR on.
struct ReadyLine final : host::LineBackend {
  std::string data;
  host::PlainInput input;
  bool rts = true;
  std::string taken;
  long room = -1;
  bool cts = true;
  explicit ReadyLine(std::string bytes = {}) : data(std::move(bytes)) {
    input.data = reinterpret_cast<const uint8_t*>(data.data());
    input.len = data.size();
    plain_ = &input;
  }
  std::string describe() const override { return "ready"; }
  bool own_speed() const override { return true; }
  void set_modem_control(bool, bool rts_on) override { rts = rts_on; }
  host::ModemInputs modem_inputs() const override { return {cts, true, false, true}; }
  bool receive(host::ReceivedByte& out) override {
    uint8_t byte = 0;
    if (!take_plain(byte)) return false;
    out = {byte, 0};
    return true;
  }
  bool transmit(uint8_t byte) override {
    if (room == 0) return false;
    if (room > 0) --room;
    taken += static_cast<char>(byte);
    return true;
  }
};

// The polls of an empty ring (a transfer's) take what a fast line holds
// ready as a run, in a few interrupt points instead of one a byte, and end
// where the handler byte by byte ends: the same ring, the peer held back at
// the same count, XON and XOFF taken as flow control.
TEST(PortDriverRuns, ARunOfReadyBytesEndsWhereTheHandlerByteByByteEnds) {
  struct Outcome {
    std::string ring;
    bool rts = false, allowed = false, throttled = false;
    uint8_t transmit_state = 0;
    int points = 0;
  };
  auto receive = [](PortSettings settings, const std::string& data, bool runs, bool cts = true) {
    Rig rig;
    kv::PortDriver& com1 = start_port(rig, 0, settings);
    auto owned = std::make_unique<ReadyLine>(data);
    ReadyLine* line = owned.get();
    line->cts = cts;
    rig.machine.uarts[0].attach(std::move(owned));
    if (!runs) {
      pc::Vector v = rig.machine.get_vector(pc::kVectorCom1);
      v.receive_run = nullptr;
      rig.machine.set_vector(pc::kVectorCom1, v);
    }
    rig.machine.service();
    Outcome o;
    for (int quiet = 0; quiet < 3 && o.points < 10000; ++o.points) {
      const int before = com1.receive_count();
      rig.machine.line_interrupt_point();
      quiet = com1.receive_count() == before ? quiet + 1 : 0;
    }
    o.rts = line->rts;
    o.allowed = com1.transmit_allowed();
    o.throttled = com1.receive_throttled();
    o.transmit_state = com1.transmit_state();
    for (uint16_t b = com1.transfer_receive(); b != kv::kNoByte; b = com1.transfer_receive())
      o.ring += static_cast<char>(b);
    return o;
  };
  std::string with_xoff = pattern(600);
  with_xoff[300] = static_cast<char>(kv::kXoff);
  with_xoff[400] = static_cast<char>(kv::kXon);
  struct Case {
    const char* name;
    PortSettings settings;
    std::string data;
    bool cts = true;
  };
  // A line without modem inputs (three wires, a pty) never raises CTS.
  const Case cases[] = {{"no flow control", k115200, pattern(1500)},
                        {"RTS/CTS", k115200RtsCts, pattern(1500)},
                        {"XON/XOFF", k115200XonXoff, with_xoff},
                        {"no flow control, CTS off", k115200, pattern(1500), false},
                        {"RTS/CTS, CTS off", k115200RtsCts, pattern(1500), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome by_runs = receive(c.settings, c.data, true, c.cts);
    const Outcome by_bytes = receive(c.settings, c.data, false, c.cts);
    EXPECT_EQ(by_runs.ring, by_bytes.ring);
    EXPECT_EQ(by_runs.rts, by_bytes.rts);
    EXPECT_EQ(by_runs.allowed, by_bytes.allowed);
    EXPECT_EQ(by_runs.throttled, by_bytes.throttled);
    EXPECT_EQ(by_runs.transmit_state, by_bytes.transmit_state);
    EXPECT_LT(by_runs.points * 2, by_bytes.points);
  }
  // What each took: everything but XON and XOFF, the peer held back past
  // 1024 unread bytes under RTS/CTS only.
  EXPECT_EQ(receive(k115200, pattern(1500), true).ring, pattern(1500));
  EXPECT_FALSE(receive(k115200RtsCts, pattern(1500), true).rts);
  std::string without;
  for (char c : with_xoff)
    if (c != kv::kXon && c != kv::kXoff) without += c;
  EXPECT_EQ(receive(k115200XonXoff, with_xoff, true).ring, without);
}

// COM1's vector, wrapped to count its handler's calls; its runs go through
// to the port's own.
struct CountedVector {
  pc::Vector inner;
  int calls = 0;
  explicit CountedVector(Rig& rig) : inner(rig.machine.get_vector(pc::kVectorCom1)) {
    pc::Vector v = inner;
    v.context = this;
    v.handler = [](void* c) {
      auto* k = static_cast<CountedVector*>(c);
      ++k->calls;
      k->inner.handler(k->inner.context);
    };
    v.receive_run = [](void* c, std::span<const uint8_t> bytes) {
      auto* k = static_cast<CountedVector*>(c);
      return k->inner.receive_run(k->inner.context, bytes);
    };
    v.transmit_run = [](void* c, size_t (*out)(void*, std::span<const uint8_t>), void* l) {
      auto* k = static_cast<CountedVector*>(c);
      return k->inner.transmit_run(k->inner.context, out, l);
    };
    rig.machine.set_vector(pc::kVectorCom1, v);
  }
};

// The handler's transmitter-empty interrupts, one after another, and its
// run to a transmitter that takes every byte at once send the same bytes
// and leave the same ring and interrupt enable, also when the peer stops
// taking for a while or CTS drops, the run in far fewer handler calls.
TEST(PortDriverRuns, ARunToTheTransmitterEndsWhereTheHandlerByteByByteEnds) {
  struct Outcome {
    std::string taken;
    int left = 0;
    uint8_t held_ier = 0, ier = 0;
    int calls = 0;
  };
  enum class Peer { kTakesAll, kFillsUp, kDropsCts };
  auto send = [](Peer peer, bool runs) {
    Rig rig;
    rig.machine.set_unpaced(true);
    kv::PortDriver& com1 = start_port(rig, 0, k115200RtsCts);
    auto owned = std::make_unique<ReadyLine>();
    ReadyLine* line = owned.get();
    rig.machine.uarts[0].attach(std::move(owned));
    CountedVector counted(rig);
    pc::Vector v = rig.machine.get_vector(pc::kVectorCom1);
    v.receive_run = nullptr;
    if (!runs) v.transmit_run = nullptr;
    rig.machine.set_vector(pc::kVectorCom1, v);
    if (peer == Peer::kFillsUp) line->room = 700;
    if (peer == Peer::kDropsCts) line->cts = false;
    const std::string data = pattern(1000);
    for (char c : data) com1.transfer_send(static_cast<uint8_t>(c));
    for (int i = 0; i < 5; ++i) rig.machine.service();
    Outcome o;
    o.left = com1.transmit_count();
    o.held_ier = rig.machine.uarts[0].read_register(1);
    line->room = -1;
    line->cts = true;
    for (int i = 0; i < 5; ++i) {
      rig.clock.advance_us(1000);
      com1.kick_transmitter();
      rig.machine.service();
    }
    o.taken = line->taken;
    o.ier = rig.machine.uarts[0].read_register(1);
    o.calls = counted.calls;
    EXPECT_EQ(com1.transmit_count(), 0);
    EXPECT_EQ(o.taken.size(), data.size());
    EXPECT_TRUE(o.taken == data);
    return o;
  };
  for (Peer peer : {Peer::kTakesAll, Peer::kFillsUp, Peer::kDropsCts}) {
    SCOPED_TRACE(static_cast<int>(peer));
    const Outcome by_runs = send(peer, true);
    const Outcome by_bytes = send(peer, false);
    EXPECT_EQ(by_runs.left, by_bytes.left);
    EXPECT_EQ(by_runs.held_ier, by_bytes.held_ier);
    EXPECT_EQ(by_runs.ier, by_bytes.ier);
    EXPECT_LT(by_runs.calls * 10, by_bytes.calls);
  }
  EXPECT_EQ(send(Peer::kFillsUp, true).left, 1000 - 702);
  EXPECT_EQ(send(Peer::kDropsCts, true).left, 1000);
}

// A service point takes a run while the ring has room for one (below the
// count that lets a held peer go on) until the ring holds the count that
// holds the peer back; from there the terminal's ring gains a byte or two a
// service point, until it is down below that count again. While a transfer
// holds COM1 every service point takes runs (a program's STATUS loop has its
// own between the engine's steps).
TEST(PortDriverRuns, ServicePointsTakeRunsIntoARingWithRoomAndWhileATransferHoldsThePort) {
  Rig rig;
  kv::PortDriver& com1 = start_port(rig, 0, k115200);
  const std::string data = pattern(5000);
  rig.machine.uarts[0].attach(std::make_unique<ReadyLine>(data));
  std::string got;
  auto take = [&](int n) {
    for (int i = 0; i < n; ++i) got += static_cast<char>(com1.line_receive());
  };
  rig.machine.service();
  EXPECT_GE(com1.receive_count(), 1024);
  const int full = com1.receive_count();
  take(400);
  rig.machine.service();
  EXPECT_LE(com1.receive_count(), full - 400 + 2);
  take(com1.receive_count() - kv::PortDriver::kReleaseBelow + 1);
  rig.machine.service();
  EXPECT_GE(com1.receive_count(), 1024);
  take(400);
  com1.set_transfer_hold(true);
  rig.machine.service();
  EXPECT_GE(com1.receive_count(), 1024);
  com1.set_transfer_hold(false);
  const int held = com1.receive_count();
  take(100);
  rig.machine.service();
  EXPECT_LE(com1.receive_count(), held - 100 + 2);
  // Nothing lost or out of order on the way.
  for (int quiet = 0; quiet < 3;) {
    const size_t before = got.size();
    take(com1.receive_count());
    rig.machine.service();
    quiet = got.size() == before && com1.receive_count() == 0 ? quiet + 1 : 0;
  }
  EXPECT_EQ(got, data);
}

// On the host's clock, a terminal taking a byte a pass from a ring with
// plenty in it under flow control leaves the line's bytes where they are
// between two readings of the clock: its handler is not called at every
// service point, and the ring is topped up in runs once it runs low. Without
// flow control every service point brings its byte, as before, so that a
// ring the terminal cannot keep up with still loses what arrives when it is
// full. Either way every byte arrives once and in order.
TEST(PortDriverRuns, AWellStockedRingUnderFlowControlLeavesTheLineAloneBetweenClockReadings) {
  for (const PortSettings settings : {k115200RtsCts, k115200}) {
    const bool flow = settings.hardware_flow == 1;
    SCOPED_TRACE(flow ? "RTS/CTS" : "no flow control");
    testing_support::SleepCountingClock clock;
    clock.read_us = 1;
    Rig rig(nullptr, &clock);
    kv::PortDriver& com1 = start_port(rig, 0, settings);
    const std::string data = pattern(20000);
    rig.machine.uarts[0].attach(std::make_unique<ReadyLine>(data));
    CountedVector counted(rig);
    std::string got;
    auto pass = [&] {
      rig.machine.service();
      const uint16_t b = com1.line_receive();
      if (b != kv::kNoByte) got += static_cast<char>(b);
    };
    for (int i = 0; i < 10; ++i) pass();
    ASSERT_GE(com1.receive_count(), 1000);
    counted.calls = 0;
    for (int i = 0; i < 2000; ++i) pass();
    if (flow)
      EXPECT_LT(counted.calls, 100);
    else
      EXPECT_GE(counted.calls, 1900);
    for (int i = 0; i < 100000 && got.size() < data.size(); ++i) pass();
    EXPECT_EQ(got, data);
  }
}

// A line at its own speed that reads its bytes from the host in blocks.
struct BlockLine final : host::LineBackend {
  std::string data;
  host::PlainInput input;
  size_t next = 0, block = 0;
  bool readable = false;
  BlockLine(std::string bytes, size_t block_size) : data(std::move(bytes)), block(block_size) {
    plain_ = &input;
  }
  std::string describe() const override { return "blocks"; }
  bool own_speed() const override { return true; }
  int fd() const override { return 42; }
  void mark_readable() override { readable = true; }
  void set_modem_control(bool, bool) override {}
  host::ModemInputs modem_inputs() const override { return {true, true, false, true}; }
  bool receive(host::ReceivedByte& out) override {
    uint8_t byte = 0;
    if (!take_plain(byte)) {
      if (!readable || next == data.size()) return false;
      readable = false;
      input.data = reinterpret_cast<const uint8_t*>(data.data()) + next;
      input.pos = 0;
      input.len = std::min(block, data.size() - next);
      next += input.len;
      take_plain(byte);
    }
    out = {byte, 0};
    return true;
  }
  bool transmit(uint8_t) override { return true; }
};

// A host clock that moves 30 us a reading and finds the line's descriptor
// (42) always readable; it counts the looks made while the line still held
// bytes it had read.
struct LookCountingClock final : host::Clock {
  int64_t t = 1'000'000;
  const host::LineBackend* line = nullptr;
  int needless_looks = 0;
  int64_t monotonic_us() override { return t += 30; }
  int64_t local_epoch_us() override { return t; }
  int64_t local_offset_s(int64_t) override { return 0; }
  int wait(std::span<const int>, int64_t timeout_us) override {
    if (timeout_us > 0) t += timeout_us;
    return 0;
  }
  int wait_ready(std::span<const int> fds, std::span<uint8_t> ready, int64_t timeout_us) override {
    for (size_t i = 0; i < fds.size(); ++i) {
      ready[i] = fds[i] == 42;
      if (fds[i] == 42 && line != nullptr && line->plain_waiting()) ++needless_looks;
    }
    wait(fds, timeout_us);
    return 1;
  }
};

// A terminal's line whose backend still holds bytes it read is not looked
// at while the ring is topped up from them in runs: on a pty the look right
// after a read waits for the kernel to bring the next block. The bytes
// arrive all the same, in order.
TEST(PortDriverRuns, ALineStillHoldingWhatItReadIsNotLookedAt) {
  LookCountingClock clock;
  Rig rig(nullptr, &clock);
  kv::PortDriver& com1 = start_port(rig, 0, k115200RtsCts);
  const std::string data = pattern(40000);
  auto line = std::make_unique<BlockLine>(data, 4096);
  clock.line = line.get();
  rig.machine.uarts[0].attach(std::move(line));
  std::string got;
  for (int i = 0; i < 200000 && got.size() < data.size(); ++i) {
    rig.machine.service();
    const uint16_t b = com1.line_receive();
    if (b != kv::kNoByte) got += static_cast<char>(b);
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(clock.needless_looks, 0);
}

TEST(PortDriverPacing, EachSendWaitsAsThePacingFactorSays) {
  struct Case {
    uint8_t factor;
    bool unpaced;
    int64_t us_per_byte;  // loop turns of 350 ns, rounded down per send
  };
  const Case cases[] = {
      {15, false, 87}, {13, false, 0}, {20, false, 306}, {12, false, 11156}, {15, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "factor " << int(c.factor) << (c.unpaced ? " unpaced" : ""));
    Rig rig;
    rig.system.shared.pacing_factor = c.factor;
    kv::PortDriver& com1 = start_port(rig, 0, k115200);
    rig.machine.set_unpaced(c.unpaced);
    const int64_t before = rig.clock.monotonic_us();
    for (int i = 0; i < 8; ++i) com1.line_send('a');
    const int64_t per_byte = (rig.clock.monotonic_us() - before) / 8;
    EXPECT_GE(per_byte, c.us_per_byte);
    EXPECT_LE(per_byte, c.us_per_byte + 2);
  }
}

// A long upload at the default factor: the line never waits for the sender
// and the sender never waits half a second for room, as one that outran the
// line would once the ring had filled (after some 4,000 bytes).
TEST(PortDriverPacing, TheDefaultPacingKeepsA115200LineBusyWithoutFillingTheRing) {
  Rig rig;
  host::MemoryLine& line = rig.line(0);
  kv::PortDriver& com1 = start_port(rig, 0, k115200);
  constexpr int kBytes = 8000;
  const int64_t began = rig.clock.monotonic_us();
  int64_t longest = 0;
  for (int i = 0; i < kBytes; ++i) {
    const int64_t before = rig.clock.monotonic_us();
    com1.line_send(static_cast<uint8_t>('a' + i % 26));
    longest = std::max(longest, rig.clock.monotonic_us() - before);
  }
  EXPECT_LT(longest, 1000);
  EXPECT_LT(com1.transmit_count(), 16);
  // 86.8 us a character on the line; at least 95 % of that rate.
  EXPECT_LE(rig.clock.monotonic_us() - began, kBytes * 868 / 10 * 100 / 95);
  EXPECT_GE(line.transmitted().size(), static_cast<size_t>(kBytes - 16));
}

TEST(PortDriverPacing, AFullTransmitRingWaitsTwiceThenLatchesAndDrops) {
  Rig rig;
  host::MemoryLine& line = rig.line(0);
  rig.system.shared.pacing_factor = 13;
  kv::PortDriver& com1 = start_port(rig, 0, k115200);
  line.set_modem_inputs(host::ModemInputs{false, true, false, true});
  const std::string sent = pattern(1100);
  int long_waits = 0;
  int64_t longest = 0;
  for (char c : sent) {
    const int64_t before = rig.clock.monotonic_us();
    com1.line_send(static_cast<uint8_t>(c));
    const int64_t took = rig.clock.monotonic_us() - before;
    if (took > 100000) ++long_waits;
    longest = std::max(longest, took);
  }
  EXPECT_EQ(long_waits, 1);
  EXPECT_GT(longest, 1000000);
  EXPECT_LT(longest, 1200000);
  EXPECT_TRUE(com1.pacing_latch());
  EXPECT_EQ(com1.transmit_count(), 1042);

  line.set_modem_inputs(host::ModemInputs{true, true, false, true});
  for (int i = 0; i < 200 && com1.transmit_count() > 0; ++i) {
    com1.kick_transmitter();
    run_line(rig, 1000);
  }
  EXPECT_EQ(line.take_transmitted(), sent.substr(0, 1042));
  com1.line_send('z');
  EXPECT_FALSE(com1.pacing_latch());
}

TEST(PortDriverPacing, ALongSendIntoASlowLineLosesNothing) {
  for (const bool unpaced : {false, true}) {
    SCOPED_TRACE(unpaced ? "unpaced" : "paced");
    Rig rig;
    host::MemoryLine& line = rig.line(1);
    kv::PortDriver& com2 = start_port(rig, 1, PortSettings{0x4C, 8, 0});  // 9600 baud
    // The driver gives up its waits; the line itself stays at 9600 baud.
    rig.machine.set_unpaced(unpaced);
    rig.machine.uarts[1].set_unpaced(false);
    const std::string sent = pattern(2500);
    for (char c : sent) com2.line_send(static_cast<uint8_t>(c));
    run_line(rig, 1100 * 1100);
    EXPECT_EQ(line.transmitted(), sent);
  }
}

}  // namespace
