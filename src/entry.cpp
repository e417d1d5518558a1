// The program's entry point: everything else lives in the core library so that tests link it.
#include "main.h"

int main(int argc, char **argv) {
    return velto::velto_main(argc, argv);
}
