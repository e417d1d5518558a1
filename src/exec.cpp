// The command-line interpreter: tokens of a command line (token), prompt answers taken from the
// line being executed (nextarg, macarg) and the command execute-named-command. Advances the
// global execstr while a command line runs; allocates nothing.
#include <cstring>

#include "core.h"
#include "display.h"
#include "exec.h"
#include "input.h"

namespace velto {

namespace {

// The character a tilde escape stands for.
char escaped_char(char c) {
    switch (c) {
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case 'r':
        return '\r';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    default:
        return c;
    }
}

} // namespace

const char *token(const char *src, char *tok, int size) {
    int n = 0;
    auto put = [&](char c) {
        if (n < size - 1)
            tok[n++] = c; // the rest of an over-long token is read and dropped
    };
    while (*src == ' ' || *src == '\t')
        ++src;
    bool quoted = false;
    while (*src != '\0') {
        char c = *src;
        if (c == '~') {
            if (*++src == '\0')
                break; // a tilde at the end is dropped
            put(escaped_char(*src++));
            continue;
        }
        if (quoted ? c == '"' : (c == ' ' || c == '\t'))
            break;
        if (c == '"')
            quoted = true; // the opening quote stays: it marks a string literal
        put(c);
        ++src;
    }
    if (size > 0)
        tok[n] = '\0';
    if (*src != '\0')
        ++src; // the blank, tab or closing quote that ended the token
    return src;
}

int nextarg(const char *prompt, char *buffer, int size, int terminator) {
    if (!clexec)
        return getstring(prompt, buffer, size, terminator);
    if (size < 1)
        return FALSE;
    execstr = token(execstr != nullptr ? execstr : "", buffer, size);
    // Evaluating the token (variables, functions, prompts) comes with the variables unit; until
    // then a token is its own value, and the leading double quote of a string literal is dropped.
    if (buffer[0] == '"')
        std::memmove(buffer, buffer + 1, std::strlen(buffer));
    return TRUE;
}

int macarg(char *tok) {
    int saved = clexec;
    clexec = TRUE;
    int status = nextarg("", tok, NSTRING, ctoec('\n'));
    clexec = saved;
    return status;
}

int namedcmd(int f, int n) {
    mlwrite(": ");
    CommandFn fn = getname();
    if (fn == nullptr) {
        mlwrite("(No such function)");
        return FALSE;
    }
    return fn(f, n);
}

} // namespace velto
