// Bracketed paste in a real terminal: pasted text arrives whole and exact as one change, and the
// terminal is left with the mode off however the editor ends or hands the terminal over.
#include "e2e_fixture.h"

#include <signal.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace velto_e2e {
namespace {

// Private mode 2004 of the terminal: the sequence ending in h sets it and the one ending in l
// resets it. The tests search for these bytes in what the editor wrote.
constexpr std::string_view PASTE_ON = "\x1b[?2004h";
constexpr std::string_view PASTE_OFF = "\x1b[?2004l";

// Wraps text in the two markers a terminal puts around a paste while the mode is on. The text must
// not hold the end marker itself, or the paste would end there and the rest would count as typed
// keys.
std::string pasted(std::string_view text) {
    return "\x1b[200~" + std::string(text) + "\x1b[201~";
}

// The output turned the mode off after it last turned it on.
bool left_off(const std::string &out) {
    return mode_left_off(out, PASTE_ON, PASTE_OFF);
}

class PasteE2e : public E2eTest {};

TEST_F(PasteE2e, AnIndentedPasteInCModeArrivesExactAsOneChange) {
    PtySession &s = start_with(
        {"pasted.c"}, [](const std::string &work) { write_file(work + "/pasted.c", "end\n"); });
    EXPECT_NE(s.output().find(PASTE_ON), std::string::npos) << "the mode is asked for at start";
    s.send(ctlx("m") + "cmode\r");
    std::string sent;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        std::string line = i % 5 == 0   ? "int f" + std::to_string(i) + "() {"
                           : i % 5 == 4 ? "}"
                           : i % 5 == 3 ? "\t\tx = (y + " + std::to_string(i) + ");"
                                        : std::string(static_cast<std::size_t>(i % 9), ' ') +
                                              "call(" + std::to_string(i) + "); # not a pound";
        // Even lines end in CR and odd ones in CR LF; either must become a single newline, so a CR
        // LF counted twice would show as an empty line.
        sent += line + (i % 2 == 0 ? "\r" : "\r\n");
        expected += line + "\n";
    }
    s.send_raw(pasted(sent));
    s.send(ctlx(ctrl('s')));
    // Dot was at the start of the buffer, so the old line follows the pasted ones.
    EXPECT_EQ(read_file(s.workdir() + "/pasted.c"), expected + "end\n") << s.screen();
    s.send(ctrl('_'));
    s.send(ctlx(ctrl('s')));
    EXPECT_EQ(read_file(s.workdir() + "/pasted.c"), "end\n") << "one undo takes the paste back";
}

TEST_F(PasteE2e, AOneMegabyteLinePasteFinishes) {
    SessionOptions options;
    options.key_timeout_ms = 30000; // a hang check only; the time is measured in bench/
    PtySession &s = start(std::move(options));
    // 1048576 letters without a line end; the newline expected in the file is the one added by the
    // write.
    std::string line;
    for (int i = 0; i < (1 << 20); ++i)
        line.push_back(static_cast<char>('a' + i % 26));
    s.send_raw(pasted(line));
    s.send(ctlx(ctrl('w')) + "big.txt\r");
    EXPECT_TRUE(s.wait_for_text("(Wrote 1 line)", 30000)) << s.screen();
    EXPECT_EQ(read_file(s.workdir() + "/big.txt"), line + "\n");
}

TEST_F(PasteE2e, APasteIntoAPromptBecomesItsReply) {
    PtySession &s = start_with(
        {"t.txt"}, [](const std::string &work) { write_file(work + "/t.txt", "xx abc yy\n"); });
    s.send(ctrl('s'));
    s.send_raw(pasted("abc"));
    EXPECT_TRUE(s.wait_for([&] { return s.message_line().find("abc") != std::string::npos; }))
        << s.screen();
    // ESC ends the pattern and the search leaves dot just after the match, at column 6, so the "!"
    // typed next shows that the pasted pattern was the one searched for.
    s.send(std::string(KEY_ESC));
    s.send("!");
    EXPECT_EQ(s.row(0), "xx abc! yy") << s.screen();
}

// Dot ends after the pasted text: the window shows that text with dot, whether the paste fits
// in it or runs past its bottom.
TEST_F(PasteE2e, APasteIntoANewBufferIsShownWithDot) {
    struct Case {
        int lines;
        const char *last_row; // the text row just above dot
    };
    for (const Case c : {Case{3, "line 3"}, Case{40, "line 40"}}) {
        SCOPED_TRACE(c.lines);
        PtySession &s = start_velto();
        std::string text;
        for (int i = 1; i <= c.lines; ++i)
            text += "line " + std::to_string(i) + "\r";
        s.send_raw(pasted(text));
        // Each pasted line ends in CR, so dot lands in column 0 of the empty line after the last
        // one. The check for row > 0 keeps the row above from being asked for while the cursor is
        // still on the first row.
        EXPECT_TRUE(s.wait_for([&] {
            return s.cursor().row > 0 && s.row(s.cursor().row - 1) == c.last_row;
        })) << s.screen();
        EXPECT_EQ(s.cursor().col, 0);
        // Only the short paste leaves its first line on the screen.
        if (c.lines == 3) {
            EXPECT_EQ(s.row(0), "line 1") << s.screen();
        }
    }
}

TEST_F(PasteE2e, APasteIntoAViewModeBufferIsRefused) {
    PtySession &s = start_with(
        {"-v", "seen.txt"}, [](const std::string &work) { write_file(work + "/seen.txt", "x\n"); });
    s.send_raw(pasted("abc"));
    EXPECT_TRUE(s.wait_for([&] { return s.message_line() == "(Key illegal in VIEW mode)"; }))
        << s.screen();
    EXPECT_EQ(s.row(0), "x");
}

