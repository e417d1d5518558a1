// Subprocesses: an interactive shell, one shell command, a command whose output becomes the
// view-only buffer "command", a command that filters the current buffer, and suspension as a
// job. The working files live in a private directory made for one command and removed after
// it. Owns the flag of the continue signal; allocates the buffer "command" through getfile.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "buffer.h"
#include "core.h"
#include "display.h"
#include "exec.h"
#include "file.h"
#include "input.h"
#include "line.h"
#include "main.h"
#include "spawn.h"
#include "tcap.h"
#include "termio.h"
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
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return "";
        ::close(fd);
        return path;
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

// Run a command line through the shell; true when it ran and exited with status 0.
bool run(const std::string &command) {
    int status = std::system(command.c_str());
    std::fflush(stdout);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

void mark_all_mode_lines() {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        wp->flags |= WIN_MODE;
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

// The terminal comes back after a suspension: opened again, its cursor-addressing screen taken
// again (the stop left it) and drawn anew.
void resume_terminal() {
    continued = 0;
    reopen_terminal();
    term.kopen();
    curwp->flags = WIN_HARD;
    sgarbf = TRUE;
}

// Run the filter over the working files: the output file holds its result when true.
bool run_filter(const char *line, const std::string &in, const std::string &out) {
    term.putchar('\n');
    term.flush();
    term.close();
    bool ok = run(std::string(line) + " <" + shell_quote(in) + " >" + shell_quote(out));
    reopen_terminal();
    term.flush();
    sgarbf = TRUE;
    return ok && ::access(out.c_str(), R_OK) == 0;
}

// The filter's output in place of the text: one change, which undo takes back.
int read_filtered(const std::string &out) {
    text_replacement_begin(curbp);
    int s = readin(out.c_str(), FALSE);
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
    } else if (!run_filter(line, in, out) || read_filtered(out) != TRUE) {
        // A failed command leaves the text as it was: it is read back only when it succeeded.
        // The screen is drawn again first, so that the message is not wiped with it.
        update(FALSE);
        mlwrite("(Execution failed)");
        s = FALSE;
    }
    bp->modes |= crypt_mode;
    return s;
}

} // namespace

int spawncli(int, int) {
    if (restflag)
        return resterr();
    movecursor(term.lastrow, 0);
    term.flush();
    term.close();
    const char *shell = std::getenv("SHELL");
    run(shell != nullptr && *shell != '\0' ? shell : "exec /bin/sh");
    sgarbf = TRUE;
    ::sleep(2);
    reopen_terminal();
    term.kopen();
    return TRUE;
}

// The whole process group stops; the continue signal brings it back here, to a terminal that
// is opened again and redrawn. Where the stop is refused (no job control) it comes back at once.
int bktoshell(int, int) {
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
    term.flush();
    term.close();
    term.kclose();
    run(line);
    reopen_terminal();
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
    term.flush();
    term.close();
    run(line);
    reopen_terminal();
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
    term.flush();
    term.close();
    run(std::string(line) + " >" + shell_quote(out));
    reopen_terminal();
    term.flush();
    sgarbf = TRUE;
    if (splitwind(FALSE, 1) != TRUE || getfile(out.c_str(), FALSE) != TRUE)
        return FALSE;
    // The working file goes with its directory; the buffer is named, and shows the name, as
    // the output it holds.
    copy_to(curwp->buffer->filename, "command");
    curwp->buffer->ondisk = curwp->buffer->told = FileIdentity{}; // no file of its own on disk
    curwp->buffer->modes |= MODE_VIEW;
    mark_all_mode_lines();
    return TRUE;
}

int filter(int, int) {
    if (restflag)
        return resterr();
    if ((curbp->modes & MODE_VIEW) != 0)
        return rdonly();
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
    mark_all_mode_lines();
    return s;
}

} // namespace velto
