// The program's entry point: everything else lives in the core library so that tests link it.
#include "velto.h"

int main(int argc, char **argv) {
    return velto::velto_main(argc, argv);
}
