// Subprocesses: an interactive shell, one shell command, a command whose output becomes the
// view-only buffer "command", a command that filters the current buffer, and suspension as a
// job. The working files live in a private directory made for one command and removed after
// it. Owns the flag of the continue signal; allocates the buffer "command" through getfile.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "buffer.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "file.h"
#include "fileio.h"
#include "input.h"
#include "journal.h"
#include "line.h"
#include "spawn.h"
#include "tcap.h"
#include "termio.h"
#include "unique_fd.h"
#include "window.h"

namespace velto {

namespace {

constexpr int NLINE = 256; // a command line as typed, terminator included

// A directory only this user can enter, for the working files of one command. Nobody else can
// plant a file or a link in it, and it goes with everything in it when the command ends.
class WorkDir {
  public:
    WorkDir() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
        pattern += "/velto-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            dir_ = pattern;
    }
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;
    ~WorkDir() {
        if (dir_.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The path of a new, empty working file, created here and now; empty on failure.
    std::string make(const char *name) const {
        if (dir_.empty())
            return "";
        std::string path = dir_ + "/" + name;
        UniqueFd fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        return fd.valid() ? path : "";
    }

  private:
    std::string dir_;
};

// A word the shell takes as it stands, whatever characters it holds.
std::string shell_quote(const std::string &word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// ---------------------------------------------------------------------------------------------
// A command in a process group of its own, which has the terminal while it runs. The editor
// waits with the end of the child and the exit signals blocked, taking each as it comes: an exit
// signal ends the command's whole group, and the editor then leaves as at any other moment.

constexpr int GRACE_MS = 2000; // a command told to end has this long before it is killed
constexpr int REAP_MS = 1000;  // and a killed one this long to be gone

// The signals taken by the wait: blocked from before the command starts to after it ended.
// SIGTTOU is blocked too, so that handing the terminal over cannot stop the editor. The end of a
// child is its own to wait for even when the editor was started with SIGCHLD ignored (children
// would then go unreported).
class WaitSignals {
  public:
    WaitSignals() {
        sigemptyset(&set_);
        for (int sig : {SIGCHLD, SIGHUP, SIGTERM})
            sigaddset(&set_, sig);
        sigset_t blocked = set_;
        sigaddset(&blocked, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &blocked, &old_);
        install_signal(SIGCHLD, SIG_DFL, &child_action_);
    }
    ~WaitSignals() {
        restore_signal(SIGCHLD, child_action_);
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    WaitSignals(const WaitSignals &) = delete;
    WaitSignals &operator=(const WaitSignals &) = delete;

    const sigset_t &old() const { return old_; }

    // Wait for one of them, at most ms milliseconds (-1: for as long as it takes). An exit
    // signal taken here is recorded as its handler records it.
    void next(int ms) const {
        timespec limit{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
        int sig = ms < 0 ? sigwaitinfo(&set_, nullptr) : sigtimedwait(&set_, nullptr, &limit);
        if (sig == SIGHUP || sig == SIGTERM)
            hangup_signal = sig;
    }

  private:
    sigset_t set_;
    sigset_t old_;
    struct sigaction child_action_ {};
};

// In the child until it runs the shell: a group of its own, and no handler of the editor's, so
// that a signal cannot run one in memory the child still shares with the editor.
[[noreturn]] void become_shell(char *const argv[], const sigset_t &mask) {
    setpgid(0, 0);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action {};
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
            action.sa_handler != SIG_DFL)
            install_signal(sig, SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve("/bin/sh", argv, environ);
    _exit(127);
}

// The shell runs the command with the signal mask the editor had. The child borrows the
// editor's memory until the shell runs, so a large editor is not copied for it; every signal
// waits meanwhile.
pid_t start_shell(const std::string &command, const sigset_t &mask) {
    std::string text = command;
    char sh[] = "sh";
    char dash_c[] = "-c";
    char *argv[] = {sh, dash_c, text.data(), nullptr};
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t pid = vfork();
    if (pid == 0)
        become_shell(argv, mask);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return pid;
}

bool give_terminal(pid_t group) {
    return tcsetpgrp(STDIN_FILENO, group) == 0;
}

// Milliseconds from now until a point on the monotonic clock, at least 0.
int ms_until(const timespec &when) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long ms = (when.tv_sec - now.tv_sec) * 1000LL + (when.tv_nsec - now.tv_nsec) / 1000000;
    return ms > 0 ? static_cast<int>(ms) : 0;
}

timespec ms_from_now(int ms) {
    timespec when{};
    clock_gettime(CLOCK_MONOTONIC, &when);
    when.tv_sec += ms / 1000;
    when.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (when.tv_nsec >= 1000000000L) {
        when.tv_nsec -= 1000000000L;
        ++when.tv_sec;
    }
    return when;
}

// Whether the group's leader has ended within ms milliseconds. It is not reaped: until it is,
// its process id names the group, and no other group can take that number.
bool leader_ends_within(pid_t pid, int ms, const WaitSignals &signals) {
    timespec deadline = ms_from_now(ms);
    for (;;) {
        siginfo_t info{};
        int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((r == 0 && info.si_pid == pid) || (r < 0 && errno != EINTR))
            return true;
        int left = ms_until(deadline);
        if (left == 0)
            return false;
        signals.next(left);
    }
}

// An exit signal came while the command ran: its group is told to end, then made to.
void end_group(pid_t pid, int &status, const WaitSignals &signals) {
    for (int sig : {SIGHUP, SIGTERM, SIGCONT})
        ::kill(-pid, sig);
    bool ended = leader_ends_within(pid, GRACE_MS, signals);
    ::kill(-pid, SIGKILL); // what is left of the group
    if (ended || leader_ends_within(pid, REAP_MS, signals))
        waitpid(pid, &status, 0);
}

// The command stopped. One that only wanted the terminal before it had it goes on; one the
// user stopped (the suspend key) stops the editor with it, as one job, and is continued with
// the terminal when the editor is. Without job control the editor goes on at once.
void follow_stop(pid_t pid, int stop_signal, bool foreground) {
    bool wanted_terminal = stop_signal == SIGTTIN || stop_signal == SIGTTOU;
    if (!(foreground && wanted_terminal && give_terminal(pid))) {
        if (foreground)
            give_terminal(getpgrp());
        ::kill(0, SIGTSTP);
        continued = 0;
        if (foreground)
            give_terminal(pid);
    }
    ::kill(-pid, SIGCONT);
}

// The command's status once it ended; false when an exit signal came first and ended it.
bool wait_for(pid_t pid, bool foreground, int &status, const WaitSignals &signals) {
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED);
        bool stopped = r == pid && WIFSTOPPED(status);
        if (r == pid && !stopped)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (hangup_signal != 0) {
            end_group(pid, status, signals);
            return false;
        }
        if (stopped)
            follow_stop(pid, WSTOPSIG(status), foreground);
        else
            signals.next(-1);
    }
}

// Run a command line through the shell; true when it ran and exited with status 0.
bool run(const std::string &command) {
    std::fflush(stdout);
    if (hangup_signal != 0)
        return false;    // the editor is leaving: nothing more is started
    journal_flush_all(); // the command may keep the terminal, and the editor waiting, for long
    bool foreground = tcgetpgrp(STDIN_FILENO) == getpgrp();
    WaitSignals signals;
    pid_t pid = start_shell(command, signals.old());
    if (pid < 0)
        return false;
    if (foreground)
        give_terminal(pid);
    int status = 0;
    bool ended = wait_for(pid, foreground, status, signals);
    if (foreground)
        give_terminal(getpgrp());
    std::fflush(stdout);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The command text as one group, so that a redirection after it applies to all of it (a list,
// a pipeline, a trailing comment). The empty line before the closing brace ends a line that a
// backslash continues.
std::string grouped(const char *line) {
    return std::string("{ ") + line + "\n\n}";
}

// After "(End)": keys are read until a carriage return or a space, or until the editor must
// leave (a hang-up answers every read with the abort key).
void wait_for_end() {
    for (;;) {
        int c = tgetc();
        if (c == '\r' || c == ' ' || hangup_signal != 0)
            return;
    }
}

// The command to run, unless restricted mode refuses the shell; TRUE when there is one.
int ask_command(const char *prompt, char *line) {
    if (restflag)
        return resterr();
    return mlreply(prompt, line, NLINE);
}

// "(End)" after the command's output, and the wait for the user to have read it.
void show_end() {
    mlputs("(End)");
    term.flush();
    wait_for_end();
}

// The windows on the old "command" buffer go and the buffer with them; false when it stays.
bool drop_command_buffer() {
    Buffer *bp = bfind("command", FALSE, 0);
    if (bp == nullptr)
        return true;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->buffer != bp)
            continue;
        if (wp == curwp)
            delwind(FALSE, 1);
        else
            onlywind(FALSE, 1);
        break;
    }
    return zotbuf(bp) == TRUE;
}

// The terminal is open again after another program had it, and may have changed its size
// meanwhile. The windows keep the layout they had until the next redisplay, which ends by laying
// them out for the size the terminal has now (a change of size is measured from that layout).
void reopen_terminal() {
    int layout_rows = term.lastrow;
    int layout_cols = term.ncols;
    term.open();
    chg_width = term.ncols;
    chg_height = term.lastrow + 1;
    term.lastrow = static_cast<std::int16_t>(layout_rows);
    term.ncols = static_cast<std::int16_t>(layout_cols);
}

// How a program is given the terminal: the editor's output is flushed and the line given back
// (with the cursor-addressing mode ended too, for a program that draws on the line screen), the
// program run, and the terminal taken again (after a pause for the user to read what the program
// left, unless the editor is leaving). The screen is drawn anew afterwards.
struct Handover {
    bool end_cursor_mode = false;
    unsigned pause_seconds = 0;
};

// Run a command line through the shell with the terminal handed over; true when it ran and
// exited with status 0.
bool run_handed_over(const std::string &command, Handover how = {}) {
    term.flush();
    term.close();
    if (how.end_cursor_mode)
        term.kclose();
    bool ok = run(command);
    sgarbf = TRUE;
    if (how.pause_seconds > 0 && hangup_signal == 0)
        ::sleep(how.pause_seconds);
    reopen_terminal();
    return ok;
}

// The terminal comes back after a suspension: opened again, its cursor-addressing screen taken
// again (the stop left it) and drawn anew.
void resume_terminal() {
    continued = 0;
    reopen_terminal();
    term.kopen();
    curwp->flags = WIN_HARD;
    sgarbf = TRUE;
}

// Run the filter over the working files: the output file holds its result when true. The
// screen is drawn again at once, so that what the reading of the output says stays on it.
bool run_filter(const char *line, const std::string &in, const std::string &out) {
    term.putchar('\n');
    bool ok = run_handed_over(grouped(line) + " <" + shell_quote(in) + " >" + shell_quote(out));
    term.flush();
    update(FALSE);
    return ok && ::access(out.c_str(), R_OK) == 0;
}

// The filter's output in place of the text, as one change that undo takes back; only output
// read whole takes the place of the text.
int read_filtered(const std::string &out) {
    text_replacement_begin(curbp);
    int s = replace_text(out.c_str());
    text_replacement_end(curbp);
    return s;
}

// Write the buffer, filter it, read the result back. The buffer is written and read in the
// clear: the command works on the text, and its output is no cipher text.
int filter_through(const char *line, const WorkDir &work) {
    Buffer *bp = curbp;
    std::string in = work.make("fltinp");
    std::string out = work.make("fltout");
    copy_to(bp->filename, in.c_str());
    int crypt_mode = bp->modes & MODE_CRYPT;
    bp->modes &= ~MODE_CRYPT;
    int s = TRUE;
    if (in.empty() || out.empty() || writeout(in.c_str()) != TRUE) {
        mlwrite("(Cannot write filter file)");
        s = FALSE;
    } else if (!run_filter(line, in, out)) {
        // A failed command leaves the text as it was: it is read back only when it succeeded.
        mlwrite("(Execution failed)");
        s = FALSE;
    } else {
        s = read_filtered(out); // the reading says why when the text stays
    }
    bp->modes |= crypt_mode;
    return s;
}

} // namespace

int spawncli(int, int) {
    if (restflag)
        return resterr();
    movecursor(term.lastrow, 0);
    const char *shell = std::getenv("SHELL");
    run_handed_over(shell != nullptr && *shell != '\0' ? shell : "exec /bin/sh", {false, 2});
    term.kopen();
    return TRUE;
}

// The whole process group stops; the continue signal brings it back here, to a terminal that
// is opened again and redrawn. Where the stop is refused (no job control) it comes back at once.
int bktoshell(int, int) {
    journal_flush_all(); // a stopped editor flushes nothing
    vttidy();
    ::kill(0, SIGTSTP);
    resume_terminal();
    return TRUE;
}

int spawn(int, int) {
    char line[NLINE];
    int s = ask_command("!", line);
    if (s != TRUE)
        return s;
    run_handed_over(line, {true, 0});
    // A command line goes on at once; at the keyboard the user reads the output first.
    if (clexec == FALSE) {
        show_end();
        term.putchar('\r');
        term.putchar('\n');
    }
    term.kopen();
    sgarbf = TRUE;
    return TRUE;
}

int execprg(int, int) {
    char line[NLINE];
    int s = ask_command("!", line);
    if (s != TRUE)
        return s;
    term.putchar('\n');
    run_handed_over(line);
    show_end();
    term.kopen(); // the output stays on the line screen; the editor draws on its own again
    sgarbf = TRUE;
    return TRUE;
}

int pipecmd(int, int) {
    char line[NLINE];
    int s = ask_command("@", line);
    if (s != TRUE)
        return s;
    if (!drop_command_buffer())
        return FALSE;
    WorkDir work;
    std::string out = work.make("command");
    if (out.empty()) {
        mlwrite("(Execution failed)");
        return FALSE;
    }
    run_handed_over(grouped(line) + " >" + shell_quote(out)); // its exit status is not looked at
    term.flush();
    if (hangup_signal != 0)
        return FALSE; // the command was ended for the exit: its output is not read
    update(FALSE);    // drawn now, so that what the reading says stays on the screen
    if (splitwind(FALSE, 1) != TRUE || getfile(out.c_str(), FALSE) != TRUE)
        return FALSE;
    // The working file goes with its directory; the buffer is named, and shows the name, as
    // the output it holds.
    Buffer *bp = curwp->buffer;
    copy_to(bp->filename, "command");
    bp->ondisk = bp->told = FileIdentity{}; // no file of its own on disk
    bp->modes |= MODE_VIEW;
    upmode();
    // Output that could not be read whole is shown as far as it was read, and the command fails;
    // NUL bytes left out are reported, the rest was read.
    bool cut = (bp->flags & BUF_TRUNCATED) != 0 && ffnuls() == 0;
    return cut ? FALSE : TRUE;
}

int filter(int, int) {
    if (restflag)
        return resterr();
    if (refused_in_view())
        return FALSE;
    char line[NLINE];
    int s = ask_command("#", line);
    if (s != TRUE)
        return s;
    char saved[NFILEN];
    copy_to(saved, curbp->filename);
    FileIdentity saved_disk = curbp->ondisk; // the working files are not the buffer's file
    FileIdentity saved_told = curbp->told;
    WorkDir work;
    s = filter_through(line, work);
    copy_to(curbp->filename, saved);
    curbp->ondisk = saved_disk;
    curbp->told = saved_told;
    if (s == TRUE)
        curbp->flags |= BUF_CHANGED;
    upmode();
    return s;
}

} // namespace velto
