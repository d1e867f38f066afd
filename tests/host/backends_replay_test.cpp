// The replay backend: answers wait for the request they followed and keep
// their recorded delay after it; the first byte the recording did not expect
// is named; what the tap records reads back as the same session.
#include "host/backends/replay_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/backends/memory_line.h"
#include "host/backends/tap_line.h"
#include "host/clock.h"
#include "host/line_file.h"
#include "host/recording.h"

namespace {

// With received true the bytes came from the peer and the replay delivers them. With false they
// are what the program sent and is expected to send again. Fields not set here keep their
// defaults.
host::RecordedEvent data(int64_t t_us, bool received, std::string bytes, int port = 1) {
  host::RecordedEvent e;
  e.port = port;
  e.t_us = t_us;
  e.received = received;
  e.bytes = std::move(bytes);
  return e;
}

// Takes only what is due at the time last given to service(), so an empty result means that
// nothing is due yet.
std::string take_all(host::ReplayLine& line) {
  std::string s;
  host::ReceivedByte b;
  while (line.receive(b)) s += static_cast<char>(b.value);
  return s;
}

TEST(ReplayLine, AnswersFollowTheirRequestAtTheRecordedDelay) {
  std::vector<std::string> divergences;
  host::ReplayLine line("s.jsonl", 1,
                        {data(100000, true, "login:"), data(500000, false, "ab"),
                         data(700000, true, "ok")},
                        [&](const std::string& m) { divergences.push_back(m); });
  line.service(1000);
  EXPECT_EQ(take_all(line), "");
  // The first service() call fixes the start of the session, here 1000, and the first answer was
  // recorded 100000 us in: 1000 + 100000 = 101000.
  EXPECT_EQ(line.next_event_us(), 101000);
  line.service(101000);
  EXPECT_EQ(take_all(line), "login:");
  // However long the program takes, the answer waits for its request.
  line.service(9000000);
  EXPECT_EQ(take_all(line), "");
  // The next step depends on the program and not on the clock, so there is no time to wake up for.
  EXPECT_EQ(line.next_event_us(), -1);
  EXPECT_TRUE(line.transmit('a'));
  line.service(9100000);
  EXPECT_TRUE(line.transmit('b'));
  // The request "ab" is complete with the 'b' sent at 9100000. The answer was recorded 700000 -
  // 500000 = 200000 us after it, which makes 9300000.
  EXPECT_EQ(line.next_event_us(), 9300000);
  line.service(9299999);
  EXPECT_EQ(take_all(line), "");
  line.service(9300000);
  EXPECT_EQ(take_all(line), "ok");
  EXPECT_TRUE(divergences.empty());
  // The recording expects only "ab", so this third byte has nothing to match and is reported,
  // counting from 1.
  line.transmit('c');
  ASSERT_EQ(divergences.size(), 1u);
  EXPECT_EQ(divergences[0],
            "COM1 replay of s.jsonl: the program sent 0x63 'c' after the last byte the recording "
            "expects (byte 3 of what it sent)");
}

TEST(ReplayLine, AByteThatDiffersIsNamed) {
  std::vector<std::string> divergences;
  // The last event carries the default port 1. A replay for port 2 must pass over it, or "other
  // line" would count as expected output.
  host::ReplayLine line("s.jsonl", 2, {data(0, false, "go\r", 2), data(1000, true, "x", 2), data(0, false, "other line")},
                        [&](const std::string& m) { divergences.push_back(m); });
  line.service(0);
  line.transmit('g');
  line.transmit(0x0A);
  ASSERT_EQ(divergences.size(), 1u);
  EXPECT_EQ(divergences[0],
            "COM2 replay of s.jsonl: the program sent 0x0a where the recording has 0x6f 'o' (byte 2 "
            "of what it sent, recorded at t=0.000000)");
  // Once it has left the recording, the replay says nothing more.
  line.service(5000);
  // The "x" would be due by now had "go\r" been sent in full, but after a mismatch no further
  // answers come.
  EXPECT_EQ(take_all(line), "");
}

TEST(ReplayLine, WhatTheTapRecordsReadsBack) {
  const std::string path = ::testing::TempDir() + "tap_recording.jsonl";
  host::ManualClock clock;
  {
    // The inner block ends the recorder and closes the file before the recording is read back.
    host::LineFile file;
    ASSERT_TRUE(file.open(path, "recording"));
    host::SessionRecorder recorder(clock, file);
    auto memory = std::make_unique<host::MemoryLine>();
    // The tap owns the memory line, so this reference is good only inside the block.
    host::MemoryLine& peer = *memory;
    host::TapLine tap(std::move(memory), 1, &recorder, nullptr);
    tap.set_modem_control(true, true);
    peer.push("hi");
    peer.push_break();
    host::ReceivedByte b;
    // The tap records a byte as it passes through receive(), so the line has to be read to the end
    // for "hi" and the break to be written.
    while (tap.receive(b)) {
    }
    clock.advance_ms(5);
    tap.transmit('y');
    tap.set_break(true);
  }
  std::vector<host::RecordedEvent> events;
  std::string error;
  ASSERT_TRUE(host::read_recording(path, events, error)) << error;
  std::string session;
  for (const host::RecordedEvent& e : events)
    session += e.is_data ? std::string(e.received ? "rx:" : "tx:") + e.bytes + " "
                         : e.name + (e.received ? " from the peer=" : "=") + std::to_string(e.value) + " ";
  // Bytes that follow each other in one direction come back as one event, "hi", while the modem
  // lines and breaks get one each.
  EXPECT_EQ(session, "dtr=1 rts=1 rx:hi break from the peer=1 tx:y break=1 ");
  // Event 4 is the 'y', after dtr, rts, "hi" and the peer's break. It was sent once the clock had
  // moved on 5 ms, so it stands at 5000 us.
  EXPECT_EQ(events[4].t_us, 5000);

  // Played back, the peer's break comes as a break; the PC's own is its own.
  host::ReplayLine replay(path, 1, events, nullptr);
  // Everything the peer sent was recorded at time 0 and before the program's 'y', so it is due at
  // once without a request.
  replay.service(0);
  std::string got;
  host::ReceivedByte b;
  while (replay.receive(b)) got += b.errors == host::line_error::kBreak ? std::string("<break>") : std::string(1, static_cast<char>(b.value));
  EXPECT_EQ(got, "hi<break>");
}

}  // namespace
