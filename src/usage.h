// usage: what `velto --help` and `velto --version` print, before the terminal is opened.
#ifndef VELTO_USAGE_H
#define VELTO_USAGE_H

namespace velto {

// When an argument is --help or --version, print the answer to standard output and return the
// exit status; otherwise return -1 and the editor starts as usual.
int answer_info_option(int argc, char **argv);

} // namespace velto

#endif
