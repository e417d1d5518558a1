// GoogleTest fixture for end-to-end tests: starts sessions, and at the end of each test makes
// every child end (a hang-up, so the editor takes its normal way out and leak checks run) and
// fails the test when a sanitizer reported an error in a child's log.
#ifndef VELTO_E2E_FIXTURE_H
#define VELTO_E2E_FIXTURE_H

#include <sys/stat.h>

#include "pty_session.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velto_e2e {

// The fixed directory searched for the help file that holds one on this machine, or "": such a
// file is found before any a test puts in place.
inline std::string system_help_dir() {
    for (const char *dir :
         {"/usr/global/lib/", "/usr/local/bin/", "/usr/local/lib/", "/usr/local/", "/usr/lib/"})
        if (std::filesystem::exists(std::string(dir) + "velto.hlp"))
            return dir;
    return {};
}

// A copy of the editor under test as an install would place it, PREFIX/bin/velto, in a fresh
// temporary PREFIX that the caller removes; empty when it could not be made.
inline std::filesystem::path copy_editor_into_prefix() {
    const char *built = std::getenv("VELTO_BIN"); // CTest names the editor under test
    std::string templ = (std::filesystem::temp_directory_path() / "velto-prefix-XXXXXX").string();
    if (built == nullptr || mkdtemp(templ.data()) == nullptr)
        return {};
    std::filesystem::path prefix = templ;
    std::error_code error;
    std::filesystem::create_directory(prefix / "bin", error);
    std::filesystem::copy_file(built, prefix / "bin" / "velto", error);
    if (error) {
        std::filesystem::remove_all(prefix, error);
        return {};
    }
    return prefix;
}

// The output turned a terminal mode off (its string off) after it last turned it on (on).
inline bool mode_left_off(const std::string &out, std::string_view on, std::string_view off) {
    std::size_t last_off = out.rfind(off);
    std::size_t last_on = out.rfind(on);
    return last_off != std::string::npos && (last_on == std::string::npos || last_on < last_off);
}

// A job's editor (start_as_job) suspended by ^X D: the terminal mode that left_off tells of is
// off while the job is stopped, on again once it continues, and off after the editor ends.
inline void expect_mode_off_while_suspended(PtySession &s,
                                            bool (*left_off)(const std::string &output)) {
    s.send("before");
    std::size_t mark = s.mark();
    s.send(ctlx("d"));
    EXPECT_TRUE(s.wait_for([&] { return s.since(mark).find("job-stopped") != std::string::npos; }))
        << s.screen();
    std::string at_stop = s.since(mark);
    EXPECT_TRUE(left_off(at_stop.substr(0, at_stop.find("job-stopped"))));
    EXPECT_TRUE(s.wait_for([&] { return s.row(0) == "before"; }, 5000)) << s.screen();
    EXPECT_FALSE(left_off(s.since(mark))) << "on again after the continue";
    s.send(ctlx(ctrl('c')) + "y");
    EXPECT_TRUE(s.wait_for_text("job-done 0")) << s.screen();
    EXPECT_TRUE(left_off(s.output()));
}

class E2eTest : public ::testing::Test {
  protected:
    // Starts a session owned by the fixture; the test fails at once if it could not start.
    PtySession &start(SessionOptions options = {}) {
        sessions_.push_back(std::make_unique<PtySession>(std::move(options)));
        PtySession &s = *sessions_.back();
        EXPECT_TRUE(s.started()) << "the child could not be started";
        return s;
    }

    // The editor with the given arguments in a 24 x 80 window.
    PtySession &start_velto(std::vector<std::string> args = {}) {
        SessionOptions options;
        options.args = std::move(args);
        return start(std::move(options));
    }

    // The editor with the given arguments, after files() has made files in its working directory.
    PtySession &start_with(std::vector<std::string> args,
                           std::function<void(const std::string &)> files) {
        SessionOptions options;
        options.args = std::move(args);
        options.prepare = [files = std::move(files)](const std::string &, const std::string &work) {
            files(work);
        };
        return start(std::move(options));
    }

    // The editor with the given arguments, after files(home, work) has made files in its home and
    // working directories.
    PtySession &
    start_with_dirs(std::vector<std::string> args,
                    std::function<void(const std::string &, const std::string &)> files) {
        SessionOptions options;
        options.args = std::move(args);
        options.prepare = std::move(files);
        return start(std::move(options));
    }

    // The editor as a job of an interactive shell, which says "job-stopped" when the editor
    // stops, continues it at once, and says "job-done STATUS" when it ends. Null when VELTO_BIN
    // names no editor (the test then skips). prepare(home, work) makes files first.
    PtySession *
    start_as_job(std::function<void(const std::string &, const std::string &)> prepare = {}) {
        const char *bin = std::getenv("VELTO_BIN");
        if (bin == nullptr || *bin == '\0')
            return nullptr;
        SessionOptions options;
        options.program = "/bin/bash";
        options.args = {"--norc", "--noprofile", "-i", "-c",
                        "\"$VELTO\"; echo job-stopped; fg; echo job-done $?"};
        options.env.emplace_back("VELTO", bin);
        options.prepare = std::move(prepare);
        return &start(std::move(options));
    }

    // A terminfo directory of the test's own holding the description compiled from source; the
    // test fails when tic refuses it. The directory goes when the fixture does.
    std::string private_terminfo(std::string_view source) {
        if (!terminfo_.made()) {
            ADD_FAILURE() << "no directory for the terminal descriptions";
            return "";
        }
        std::string errors;
        EXPECT_TRUE(compile_terminfo(terminfo_.path(), source, &errors)) << errors;
        // A session whose child runs as nobody reads the descriptions too.
        ::chmod(terminfo_.path().c_str(), 0755);
        return terminfo_.path();
    }

    void TearDown() override {
        for (auto &s : sessions_) {
            if (HasFailure())
                std::cerr << "screen at the end:\n" << s->screen() << "log:\n" << s->log();
            if (!s->exited()) {
                s->hangup();
                s->wait_exit(5000);
            }
            EXPECT_EQ(s->sanitizer_errors(), "") << s->log();
        }
        sessions_.clear();
    }

  private:
    std::vector<std::unique_ptr<PtySession>> sessions_;
    velto_test_support::TempDir terminfo_{"velto-terminfo"};
};

} // namespace velto_e2e

#endif
