// Text files with Unix line ends: with --unix-text a program, "HPRI",
// "ED12" and an upload read as their CR LF twins do, a mixed file line by
// line; without it each such file is reported to the host once; the file
// commands of programs read every byte as it stands either way.
#include <gtest/gtest.h>

#include "app/menu_fixture.h"
#include "commands/file_rig.h"

namespace {

using testing_support::MenuRig;
using testing_support::text;
using testing_support::operator+;
namespace tk = testing_support;

std::string lf_only(std::string crlf) {
  for (size_t at; (at = crlf.find("\r\n")) != std::string::npos;) crlf.erase(at, 1);
  return crlf;
}

// What start-up makes of the three files, and which files were reported.
struct StartUp {
  std::string sent, program_pattern, upload_pattern, editor_line_1;
  std::vector<std::string> reported;
};

StartUp start_with(const std::string& program, const std::string& settings, const std::string& editor,
                   bool unix_text) {
  MenuRig rig;
  rig.memory_fs.add_file("/AUTOEXEC.PRG", program);
  rig.memory_fs.add_file("/HPRI", settings);
  rig.memory_fs.add_file("/ED12", editor);
  StartUp result;
  rig.machine.set_unix_text(unix_text);
  rig.machine.set_unix_text_handler([&](const std::string& path) { result.reported.push_back(path); });
  rig.start();
  for (int i = 0; i < 200 && rig.system.interpreter.running; ++i) rig.pass();
  result.sent = rig.sent(0);
  result.program_pattern = std::string(rig.system.settings.file_patterns.program_pattern.view());
  result.upload_pattern = std::string(rig.system.settings.file_patterns.upload_pattern.view());
  result.editor_line_1 = reinterpret_cast<const char*>(rig.system.send_editor.lines[1].data());
  return result;
}

const std::string kProgram = "SEND \"a\"\r\nSEND \"b\"\r\nEND \"0\"\r\n";
const std::string kSettings = "*P\r\n*.TXT\r\n*U\r\nUP*.TXT\r\n";
const std::string kEditor = "one\r\ntwo\r\n";

TEST(UnixText, WithTheOptionLfFilesReadAsTheirCrLfTwins) {
  const StartUp dos = start_with(kProgram, kSettings, kEditor, false);
  EXPECT_EQ(dos.sent, "ab");
  EXPECT_TRUE(dos.reported.empty());
  const StartUp unix = start_with(lf_only(kProgram), lf_only(kSettings), lf_only(kEditor), true);
  EXPECT_EQ(unix.sent, dos.sent);
  EXPECT_EQ(unix.program_pattern, dos.program_pattern);
  EXPECT_EQ(unix.upload_pattern, dos.upload_pattern);
  EXPECT_EQ(unix.editor_line_1, dos.editor_line_1);
  EXPECT_TRUE(unix.reported.empty());
  // The same CR LF files with the option on read as they always did.
  const StartUp both = start_with(kProgram, kSettings, kEditor, true);
  EXPECT_EQ(both.sent, dos.sent);
  EXPECT_EQ(both.program_pattern, dos.program_pattern);
}

TEST(UnixText, WithoutTheOptionEachLfFileIsReportedOnceAndReadAsDosReadsIt) {
  // A mixed program: its first LF joins two lines into one, so that only
  // the first SEND is seen; with the option each line stands on its own.
  const std::string mixed = "SEND \"a\"\nSEND \"b\"\r\nEND \"0\"\r\n";
  const StartUp dos = start_with(mixed, lf_only(kSettings), lf_only(kEditor), false);
  EXPECT_EQ(dos.sent, "a");
  EXPECT_NE(dos.program_pattern, "*.TXT");
  EXPECT_EQ(dos.reported, (std::vector<std::string>{"/AUTOEXEC.PRG", "/ED12", "/HPRI"}));
  const StartUp unix = start_with(mixed, kSettings, kEditor, true);
  EXPECT_EQ(unix.sent, "ab");
}

TEST(UnixText, AnUploadOfAnLfFileSendsWhatItsCrLfTwinSends) {
  const kv::StreamResult ok = kv::StreamResult::kOk;
  std::vector<std::string> sent;
  for (const auto& [file, unix_text] : std::vector<std::pair<std::string, bool>>{
           {"one\r\ntwo\r\n", false}, {"one\ntwo\n", true}, {"one\r\ntwo\nthree\r\n", true},
           {"one\ntwo\n", false}}) {
    MenuRig rig;
    rig.memory_fs.add_file("/UP.TXT", file);
    rig.machine.set_unix_text(unix_text);
    int reports = 0;
    rig.machine.set_unix_text_handler([&](const std::string&) { ++reports; });
    rig.start();
    ASSERT_EQ(rig.system.services.file_open("UP.TXT", 0, kv::slot::kProgram), 0);
    EXPECT_EQ(rig.system.menu_files.text_upload(true, false), ok);
    sent.push_back(rig.sent(0));
    EXPECT_EQ(reports, unix_text || file.find("\r") != std::string::npos ? 0 : 1) << file;
  }
  EXPECT_EQ(sent[0], "one\rtwo\r");
  EXPECT_EQ(sent[1], sent[0]);
  EXPECT_EQ(sent[2], "one\rtwo\rthree\r");  // mixed: nothing dropped, nothing doubled
  EXPECT_EQ(sent[3], "onetwo");             // as DOS reads it: LF skipped, no line break
}

TEST(UnixText, FileCommandsOfProgramsReadEveryByteAsItStands) {
  using file_testing::line;
  // BINRDWM takes the LF bytes as they stand; FILRDWM's lines are those it
  // reads without the option.
  std::vector<std::vector<std::string>> got;
  for (bool unix_text : {false, true}) {
    file_testing::FileRig rig;
    rig.machine.set_unix_text(unix_text);
    rig.add("IN.TXT", "a\nb\r\nc\n");
    ASSERT_TRUE(rig.run_lines(line("FILUPST", "IN.TXT") + line("BINRDWM", "A,BUF,#8") +
                              line("FILUPSTB", "IN.TXT") + line("FILRDWMB", "PAT") +
                              line("FILRDWMB", "LN1")));
    got.push_back({rig.work(file_testing::kBuf), rig.work(file_testing::kPat),
                   rig.work(file_testing::kL1)});
  }
  EXPECT_EQ(got[1][0], "a\nb\r\nc\n");
  EXPECT_EQ(got[1], got[0]);
}

}  // namespace