TEST_F(PasteE2e, TheModeIsOffAfterAnExit) {
    PtySession &s = start_velto();
    s.send(ctlx(ctrl('c')));
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(left_off(s.output()));
}

TEST_F(PasteE2e, TheModeIsOffAfterAnExitBySignal) {
    PtySession &s = start_velto();
    // The changed buffer matters: the signal has to end the editor with status 0 without an answer
    // to the question about leaving.
    s.send("changed");
    ASSERT_EQ(::kill(s.pid(), SIGTERM), 0);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(left_off(s.output()));
}

TEST_F(PasteE2e, TheModeIsOffAfterACrash) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reports faults itself";
#else
    for (int sig : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(sig);
        PtySession &s = start_velto();
        s.send("typed");
        ASSERT_EQ(::kill(s.pid(), sig), 0);
        // A death by signal is reported as 128 plus its number, so SIGSEGV, 11, gives 139.
        EXPECT_EQ(s.wait_exit(), 128 + sig) << "the signal still ends the editor";
        EXPECT_TRUE(left_off(s.output()));
        EXPECT_EQ(s.termios_diff(), "") << "the line as it was";
    }
#endif
}

TEST_F(PasteE2e, TheModeIsOffWhileAShellHasTheTerminal) {
    SessionOptions options;
    options.env.emplace_back("SHELL", "");
    PtySession &s = start(std::move(options));
    s.send("kept");
    // Taken before the shell starts, so that the request for the mode at the editor's start does
    // not count in what follows.
    std::size_t mark = s.mark();
    s.send(ctlx("c"));
    // The terminal echoes the command as typed, with the sum unevaluated; "inner-42" can only come
    // from the shell having run it.
    s.send("echo inner-$((6*7))\r");
    EXPECT_TRUE(s.wait_for_text("inner-42")) << s.screen();
    EXPECT_TRUE(left_off(s.since(mark))) << "the shell gets the terminal with the mode off";
    s.send("exit\r");
    EXPECT_TRUE(s.wait_for([&] { return s.row(0) == "kept"; }, 8000)) << s.screen();
    // The same stretch of output as above, now longer: the mode was turned off for the shell, and
    // a later request must come after that.
    EXPECT_FALSE(left_off(s.since(mark))) << "the editor asks for the mode again";
    s.send_raw(pasted("!"));
    EXPECT_TRUE(s.wait_for([&] { return s.row(0) == "kept!"; })) << s.screen();
}

TEST_F(PasteE2e, TheModeIsOffWhileTheEditorIsSuspended) {
    PtySession *job = start_as_job();
    if (job == nullptr)
        GTEST_SKIP() << "VELTO_BIN names no editor";
    expect_mode_off_while_suspended(*job, left_off);
}

TEST_F(PasteE2e, APasteWithNoEndGivesWayToTheAbortKeyKeepingItsText) {
    PtySession &s = start_velto();
    // The start marker alone, so the editor goes on collecting text until the abort key.
    s.send_raw("\x1b[200~kept text");
    EXPECT_TRUE(s.wait_for_text("Waiting for the rest of the paste (^G stops)")) << s.screen();
    s.send(ctrl('g'));
    EXPECT_TRUE(s.wait_for([&] { return s.row(0) == "kept text"; })) << s.screen();
    // Typed without markers: it lands after the kept text only if the paste is really over.
    s.send("!");
    EXPECT_TRUE(s.wait_for([&] { return s.row(0) == "kept text!"; })) << s.screen();
}

TEST_F(PasteE2e, APasteIntoACommandNamePromptIsTyped) {
    PtySession &s = start_with(
        {"t.txt"}, [](const std::string &work) { write_file(work + "/t.txt", "abc\n"); });
    s.send(meta("x"));
    // The CR inside the paste must not end the reply, or the command would be looked up as
    // "end-of-"; it is left out and the name comes out whole.
    s.send_raw(pasted("end-of-\rline"));
    EXPECT_TRUE(s.wait_for([&] {
        return s.message_line().find("end-of-line") != std::string::npos;
    })) << s.screen();
    s.send("\r!");
    EXPECT_TRUE(s.wait_for([&] { return s.row(0) == "abc!"; })) << s.screen();
}

TEST_F(PasteE2e, APasteIntoAnIncrementalSearchIsDropped) {
    PtySession &s = start_with(
        {"t.txt"}, [](const std::string &work) { write_file(work + "/t.txt", "xx abc yy\n"); });
    s.send(ctlx("s"));
    s.send("a");
    // Neither the letters nor the ESC of the arrow sequence may count: the letters would spoil the
    // pattern and the ESC could end the search. The typed "a" and "b" then still find "ab", and
    // dot stops before the "c".
    s.send_raw(pasted("zz\x1b[A"));
    s.send("b");
    s.send(std::string(KEY_ESC));
    s.send("!");
    EXPECT_TRUE(s.wait_for([&] { return s.row(0) == "xx ab!c yy"; })) << s.screen();
}

TEST_F(PasteE2e, APasteAnswersNoQuestion) {
    PtySession &s = start_velto();
    s.send("changed");
    s.send(ctlx(ctrl('c')));
    EXPECT_TRUE(s.wait_for_text("Leave anyway (y/n)?")) << s.screen();
    // Taken as an answer, this y would end the editor and lose the buffer. The question must still
    // be open for the typed n, after which "!" goes into the text.
    s.send_raw(pasted("y"));
    s.send("n");
    s.send("!");
    EXPECT_TRUE(s.wait_for([&] { return s.row(0) == "changed!"; })) << s.screen();
}

} // namespace
} // namespace velto_e2e
